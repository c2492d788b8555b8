// Mesh instances drawn on the recording device through shaders that declare their parameters:
// the pass layout by style, sort orders, the shader and texture of each pass, the passes a
// see-through section or bone leaves out, one draw per pass and every parameter a pass sets.
#include "mesh/graphicsmeshinstance.h"

#include "engine/core/singleton.h"
#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/mathexpect.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/ddswriter.h"
#include "lib/mshwriter.h"
#include "lib/shaderwriter.h"
#include "mesh/graphicsmesh.h"
#include "render/camera.h"
#include "render/gmieffect.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render_headless/headlessconfig.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::Translation;

namespace
{

// Every style the tests draw in, one empty pass each, at the shader's base order plus the style's
// place in this list (so an order tells both the shader and the style).
const char* const kStyles[] = {"dLightDiffuseStyle", "shadow",          "fogStyle",
                               "outlineStyle",       "stencilStyle",    "depthStyle",
                               "pLightShadowStyle",  "reflectionStyle", "transparencyMaskStyle",
                               "ambientLightStyle"};

// Every parameter an instance sets, with its declared type and element count.
const char* const kParameters = R"(
    parameter objectToWorldMatrix float4x4
    parameter objectToScreenMatrix float4x4
    parameter normalMatrix float4x4
    parameter objectToCameraMatrix float4x4
    parameter objectToRegionOffset float3
    parameter outlineColor float4
    parameter diffuseColor float4
    parameter shadowBias float
    parameter blendedGlobalFadeFactor float
    parameter dissolveColor float3
    parameter dissolveValue float
    parameter dissolveTexture texture
    parameter transparencyValue float4
    parameter baseTexture texture
    parameter bumpTexture texture
    parameter specTexture texture
    parameter glowTexture texture
    parameter boneMatrix float4x3 4
    parameter boneFadeFactor float 4
    parameter effectGlow float
    parameter shine float
)";

// Zeroed vertices of 32 bytes: position (0), texture coordinates (4) and normal (1) for a static
// mesh, position, skin weights (5) and bone indices (6) for a skinned one.
MshVertices Vertices(uint32_t count, bool skinned)
{
    // The numbers are attribute codes in the order the fields lie in a vertex. Both lists share
    // the 32-byte stride, which the recorded SetStreamSource call shows again as its last number.
    MshVertices vertices;
    vertices.attributes = skinned ? std::vector<int32_t>{0, 5, 6} : std::vector<int32_t>{0, 4, 1};
    vertices.stride = 32;
    vertices.count = count;
    // The count is widened before the multiplication, so the byte size is worked out in size_t.
    // Three vertices give 96 zero bytes.
    vertices.data.assign(size_t(count) * vertices.stride, '\0');
    return vertices;
}

// Three face sets over six triangles: "body" and "cape" in the solid material (whose base texture
// comes with the mesh), "veil" in the lucent one, whose see-through variant is a shader of its own.
std::string ThreeSetMesh()
{
    // A face set reads as material, first triangle, triangle count and section. The veil {1, 2, 1,
    // 1} is material 1, one triangle from triangle 2, section 1, and is drawn from index 6. The
    // cape starts at triangle 3, so at index 9, with three triangles. The draw strings, sort
    // orders and shader lists in the tests below all rest on these numbers.
    return BuildMshFile({
        {kMshChunkVertices, MshVertexPayload(Vertices(6, false))},
        {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {0, 2, 4}, {1, 3, 5}},
                                        {{0, 0, 2, 0, {}, {}}, {1, 2, 1, 1, {}, {}}, {0, 3, 3, 2, {}, {}}})},
        {kMshChunkMaterials, MshMaterialPayload({{"shaders/solid.ssh",
                                                  {{"baseTexture", 7, 0, {}, "textures/material.dds"},
                                                   {"shine", 10, 0, {0.25f}, ""}}},
                                                 {"shaders/lucent.ssh", {}}})},
        {kMshChunkSections, MshSectionPayload({"body", "veil", "cape"})},
    });
}

// Root (0) with children Spine (1) and Tail (2); Spine has Head (3). One face set over all four
// bones, a hit box on Spine and one found by the name Head.
std::string SkinnedMesh()
{
    // The two numbers after a bone's name are its first child and its child count, so siblings
    // must sit side by side: Root's 1, 2 covers bones 1 and 2. The last list of the face set is
    // its bone palette, here the identity, so a palette slot and a bone index are the same number.
    // A hit box bone of -1 leaves the bone to be found by the box's name.
    return BuildMshFile({
        {kMshChunkBones, MshBonePayload({{"Root", 1, 2, Translation(0, 1, 0)},
                                         {"Spine", 3, 1, Translation(0, 1, 0)},
                                         {"Tail", 0, 0, Translation(0, 0, -1)},
                                         {"Head", 0, 0, Translation(0, 0.5f, 0)}})},
        {kMshChunkVertices, MshVertexPayload(Vertices(3, true))},
        {kMshChunkFaces, MshFacePayload({{0, 1, 2}}, {{0, 0, 1, 0, {}, {0, 1, 2, 3}}})},
        {kMshChunkMaterials, MshMaterialPayload({{"shaders/solid.ssh", {}}})},
        {kMshChunkHitBoxes, MshHitBoxPayload({{"Chest", Vec3(1, 2, 3), Translation(0, 0, 1), 1},
                                              {"Head", Vec3(0.5f, 0.5f, 0.5f), Coords::Identity(), -1}})},
        {kMshChunkSections, MshSectionPayload({"skin"})},
    });
}

// A root with `count - 1` children in a row, and one face set skinned to the last four bones.
std::string ManyBoneMesh(int count)
{
    // All other bones are direct children of the root, which a single first-child and count pair
    // can describe because they follow it without a gap.
    std::vector<MshBone> bones = {{"Root", 1, count - 1, Translation(0, 1, 0)}};
    for (int i = 1; i < count; ++i)
    {
        // Each child sits at its own distance along x, so its origin tells which bone a matrix was
        // taken from.
        bones.push_back({"Bone" + std::to_string(i), 0, 0, Translation(float(i), 0, 0)});
    }
    // The palette takes the last four indices by unsigned subtraction, so count must be at least
    // 4. With 400 bones it is 396 to 399, indices far beyond those of the four-bone mesh.
    const uint32_t last = uint32_t(count - 1);
    return BuildMshFile({
        {kMshChunkBones, MshBonePayload(bones)},
        {kMshChunkVertices, MshVertexPayload(Vertices(3, true))},
        {kMshChunkFaces,
         MshFacePayload({{0, 1, 2}}, {{0, 0, 1, 0, {}, {last - 3, last - 2, last - 1, last}}})},
        {kMshChunkMaterials, MshMaterialPayload({{"shaders/solid.ssh", {}}})},
        {kMshChunkHitBoxes, MshHitBoxPayload({{"Far", Vec3(1, 1, 1), Coords::Identity(), int32_t(last)}})},
        {kMshChunkSections, MshSectionPayload({"skin"})},
    });
}

// Sets one parameter of its own when the instance's passes draw.
class GlowEffect : public GMIEffect
{
public:
    // The effect needs nothing but the instance it belongs to; the other overrides are empty
    // because a test only looks at what reaches the shader.
    explicit GlowEffect(GraphicsMeshInstance* instance) : GMIEffect(instance, nullptr, 0) {}
    void Update(int) override {}
    void SetShaderParameters(GraphicsShader2* shader) const override
    {
        // 0.75 has an exact float form, so the test can compare it for equality. No other code
        // here sets this parameter, so finding it set proves the effect was asked.
        shader->SetFloat(Name::Create("effectGlow"), 0, 0.75f);
    }
    void CleanParent() override {}
    void BeginFinishing() override {}
};

