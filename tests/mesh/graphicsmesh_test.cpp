// Mesh files over the headless device: every chunk, the system-memory copies, shader names,
// palette reduction, hit boxes, the bone table, refused files and the device's failures.
#include "mesh/graphicsmesh.h"

#include "fixtures/enginefixture.h"
#include "fixtures/mathexpect.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/tempfolder.h"
#include "fixtures/watchedfiles.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/mshwriter.h"
#include "lib/physicsmeshwriter.h"
#include "lib/shaderwriter.h"
#include "mesh/skeletalpose.h"
#include "platform/module.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::ExpectNear;
using GAME::test::Translation;

namespace
{

// Position (0), skin weights (5), bone indices (6), texture coordinates (4): 40 bytes, the
// bone bytes at 28.
constexpr uint32_t kSkinnedStride = 40;
// 12 bytes of position and 16 of weights come before the bone bytes; 4 bone bytes and 8 of texture
// coordinates after that make up the stride of 40.
constexpr uint32_t kBoneBytesAt = 28;

// Makes one vertex per entry, vertex i standing at x = i. The weights and texture coordinates stay
// zero, as the tests look at the bone bytes and the stride alone. The bone bytes are positions in
// a face set's palette, not bone indices.
MshVertices SkinnedVertices(const std::vector<std::array<uint8_t, 4>>& boneBytes)
{
    MshVertices vertices;
    // The order of the types is the order of the fields in memory, so it has to agree with the
    // offsets used in the loop below.
    vertices.attributes = {0, 5, 6, 4};
    vertices.stride = kSkinnedStride;
    vertices.count = uint32_t(boneBytes.size());
    vertices.data.assign(size_t(vertices.count) * kSkinnedStride, '\0');
    for (size_t i = 0; i < boneBytes.size(); ++i)
    {
        const float position[3] = {float(i), 0.0f, 0.0f};
        std::memcpy(&vertices.data[i * kSkinnedStride], position, sizeof position);
        std::memcpy(&vertices.data[i * kSkinnedStride + kBoneBytesAt], boneBytes[i].data(), 4);
    }
    return vertices;
}

// Position (0), texture coordinates (4), normal (1): 32 bytes, optionally a colour (14).
MshVertices StaticVertices(uint32_t count, bool colours = false)
{
    MshVertices vertices;
    vertices.attributes = {0, 4, 1};
    if (colours)
    {
        vertices.attributes.push_back(14);
    }
    // 12 bytes of position, 8 of texture coordinates and 12 of normal give 32; a colour adds 4 at
    // the end and so moves no other field.
    vertices.stride = colours ? 36 : 32;
    vertices.count = count;
    vertices.data.assign(size_t(count) * vertices.stride, '\0');
    for (uint32_t i = 0; i < count; ++i)
    {
        const float position[3] = {float(i), 1.0f, 2.0f};
        const float normal[3] = {0.0f, 1.0f, 0.0f};
        std::memcpy(&vertices.data[size_t(i) * vertices.stride], position, sizeof position);
        // The normal starts at 20, after the position (12) and the texture coordinates (8). Its y
        // of 1 is what the test of the system copies reads back at offset 24.
        std::memcpy(&vertices.data[size_t(i) * vertices.stride + 20], normal, sizeof normal);
    }
    return vertices;
}

// Root (0) with children Spine (1) and Tail (2); Spine has the child Head (3).
std::vector<MshBone> FourBones()
{
    // The two numbers of a bone are its first child and its child count, so children must lie next
    // to each other: Root's are 1 and 2, Spine's is 3. Parents are not stored; the mesh derives
    // them. In the bind pose Head stands at y = 1 + 1 + 0.5 = 2.5, a value many checks below rely
    // on.
    return {
        {"Root", 1, 2, Translation(0, 1, 0)},
        {"Spine", 3, 1, Translation(0, 1, 0)},
        {"Tail", 0, 0, Translation(0, 0, -1)},
        {"Head", 0, 0, Translation(0, 0.5f, 0)},
    };
}

MshMaterial Material(const std::string& shader, std::vector<MshParameter> parameters = {})
{
    return {shader, std::move(parameters)};
}

// Every chunk once, in an order the rules allow, with an unknown chunk and chunk 1 between.
std::vector<MshChunk> EveryChunk()
{
    // Serves the hit box that has to be dropped without harm to its neighbours or to the chunks
    // that follow.
    const float inf = std::numeric_limits<float>::infinity();
    // The order matters to the tests. The bones come before the vertices, so the mesh keeps no
    // system copies, and they are element 2, which the broken-file test appends a second time. The
    // faces come before the materials they refer to, so a face set's material can be checked only
    // once the later chunk is read. The bounding box states 28 bytes for its 24, and the portals
    // after it show where reading goes on.
    return {
        {kMshChunkText, MshTextPayload("free text")},
        {1, "skipped"},
        {kMshChunkBones, MshBonePayload(FourBones())},
        {kMshChunkVertices, MshVertexPayload(SkinnedVertices({{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 3, 0, 0}}))},
        {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {2, 1, 0}}, {{0, 0, 2, 1, {}, {0, 1, 2, 3}}})},
        {kMshChunkMaterials,
         MshMaterialPayload({Material(
             "Shaders\\Plain.ssh",
             {{"glow", 10, 0, {0.5f}, ""}, {"flags", 5, 0, {}, ""}, {"tint", 9, 0, {1, 2, 3}, ""}})})},
        {kMshChunkHitBoxes, MshHitBoxPayload({{"Body", Vec3(1, 2, 3), Coords::Identity(), 1},
                                              {"Broken", Vec3(inf, 1, 1), Coords::Identity(), 0},
                                              {"Head", Vec3(0.5f, 0.5f, 0.5f), Translation(0, 0, 1), -1}})},
        {kMshChunkContours, MshContourPayload({{{Vec3(0, 0, 0), Vec3(0, 1, 0)},
                                                {Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                                {Vec3(1, 0, 1), Vec3(0, 1, 0)}}})},
        {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -2), Vec3(3, 4, 2)), 28},
        {kMshChunkBlendedFaces, MshTrianglePayload({{0, 1, 2}})},
        {kMshChunkPortals, MshPortalPayload({{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}}})},
        {kMshChunkSections, MshSectionPayload({"base", "armour"})},
        {kMshChunkPaintableFaces, MshTrianglePayload({{2, 1, 0}, {0, 1, 2}})},
        {15, "also skipped"},
        {kMshChunkInformation, "attach points come later"},
    };
}