// Keeps what a pass's shader holds once the instance has set its parameters: each parameter's
// set elements, as floats (textures as the device texture they name).
class CapturingInstance : public GraphicsMeshInstance
{
public:
    // One entry per element that was set. A parameter fills one of the two lists, chosen by its
    // texture flag in kCaptured, and leaves the other empty.
    struct Parameter
    {
        std::vector<std::vector<float>> elements;
        std::vector<const RenderTexture*> textures;
    };

    // Runs inside RenderPass, between the shader's Begin and End. The base class sets the values
    // first and they are read back from the shader afterwards, so the tests see what the shader
    // holds and not what the instance meant to set.
    void SetShaderParameters(GraphicsShader2* shader, int material, int pass,
                             const GraphicsMesh::MeshRenderInfo& info) const override
    {
        GraphicsMeshInstance::SetShaderParameters(shader, material, pass, info);
        // Only the latest draw is kept. Clearing destroys the map's entries, so a reference to one
        // parameter's lists does not survive the next draw, while a reference to the map itself
        // does.
        captured.clear();
        capturedMaterial = material;
        for (const auto& [name, floats, texture] : kCaptured)
        {
            // Indexing creates the entry even when nothing was set, so an unset parameter shows up
            // as an empty list.
            Parameter& parameter = captured[name];
            // There is no upper bound on the element index: the loop relies on GetParameterElement
            // answering null for the first element that is not set. Elements set after a gap would
            // not be seen.
            for (unsigned element = 0;; ++element)
            {
                const float* value = shader->GetParameterElement(Name::Create(name), element);
                if (value == nullptr)
                {
                    break;
                }
                if (texture)
                {
                    const RenderTexture* device = nullptr;
                    // A texture parameter's storage holds a pointer, though it is handed out as
                    // floats. Copying its bytes avoids reading a pointer through a float pointer,
                    // which the language does not allow.
                    std::memcpy(&device, value, sizeof device);
                    parameter.textures.push_back(device);
                }
                else
                {
                    // The floats are copied out because the shader is shared: another instance's
                    // draw may overwrite them.
                    parameter.elements.emplace_back(value, value + floats);
                }
            }
        }
    }

    // The width must match the type declared in kParameters, as that many floats are read from
    // each element. It is 0 for textures, where it goes unused.
    struct Captured
    {
        const char* name;
        int floats;
        bool texture;
    };
    // The names are those of kParameters, so a parameter added there needs a row here before a
    // test can see it. A boneMatrix element is 12 floats wide, three rows of four, and the
    // parameter has four elements, one per palette slot.
    static constexpr Captured kCaptured[] = {
        {"objectToWorldMatrix", 16, false},
        {"objectToScreenMatrix", 16, false},
        {"normalMatrix", 16, false},
        {"objectToCameraMatrix", 16, false},
        {"objectToRegionOffset", 3, false},
        {"outlineColor", 4, false},
        {"diffuseColor", 4, false},
        {"shadowBias", 1, false},
        {"blendedGlobalFadeFactor", 1, false},
        {"dissolveColor", 3, false},
        {"dissolveValue", 1, false},
        {"dissolveTexture", 0, true},
        {"transparencyValue", 4, false},
        {"baseTexture", 0, true},
        {"bumpTexture", 0, true},
        {"specTexture", 0, true},
        {"glowTexture", 0, true},
        {"boneMatrix", 12, false},
        {"boneFadeFactor", 1, false},
        {"effectGlow", 1, false},
        {"shine", 1, false},
    };

    // Mutable, since the override that fills these members is const.
    mutable std::map<std::string, Parameter> captured;
    mutable int capturedMaterial = -1;
};

// Each test gets its own engine over a fresh folder of small shaders, textures and meshes, plus a
// separate recording device, canvas and scene to draw on. Tests change an instance, draw one pass
// through Draw or Draws, and compare the device calls or the captured parameters. Shader orders
// and mesh numbers are chosen so that a result can be traced back to the shader, style and face
// set it came from.
class MeshInstanceRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("meshinstancerender");
        // The folder has to be a source of mFiles before the engine starts, because Initialize is
        // given that file system.
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        for (const char* folder : {"shaders", "meshes", "textures"})
        {
            std::filesystem::create_directories(mFolder / folder);
        }
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        // A fatal failure here ends SetUp and skips the test body, so the shader writing below
        // never runs on a null graphics engine. TearDown still runs.
        ASSERT_NE(graphics(), nullptr);
        // Base orders: the solid material 100, the lucent one 200 and its variant 300, the
        // instance's own shaders from 400 on.
        const std::pair<const char*, int> shaders[] = {
            {"shaders/solid.ssh", 100},    {"shaders/lucent.ssh", 200}, {"shaders/lucentt.ssh", 300},
            {"shaders/dbr.ssh", 400},      {"shaders/dbrt.ssh", 500},   {"shaders/dbroverride.ssh", 600},
            {"shaders/override.ssh", 700},
        };
        for (const auto& [name, order] : shaders)
        {
            // Shaders can be written only now, as their bytes carry the engine's generation name.
            // The bases lie 100 apart and there are ten styles, so no two orders coincide: 201 can
            // only be the lucent shader in the shadow style. No see-through twin of the solid
            // shader is written, and the tests count on that material having none.
            WriteShader(name, order);
        }
        for (const char* name : {"textures/material.dds", "textures/one.dds", "textures/two.dds"})
        {
            WriteFile(name, BuildDds(DdsPixels::kBgra8, 4, 4));
        }
        WriteFile("meshes/three.msh", ThreeSetMesh());
        WriteFile("meshes/skinned.msh", SkinnedMesh());
        mScene.SetRenderFlags(kRenderAll);
    }
    void TearDown() override
    {
        // The debug manager is a singleton and so not tied to the fixture; destroying it keeps
        // boxes queued by one test out of the next. The folder is removed last, after the engine
        // that reads from it has shut down.
        Singleton<DebugRenderManager>::Destroy();
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    GraphicsEngine* graphics() const { return mLog.GetGraphicsEngine(); }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when the function returns. Binary mode keeps newline bytes inside mesh and texture data
        // unchanged.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    void WriteShader(const std::string& name, int order, const std::string& parameters = kParameters)
    {
        WriteFile(name, ShaderBytes(order, parameters));
    }
    std::string ShaderBytes(int order, const std::string& parameters)
    {
        // The section is labelled with the running engine's own generation, so this works only
        // once mLog has been initialized.
        std::string text = std::string("section ") + graphics()->GetGenerationName() + "\n" + parameters;
        for (size_t i = 0; i < std::size(kStyles); ++i)
        {
            // The style's index is added to the base: shadow is second in kStyles, so the solid
            // shader gives it 101. Reordering kStyles changes the orders the sort test expects.
            text += "style " + std::string(kStyles[i]) + " " + std::to_string(order + int(i)) + "\npass\n";
        }
        std::vector<ShaderFileSection> sections;
        std::string error;
        // An ASSERT cannot be used in a function that returns a value, so a bad description is
        // reported here and the caller goes on with whatever was parsed.
        EXPECT_TRUE(ParseShaderDescription(text, sections, error)) << error;
        return BuildShaderFile(sections);
    }
    // Makes the instance's sections see-through to the given opacities.
    static void SetOpacities(GraphicsMeshInstance& instance, const std::vector<float>& opacities)
    {
        // The sections come from the mesh file, so the mesh is brought in before their opacities
        // are set.
        instance.GetMesh()->EnsureAvailable();
        Frustum everything;
        instance.SetTransparency(everything, nullptr, Color(), false);
        // Opacities are matched to sections by position: body, veil, cape for the three-set mesh.
        // Sections past the end of the list are not touched by this loop.
        for (size_t s = 0; s < opacities.size(); ++s)
        {
            instance.SetSectionOpacity(opacities[s], unsigned(s));
        }
    }
    static std::string ShaderName(const GraphicsMeshInstance& instance, int pass)
    {
        // The lit style stands for the rest, since the tests that use this helper ask which shader
        // file is chosen and not which style.
        const GraphicsShader2* shader = instance.GetShader2(pass, Name::Create("dLightDiffuseStyle"));
        return shader != nullptr ? shader->GetFileName() : "none";
    }
    // Draws the pass as the renderer does (the style begun on the pass's shader around it) and
    // returns the device calls it made.
    std::vector<std::string> Draw(const GraphicsMeshInstance& instance, const char* style, int pass,
                                  int sortKey = 100)
    {
        // The record is filled by hand in place of the renderer, so a test can pick any pass,
        // style and sort key, even ones a scene would not produce together.
        RenderablePass record;
        record.renderable = &instance;
        record.passIndex = uint32_t(pass);
        record.style = Name::Create(style);
        record.shader = instance.GetShader2(pass, record.style);
        record.sortOrder = sortKey;
        // The region lies 10 along x in the scene, so an object at x = 1 in its region is expected
        // at world x = 11.
        record.regionToScene = Translation(10, 0, 0);
        // The box plays no part in the transforms; its uneven numbers let the debug box test
        // recognise it when it comes back.
        record.center = Vec3(1, 2, 3);
        record.halfExtents = Vec3(4, 5, 6);
        if (record.shader == nullptr)
        {
            // This text does not begin with "Draw ", so Draws counts zero for it, while a
            // comparison of whole call lists shows plainly what was absent.
            return {"no shader"};
        }
        // The instance hands out a const shader, but Begin and End change it.
        auto* shader = const_cast<GraphicsShader2*>(record.shader);
        mDevice.ClearCalls();
        // The style must be begun before RenderPass, which sets parameters and draws within it,
        // and ended afterwards.
        EXPECT_TRUE(shader->Begin(shader->FindStyleByName(record.style)));
        instance.RenderPass(record, record.style, mCanvas, mScene);
        shader->End();
        std::vector<std::string> calls;
        for (const std::string& call : mDevice.Calls())
        {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Queries are dropped so that the expected lists hold just the calls that set
            // state or draw.
            if (call.rfind("Get", 0) != 0)
            {
                calls.push_back(call);
            }
        }
        return calls;
    }
    size_t Draws(const GraphicsMeshInstance& instance, const char* style, int pass, int sortKey = 100)
    {
        size_t draws = 0;
        for (const std::string& call : Draw(instance, style, pass, sortKey))
        {
            // The space in the prefix keeps out any longer call name that merely starts with Draw.
            draws += call.rfind("Draw ", 0) == 0 ? 1 : 0;
        }
        return draws;
    }
    const RenderTexture* DeviceTexture(const char* name) const
    {
        GraphicsTexture* texture = graphics()->LoadTexture(name);
        // The texture has to be loaded before it can name a device texture.
        texture->EnsureAvailable();
        const RenderTexture* device = texture->GetTexture();
        // Gives back the reference that LoadTexture took, so asking for the pointer does not keep
        // the texture loaded. The result is meant for comparing addresses and must not be read
        // through.
        texture->GetResourceManager()->UnloadResource(texture);
        return device;
    }

    // Declaration order matters: the canvas is built on the device and the scene on the canvas's
    // renderer, and members are destroyed in reverse, so each goes before what it points to.
    std::filesystem::path mFolder;
    FileSystem mFiles;
    test::CapturingEngine mLog;
    test::RecordingDevice mDevice{HeadlessDeviceConfig{}};
    GraphicsCanvas mCanvas{&mDevice, nullptr};
    GraphicsScene mScene{mCanvas.GetSceneRenderer()};
};