// Starts a whole engine on the headless device over a fresh folder for each test. Meshes built
// with a null manager are loaded from bytes in memory through Load, while tests of the manager and
// the loader thread write real files into the folder first. The engine's captured log is how tests
// see messages, and mConfigure is how they make the device fail.
class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("graphicsmesh");
        // The folder is registered before the engine starts, because the engine is handed this
        // file system and finds its shaders and meshes through it.
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        // An output stream does not create folders, so both have to exist before WriteFile is
        // used.
        std::filesystem::create_directories(mFolder / "shaders");
        std::filesystem::create_directories(mFolder / "meshes");
        // "plain" declares a texture, its variant another one; "bare" declares none.
        WriteShader("shaders/plain.ssh", "diffuseTexture");
        // The variant's name is the shader's with a "t" before the extension. The two declare
        // different textures, so a test can tell which of them let a parameter in.
        WriteShader("shaders/plaint.ssh", "fadeTexture");
        WriteShader("shaders/bare.ssh", "");
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        // The configuring function lives in the headless module and is fetched by name, so the
        // test needs no link to the module. The cast has to match the type the module exports.
        mConfigure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
            GetModuleEntry(LoadFolderModule("headless"), kConfigureHeadlessDeviceEntry));
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(mConfigure, nullptr);
        ASSERT_NE(graphics(), nullptr);
        // Drops the lines of the start-up, so tests that count messages begin at zero.
        mLog.Clear();
    }
    void TearDown() override
    {
        // Null when SetUp stopped before fetching the function.
        if (mConfigure != nullptr)
        {
            mConfigure(nullptr);
        }
        // The engine reads from the folder through mFiles, so it is shut down before the folder is
        // removed.
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    // The engine owns the result, so it may be used only between Initialize and Shutdown. Meshes
    // local to a test body are gone before TearDown.
    GraphicsEngine* graphics() const { return mLog.GetGraphicsEngine(); }
    void Configure(const HeadlessDeviceConfig& config) { mConfigure(&config); }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file when the call returns and another thread may open it.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    void WriteShader(const std::string& name, const std::string& texture)
    {
        // Writes a shader with a single section, which declares one texture parameter, or none
        // when the texture name is empty.
        ShaderFileSection section;
        section.name = "DirectX11";
        if (!texture.empty())
        {
            section.parameters = {{texture, GraphicsShader2::kParameterTexture, 1, -1}};
        }
        WriteFile(name, BuildShaderFile({section}));
    }
    // Records naming the file.
    int LinesNaming(const std::string& name) const
    {
        int count = 0;
        for (const auto& record : mLog.Records())
        {
            // The quotes are part of the search, so a longer path that merely contains the name
            // does not count. A record counts once even if it names the file twice.
            count += record.mText.find("'" + name + "'") != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // Loads the bytes into a mesh of the graphics engine, outside the manager.
    Resource::InitResult Load(GraphicsMesh& mesh, const std::string& bytes)
    {
        // Runs on the calling thread, so the result and the log can be checked directly
        // afterwards. The name passed is the one that messages about the mesh carry.
        return mesh.Initialize(mesh.GetFileName(), bytes.data(), int(bytes.size()));
    }

    std::filesystem::path mFolder;
    // Declared before mLog, which is given a pointer to it, so it is destroyed after the engine.
    test::WatchedFiles mFiles;
    test::CapturingEngine mLog;
    ConfigureHeadlessDeviceFunction mConfigure = nullptr;
};

TEST_F(MeshTest, TheSmallestFileIsAnEmptyMeshWithOneDefaultSection)
{
    GraphicsMesh mesh(nullptr, "meshes/empty.msh", graphics());
    ASSERT_EQ(Load(mesh, BuildMshFile({})), Resource::kInitOk);
    // The file has no section chunk, yet the mesh has one section with the empty name, so face
    // sets of section 0 have something to refer to.
    EXPECT_EQ(mesh.GetNumSections(), 1);
    EXPECT_EQ(mesh.GetSection(0), Names::empty);
    EXPECT_EQ(mesh.GetBoundingBox().center, Vec3(0, 0, 0));
    // Without a box chunk the mesh takes a box reaching 1 each way from the origin. The test of
    // the world's bound expects the same box when a chunk is left out.
    EXPECT_EQ(mesh.GetBoundingBox().halfExtents, Vec3(1, 1, 1));
    EXPECT_EQ(mesh.GetNumBones() + mesh.GetNumVertices() + mesh.GetNumFaceSets() + mesh.GetNumHitBoxes(), 0);
    EXPECT_EQ(mesh.GetRootMotionBone(), Name::noName);
    // Without face sets there is no face set to wrap to.
    EXPECT_EQ(mesh.GetFaceSet(5), nullptr);
    EXPECT_EQ(LinesNaming("meshes/empty.msh"), 0);
}

TEST_F(MeshTest, EveryChunkLoadsThroughTheManagerOnTheLoaderThread)
{
    WriteFile("meshes/full.msh", BuildMshFile(EveryChunk()));
    const auto* mesh =
        static_cast<const GraphicsMesh*>(graphics()->GetMeshManager()->LoadResource("meshes/full.msh"));
    ASSERT_NE(mesh, nullptr);
    // Queues the mesh for the loader thread. The checks below have to wait for WaitForIdle, or
    // they would read the mesh while the worker fills it.
    graphics()->GetMeshManager()->PreLoadResource(mesh);
    mLog.GetResourceLoader()->WaitForIdle();
    ASSERT_EQ(mesh->GetLoadedState(), Resource::kLoaded);
    ASSERT_EQ(mesh->GetInitResult(), Resource::kInitOk);

    EXPECT_EQ(mesh->GetNumVertices(), 3);
    EXPECT_EQ(mesh->GetMeshRenderInfo().faceCount, 2u);
    ASSERT_EQ(mesh->GetNumFaceSets(), 1);
    // Index 7 with a single face set wraps to set 0, whose section is 1.
    EXPECT_EQ(mesh->GetFaceSet(7)->section, 1) << "face sets wrap around";
    EXPECT_NE(mesh->GetVertexBuffer(), nullptr);
    EXPECT_NE(mesh->GetVertexDeclaration(), nullptr);
    EXPECT_NE(mesh->GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh->GetVertexDeclaration()->GetVertexSize(), kSkinnedStride);
    // Three vertices of 40 bytes and two triangles of three 2-byte indices: 120 + 12 = 132 bytes.
    EXPECT_EQ(mesh->GetVideoMemoryUsage(), 3 * kSkinnedStride + 2 * 3 * 2);
    EXPECT_EQ(mesh->GetMIFData(false).text, "free text");

    // Bones: parents, heights, bind frames and the root.
    ASSERT_EQ(mesh->GetNumBones(), 4);
    // The file stores children only, so parent 1 for Head comes from Spine's range, which starts
    // at 3 and holds one bone.
    EXPECT_EQ(mesh->GetBone(3)->parent, 1);
    EXPECT_EQ(mesh->GetBone(2)->parent, 0);
    // A bone's height is the longest way down to a leaf: Root to Spine to Head is 2, Spine to Head
    // is 1, and a leaf has 0.
    EXPECT_EQ(mesh->GetBone(0)->height, 2);
    EXPECT_EQ(mesh->GetBone(1)->height, 1);
    EXPECT_EQ(mesh->GetBone(3)->height, 0);
    EXPECT_EQ(mesh->GetBone(3)->absoluteBind.origin, Vec3(0, 2.5f, 0));
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("Head")), 3);
    EXPECT_EQ(mesh->GetBoneIndex(Name::Create("Wing")), -1);
    EXPECT_EQ(mesh->GetRootMotionBone(), Name::Create("Root"));

    // Materials: the name normalised, parameters of type 5 dropped without value bytes.
    ASSERT_EQ(mesh->GetNumMaterials(), 1);
    const GraphicsMesh::Material* material = mesh->GetMaterial(0);
    EXPECT_EQ(material->shaderName, "shaders/plain.ssh");
    ASSERT_NE(material->shader, nullptr);
    EXPECT_EQ(material->variantShader->GetFileName(), "shaders/plaint.ssh");
    // Three parameters were written. "flags" is of type 5 and goes, so "tint" moves up to index 1,
    // and its third value is the 3 checked next. This also shows that the reader found the start
    // of "tint" after dropping "flags".
    ASSERT_EQ(material->parameters.size(), 2u);
    EXPECT_EQ(material->parameters[1].values[2], 3.0f);

    // The infinite hit box between two good ones is dropped; the chunks after it still read.
    ASSERT_EQ(mesh->GetNumHitBoxes(), 2);
    EXPECT_EQ(mesh->GetHitBox(0)->name, Name::Create("Body"));
    EXPECT_EQ(mesh->GetHitBox(1)->name, Name::Create("Head"));
    // The index counts the boxes that were kept: "Head" was third in the file and is second here.
    EXPECT_EQ(mesh->GetHitBoxIndex(Name::Create("Head")), 1);

    // A contour point's side is the tangent (next - previous) crossed with the normal.
    ASSERT_EQ(mesh->GetNumContours(), 1);
    // For the first point the previous one is the last, as the contour is closed: (1, 0, 0) - (1,
    // 0, 1) is (0, 0, -1), and crossed with the normal (0, 1, 0) it gives (1, 0, 0).
    const Vec3 side = mesh->GetContour(0)->points[0].side;
    const Vec3 expected = Normalize(Cross(Normalize(Vec3(1, 0, 0) - Vec3(1, 0, 1)), Vec3(0, 1, 0)));
    EXPECT_NEAR((side - expected).Length(), 0.0f, 1e-6f);

    // The box chunk claims 28 bytes but is 24: the chunk after it starts at byte 24.
    EXPECT_EQ(mesh->GetBoundingBox().center, Vec3(1, 2, 0));
    // From -1 to 3, 0 to 4 and -2 to 2, each axis is 4 long, so each half extent is 2.
    EXPECT_EQ(mesh->GetBoundingBox().halfExtents, Vec3(2, 2, 2));
    ASSERT_EQ(mesh->GetNumPortals(), 1);
    EXPECT_EQ(mesh->GetPortal(0)->triangles[0].corners[2], Vec3(0, 1, 0));
    ASSERT_EQ(mesh->GetNumSections(), 2);
    EXPECT_EQ(mesh->GetSection(1), Name::Create("armour"));
    EXPECT_FALSE(mesh->HasLocalGeometry()) << "a skinned mesh keeps no system copies";
    // Gives back the reference that LoadResource took, before TearDown shuts the engine down.
    graphics()->GetMeshManager()->UnloadResource(mesh);
}