// The mesh has three face sets, so the counts are 3, or 6 with a second pass set, or 0. Outline
// and stencil passes depend on the outline first: without it, see-through bones double nothing and
// the count stays 0.
TEST_F(MeshInstanceRenderTest, PassCountsFollowTheStyleTheOutlineAndTheBoneTransparencies)
{
    struct Case
    {
        const char* mesh;
        bool outlined;
        bool boneTransparencies;
        const char* style;
        int passes;
    };
    const Case cases[] = {
        // No mesh, nothing to draw.
        {nullptr, true, true, "dLightDiffuseStyle", 0},
        // One pass a face set; outline passes only while outlined.
        {"meshes/three.msh", false, false, "dLightDiffuseStyle", 3},
        {"meshes/three.msh", false, false, "shadow", 3},
        {"meshes/three.msh", false, false, "outlineStyle", 0},
        {"meshes/three.msh", false, false, "stencilStyle", 0},
        {"meshes/three.msh", true, false, "outlineStyle", 3},
        {"meshes/three.msh", true, false, "stencilStyle", 3},
        // See-through bones add a second pass set, but not to shadows and fog.
        {"meshes/three.msh", false, true, "dLightDiffuseStyle", 6},
        {"meshes/three.msh", false, true, "depthStyle", 6},
        {"meshes/three.msh", true, true, "outlineStyle", 6},
        {"meshes/three.msh", false, true, "shadow", 3},
        {"meshes/three.msh", false, true, "fogStyle", 3},
        {"meshes/three.msh", false, true, "outlineStyle", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mesh != nullptr ? c.mesh : "no mesh") + " " + c.style);
        GraphicsMeshInstance instance;
        if (c.mesh != nullptr)
        {
            instance.SetMesh(c.mesh);
        }
        instance.SetOutlined(c.outlined);
        if (c.boneTransparencies)
        {
            // The list goes by bone index, infinity marking a bone that does not fade. This mesh
            // has no bones at all, so the doubling follows from the list and not from the
            // skeleton.
            instance.SetBoneTransparancies({kInfinity, 0.5f});
        }
        EXPECT_EQ(instance.GetNumRenderPasses(Name::Create(c.style), kRenderGenerationDirectX11), c.passes);
    }
}

// With see-through bones the first pass set moves back by 500 and the second is given 499, so the
// second comes ahead of the first set's lit passes at 600 and 700.
TEST_F(MeshInstanceRenderTest, SortOrdersComeFromThePassShaderAndMoveForSeeThroughBones)
{
    const Name lit = Name::Create("dLightDiffuseStyle");
    const Name shadow = Name::Create("shadow");
    // No shader written by the fixture has this style, so there is no order to report: -1, or 499
    // once 500 is added.
    const Name absent = Name::Create("emissiveStyle");
    GraphicsMeshInstance none;
    EXPECT_EQ(none.GetRenderPassSortOrder(0, lit, 0, kRenderGenerationDirectX11), -1);

    struct Case
    {
        bool boneTransparencies;
        // Points at the names declared above, which must outlive the cases.
        const Name* style;
        // The pattern 100, 200, 100 shows the materials: face sets 0 and 2 share the solid one and
        // face set 1 has the lucent one. In the shadow style each is one higher.
        std::vector<int> orders; // passes 0 to 5
    };
    const Case cases[] = {
        // The face set's material shader and the style's place; past the face sets, none.
        {false, &lit, {100, 200, 100, -1, -1, -1}},
        {false, &shadow, {101, 201, 101, -1, -1, -1}},
        {false, &absent, {-1, -1, -1, -1, -1, -1}},
        // The first set 500 later, the second just before it.
        {true, &lit, {600, 700, 600, 499, 499, 499}},
        {true, &absent, {499, 499, 499, 499, 499, 499}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.boneTransparencies);
        GraphicsMeshInstance instance;
        instance.SetMesh("meshes/three.msh");
        if (c.boneTransparencies)
        {
            // A single entry is enough to switch the instance to two pass sets, although the mesh
            // has more sections than that.
            instance.SetBoneTransparancies({0.5f});
        }
        for (int pass = 0; pass < 6; ++pass)
        {
            EXPECT_EQ(instance.GetRenderPassSortOrder(pass, *c.style, 0, kRenderGenerationDirectX11),
                      c.orders[size_t(pass)])
                << "pass " << pass;
        }
    }
}

// The steps build on one instance and each keeps what the earlier ones set, so their order is part
// of the test. The result is a ranking: override, dbr override, dbr shader with its see-through
// form, then the material's shader with its variant.
TEST_F(MeshInstanceRenderTest, ShadersAreChosenOverrideFirstThenDbrThenMaterial)
{
    GraphicsMeshInstance instance;
    instance.SetMesh("meshes/three.msh");
    // Opaque sections to start from, so the first step shows the plain material shaders.
    SetOpacities(instance, {1, 1, 1});
    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> shaders; // passes 0, 1, 2 (face sets 0, 1, 2)
    };
    const std::vector<Step> steps = {
        {"the materials' shaders", [] {}, {"shaders/solid.ssh", "shaders/lucent.ssh", "shaders/solid.ssh"}},
        {"a see-through veil takes its variant",
         [&] { instance.SetSectionOpacity(0.5f, 1); },
         {"shaders/solid.ssh", "shaders/lucentt.ssh", "shaders/solid.ssh"}},
        {"the dbr shader for every pass",
         [&] { instance.SetDbrShader("shaders/dbr.ssh"); },
         {"shaders/dbr.ssh", "shaders/dbr.ssh", "shaders/dbr.ssh"}},
        {"its see-through form where a section is",
         [&] { instance.SetTransparentDbrShader("shaders/dbrt.ssh"); },
         {"shaders/dbr.ssh", "shaders/dbrt.ssh", "shaders/dbr.ssh"}},
        {"and everywhere while fading",
         [&] { instance.BeginFade(0, 0, 0, 1.0f); },
         {"shaders/dbrt.ssh", "shaders/dbrt.ssh", "shaders/dbrt.ssh"}},
        {"dbr switched off: materials, variants while fading",
         [&] { instance.DisableDbrShader(true); },
         {"shaders/solid.ssh", "shaders/lucentt.ssh", "shaders/solid.ssh"}},
        {"the dbr override before the dbr shaders",
         [&] { instance.SetDbrOverrideShader("shaders/dbroverride.ssh"); },
         {"shaders/dbroverride.ssh", "shaders/dbroverride.ssh", "shaders/dbroverride.ssh"}},
        {"the override before everything",
         [&] { instance.SetOverrideShader("shaders/override.ssh"); },
         {"shaders/override.ssh", "shaders/override.ssh", "shaders/override.ssh"}},
        {"overrides gone",
         [&]
         {
             // Null takes an override away again. The dbr shaders are still set but stay disabled,
             // and the fade goes on, so the choice falls back to the one made when dbr was
             // switched off.
             instance.SetOverrideShader(nullptr);
             instance.SetDbrOverrideShader(nullptr);
         },
         {"shaders/solid.ssh", "shaders/lucentt.ssh", "shaders/solid.ssh"}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        for (int pass = 0; pass < 3; ++pass)
        {
            // Past the face sets the pass number wraps: pass 4 is face set 1 again, with the same
            // shader as pass 1. This holds here although no bone transparencies are set.
            EXPECT_EQ(ShaderName(instance, pass), step.shaders[size_t(pass)]) << "pass " << pass;
            // The second pass set draws the same face sets.
            EXPECT_EQ(ShaderName(instance, pass + 3), step.shaders[size_t(pass)]) << "pass " << pass + 3;
        }
    }
}