TEST_F(MeshTest, SystemCopiesAreKeptOnlyWhenNoBonesCameFirst)
{
    const MshChunk bones{kMshChunkBones, MshBonePayload(FourBones())};
    // A bone chunk that holds no bones must count like having none, so the copies are kept.
    const MshChunk noBones{kMshChunkBones, MshBonePayload({})};
    const MshChunk vertices{kMshChunkVertices, MshVertexPayload(StaticVertices(3))};
    const MshChunk faces{kMshChunkFaces, MshFacePayload({{0, 1, 2}}, {})};
    struct Case
    {
        const char* what;
        std::vector<MshChunk> chunks;
        bool copies;
    };
    // Whether to copy is decided while the vertices and faces are read, from the bones known at
    // that moment. Bones that come afterwards therefore do not take the copies away. The last case
    // swaps faces and vertices to show that their own order does not matter.
    const Case cases[] = {
        {"no bone chunk", {vertices, faces}, true},
        {"bones before", {bones, vertices, faces}, false},
        {"bones after", {vertices, faces, bones}, true},
        {"zero bones before", {noBones, vertices, faces}, true},
        {"faces only", {faces, vertices}, true},
    };
    for (const Case& c : cases)
    {
        GraphicsMesh mesh(nullptr, "meshes/copies.msh", graphics());
        ASSERT_EQ(Load(mesh, BuildMshFile(c.chunks)), Resource::kInitOk) << c.what;
        EXPECT_EQ(mesh.HasLocalGeometry(), c.copies) << c.what;
        if (c.copies)
        {
            ASSERT_EQ(mesh.GetLocalVertices().size(), 3u) << c.what;
            float y = 0.0f, normalY = 0.0f;
            // Offset 4 is the y of the position and offset 24 the y of the normal, which starts at
            // 20. StaticVertices sets both to 1.
            std::memcpy(&y, mesh.GetLocalVertices()[2].bytes + 4, 4);
            std::memcpy(&normalY, mesh.GetLocalVertices()[2].bytes + 24, 4);
            EXPECT_EQ(y, 1.0f) << c.what;
            EXPECT_EQ(normalY, 1.0f) << c.what;
            EXPECT_EQ(mesh.GetLocalFaces()[0].indices[2], 2) << c.what;
        }
    }
}

TEST_F(MeshTest, ShaderNamesFollowTheBonesAndTheVertexColours)
{
    const MshChunk bones{kMshChunkBones, MshBonePayload(FourBones())};
    struct Case
    {
        const char* shader;
        bool withBones;
        bool colours;
        const char* expected;
        const char* variant;
    };
    // Bones turn "static" into "skinned", their absence does the reverse, and vertex colours put
    // "unusedcolor" before that word in the standard shaders' names. So "standardskinned" without
    // bones but with colours becomes "standardunusedcolorstatic". In "staticstatic" just the first
    // occurrence changes. A name without an extension stays as it is, and its variant is the
    // shader itself.
    const Case cases[] = {
        {"shaders/standardskinned.ssh", false, true, "shaders/standardunusedcolorstatic.ssh",
         "shaders/standardunusedcolorstatic.ssh"},
        {"shaders/standardstatic.ssh", true, true, "shaders/standardunusedcolorskinned.ssh",
         "shaders/standardunusedcolorskinned.ssh"},
        {"shaders/standardglowstatic.ssh", false, true, "shaders/standardglowunusedcolorstatic.ssh",
         "shaders/standardglowunusedcolorstatic.ssh"},
        {"Shaders\\StandardGlowSkinned.ssh", true, false, "shaders/standardglowskinned.ssh",
         "shaders/standardglowskinned.ssh"},
        {"shaders/staticstatic.ssh", true, false, "shaders/skinnedstatic.ssh", "shaders/skinnedstatic.ssh"},
        {"shaders/plain.ssh", false, false, "shaders/plain.ssh", "shaders/plaint.ssh"},
        {"shaders/nodot", false, false, "shaders/nodot", "shaders/nodot"},
    };
    for (const Case& c : cases)
    {
        std::vector<MshChunk> chunks;
        if (c.withBones)
        {
            chunks.push_back(bones);
        }
        // The vertices go in ahead of the materials, and the bones ahead of both, so that the
        // colours and the skeleton are known when the shader name is settled.
        chunks.push_back({kMshChunkVertices, MshVertexPayload(StaticVertices(1, c.colours))});
        chunks.push_back({kMshChunkMaterials, MshMaterialPayload({Material(c.shader)})});
        GraphicsMesh mesh(nullptr, "meshes/names.msh", graphics());
        ASSERT_EQ(Load(mesh, BuildMshFile(chunks)), Resource::kInitOk) << c.shader;
        EXPECT_EQ(mesh.HasVertexColors(), c.colours) << c.shader;
        const GraphicsMesh::Material* material = mesh.GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->shaderName, c.expected) << c.shader;
        ASSERT_NE(material->variantShader, nullptr);
        EXPECT_EQ(material->variantShader->GetFileName(), c.variant) << c.shader;
    }
}

TEST_F(MeshTest, ATextureParameterIsKeptOnlyWhenAShaderDeclaresIt)
{
    WriteFile("meshes/stone.dds", "not read here");
    struct Case
    {
        const char* shader;
        const char* parameter;
        const char* texture;
        // Kept means that the parameter stays in the material; loaded means that it also got a
        // texture. An empty texture name gives the first without the second.
        bool kept;
        bool loaded;
    };
    const Case cases[] = {
        {"shaders/plain.ssh", "diffuseTexture", "meshes/stone.dds", true, true},
        {"shaders/plain.ssh", "fadeTexture", "meshes/stone.dds", true, true}, // from the variant
        {"shaders/plain.ssh", "bumpTexture", "meshes/stone.dds", false, false},
        {"shaders/bare.ssh", "diffuseTexture", "meshes/stone.dds", false, false},
        {"shaders/plain.ssh", "diffuseTexture", "", true, false},
    };
    for (const Case& c : cases)
    {
        const std::string file = BuildMshFile(
            {{kMshChunkMaterials, MshMaterialPayload({Material(c.shader, {{c.parameter, 7, 0, {}, c.texture},
                                                                          {"after", 10, 0, {2.5f}, ""}})})}});
        GraphicsMesh mesh(nullptr, "meshes/textured.msh", graphics());
        ASSERT_EQ(Load(mesh, file), Resource::kInitOk) << c.shader << " " << c.parameter;
        const GraphicsMesh::Material* material = mesh.GetMaterial(0);
        // "after" is a float and stays although neither shader declares it: the rule concerns
        // textures alone. That leaves two parameters when the texture is kept and one when it is
        // dropped.
        ASSERT_EQ(material->parameters.size(), c.kept ? 2u : 1u) << c.shader << " " << c.parameter;
        // The reader has to step over the texture's name even when it drops the parameter, or this
        // value would be read from the wrong place.
        EXPECT_EQ(material->parameters.back().values[0], 2.5f) << "the value after the texture name";
        // When the texture parameter was dropped, the front element is "after", which has no
        // texture.
        EXPECT_EQ(material->parameters.front().texture != nullptr, c.loaded)
            << c.shader << " " << c.parameter;
        // The shaders and textures are queued again before drawing.
        mesh.PreLoadDependentResources();
    }
}