// The form with an index sets an entry for one material, the form without sets an override for the
// whole instance. As in the shader test, the steps add up on one instance.
TEST_F(MeshInstanceRenderTest, TexturesAreChosenOverrideFirstThenByMaterialThenFromTheMesh)
{
    GraphicsMeshInstance instance;
    const Name lit = Name::Create("dLightDiffuseStyle");
    // Asked before a mesh is set, the instance answers null.
    EXPECT_EQ(instance.GetTexture(0, lit), nullptr);
    instance.SetMesh("meshes/three.msh");
    auto name = [&](int pass)
    {
        const GraphicsTexture* texture = instance.GetTexture(pass, lit);
        return texture != nullptr ? texture->GetFileName() : std::string("none");
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        // An entry for material 1 changes pass 1 alone, while one for material 0 changes passes 0
        // and 2, the two face sets that share it. The lucent material has no texture in the mesh,
        // hence "none" where neither an entry nor an override covers it.
        std::vector<std::string> textures; // passes 0, 1, 2
    };
    const std::vector<Step> steps = {
        {"the solid material's own", [] {}, {"textures/material.dds", "none", "textures/material.dds"}},
        {"an entry for the lucent material",
         [&] { instance.SetBaseTexture("textures/two.dds", 1); },
         {"textures/material.dds", "textures/two.dds", "textures/material.dds"}},
        {"an entry for the solid one",
         [&] { instance.SetBaseTexture("textures/two.dds", 0); },
         {"textures/two.dds", "textures/two.dds", "textures/two.dds"}},
        {"the override wins over entries",
         [&] { instance.SetBaseTexture("textures/one.dds"); },
         {"textures/one.dds", "textures/one.dds", "textures/one.dds"}},
        {"entries cleared, override gone",
         [&]
         {
             // Override and entries are stored apart, so each has to be cleared by its own call
             // before the mesh's textures show again.
             instance.SetBaseTexture(nullptr);
             instance.ClearBaseTextures();
         },
         {"textures/material.dds", "none", "textures/material.dds"}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        for (int pass = 0; pass < 3; ++pass)
        {
            EXPECT_EQ(name(pass), step.textures[size_t(pass)]) << "pass " << pass;
        }
    }
}

// A pass that is left out simply makes no draw call; GetNumRenderPasses is not involved, so the
// decision belongs to RenderPass itself.
TEST_F(MeshInstanceRenderTest, APassDrawsItsFaceSetOnceUnlessItsSectionOrBonesLeaveItOut)
{
    GraphicsMeshInstance instance;
    instance.SetMesh("meshes/three.msh");
    // Buffers, then one draw of the face set: vertex count 6, first index 3 x its first face.
    const std::vector<std::string> drawn = {"SetIndices ptr", "SetStreamSource 0 ptr 0 32",
                                            "SetVertexDeclaration ptr", "Draw 0 9 6 3 0 0"};
    // The cape starts at triangle 3, so at index 9, and has 3 triangles over the mesh's 6
    // vertices, which gives "Draw 0 9 6 3 0 0". The whole list is compared, so any extra state
    // call or second draw fails too.
    EXPECT_EQ(Draw(instance, "dLightDiffuseStyle", 2), drawn);

    struct Case
    {
        const char* what;
        std::vector<float> opacities; // body, veil, cape
        std::vector<float> boneTransparencies;
        const char* style;
        int pass;
        // Sort keys of 10000 and above form the transparent band. The pair 9999 and 10000 tests
        // both sides of that limit.
        int sortKey;
        size_t draws;
    };
    // Opacity 0 counts as hidden and 0.5 as see-through. For bones, 0.5 still draws the second
    // pass set while 0.0001 drops it, and the first set is drawn either way. Pass 4 is face set 1
    // in the second set, pass 1 the same face set in the first.
    const Case cases[] = {
        {"an opaque section", {1, 1, 1}, {}, "dLightDiffuseStyle", 1, 100, 1},
        // The veil's material has a variant of its own: a hidden veil stays only in shadows and
        // reflections...
        {"hidden veil, lit", {1, 0, 1}, {}, "dLightDiffuseStyle", 1, 100, 0},
        {"hidden veil, depth", {1, 0, 1}, {}, "depthStyle", 1, 10000, 0},
        {"hidden veil, shadow", {1, 0, 1}, {}, "shadow", 1, 100, 1},
        {"hidden veil, point-light shadow", {1, 0, 1}, {}, "pLightShadowStyle", 1, 100, 1},
        {"hidden veil, reflection", {1, 0, 1}, {}, "reflectionStyle", 1, 100, 1},
        // ...and a see-through one leaves the opaque band but for depth and the mask.
        {"see-through veil, opaque band", {1, 0.5f, 1}, {}, "dLightDiffuseStyle", 1, 9999, 0},
        {"see-through veil, transparent band", {1, 0.5f, 1}, {}, "dLightDiffuseStyle", 1, 10000, 1},
        {"see-through veil, depth", {1, 0.5f, 1}, {}, "depthStyle", 1, 100, 1},
        {"see-through veil, mask", {1, 0.5f, 1}, {}, "transparencyMaskStyle", 1, 100, 1},
        // A hidden section whose material has no variant draws as ever.
        {"hidden body", {0, 1, 1}, {}, "dLightDiffuseStyle", 0, 100, 1},
        // The second pass set goes when any bone is all but gone.
        {"faded bone, second set", {1, 1, 1}, {kInfinity, 0.5f}, "dLightDiffuseStyle", 4, 100, 1},
        {"vanished bone, second set", {1, 1, 1}, {kInfinity, 0.0001f}, "dLightDiffuseStyle", 4, 100, 0},
        {"vanished bone, first set", {1, 1, 1}, {kInfinity, 0.0001f}, "dLightDiffuseStyle", 1, 100, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both the opacities and the bone list are set again for each case, an empty list
        // included, so nothing carries over on the shared instance.
        SetOpacities(instance, c.opacities);
        instance.SetBoneTransparancies(c.boneTransparencies);
        EXPECT_EQ(Draws(instance, c.style, c.pass, c.sortKey), c.draws);
    }

    // A scene that admits no mesh instances draws none.
    SetOpacities(instance, {1, 1, 1});
    // The flag is taken out of the full set, so whatever else the scene admits stays admitted and
    // the missing draw can only come from this one flag.
    mScene.SetRenderFlags(kRenderAll & ~kRenderMeshInstances);
    EXPECT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 0u);
}

// Two draws of face set 0: one with the instance's defaults, which also shows what is left unset,
// and one after each value has been changed.
TEST_F(MeshInstanceRenderTest, EveryParameterIsSetFromTheInstanceForThePass)
{
    CapturingInstance instance;
    instance.SetMesh("meshes/three.msh");
    // A quarter turn about y, doubled, at (1, 2, 3) in a region 10 along x in the scene.
    instance.SetObjectToRegionCoords(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 2, 3)));
    instance.SetScale(Vec3(2, 2, 2));
    // Starts as the identity, so the two entries below halve x and add 7 to y, which makes the
    // screen matrix differ from the world matrix in known places.
    Mat4 toScreen;
    toScreen(0, 0) = 0.5f;
    toScreen(3, 1) = 7.0f;
    mScene.SetWorldToScreenMatrix(toScreen);
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    // Refers to the map and not to an entry, so it stays usable across the draws below.
    auto& p = instance.captured;
    using Floats = std::vector<float>;
    // Rows are the scaled axes and then the origin: the x axis (0, 0, -1) doubled is (0, 0, -2),
    // and the origin is (1, 2, 3) moved 10 along x by the region. Scaling leaves the origin alone.
    const Floats objectToWorld = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 11, 2, 3, 1};
    EXPECT_EQ(p["objectToWorldMatrix"].elements, std::vector<Floats>{objectToWorld});
    // Each world row times the projection: the z axis (2, 0, 0) becomes (1, 0, 0), and the origin
    // (11, 2, 3, 1) becomes x = 11 x 0.5 = 5.5 and y = 2 + 7 = 9. The x axis has no x or w part
    // and stays as it is.
    EXPECT_EQ(p["objectToScreenMatrix"].elements,
              std::vector<Floats>({{0, 0, -2, 0, 0, 2, 0, 0, 1, 0, 0, 0, 5.5f, 9, 3, 1}}));
    // The camera sits at the scene's origin: object to camera is object to world.
    EXPECT_EQ(p["objectToCameraMatrix"].elements, std::vector<Floats>{objectToWorld});
    // Rows: the 3x3 part, then minus the origin along each row, the last row (0, 0, 0, 1).
    EXPECT_EQ(p["normalMatrix"].elements,
              std::vector<Floats>({{0, 0, -2, 6, 0, 2, 0, -4, 2, 0, 0, -22, 0, 0, 0, 1}}));
    // The object's place within its region, without the 10 that the region adds in the scene.
    EXPECT_EQ(p["objectToRegionOffset"].elements, std::vector<Floats>({{1, 2, 3}}));
    // The defaults: half the white tint, no highlight, no outline, nothing faded.
    EXPECT_EQ(p["diffuseColor"].elements, std::vector<Floats>({{0.5f, 0.5f, 0.5f, 0}}));
    // Empty means the instance did not set the parameter at all, which differs from setting it to
    // zero as shadowBias is below.
    EXPECT_TRUE(p["outlineColor"].elements.empty());
    EXPECT_EQ(p["shadowBias"].elements, std::vector<Floats>({{0}}));
    EXPECT_EQ(p["blendedGlobalFadeFactor"].elements, std::vector<Floats>({{1}}));
    EXPECT_EQ(p["transparencyValue"].elements, std::vector<Floats>({{1, 1, 1, 1}}));
    EXPECT_TRUE(p["dissolveValue"].elements.empty());
    // The material's own values come first; no override replaces its texture.
    EXPECT_EQ(instance.capturedMaterial, 0);
    // Comes from the mesh file's solid material, not from the instance.
    EXPECT_EQ(p["shine"].elements, std::vector<Floats>({{0.25f}}));
    EXPECT_EQ(p["baseTexture"].textures,
              std::vector<const RenderTexture*>{DeviceTexture("textures/material.dds")});
    EXPECT_TRUE(p["bumpTexture"].textures.empty());

    // The style drawn is still the lit one: being outlined is enough for the outline colour to be
    // set.
    instance.SetOutlined(true);
    instance.SetOutlineColor(Color(0.1f, 0.2f, 0.3f, 0.4f));
    // The colour is halved on its way to the shader, (0.2, 0.4, 0.6) giving (0.1, 0.2, 0.3). Its
    // alpha of 1 does not arrive: the fourth component carries the highlight, 0.3.
    instance.SetDiffuseColor(Color(0.2f, 0.4f, 0.6f, 1.0f));
    instance.SetHighlight(0.3f);
    instance.SetShadowBias(0.05f);
    // The colour comes in bytes and reaches the shader as fractions, 255 as 1 and 128 as 128/255,
    // about 0.50196. No update runs before the draw, so the dissolve value is still 0, yet it is
    // now set.
    instance.BeginDissolve(255, 128, 0, 1.0f, "textures/two.dds", false);
    instance.SetBaseTexture("textures/one.dds");
    // The last argument is a material index. Material 0 is the one face set 0 uses, so the bump
    // texture arrives while the specular one, given to material 1, does not.
    instance.SetBumpTexture("textures/two.dds", 0);
    instance.SetSpecTexture("textures/two.dds", 1);
    instance.InstallGMIEffect(new GlowEffect(&instance));
    // Pass 3 is face set 0 in the second pass set, so the same material applies as in the first
    // draw.
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 3), 1u);
    EXPECT_EQ(p["outlineColor"].elements, std::vector<Floats>({{0.1f, 0.2f, 0.3f, 0.4f}}));
    EXPECT_EQ(p["diffuseColor"].elements, std::vector<Floats>({{0.1f, 0.2f, 0.3f, 0.3f}}));
    EXPECT_EQ(p["shadowBias"].elements, std::vector<Floats>({{0.05f}}));
    // Fatal, because the lines below index into the first element.
    ASSERT_EQ(p["dissolveColor"].elements.size(), 1u);
    EXPECT_EQ(p["dissolveColor"].elements[0][0], 1.0f);
    EXPECT_NEAR(p["dissolveColor"].elements[0][1], 0.50196f, 1e-5f);
    EXPECT_EQ(p["dissolveColor"].elements[0][2], 0.0f);
    EXPECT_EQ(p["dissolveValue"].elements, std::vector<Floats>({{0}}));
    EXPECT_EQ(p["dissolveTexture"].textures,
              std::vector<const RenderTexture*>{DeviceTexture("textures/two.dds")});
    EXPECT_EQ(p["baseTexture"].textures,
              std::vector<const RenderTexture*>{DeviceTexture("textures/one.dds")});
    EXPECT_EQ(p["bumpTexture"].textures,
              std::vector<const RenderTexture*>{DeviceTexture("textures/two.dds")});
    // The specular entry belongs to the lucent material, not this pass's.
    EXPECT_TRUE(p["specTexture"].textures.empty());
    EXPECT_EQ(p["effectGlow"].elements, std::vector<Floats>({{0.75f}}));
}

TEST_F(MeshInstanceRenderTest, ASwappedOrReloadedShaderAndAMovedInstanceStillGetTheirValues)
{
    // The same parameters declared last to first, so that every one sits at another index.
    std::vector<std::string> lines;
    // getline drops the newline, so it is put back on each line; otherwise the reversed text would
    // run together into one line.
    std::istringstream declared(kParameters);
    for (std::string line; std::getline(declared, line);)
    {
        lines.push_back(line + "\n");
    }
    // The empty string as the starting value makes the sum a concatenation, and the reverse
    // iterators put the last declaration first.
    const std::string reversed = std::accumulate(lines.rbegin(), lines.rend(), std::string());
    WriteShader("shaders/reversed.ssh", 800, reversed);

    CapturingInstance instance;
    instance.SetMesh("meshes/three.msh");
    using Floats = std::vector<float>;
    auto& p = instance.captured;
    // The x given is the world position, the region's 10 included: at 14 with a projection that
    // halves x, the screen row starts at 7 and the region offset is 4. An ASSERT in here leaves
    // only the lambda, and the test goes on with its next step.
    const auto expect = [&](const char* what, const char* shader, float x, float screenX)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
        EXPECT_EQ(ShaderName(instance, 0), shader);
        const Floats objectToWorld = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 2, 3, 1};
        EXPECT_EQ(p["objectToWorldMatrix"].elements, std::vector<Floats>{objectToWorld});
        EXPECT_EQ(p["objectToScreenMatrix"].elements,
                  std::vector<Floats>({{screenX, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x * screenX, 2, 3, 1}}));
        EXPECT_EQ(p["objectToRegionOffset"].elements, std::vector<Floats>({{x - 10, 2, 3}}));
        EXPECT_EQ(p["diffuseColor"].elements, std::vector<Floats>({{0.5f, 0.5f, 0.5f, 0}}));
        EXPECT_EQ(p["shadowBias"].elements, std::vector<Floats>({{0}}));
        EXPECT_EQ(p["transparencyValue"].elements, std::vector<Floats>({{1, 1, 1, 1}}));
        EXPECT_EQ(p["shine"].elements, std::vector<Floats>({{0.25f}}));
    };
    instance.SetObjectToRegionCoords(Translation(1, 2, 3));
    expect("the material's shader", "shaders/solid.ssh", 11, 1);
    instance.SetOverrideShader("shaders/reversed.ssh");
    expect("swapped for one of another layout", "shaders/reversed.ssh", 11, 1);

    // Reloaded in place with the first layout: the same shader, its indexes all changed.
    auto* shader = const_cast<GraphicsShader2*>(instance.GetShader2(0, Name::Create("dLightDiffuseStyle")));
    ASSERT_NE(shader, nullptr);
    const std::string bytes = ShaderBytes(800, kParameters);
    // The shader object keeps its address and file name while the index of each parameter changes,
    // so anything remembered for this shader by address alone would now write to the wrong
    // parameters.
    ASSERT_EQ(shader->Initialize(shader->GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);
    expect("reloaded", "shaders/reversed.ssh", 11, 1);

    // Moved, then seen through another projection: the matrices follow each change.
    instance.SetObjectToRegionCoords(Translation(4, 2, 3));
    // The local x goes from 1 to 4, so the world x goes from 11 to 14. Nothing but the instance
    // has changed since the last draw.
    expect("moved", "shaders/reversed.ssh", 14, 1);
    Mat4 toScreen;
    toScreen(0, 0) = 0.5f;
    mScene.SetWorldToScreenMatrix(toScreen);
    expect("another projection", "shaders/reversed.ssh", 14, 0.5f);
    // The solid shader last held x = 11 and an unscaled projection. It must receive the values
    // that changed while the other shader was in use.
    instance.SetOverrideShader(nullptr);
    expect("back to the material's shader", "shaders/solid.ssh", 14, 0.5f);
}

// The fade factor is the smaller of the multiplier and its maximum, held within 0 and 1: 0.8 and
// 0.6 give 0.6, while 1.5 and 2 give 1.5 and so 1. Transparency comes from the section's opacity,
// or from the fade times the factor while fading.
TEST_F(MeshInstanceRenderTest, FadeFactorAndOpacityReachTheShaderWithinZeroAndOne)
{
    struct Case
    {
        const char* what;
        float veil;       // the section opacity of face set 1
        // Each update takes 0.4 off a one-second fade, so three updates overrun it by 0.2. With 0
        // frames the fade has begun but not moved, and its value is still 1.
        int fadeFrames;   // 400 ms updates of a one-second fade; -1 for none
        float multiplier; // global blend alpha multiplier and its maximum
        float maximum;
        float factor;
        std::vector<float> transparency;
    };
    // For an opacity of 0.5 the third component is the opacity itself and the other three are the
    // opacity raised to this power, about 0.0039. Opacities of 0 and 1 stay 0 and 1 under any such
    // power, so those cases list four equal numbers.
    const float t = std::pow(0.5f, 7.9943533f);
    const Case cases[] = {
        {"opaque", 1, -1, 1, 1, 1, {1, 1, 1, 1}},
        {"a see-through section", 0.5f, -1, 1, 1, 1, {t, t, 0.5f, t}},
        {"the smaller multiplier", 1, -1, 0.8f, 0.6f, 0.6f, {1, 1, 1, 1}},
        {"a multiplier past 1", 1, -1, 1.5f, 2, 1, {1, 1, 1, 1}},
        {"fading: the fade replaces the section", 0.5f, 0, 1, 1, 1, {1, 1, 1, 1}},
        {"fading, scaled by the multiplier", 1, 0, 0.5f, 1, 0.5f, {t, t, 0.5f, t}},
        // The stored param passes below 0 for a frame (1, 0.6, 0.2, -0.2): the shader sees 0.
        {"a fade one frame past its end", 1, 3, 1, 1, 0, {0, 0, 0, 0}},
        {"faded", 1, 5, 1, 1, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CapturingInstance instance;
        instance.SetMesh("meshes/three.msh");
        SetOpacities(instance, {1, c.veil, 1});
        // The multiplier alone does not touch the transparency of an opaque section: in the 0.6
        // case the factor changes and the four components stay 1.
        instance.SetGlobalBlendAlphaMultiplier(c.multiplier);
        instance.SetMaxGlobalBlendAlphaMultiplier(c.maximum);
        if (c.fadeFrames >= 0)
        {
            instance.BeginFade(0, 0, 0, 1.0f);
            for (int frame = 0; frame < c.fadeFrames; ++frame)
            {
                Vec3 motion;
                instance.Update(400, motion, false);
            }
        }
        // Depth is the style to use here: a see-through veil is drawn in it whatever the sort key,
        // whereas in the lit style the default key of 100 would leave it out. Fully faded
        // instances are expected to draw as well.
        ASSERT_EQ(Draws(instance, "depthStyle", 1), 1u);
        ASSERT_EQ(instance.captured["blendedGlobalFadeFactor"].elements.size(), 1u);
        EXPECT_FLOAT_EQ(instance.captured["blendedGlobalFadeFactor"].elements[0][0], c.factor);
        ASSERT_EQ(instance.captured["transparencyValue"].elements.size(), 1u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(instance.captured["transparencyValue"].elements[0][i], c.transparency[i], 1e-6f) << i;
        }
    }
}

// The two pass sets share out the bones. The first gives 1 to bones that do not fade and 0 to the
// fading one, the second gives the fading bone its 0.5 and 0 to the others, so each bone shows in
// just one of them.
TEST_F(MeshInstanceRenderTest, BonesGetTheirSkinningAndFadeFactorsPerPassSet)
{
    CapturingInstance instance;
    instance.SetMesh("meshes/skinned.msh");
    // The bone coordinates exist only after a pose update, and the comparisons below read them
    // directly.
    instance.UpdatePose(nullptr, true);
    ASSERT_NE(instance.GetBoneCoords(), nullptr);
    // Spine fades to 0.5; Head has no entry and counts as opaque.
    instance.SetBoneTransparancies({kInfinity, 0.5f, kInfinity});
    ASSERT_EQ(instance.GetNumRenderPasses(Name::Create("dLightDiffuseStyle"), kRenderGenerationDirectX11), 2);

    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    // Refers into the captured map, which the next draw clears, so it is read only before the
    // second pass is drawn.
    const auto& matrices = instance.captured["boneMatrix"].elements;
    ASSERT_EQ(matrices.size(), 4u);
    for (uint32_t bone = 0; bone < 4; ++bone)
    {
        // Three rows: component r of the x, y and z axes and of the origin.
        const Coords& c = instance.GetBoneCoords()[bone];
        // The shader takes the transpose of how Coords stores its axes: each row holds one
        // component of the three axes, followed by that component of the origin.
        const std::vector<float> rows = {c.xAxis.x, c.yAxis.x,  c.zAxis.x, c.origin.x, c.xAxis.y, c.yAxis.y,
                                         c.zAxis.y, c.origin.y, c.xAxis.z, c.yAxis.z,  c.zAxis.z, c.origin.z};
        EXPECT_EQ(matrices[bone], rows) << "bone " << bone;
    }
    using Floats = std::vector<float>;
    EXPECT_EQ(instance.captured["boneFadeFactor"].elements, std::vector<Floats>({{1}, {0}, {1}, {1}}));
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 1), 1u);
    // Roots at infinity come out as 0 here and not as a huge factor, so the marker itself never
    // reaches the shader.
    EXPECT_EQ(instance.captured["boneFadeFactor"].elements, std::vector<Floats>({{0}, {0.5f}, {0}, {0}}));

    // Without see-through bones no fade factor is set.
    instance.SetBoneTransparancies({});
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    EXPECT_EQ(instance.captured["boneMatrix"].elements.size(), 4u);
    EXPECT_TRUE(instance.captured["boneFadeFactor"].elements.empty());

    // A new pose reaches the next draw of a pass drawn before.
    const std::vector<std::vector<float>> before = instance.captured["boneMatrix"].elements;
    // Spine moves from 1 to 3 above its parent. Changing the pose has to be followed by
    // UpdatePose, which renews the bone coordinates the matrices are built from.
    instance.GetSkeletalPose().SetBoneCoords(Name::Create("Spine"), Translation(0, 3, 0));
    instance.UpdatePose(nullptr, true);
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    const auto& posed = instance.captured["boneMatrix"].elements;
    ASSERT_EQ(posed.size(), 4u);
    EXPECT_NE(posed, before);
    for (uint32_t bone = 0; bone < 4; ++bone)
    {
        const Coords& c = instance.GetBoneCoords()[bone];
        const std::vector<float> rows = {c.xAxis.x, c.yAxis.x,  c.zAxis.x, c.origin.x, c.xAxis.y, c.yAxis.y,
                                         c.zAxis.y, c.origin.y, c.xAxis.z, c.yAxis.z,  c.zAxis.z, c.origin.z};
        EXPECT_EQ(posed[bone], rows) << "bone " << bone << " posed again";
    }
}