// Sends more bones through one face set than a draw may use and checks the outcome by its rule,
// not by fixed numbers. The mesh may replace a bone with one of its ancestors to shorten the
// palette, and it must then rewrite the bone bytes in the vertex buffer to match the new palette.
TEST_F(MeshTest, AnOversizedPaletteIsReducedToAncestorsOfEachBone)
{
    // A chain of 8 bones, each but the last with 4 leaves beside the next chain bone, the
    // last with 4 leaves: 40 bones, one face set naming all of them in reverse order.
    std::vector<MshBone> tree(40);
    int next = 1;
    std::vector<int> chain = {0};
    tree[0] = {"b0", 0, 0, Translation(0, 1, 0)};
    for (int c = 0; c < 7; ++c)
    {
        // The latest chain bone gets five children and the first of them carries the chain on, so
        // the chain runs 0, 1, 6, 11, 16, 21, 26, 31. Writing a child whole clears its own child
        // fields, which is harmless because a chain bone gets its children in the next pass.
        const int parent = chain.back();
        tree[size_t(parent)].firstChild = next;
        tree[size_t(parent)].childCount = 5;
        for (int k = 0; k < 5; ++k)
        {
            tree[size_t(next + k)] = {"b" + std::to_string(next + k), 0, 0, Translation(0, 0, 1)};
        }
        chain.push_back(next);
        next += 5;
    }
    // 1 + 35 = 36 bones so far; the last chain bone gets the remaining 4 leaves.
    tree[size_t(chain.back())].firstChild = next;
    // next is 36 here, so bone 31 gets the four leaves 36 to 39.
    tree[size_t(chain.back())].childCount = 40 - next;
    for (int k = next; k < 40; ++k)
    {
        tree[size_t(k)] = {"b" + std::to_string(k), 0, 0, Translation(0, 0, 1)};
    }
    std::vector<uint32_t> palette;
    for (uint32_t b = 0; b < 40; ++b)
    {
        // Reversed so that code mixing up palette positions and bone indices shows: position 0 is
        // bone 39.
        palette.push_back(39 - b); // palette positions differ from bone indices
    }
    std::vector<std::array<uint8_t, 4>> vertexBones;
    for (int v = 0; v < 40; ++v)
    {
        // Three valid positions spread over the palette and a fourth byte, 200, past its end.
        // Vertex 10, for example, holds positions 10, 17 and 30, which stand for bones 29, 22 and
        // 9.
        vertexBones.push_back({uint8_t(v), uint8_t((v + 7) % 40), uint8_t((v * 3) % 40), 200});
    }
    std::vector<MshTriangle> triangles;
    for (int v = 0; v + 2 < 40; v += 3)
    {
        triangles.push_back({uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
    }
    // The loop's 13 triangles cover vertices 0 to 38. This one adds vertex 39, so that each vertex
    // belongs to the face set and has its bytes rewritten.
    triangles.push_back({39, 38, 0});
    const std::string file = BuildMshFile(
        {{kMshChunkBones, MshBonePayload(tree)},
         {kMshChunkVertices, MshVertexPayload(SkinnedVertices(vertexBones))},
         {kMshChunkFaces, MshFacePayload(triangles, {{0, 0, int32_t(triangles.size()), 0, {}, palette}})},
         {kMshChunkMaterials, MshMaterialPayload({Material("shaders/bare.ssh")})}});
    GraphicsMesh mesh(nullptr, "meshes/palette.msh", graphics());
    ASSERT_EQ(Load(mesh, file), Resource::kInitOk);
    // Asked of the engine, so the test follows whatever number of bones it allows in one draw.
    const int limit = graphics()->GetMaxNumBones();
    const GraphicsMesh::FaceSet* set = mesh.GetFaceSet(0);
    ASSERT_NE(set, nullptr);
    EXPECT_LE(set->bones.size(), size_t(limit));

    auto isSelfOrAncestor = [&mesh](uint32_t ancestor, uint32_t bone)
    {
        // Walks up through the parents and ends after the root, whose parent is -1. A bone counts
        // as its own ancestor, since an unreduced bone simply stays itself.
        for (int b = int(bone); b >= 0; b = mesh.GetBone(b)->parent)
        {
            if (uint32_t(b) == ancestor)
            {
                return true;
            }
        }
        return false;
    };
    RenderVertexBuffer* buffer = mesh.GetVertexBuffer();
    // Looks into the buffer the device would draw from, because that is where the rewritten bytes
    // have to end up.
    const auto* bytes = static_cast<const uint8_t*>(buffer->Lock(0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    for (int v = 0; v < 40; ++v)
    {
        const uint8_t* b = bytes + size_t(v) * kSkinnedStride + kBoneBytesAt;
        for (int k = 0; k < 3; ++k)
        {
            // The bone the file meant: the vertex byte is a position in the old palette, whose
            // entry is the bone.
            const uint32_t original = palette[vertexBones[size_t(v)][size_t(k)]];
            // Fatal on failure, because the next line uses the byte as an index into the new
            // palette.
            ASSERT_LT(b[k], set->bones.size()) << "vertex " << v;
            EXPECT_TRUE(isSelfOrAncestor(set->bones[b[k]], original))
                << "vertex " << v << " byte " << k << " names bone " << set->bones[b[k]] << " for "
                << original;
        }
        EXPECT_EQ(b[3], 200) << "a byte that is no palette position is left alone";
    }
    buffer->Unlock();
}

TEST_F(MeshTest, CollidingBoneNamesAreFoundByProbing)
{
    // Names until three share a first slot.
    std::vector<std::string> names;
    std::vector<std::string> all;
    for (int i = 0; names.size() < 3; ++i)
    {
        const std::string name = "bone" + std::to_string(i);
        // The first name is taken as it comes, and the short circuit keeps names[0] from being
        // read while the list is empty. Later names are taken only if their digest leaves the same
        // remainder, so they start their search at the same slot.
        if (names.empty() ||
            Name::Create(name.c_str()).GetDigest() % 503 == Name::Create(names[0].c_str()).GetDigest() % 503)
        {
            names.push_back(name);
        }
    }
    std::vector<MshBone> bones;
    for (const std::string& name : names)
    {
        // Without children, the three bones are three roots side by side.
        bones.push_back({name, 0, 0, Coords::Identity()});
    }
    GraphicsMesh mesh(nullptr, "meshes/collide.msh", graphics());
    ASSERT_EQ(Load(mesh, BuildMshFile({{kMshChunkBones, MshBonePayload(bones)}})), Resource::kInitOk);
    for (size_t i = 0; i < names.size(); ++i)
    {
        // Each name must give its own index, which fails if a lookup stops at the first occupied
        // slot without comparing names.
        EXPECT_EQ(mesh.GetBoneIndex(Name::Create(names[i].c_str())), int(i)) << names[i];
    }
    EXPECT_EQ(mesh.GetBoneIndex(Name::noName), -1);
    // With several roots, the first in the file is the one for root motion.
    EXPECT_EQ(mesh.GetRootMotionBone(), Name::Create(names[0].c_str()));
}

TEST_F(MeshTest, ABrokenFileIsRefusedWithOneLineAndNothingKept)
{
    const std::string good = BuildMshFile(EveryChunk());
    // Builds the complete file with one chunk damaged. It starts from a new EveryChunk each time,
    // so damage does not add up over the cases, and the rest of the file stays valid, so the
    // expected reason is the one that stops the load.
    auto withChunk = [](uint32_t id, std::function<void(MshChunk&)> damage)
    {
        std::vector<MshChunk> chunks = EveryChunk();
        for (MshChunk& chunk : chunks)
        {
            if (chunk.id == id)
            {
                damage(chunk);
            }
        }
        return BuildMshFile(chunks);
    };
    // Overwrites four bytes of the payload at a byte offset. The values are captured by copy, as
    // the returned function runs after this one has ended.
    auto setWord = [](size_t at, uint32_t value)
    { return [at, value](MshChunk& chunk) { std::memcpy(&chunk.payload[at], &value, 4); }; };
    // Four bytes more than the contents need. The chunk's size grows with them, so the contents
    // end early instead of running over.
    auto grow = [](MshChunk& chunk) { chunk.payload += "xxxx"; };
    std::vector<MshChunk> twice = EveryChunk();
    // Element 2 is the bone chunk, valid in itself, so it is the repetition that is refused.
    twice.push_back(twice[2]);
    // Chunks the reader steps over or hands to the information text come once too.
    const auto again = [](uint32_t id, const char* payload)
    {
        std::vector<MshChunk> chunks = EveryChunk();
        chunks.push_back({id, payload});
        return BuildMshFile(chunks);
    };
    std::vector<MshBone> twoParents = FourBones();
    twoParents[2] = {"Tail", 3, 1, Coords::Identity()}; // Head is also Spine's child
    // A has the child B and B has the child A. Neither has two parents, so that check lets them
    // pass and the search for cycles has to find them.
    std::vector<MshBone> cycle = {{"A", 1, 1, Coords::Identity()}, {"B", 0, 1, Coords::Identity()}};
    const std::string wrongMagic = "MSX" + good.substr(3);
    std::string wrongVersion = good;
    wrongVersion[3] = 3;
    struct Case
    {
        const char* what;
        std::string bytes;
        // Text that the logged line has to contain. It ties each case to its own check, so a file
        // refused for some other reason fails the test.
        const char* why;
    };
    // Many counts are chosen so that count times element size wraps in 32 bits to a small number.
    // 0x40000000 vertices of 40 bytes and 0x80000000 triangles of 6 bytes both wrap to 0,
    // 0x40000001 palette entries of 4 bytes wrap to 4, and 0x0AAAAAAB contour points of 24 bytes
    // wrap to 8. Others are the first value past a limit: bone 4 of four, vertex 3 of three. In
    // the face chunk two counts (8 bytes) and two triangles (12) precede the first face set, hence
    // 8 + 12.
    const Case cases[] = {
        {"three bytes", "MSH", "the file does not start with \"MSH\""},
        {"magic", wrongMagic, "the file does not start with \"MSH\""},
        {"version", wrongVersion, "the version is not 2"},
        {"header cut", good + std::string(7, '\0'), "a chunk header runs past the end"},
        {"negative size", BuildMshFile({{kMshChunkText, MshTextPayload("x"), -8}}),
         "a chunk's size is negative or runs past the end"},
        {"size past the end", BuildMshFile({{kMshChunkBones, MshBonePayload(FourBones()), 1000}}),
         "a chunk's size is negative or runs past the end"},
        {"chunk twice", BuildMshFile(twice), "a chunk comes twice"},
        {"information twice", again(kMshChunkInformation, "attach points come later"), "a chunk comes twice"},
        {"chunk 1 twice", again(1, "skipped"), "a chunk comes twice"},
        {"an unknown chunk twice", again(15, "also skipped"), "a chunk comes twice"},
        {"vertex count", withChunk(kMshChunkVertices, setWord(8, 0x40000000)),
         "the vertex data run past the chunk"},
        {"vertex stride 0",
         withChunk(kMshChunkVertices,
                   [](MshChunk& c) {
                       // With a stride of 0 a hundred million vertices take no bytes at all, so a
                       // check of the size alone would accept them.
                       c.payload = MshVertexPayload({{}, 0, 100000000, ""});
                   }),
         "the vertex data run past the chunk"},
        {"attribute count", withChunk(kMshChunkVertices, setWord(0, 0xFFFFFFFF)),
         "the vertex attributes run past the chunk"},
        {"attribute type", withChunk(kMshChunkVertices, setWord(12, 15)),
         "a vertex attribute type is not part of the format"},
        {"vertex chunk longer", withChunk(kMshChunkVertices, grow),
         "a chunk does not end where its contents end"},
        {"face count", withChunk(kMshChunkFaces, setWord(0, 0x80000000)), "the triangles run past the chunk"},
        {"face set count", withChunk(kMshChunkFaces, setWord(4, 0x10000000)),
         "the face sets run past the chunk"},
        {"face set first face", withChunk(kMshChunkFaces, setWord(8 + 12 + 4, 2)),
         "a face set lies outside the triangles"},
        {"face set face count", withChunk(kMshChunkFaces, setWord(8 + 12 + 8, 0xFFFFFFFF)),
         "a face set lies outside the triangles"},
        {"face set material", withChunk(kMshChunkFaces, setWord(8 + 12, 1)),
         "a face set's material is past the materials"},
        {"face set palette count", withChunk(kMshChunkFaces, setWord(8 + 12 + 40, 0x40000001)),
         "a face set's bones run past the chunk"},
        {"face set palette bone", withChunk(kMshChunkFaces, setWord(8 + 12 + 44, 4)),
         "a face set's palette names a bone past the bones"},
        {"triangle index", withChunk(kMshChunkFaces, [](MshChunk& c) { c.payload[8] = 3; }),
         "a triangle names a vertex past the vertices"},
        {"blended triangle index", withChunk(kMshChunkBlendedFaces, [](MshChunk& c) { c.payload[4] = 9; }),
         "a triangle names a vertex past the vertices"},
        {"bone count", withChunk(kMshChunkBones, setWord(0, 0x02000000)), "the bones run past the chunk"},
        {"bone children", withChunk(kMshChunkBones, setWord(4 + 36, 9)),
         "a bone's children lie outside the bones"},
        {"two parents",
         withChunk(kMshChunkBones, [&](MshChunk& c) { c.payload = MshBonePayload(twoParents); }),
         "a bone has two parents"},
        {"cycle", withChunk(kMshChunkBones, [&](MshChunk& c) { c.payload = MshBonePayload(cycle); }),
         "the bones form a cycle"},
        {"material count", withChunk(kMshChunkMaterials, setWord(0, 0x7FFFFFFF)),
         "the materials run past the chunk"},
        {"shader name length", withChunk(kMshChunkMaterials, setWord(4, 0x00200000)),
         "a material's shader name is too long or runs past the chunk"},
        {"hit box count", withChunk(kMshChunkHitBoxes, setWord(0, 0x01000000)),
         "the hit boxes run past the chunk"},
        {"hit box bone", withChunk(kMshChunkHitBoxes, setWord(4 + 92, 4)),
         "a hit box follows a bone past the bones"},
        {"contour points", withChunk(kMshChunkContours, setWord(4, 0x0AAAAAAB)),
         "a contour's points run past the chunk"},
        {"box chunk short", withChunk(kMshChunkBoundingBox, [](MshChunk& c) { c.size = 20; }),
         "the bounding box chunk is shorter than 24 bytes"},
        {"portal triangles", withChunk(kMshChunkPortals, setWord(4, 0x071C71C8)),
         "a portal's triangles run past the chunk"},
        {"section name", withChunk(kMshChunkSections, setWord(4, 100)),
         "a section name is too long or runs past the chunk"},
        {"section count", withChunk(kMshChunkSections, setWord(0, 3)),
         "a section name is too long or runs past the chunk"},
        {"paintable count", withChunk(kMshChunkPaintableFaces, setWord(0, 0x2AAAAAAB)),
         "the extra triangles run past the chunk"},
    };
    for (const Case& c : cases)
    {
        // Leaves just the lines of this case to be counted.
        mLog.Clear();
        GraphicsMesh mesh(nullptr, "meshes/broken.msh", graphics());
        EXPECT_EQ(Load(mesh, c.bytes), Resource::kInitNotInitialized) << c.what;
        EXPECT_EQ(LinesNaming("meshes/broken.msh"), 1) << c.what;
        EXPECT_TRUE(mLog.Logged(c.why)) << c.what;
        // Counts are not negative, so a sum of 0 means that each is 0. The sections are included:
        // a refused mesh does not even have the default section that an empty file gives.
        EXPECT_EQ(mesh.GetNumBones() + mesh.GetNumVertices() + mesh.GetNumFaceSets() + mesh.GetNumHitBoxes() +
                      mesh.GetNumMaterials() + mesh.GetNumSections() + mesh.GetNumContours() +
                      mesh.GetNumPortals(),
                  0)
            << c.what;
        EXPECT_EQ(mesh.GetVertexBuffer(), nullptr) << c.what;
        EXPECT_EQ(mesh.GetIndexBuffer(), nullptr) << c.what;
        EXPECT_EQ(mesh.GetFaceSet(0), nullptr) << c.what;
    }
}

TEST_F(MeshTest, TextThatDoesNotFitIsDroppedAndTheNextChunkStillReads)
{
    std::string text = MshTextPayload("hello");
    // Changes the low byte of the text's length, so five characters claim to be at least fifty.
    // Unlike the counts in other chunks this does not refuse the file; the chunk's own size, which
    // is still right, leads on to the bones.
    text[0] = 50; // the length runs past the chunk
    GraphicsMesh mesh(nullptr, "meshes/text.msh", graphics());
    ASSERT_EQ(
        Load(mesh, BuildMshFile({{kMshChunkText, text}, {kMshChunkBones, MshBonePayload(FourBones())}})),
        Resource::kInitOk);
    EXPECT_EQ(mesh.GetMIFData(false).text, "");
    EXPECT_EQ(mesh.GetNumBones(), 4);
}

// The box chunk's box places and sizes whatever shows the mesh, down to the tiles its level's
// path mesh is built over: it is held to the world's bound, and one that is no box is left out,
// each with a line; the rest of the mesh loads.
TEST_F(MeshTest, ABoxChunkIsHeldToTheWorldsBound)
{
    // The messages below spell this bound out as 40960, so changing the constant means changing
    // those texts too.
    const float bound = Region::kMaxCoordinate;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Left out, the box is the one a mesh without the chunk has.
    const Vec3 low(-1, -1, -1);
    const Vec3 high(1, 1, 1);
    // A box that is partly inside is cut back axis by axis: 1e6 becomes 40960 while a y of 1
    // stays. A box from 5e4 to 6e4 would shrink to a flat one on the bound, so it is left out
    // instead. For the values near the float range the maximum minus the minimum overflows to
    // infinity, so the corners have to be held before the centre and half extents are worked out.
    const struct
    {
        const char* what;
        Vec3 low;
        Vec3 high;
        // The box the mesh takes, and the line it leaves (empty: none).
        Vec3 takenLow;
        Vec3 takenHigh;
        const char* line;
    } cases[] = {
        // Kept as stored
        {"an ordinary box", Vec3(-1, 0, -2), Vec3(3, 4, 2), Vec3(-1, 0, -2), Vec3(3, 4, 2), ""},
        {"a box reaching the bound", Vec3(-bound, 0, 0), Vec3(bound, 1, bound), Vec3(-bound, 0, 0),
         Vec3(bound, 1, bound), ""},
        {"a flat box", Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2), ""},
        // Held to the bound
        {"a million units each way", Vec3(-1e6f, -1, -1e6f), Vec3(1e6f, 1, 1e6f), Vec3(-bound, -1, -bound),
         Vec3(bound, 1, bound), "reaches past 40960 of the origin; it is held to (-40960, -1, -40960)"},
        {"both sides of the float range", Vec3(-3e38f, -FLT_MAX, -1), Vec3(3e38f, FLT_MAX, 1),
         Vec3(-bound, -bound, -1), Vec3(bound, bound, 1), "reaches past"},
        // Left out
        {"not a number", Vec3(0, nan, 0), Vec3(1, 1, 1), low, high, "is no box within 40960"},
        {"infinite on one side", Vec3(0, 0, -inf), Vec3(1, 1, 1), low, high, "is no box"},
        {"infinite on both sides", Vec3(-inf, 0, 0), Vec3(inf, 1, 1), low, high, "is no box"},
        {"the minimum past the maximum", Vec3(1, 0, 0), Vec3(-1, 1, 1), low, high, "is no box"},
        {"wholly past the bound", Vec3(5e4f, 0, 0), Vec3(6e4f, 1, 1), low, high, "is no box"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mLog.Clear();
        GraphicsMesh mesh(nullptr, "meshes/far.msh", graphics());
        // The bones after the box show that a box left out does not stop the reading of later
        // chunks.
        ASSERT_EQ(Load(mesh, BuildMshFile({{kMshChunkBoundingBox, MshBoundingBoxPayload(c.low, c.high)},
                                           {kMshChunkBones, MshBonePayload(FourBones())}})),
                  Resource::kInitOk);
        EXPECT_EQ(mesh.GetNumBones(), 4);
        const ABBox& box = mesh.GetBoundingBox();
        ASSERT_TRUE(Region::IsValidBox(box));
        // Compared exactly: turning the corners into centre and half extents and back must not
        // move them.
        EXPECT_EQ(box.GetMin(), c.takenLow);
        EXPECT_EQ(box.GetMax(), c.takenHigh);
        // An empty text stands for a box taken as stored, which must leave no message.
        if (*c.line == '\0')
        {
            EXPECT_EQ(LinesNaming("meshes/far.msh"), 0);
        }
        else
        {
            EXPECT_EQ(LinesNaming("meshes/far.msh"), 1);
            EXPECT_TRUE(mLog.LoggedAnywhere(c.line));
        }
    }
}

TEST_F(MeshTest, TheDeviceDecidesBetweenPartialAndRetriedLoads)
{
    const std::string file = BuildMshFile(EveryChunk());
    struct Case
    {
        const char* what;
        HeadlessDeviceConfig config;
        Resource::InitResult result;
    };
    // A lost device is the one case that fails the load as a whole. When just the buffers cannot
    // be made or locked, the load ends as partial and keeps what needs no device.
    HeadlessDeviceConfig lost;
    lost.deviceLost = true;
    HeadlessDeviceConfig noBuffers;
    noBuffers.failBufferCreation = true;
    HeadlessDeviceConfig noLocks;
    noLocks.failBufferLocks = true;
    const Case cases[] = {
        {"lost", lost, Resource::kInitFailed},
        {"no buffers", noBuffers, Resource::kInitPartial},
        {"no locks", noLocks, Resource::kInitPartial},
        {"healthy", HeadlessDeviceConfig(), Resource::kInitOk},
    };
    for (const Case& c : cases)
    {
        mLog.Clear();
        // Set before the load, as the buffers are made inside it.
        Configure(c.config);
        GraphicsMesh mesh(nullptr, "meshes/device.msh", graphics());
        EXPECT_EQ(Load(mesh, file), c.result) << c.what;
        // The file is sound in all four cases, so the mesh must not write a line that names it.
        EXPECT_EQ(LinesNaming("meshes/device.msh"), 0) << c.what;
        if (c.result == Resource::kInitPartial)
        {
            // The rest of the mesh is there.
            EXPECT_EQ(mesh.GetNumBones(), 4) << c.what;
            EXPECT_EQ(mesh.GetNumHitBoxes(), 2) << c.what;
        }
    }
}

TEST_F(MeshTest, ARetryOnAnotherThreadRemakesTheListsTheWorkerQueuesDependentsFrom)
{
    // A partial load keeps its material and texture lists, and is retried when next used.
    WriteFile("meshes/stone.dds", "not read here");
    WriteFile(
        "meshes/retried.msh",
        BuildMshFile({{kMshChunkVertices, MshVertexPayload(StaticVertices(3))},
                      {kMshChunkMaterials,
                       MshMaterialPayload({Material("shaders/plain.ssh",
                                                    {{"diffuseTexture", 7, 0, {}, "meshes/stone.dds"}})})}}));
    HeadlessDeviceConfig noBuffers;
    noBuffers.failBufferCreation = true;
    // Stays in force to the end of the test, so the retry fails to make buffers as well and the
    // mesh is partial a second time.
    Configure(noBuffers);
    mLog.SetFrameCount(100);
    // Shared with other meshes, as textures and shaders are: the retry does not release their
    // last references.
    const GraphicsTexture* stone = graphics()->LoadTexture("meshes/stone.dds");
    // The references held here also give the pointers to compare with after the retry, and the
    // variant is loaded for its reference alone.
    const GraphicsShader2* plain = graphics()->LoadShader2("shaders/plain.ssh");
    const GraphicsShader2* variant = graphics()->LoadShader2("shaders/plaint.ssh");
    BaseResourceManager* meshes = graphics()->GetMeshManager();
    const auto* mesh = static_cast<const GraphicsMesh*>(meshes->LoadResource("meshes/retried.msh"));
    ASSERT_NE(mesh, nullptr);

    // The worker loads the mesh, then queues its shaders and textures from its lists; as soon as
    // the load has ended this thread uses the mesh, as a render job does, and retries it.
    mFiles.Watch("meshes/retried.msh");
    meshes->PreLoadResource(mesh);
    // Shows that the worker, not this thread, opened the file first.
    ASSERT_TRUE(mFiles.opened.Wait(10000));
    ASSERT_TRUE(mesh->GetIsLoaded(true));
    ASSERT_EQ(mesh->GetInitResult(), Resource::kInitPartial);
    // Retries the partial load on this thread while the worker may still be queuing the shaders
    // and textures of the first one. Both touch the material list: one rebuilds it as the other
    // walks it.
    mesh->EnsureAvailable();
    mLog.GetResourceLoader()->WaitForIdle();

    EXPECT_EQ(mFiles.Opens(), 2) << "read by the worker, then by the retry";
    EXPECT_EQ(mesh->GetInitResult(), Resource::kInitPartial);
    const GraphicsMesh::Material* material = mesh->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shader, plain);
    // The retry has to replace the parameters; adding to the old list would give two.
    ASSERT_EQ(material->parameters.size(), 1u);
    EXPECT_EQ(material->parameters[0].texture, stone);
    EXPECT_EQ(stone->GetLoadedState(), Resource::kLoaded) << "queued by the worker from the mesh's list";
    // The mesh goes first, then the three references this test took itself.
    meshes->UnloadResource(mesh);
    graphics()->UnloadTexture(stone);
    graphics()->UnloadShader2(plain);
    graphics()->UnloadShader2(variant);
}

TEST_F(MeshTest, FacesAreDrawnWithTheMeshBuffersAndCounted)
{
    GraphicsMesh mesh(nullptr, "meshes/drawn.msh", graphics());
    ASSERT_EQ(Load(mesh, BuildMshFile(EveryChunk())), Resource::kInitOk);
    // Stands apart from the engine's own device and writes down the calls it gets as text, with
    // pointers reduced to "ptr" so that runs can be compared.
    test::RecordingDevice device(HeadlessDeviceConfig{});
    // Without a shader the faces go out in one draw, with no passes around it.
    mesh.RenderBlendedFaces(&device, nullptr);
    mesh.RenderPaintableFaces(&device, nullptr);
    const std::vector<std::string> expected = {
        "SetIndices ptr", "SetStreamSource 0 ptr 0 40", "SetVertexDeclaration ptr", "Draw 0 0 3 1 0 0",
        "SetIndices ptr", "SetStreamSource 0 ptr 0 40", "SetVertexDeclaration ptr", "Draw 0 0 3 2 0 0",
    };
    EXPECT_EQ(device.Calls(), expected);

    // Without the chunk there is nothing to draw.
    GraphicsMesh plain(nullptr, "meshes/plain.msh", graphics());
    ASSERT_EQ(Load(plain, BuildMshFile({{kMshChunkVertices, MshVertexPayload(StaticVertices(3))}})),
              Resource::kInitOk);
    device.ClearCalls();
    plain.RenderBlendedFaces(&device, nullptr);
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_GT(mesh.GetSystemMemoryUsage(), plain.GetSystemMemoryUsage());

    // The material's float parameters reach a shader that declares them.
    GraphicsShader2 shader(nullptr, "shaders/target.ssh");
    // The shader is not loaded from a file. Declaring the two parameters by hand is enough for the
    // mesh to find them by name.
    shader.AddParameter(Name::Create("glow"), GraphicsShader2::kParameterFloat, 1);
    shader.AddParameter(Name::Create("tint"), GraphicsShader2::kParameterFloat3, 1);
    // Copies the values of material 0 into the shader. The "glow" of 0.5 and the third value of
    // "tint", 3, are read back below.
    mesh.SetShaderParameters(&shader, 0);
    ASSERT_NE(shader.GetParameterElement(Name::Create("glow"), 0), nullptr);
    EXPECT_EQ(shader.GetParameterElement(Name::Create("glow"), 0)[0], 0.5f);
    ASSERT_NE(shader.GetParameterElement(Name::Create("tint"), 0), nullptr);
    EXPECT_EQ(shader.GetParameterElement(Name::Create("tint"), 0)[2], 3.0f);
    EXPECT_TRUE(mesh.UsesShaderOfType("plain"));
    EXPECT_FALSE(mesh.UsesShaderOfType("water"));
    // A mesh without materials answers yes to a type it cannot have, so callers must not take the
    // answer as proof of a material.
    EXPECT_TRUE(plain.UsesShaderOfType("water")) << "no materials";
}

// The calls since the last look, without the queries the device answers.
std::vector<std::string> TakeCalls(test::RecordingDevice& device)
{
    std::vector<std::string> calls;
    for (const std::string& call : device.Calls())
    {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix "Get".
        if (call.rfind("Get", 0) != 0)
        {
            calls.push_back(call);
        }
    }
    // Emptied here, so the next look starts with the calls made after this one.
    device.ClearCalls();
    return calls;
}

TEST_F(MeshTest, AShaderDrawsTheFacesOncePerPassOfItsStyle)
{
    test::RecordingDevice device(HeadlessDeviceConfig{});
    // Two passes, each with a literal state: literals go out on the first draw after Begin only.
    std::vector<ShaderFileSection> sections;
    std::string error;
    // The section is named after the engine's current generation, so the shader finds a section it
    // can use. Each pass binds the same literal 6 to a state of its own, which makes it visible in
    // the calls which pass sent it.
    ASSERT_TRUE(ParseShaderDescription(std::string("section ") + graphics()->GetGenerationName() + R"(
        value six int 6
        style Solid
        pass
        bind srcblend value six
        pass
        bind depthtest value six
    )",
                                       sections, error))
        << error;
    const std::string shaderBytes = BuildShaderFile(sections);
    // Given the recording device, so that its passes and states land in the same list as the
    // mesh's draws.
    GraphicsShader2 shader(nullptr, "shaders/twopass.ssh", graphics(), &device);
    ASSERT_EQ(shader.Initialize(shader.GetFileName(), shaderBytes.data(), int(shaderBytes.size())),
              Resource::kInitOk);

    GraphicsMesh mesh(nullptr, "meshes/drawn.msh", graphics());
    ASSERT_EQ(Load(mesh, BuildMshFile(EveryChunk())), Resource::kInitOk);
    GraphicsMesh plain(nullptr, "meshes/plain.msh", graphics());
    ASSERT_EQ(Load(plain, BuildMshFile({{kMshChunkVertices, MshVertexPayload(StaticVertices(3))}})),
              Resource::kInitOk);
    // Throws away the calls made while loading, which are not part of what is compared.
    TakeCalls(device);

    // Drawing with the shader has to happen between Begin and End. Begin also decides when
    // literals are sent again, so both sets of faces are drawn inside one pair.
    ASSERT_TRUE(shader.Begin(0));
    // No blended or paintable faces: neither buffers nor passes reach the device.
    plain.RenderBlendedFaces(&device, &shader);
    plain.RenderPaintableFaces(&device, &shader);
    EXPECT_EQ(TakeCalls(device), std::vector<std::string>{});

    mesh.RenderBlendedFaces(&device, &shader);
    mesh.RenderPaintableFaces(&device, &shader);
    // The buffers are bound once per set of faces and the draw is repeated for each pass.
    // SetSrcBlend and SetDepthTest appear in the first set alone: by the second set both passes
    // have sent their literals since Begin.
    const std::vector<std::string> expected = {
        "SetIndices ptr",
        "SetStreamSource 0 ptr 0 40",
        "SetVertexDeclaration ptr",
        "SetPass ptr 0",
        "SetSrcBlend 6",
        "Draw 0 0 3 1 0 0",
        "SetPass ptr 1",
        "SetDepthTest 6",
        "Draw 0 0 3 1 0 0",
        "SetIndices ptr",
        "SetStreamSource 0 ptr 0 40",
        "SetVertexDeclaration ptr",
        "SetPass ptr 0",
        "Draw 0 0 3 2 0 0",
        "SetPass ptr 1",
        "Draw 0 0 3 2 0 0",
    };
    EXPECT_EQ(TakeCalls(device), expected);
    shader.End();
}

} // namespace

namespace
{

// A quarter turn about z: x becomes y, y becomes -x.
const Coords kQuarterTurn(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, 0));

// Root moved 2 along x and Spine turned a quarter about z.
SkeletalPose TurnedPose()
{
    // Tail and Head are not set, so they keep their bind frames relative to their parents and move
    // just because Root and Spine do.
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Root"), Translation(2, 0, 0));
    pose.SetBoneCoords(Name::Create("Spine"), kQuarterTurn);
    return pose;
}

TEST_F(MeshTest, BonesAttachPointsAndHitBoxesFollowThePose)
{
    // The last number of a hit box is its bone. "Body" names bone 1 directly; the other two have
    // -1 and are looked up by name, which succeeds for "Head" and fails for "Nothing".
    const std::string file = BuildMshFile(
        {{kMshChunkBones, MshBonePayload(FourBones())},
         {kMshChunkHitBoxes, MshHitBoxPayload({{"Body", Vec3(1, 2, 3), Coords::Identity(), 1},
                                               {"Head", Vec3(0.5f, 0.5f, 0.5f), Translation(0, 0, 1), -1},
                                               {"Nothing", Vec3(1, 1, 1), Translation(0, 0, 1), -1}})}});
    GraphicsMesh mesh(nullptr, "meshes/posed.msh", graphics());
    ASSERT_EQ(Load(mesh, file), Resource::kInitOk);
    // Attach points can be added to the loaded mesh directly, so no text chunk is needed for this
    // one.
    mesh.GetMIFDataForWriting().AddAttachPoint(Name::Create("Grip"),
                                               {Name::Create("Head"), Translation(0, 0, 0.5f)});
    const SkeletalPose pose = TurnedPose();

    // Head: its 0.5 up turned to -x by Spine, Spine's 1 up, Root's shift of 2 and Root's 1 up.
    const Coords head = mesh.GetAbsCoords(pose, 3);
    ExpectNear(head.origin, Vec3(1.5f, 2, 0), "head");
    ExpectNear(head.xAxis, Vec3(0, 1, 0), "head turned");
    // Tail hangs from Root, not from Spine, so it is shifted by 2 but not turned.
    ExpectNear(mesh.GetAbsCoords(pose, Name::Create("Tail")).origin, Vec3(2, 1, -1), "tail");
    EXPECT_EQ(mesh.GetAbsCoords(pose, -1), Coords::Identity());
    EXPECT_EQ(mesh.GetAbsCoords(pose, Name::Create("Wing")), Coords::Identity());
    ExpectNear(mesh.GetAbsCoords(SkeletalPose(), 3).origin, Vec3(0, 2.5f, 0), "bind pose");

    Coords grip;
    mesh.GetAttachedCoords(pose, Name::Create("Grip"), grip);
    // The offset runs along z, the axis Spine turns about, so it comes through unchanged.
    ExpectNear(grip.origin, Vec3(1.5f, 2, 0.5f), "grip");
    mesh.GetAttachedCoords(pose, Name::Create("Belt"), grip);
    // grip held the frame of the query before, so this shows that an unknown point writes the
    // identity and does not leave the old value.
    EXPECT_EQ(grip, Coords::Identity());

    // Skinning: a vertex at a bone's bind position goes where the posed bone is.
    Coords skin[4];
    // Fills one entry per bone, so the array has to hold at least GetNumBones() of them, here
    // four. An entry takes a point from the bind pose to the posed one, unlike the single-bone
    // calls above, which give the bone's frame.
    mesh.GetAbsCoords(pose, skin);
    ExpectNear(skin[3].TransformPoint(Vec3(0, 2.5f, 0)), Vec3(1.5f, 2, 0), "skinned head");
    ExpectNear(skin[2].TransformPoint(Vec3(0, 1, -1)), Vec3(2, 1, -1), "skinned tail");
    ExpectNear(skin[0].TransformPoint(Vec3(0, 1, 0)), Vec3(2, 1, 0), "skinned root");

    // A box on a bone follows it; a box found by name takes the bone's frame only; a box whose
    // name is no bone stays where it was stored.
    const GraphicsMesh::HitBox body = mesh.GetHitBox(0, pose);
    // Spine's own frame: 1 up from Root, which stands 1 up and is shifted by 2.
    ExpectNear(body.frame.origin, Vec3(2, 2, 0), "body");
    ExpectNear(body.frame.xAxis, Vec3(0, 1, 0), "body turned");
    ExpectNear(body.extents, Vec3(1, 2, 3), "body extents");
    const GraphicsMesh::HitBox byName = mesh.GetHitBox(1, pose);
    // The box was stored with bone -1; the copy returned carries the index found by its name.
    EXPECT_EQ(byName.bone, 3);
    // The stored shift of 1 along z is not applied, or z would be 1 here.
    ExpectNear(byName.frame.origin, Vec3(1.5f, 2, 0), "box by name");
    const GraphicsMesh::HitBox lost = mesh.GetHitBox(2, pose);
    EXPECT_EQ(lost.bone, -1);
    ExpectNear(lost.frame.origin, Vec3(0, 0, 1), "box of no bone");

    // A pose that scales Spine twice scales its box.
    SkeletalPose scaled;
    SkeletalPose::AffineParts parts = SkeletalPose::affineIdentity;
    parts.scale = Vec3(2, 2, 2);
    // The scale is entered twice, as a part and in the axes, because SetBone takes the parts as
    // given.
    parts.coords = Coords(Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2), Vec3(0, 0, 0));
    scaled.SetBone(Name::Create("Spine"), parts);
    const GraphicsMesh::HitBox grown = mesh.GetHitBox(0, scaled);
    ExpectNear(grown.extents, Vec3(2, 4, 6), "scaled extents");
    // The scale has gone into the extents, so the axes must be back at length 1, or the box would
    // be scaled twice.
    EXPECT_NEAR(grown.frame.xAxis.Length(), 1.0f, 1e-6f);
}