TEST_F(MeshInstanceRenderTest, InstancesSharingAShaderEachDrawTheirOwnPose)
{
    // Two instances of one mesh, so one shader and one face set palette, posed apart by the same
    // steps; drawn in turn, each draw carries the pose of the instance drawn, also after one of
    // them moves on.
    CapturingInstance first;
    CapturingInstance second;
    for (CapturingInstance* instance : {&first, &second})
    {
        instance->SetMesh("meshes/skinned.msh");
        // The two heights only need to differ; they make the instances' Spine matrices, and so the
        // expected rows, distinct.
        const float height = instance == &first ? 1.0f : 4.0f;
        instance->GetSkeletalPose().SetBoneCoords(Name::Create("Spine"), Translation(0, height, 0));
        instance->UpdatePose(nullptr, true);
        ASSERT_NE(instance->GetBoneCoords(), nullptr);
    }
    // Without a common shader the alternating draws would not test whether one instance's matrices
    // are left over for the other.
    ASSERT_EQ(ShaderName(first, 0), ShaderName(second, 0));

    const auto rowsOf = [](const GraphicsMeshInstance& instance)
    {
        std::vector<std::vector<float>> rows;
        for (uint32_t bone = 0; bone < 4; ++bone)
        {
            const Coords& c = instance.GetBoneCoords()[bone];
            // The rows are copied by value, in the same layout that the shader receives.
            rows.push_back({c.xAxis.x, c.yAxis.x, c.zAxis.x, c.origin.x, c.xAxis.y, c.yAxis.y, c.zAxis.y,
                            c.origin.y, c.xAxis.z, c.yAxis.z, c.zAxis.z, c.origin.z});
        }
        return rows;
    };
    // A guard on the test itself: with equal poses, each check below would pass even if the wrong
    // instance's matrices were used.
    ASSERT_NE(rowsOf(first), rowsOf(second));
    const auto expectOwnPose = [&](const char* what, CapturingInstance& instance)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
        EXPECT_EQ(instance.captured["boneMatrix"].elements, rowsOf(instance));
    };
    expectOwnPose("first", first);
    // Drawing the same instance twice and then switching covers both cases: matrices that may be
    // left in place and matrices that must be set again.
    expectOwnPose("first again", first);
    expectOwnPose("second after first", second);
    expectOwnPose("second again", second);
    expectOwnPose("first after second", first);
    // The first instance moves on and the second does not, so afterwards each must still show its
    // own pose, whichever of them was drawn last.
    first.GetSkeletalPose().SetBoneCoords(Name::Create("Head"), Translation(2, 0, 0));
    first.UpdatePose(nullptr, true);
    expectOwnPose("first posed anew", first);
    expectOwnPose("second after the new pose", second);
    expectOwnPose("first with its new pose after second", first);
}

TEST_F(MeshInstanceRenderTest, AnInstanceAssignedAnotherMeshPosesAndDrawsWithThatMeshsSkeleton)
{
    WriteFile("meshes/many.msh", ManyBoneMesh(400));
    const char* dissolveShader = "shaders/standarddissolveskinned.ssh";
    // Counts the references held on a shader by file name, so the test can follow when the
    // instance takes and drops its dissolve shader.
    auto held = [&](const char* name) { return graphics()->GetShaderManager()->GetReferenceCount(name); };
    CapturingInstance holder;
    holder.SetMesh("meshes/skinned.msh");
    holder.UpdatePose(nullptr, true);
    Vec3 motion;
    // An update with no time passing is enough for the instance to choose its dissolve shader.
    holder.Update(0, motion, false);
    ASSERT_NE(holder.GetBoneCoords(), nullptr);
    ASSERT_EQ(held(dissolveShader), 1) << "chosen for the four-bone mesh";

    GraphicsMeshInstance source;
    source.SetMesh("meshes/many.msh");
    source.SetScale(Vec3(2, 2, 2));
    // The cast picks the base class's assignment: the mesh instance part is copied, while the
    // captured values of the derived class stay as they are.
    static_cast<GraphicsMeshInstance&>(holder) = source;
    // What was made for the four-bone skeleton goes; the boxes are the source's.
    EXPECT_EQ(holder.GetBoneCoords(), nullptr);
    // The source has never been updated and so holds no dissolve shader of its own; the holder's
    // reference was the last one.
    EXPECT_EQ(held(dissolveShader), 0);
    EXPECT_EQ(holder.GetObjectSpaceBoundingBox().halfExtents, source.GetObjectSpaceBoundingBox().halfExtents);
    EXPECT_EQ(holder.GetObjectSpaceBoundingBox().center, source.GetObjectSpaceBoundingBox().center);

    holder.UpdatePose(nullptr, true);
    ASSERT_NE(holder.GetBoneCoords(), nullptr);
    ASSERT_EQ(Draws(holder, "dLightDiffuseStyle", 0), 1u);
    const auto& matrices = holder.captured["boneMatrix"].elements;
    ASSERT_EQ(matrices.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The palette's slot i is bone 396 + i. Those bones differ in their x offset, so the
        // origin's x, the fourth float of the first row, shows whether the right one was taken.
        const Coords& c = holder.GetBoneCoords()[396 + i];
        EXPECT_EQ(matrices[i][3], c.origin.x) << "bone " << 396 + i;
    }
    holder.Update(0, motion, false);
    EXPECT_EQ(held(dissolveShader), 1) << "chosen again for the new mesh";

    // The same mesh assigned again keeps the pose it has.
    const Coords* posed = holder.GetBoneCoords();
    static_cast<GraphicsMeshInstance&>(holder) = source;
    EXPECT_EQ(holder.GetBoneCoords(), posed);
}