TEST_F(MeshTest, BoneFramesFollowEveryChangeOfThePoseBetweenQueries)
{
    GraphicsMesh mesh(nullptr, "meshes/posed.msh", graphics());
    ASSERT_EQ(Load(mesh, BuildMshFile({{kMshChunkBones, MshBonePayload(FourBones())}})), Resource::kInitOk);
    // Has the same bones under another name. Asking it about an empty pose between the steps shows
    // whether an answer kept for one mesh or pose leaks into another.
    GraphicsMesh other(nullptr, "meshes/other.msh", graphics());
    ASSERT_EQ(Load(other, BuildMshFile({{kMshChunkBones, MshBonePayload(FourBones())}})), Resource::kInitOk);
    SkeletalPose pose = TurnedPose();
    const Name root = Name::Create("Root");
    // Each step changes the pose after it was asked about; the next answers must see it, bone by
    // bone and all at once, whatever was asked in between.
    const struct
    {
        // The steps build on each other: pose is carried from one to the next. Taking away Root's
        // shift of 2 moves the head from 1.5 to -0.5, and storing Root again with z 5 keeps
        // Spine's turn, so x stays -0.5.
        const char* change;
        void (*apply)(SkeletalPose&);
        Vec3 head;
    } steps[] = {
        {"as built", [](SkeletalPose&) {}, Vec3(1.5f, 2, 0)},
        {"root translation removed", [](SkeletalPose& p) { p.RemoveBoneTranslation(Name::Create("Root")); },
         Vec3(-0.5f, 2, 0)},
        {"reset", [](SkeletalPose& p) { p.Reset(); }, Vec3(0, 2.5f, 0)},
        {"assigned", [](SkeletalPose& p) { p = TurnedPose(); }, Vec3(1.5f, 2, 0)},
        {"root stored again",
         [](SkeletalPose& p) { p.SetBoneCoords(Name::Create("Root"), Translation(0, 0, 5)); },
         Vec3(-0.5f, 2, 5)},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.change);
        step.apply(pose);
        ExpectNear(mesh.GetAbsCoords(pose, 3).origin, step.head, "head");
        ExpectNear(other.GetAbsCoords(SkeletalPose(), 3).origin, Vec3(0, 2.5f, 0), "other mesh, bind pose");
        Coords skin[4];
        // Covers the three ways to ask for the same bone after each change: by index, all bones at
        // once, and by name. They have to agree.
        mesh.GetAbsCoords(pose, skin);
        ExpectNear(skin[3].TransformPoint(Vec3(0, 2.5f, 0)), step.head, "skinned head");
        ExpectNear(mesh.GetAbsCoords(pose, Name::Create("Head")).origin, step.head, "head by name");
    }

    // A copy changed afterwards leaves its source's answers alone.
    SkeletalPose copy = pose;
    // Asked before the copy is changed, so that it has answered once and a stale answer would show
    // afterwards.
    ExpectNear(mesh.GetAbsCoords(copy, 3).origin, Vec3(-0.5f, 2, 5), "copy");
    copy.SetBoneCoords(root, Translation(0, 0, -5));
    ExpectNear(mesh.GetAbsCoords(copy, 3).origin, Vec3(-0.5f, 2, -5), "copy changed");
    ExpectNear(mesh.GetAbsCoords(pose, 3).origin, Vec3(-0.5f, 2, 5), "source");

    // Bones written by hand answer with the new table once finished, and before.
    mesh.BonesForWriting()[0].local = Translation(0, 10, 0);
    // Root's new bind of 10 up applies at once, together with the shift of 5 along z that the pose
    // still holds.
    ExpectNear(mesh.GetAbsCoords(pose, 0).origin, Vec3(0, 10, 5), "root written, not finished");
    const char* error = nullptr;
    // Has to come after bones are written by hand, since it works out what depends on them; the
    // answer for Root must be the same on both sides of it.
    ASSERT_TRUE(mesh.FinishBones(error));
    ExpectNear(mesh.GetAbsCoords(pose, 0).origin, Vec3(0, 10, 5), "root written, finished");
}