TEST_F(MeshInstanceRenderTest, PreLoadQueuesTheMeshAloneOrEveryResourceAtHighPriority)
{
    // The worker is held, so what the instance queued stays in the queues to be counted.
    ResourceLoader* loader = mLog.GetResourceLoader();
    ASSERT_NE(loader, nullptr);
    // From here on the checks are EXPECTs and not ASSERTs, so a failing one cannot skip the Resume
    // at the end and leave the worker held.
    loader->Pause();
    // Later counts are relative to these, so anything already queued when the test starts does not
    // matter.
    const unsigned high = loader->GetQueueLength(kResourcePriorityHigh);
    const unsigned low = loader->GetQueueLength(kResourcePriorityLow);
    GraphicsMeshInstance instance;
    instance.SetMesh("meshes/skinned.msh");
    instance.SetBaseTexture("textures/one.dds");
    instance.SetGlowTexture("textures/two.dds", 1);
    instance.SetOverrideShader("shaders/override.ssh");
    instance.SetDbrOverrideShader("shaders/dbroverride.ssh");
    instance.PreLoad(false);
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), high + 1) << "the mesh alone";
    instance.PreLoad(false);
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), high + 1) << "queued once";
    // The mesh is queued already, so four join it: the base override one.dds, the glow entry
    // two.dds, the override shader and the dbr override shader, five in all.
    instance.PreLoad(true);
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), high + 5)
        << "a texture, a list entry and two shaders join it";

    // The dissolve shader is chosen once the mesh is in, and queued with the rest.
    instance.GetMesh()->EnsureAvailable();
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), high + 4) << "loaded here: no longer queued";
    Vec3 motion;
    // The update chooses the dissolve shader now that the mesh is in, so the next full preload has
    // one more resource to queue: four plus one.
    instance.Update(0, motion, false);
    instance.PreLoad(true);
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityHigh), high + 5) << "the mesh left, the dissolve came";
    EXPECT_EQ(loader->GetQueueLength(kResourcePriorityLow), low);
    loader->Resume();
}

// Hit boxes are queued as they stand in the current pose, scaled along each axis and moved by the
// offset given. Pass boxes are queued as the render record has them.
TEST_F(MeshInstanceRenderTest, HitBoxesAndPassBoxesGoToTheDebugRenderManager)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    GraphicsMeshInstance instance;
    instance.SetMesh("meshes/skinned.msh");
    // A different factor on each axis, so a mix-up of axes shows in the expected numbers.
    instance.SetScale(Vec3(2, 1, 0.5f));
    instance.RenderHitBoxes(nullptr, Vec3(10, 0, 0));
    const Color orange(1.0f, 0.75f, 0.35f, 1.0f);
    const GraphicsMesh* mesh = instance.GetMesh();
    const auto& boxes = debug->GetQueuedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // The mesh gives the box in the instance's pose but without its scale, which the
        // expectations below apply.
        const GraphicsMesh::HitBox posed = mesh->GetHitBox(i, instance.GetSkeletalPose());
        const Vec3& at = posed.frame.origin;
        // Scale comes before the offset: x is doubled and then moved by 10, so the offset itself
        // is not scaled.
        EXPECT_EQ(boxes[size_t(i)].box.center, Vec3(at.x * 2 + 10, at.y, at.z * 0.5f));
        EXPECT_EQ(boxes[size_t(i)].box.halfExtents,
                  Vec3(posed.extents.x * 2, posed.extents.y, posed.extents.z * 0.5f));
        EXPECT_EQ(boxes[size_t(i)].box.yAxis, posed.frame.yAxis);
        EXPECT_EQ(boxes[size_t(i)].color, orange);
    }
    // Spine's box sits a unit further along z than the bone, two units up.
    EXPECT_EQ(boxes[0].box.center, Vec3(10, 2, 0.5f));

    // With the bounding-box switch on, a drawn pass queues its box.
    debug->ClearQueue();
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    // First the switch is left off, to show that drawing alone queues nothing.
    EXPECT_TRUE(debug->GetQueuedBoxes().empty());
    graphics()->EnableShowBoundingBoxes(true);
    ASSERT_EQ(Draws(instance, "dLightDiffuseStyle", 0), 1u);
    ASSERT_EQ(debug->GetQueuedBoxes().size(), 1u);
    // These are the centre and half extents Draw puts in its record, unchanged by the instance's
    // scale.
    EXPECT_EQ(debug->GetQueuedBoxes()[0].box.center, Vec3(1, 2, 3));
    EXPECT_EQ(debug->GetQueuedBoxes()[0].box.halfExtents, Vec3(4, 5, 6));
    EXPECT_EQ(debug->GetQueuedBoxes()[0].color, orange);
    graphics()->EnableShowBoundingBoxes(false);
}

// This goes through the renderer's own gathering and sorting of passes, where the other tests
// build a single record by hand.
TEST_F(MeshInstanceRenderTest, TheRendererDrawsEachFaceSetOnceWhereTheSceneAdmitsMeshInstances)
{
    GraphicsMeshInstance instance;
    instance.SetMesh("meshes/three.msh");
    // Ten units along z puts the instance inside the region's half extent of 50 and between the
    // near and far planes at 0.5 and 100.
    instance.SetObjectToRegionCoords(Translation(0, 0, 10));
    Region region(ABBox(Vec3(), Vec3(50, 50, 50)));
    Camera camera;
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, 800, 600);
    GraphicsMTRenderer& renderer = mCanvas.GetSceneRenderer();
    struct Case
    {
        uint32_t flags;
        std::vector<std::string> draws; // sorted: the renderer orders passes by shader
    };
    const Case cases[] = {
        // Unlit, the ambient style alone: face sets 0, 2 and 1 (first indices 0, 9 and 6).
        {kRenderMeshInstances, {"Draw 0 0 6 2 0 0", "Draw 0 6 6 1 0 0", "Draw 0 9 6 3 0 0"}},
        {kRenderAll & ~kRenderMeshInstances, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // The device is shared by both cases, so the calls of the first are dropped before the
        // second is counted.
        mDevice.ClearCalls();
        GraphicsScene* scene =
            renderer.GetCustomScene(camera, &region, viewport, camera.GetFrustum(viewport), c.flags);
        // The region goes in before the instance that is placed in it.
        scene->AddRegion(&region, false);
        scene->AddRenderable(&instance, &region);
        renderer.RenderCustomScene(scene);
        std::vector<std::string> draws = mDevice.CallsTo("Draw");
        // Sorting as text makes the comparison independent of the order the renderer chose, so the
        // expected lists must be written in that same sorted order.
        std::sort(draws.begin(), draws.end());
        EXPECT_EQ(draws, c.draws);
    }
}

} // namespace