// Covers a mesh worn by another: a root whose name is a bone of the parent mesh takes that bone's
// posed frame, its children follow, and a root the parent does not have stays with its own pose.
TEST_F(MeshTest, ARootSharedWithAParentSkeletonFollowsTheParentsBone)
{
    GraphicsMesh body(nullptr, "meshes/body.msh", graphics());
    ASSERT_EQ(Load(body, BuildMshFile({{kMshChunkBones, MshBonePayload(FourBones())}})), Resource::kInitOk);
    // A hat whose root is the body's Head, with a feather above it, and a second root of its own.
    const std::vector<MshBone> hatBones = {
        {"Head", 1, 1, Translation(0, 3, 0)},
        {"Feather", 0, 0, Translation(0, 1, 0)},
        {"Brim", 0, 0, Translation(1, 0, 0)},
    };
    GraphicsMesh hat(nullptr, "meshes/hat.msh", graphics());
    ASSERT_EQ(Load(hat, BuildMshFile({{kMshChunkBones, MshBonePayload(hatBones)}})), Resource::kInitOk);
    SkeletalPose hatPose;
    hatPose.SetBoneCoords(Name::Create("Head"), Translation(100, 0, 0)); // not used: the body leads
    // One entry per bone of the hat, not of the body.
    Coords skin[3];
    hat.GetAbsCoords(hatPose, skin, &body, TurnedPose());
    // In the hat's bind pose its Head stands at y 3, in the body's at 2.5. The skinning has to
    // undo the hat's own bind, so that the point lands where the body's head is posed.
    ExpectNear(skin[0].TransformPoint(Vec3(0, 3, 0)), Vec3(1.5f, 2, 0), "hat root on the head");
    // The feather is 1 up from the head, turned to -x with it.
    ExpectNear(skin[1].TransformPoint(Vec3(0, 4, 0)), Vec3(0.5f, 2, 0), "feather");
    // "Brim" is no bone of the body and hatPose does not set it, so its point does not move.
    ExpectNear(skin[2].TransformPoint(Vec3(1, 0, 0)), Vec3(1, 0, 0), "own root");
}

TEST_F(MeshTest, ThePhysicsMeshIsSharedByFileNameAndWidensTheBox)
{
    PhysicsMeshSource source;
    // The triangle spans -5 to 5 along x and 0 to 1 along y and z, so it is wider than the box
    // chunk but lower.
    source.vertices = {Vec3(-5, 0, 0), Vec3(5, 0, 0), Vec3(0, 1, 1)};
    source.faces = {{{0, 1, 2}, PhysicsSurface(0)}};
    const std::string payload = WritePhysicsMesh(source, 1);
    const MshChunk box{kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 4, 1))};
    const MshChunk vertices{kMshChunkVertices, MshVertexPayload(StaticVertices(3))};
    struct Case
    {
        const char* name;
        std::vector<MshChunk> chunks;
        Vec3 center;
        Vec3 halfExtents;
    };
    // With vertices the mesh's box becomes the union: x -5 to 5 from the physics mesh, y 0 to 4
    // and z -1 to 1 from the chunk. Without vertices the physics mesh's box is taken alone, which
    // gives y and z a centre and half extent of 0.5.
    const Case cases[] = {
        {"meshes/wall.msh", {vertices, box, {kMshChunkPhysics, payload}}, Vec3(0, 2, 0), Vec3(5, 2, 1)},
        {"meshes/ghost.msh", {box, {kMshChunkPhysics, payload}}, Vec3(0, 0.5f, 0.5f), Vec3(5, 0.5f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        GraphicsMesh mesh(nullptr, c.name, graphics());
        ASSERT_EQ(Load(mesh, BuildMshFile(c.chunks)), Resource::kInitOk) << c.name;
        ASSERT_NE(mesh.GetPhysicsMesh(), nullptr) << c.name;
        ExpectNear(mesh.GetBoundingBox().center, c.center, c.name);
        ExpectNear(mesh.GetBoundingBox().halfExtents, c.halfExtents, c.name);
        // A second mesh of the same file takes the cached one.
        GraphicsMesh again(nullptr, c.name, graphics());
        ASSERT_EQ(Load(again, BuildMshFile(c.chunks)), Resource::kInitOk) << c.name;
        // Equal pointers show that one physics mesh is shared. The first mesh is still alive here,
        // so the shared one is in use when the second asks for it.
        EXPECT_EQ(again.GetPhysicsMesh(), mesh.GetPhysicsMesh()) << c.name;
    }

    std::string refused = payload;
    // The first byte belongs to the version. A physics mesh that is refused refuses the whole
    // file, unlike a text or box that does not fit.
    refused[0] = 9; // no such version
    mLog.Clear();
    GraphicsMesh broken(nullptr, "meshes/rubble.msh", graphics());
    EXPECT_EQ(Load(broken, BuildMshFile({{kMshChunkPhysics, refused}})), Resource::kInitNotInitialized);
    EXPECT_EQ(broken.GetPhysicsMesh(), nullptr);
    EXPECT_TRUE(mLog.Logged("physics mesh refuses"));
}

} // namespace
