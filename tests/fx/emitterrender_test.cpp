// An emitter drawn on the recording device: its vertices grouped by texture frame with one draw per
// frame used, invalid frames drawn as frame 0, and emitters larger than one lock of the canvas's
// buffers drawn in several.
#include "audio/ambiancemanager.h"
#include "engine/core/random.h"
#include "fixtures/emitterkit.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "fixtures/shaderfile.h"
#include "fixtures/tempfolder.h"
#include "fx/effectentity.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "render/renderstyles.h"
#include "render_headless/headlessconfig.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::SetFlat;

namespace
{

// Definition names this shader for the test emitters. SetUp writes it together with its
// softparticleadditive partner, because an emitter derives the name of its soft shader from this
// one.
constexpr const char* kShader = "shaders/particle/particleadditive.ssh";

using Draw = test::RecordingDevice::DrawRecord;

// Notes, at each draw, the base texture the emitter's shader holds: the texture frame drawn.
class FrameWatchingDevice : public test::RecordingDevice
{
public:
    FrameWatchingDevice() : RecordingDevice(HeadlessDeviceConfig{}) {}
    void Draw(RenderPrimitiveType type, int startIndex, int vertexCount, int primitiveCount, int baseVertex,
              int reserved) override
    {
        // A parameter's storage is handed out as const float* whatever its type. For a texture
        // parameter those bytes hold a pointer, so they are copied out with memcpy rather than
        // read as a float.
        const float* value =
            shader != nullptr ? shader->GetParameterElement(Name::Create("baseTexture"), 0) : nullptr;
        const RenderTexture* texture = nullptr;
        if (value != nullptr)
        {
            std::memcpy(&texture, value, sizeof texture);
        }
        // Pushed even when it is null, so that frames[i] belongs to the i-th draw and the tests
        // can index both lists alike.
        frames.push_back(texture);
        const float* toScreen = shader != nullptr
                                    ? shader->GetParameterElement(Name::Create("objectToScreenMatrix"), 0)
                                    : nullptr;
        // Without the parameter the matrix of an earlier draw stays in place; Render does not
        // clear it.
        if (toScreen != nullptr)
        {
            std::memcpy(objectToScreen.m, toScreen, sizeof objectToScreen.m);
        }
        // The base class does the recording. Without this call Draws() would have nothing to
        // return for the draw.
        RecordingDevice::Draw(type, startIndex, vertexCount, primitiveCount, baseVertex, reserved);
    }

    // Not owned. Render sets it before the pass is drawn; while it is null each draw notes a null
    // texture.
    const GraphicsShader2* shader = nullptr;
    // One entry per draw since Render last cleared it.
    std::vector<const RenderTexture*> frames;
    // As the last draw read it.
    Mat4 objectToScreen;
};

// A point as a row vector times the matrix.
Vec3 Apply(const Mat4& m, const Vec3& p)
{
    // The translation sits in row 3 and no w is worked out, so this suits affine matrices only.
    // With a diagonal of 2 and m(3, 0) = 20, the point (1, 0, 0) lands at x = 22.
    return Vec3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

// Runs a whole engine without a window on a temporary folder that holds its own shaders and
// textures. A test builds a Definition, steps an emitter on the driven clock and calls Render,
// which draws one pass on mDevice and returns the recorded draws. The device's own notes, frames
// and objectToScreen, are read afterwards and describe the latest Render only.
class EmitterRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("emitterrender");
        // The folder becomes a file source before Initialize receives mFiles. The shaders and
        // textures can be written later, because they are looked up only once an emitter asks for
        // them.
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        std::filesystem::create_directories(mFolder / "shaders/particle");
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use the engine
        // without checking it again.
        ASSERT_NE(mLog.GetGraphicsEngine(), nullptr);
        // Every particle the rate owes is emitted.
        mLog.SetFxQualityModifier(2);
        WriteShader(kShader);
        WriteShader("shaders/particle/softparticleadditive.ssh");
        // Makes 1frames.tex, 4frames.tex and 8frames.tex. The images are all built alike, so tests
        // tell frames apart by texture pointer and not by content.
        for (int frames : {1, 4, 8})
        {
            std::vector<std::string> images;
            for (int i = 0; i < frames; ++i)
            {
                images.push_back(BuildDds(DdsPixels::kBgra8, 4, 4));
            }
            Write(std::to_string(frames) + "frames.tex", BuildTex(0, images));
        }
        // Emitters age by game time, so the clock has to run during a test. TearDown pauses it
        // again.
        SetGameClockPaused(false);
    }
    void TearDown() override
    {
        SetGameClockPaused(true);
        mLog.Shutdown();
        // Removed last, since the log path set in SetUp lies inside this folder.
        std::filesystem::remove_all(mFolder);
    }

    void Write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the engine can open the file. Binary mode keeps zero and newline bytes unchanged.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    // The emissive style binds the base texture to stage 0; "other" is a style no pass draws in.
    void WriteShader(const std::string& name)
    {
        // The 7 on the style line is the sort order the first test expects for the pass. The
        // ASSERT leaves only this helper, not the SetUp that called it.
        ASSERT_TRUE(test::WriteShaderFile(mFolder / name, "parameter objectToWorldMatrix float4x4\n"
                                                          "parameter invObjectToWorldMatrix float4x4\n"
                                                          "parameter objectToScreenMatrix float4x4\n"
                                                          "parameter orientVertically float\n"
                                                          "parameter depthTexture texture\n"
                                                          "parameter baseTexture texture\n"
                                                          "style emissiveStyle 7\npass\n"
                                                          "bind texture 0 param baseTexture\n"));
    }

    // Still particles living long, on the texture of that many frames, changing frame ten times a
    // second of their age.
    static EmitterData Definition(float rate, int frames)
    {
        // Frames has to be 1, 4 or 8, the textures SetUp writes. The alpha of 0.5 and size of 0.25
        // come back as color[3] and rotation[1] of the vertices.
        EmitterData data = test::StillDefinition(rate, 99);
        data.SetTextureName(std::to_string(frames) + "frames.tex");
        data.SetShaderName(kShader);
        data.SetInteger(int(EmitterIntParam::FrameRate), 10);
        SetFlat(data, EmitterCurveParam::Alpha, 0.5f);
        SetFlat(data, EmitterCurveParam::Size, 0.25f);
        return data;
    }

    void Step(Emitter& emitter, const EmitterData& data, int ms)
    {
        // Tests step by 0 ms first to place the emitter and then let time pass. At a rate of 100,
        // a step of 50 ms adds five particles and one of 100 ms adds ten; steps of 300 or 750 ms
        // add ten as well, though the particles age by the whole step.
        test::StepEmitter(mClock, emitter, data, ms, &mRegion);
    }

    // Draws the emitter's pass as the renderer does, its style begun around it; the draws made.
    std::vector<Draw> Render(const Emitter& emitter, const Coords& regionToScene = Coords::Identity())
    {
        RenderablePass pass;
        pass.renderable = &emitter;
        pass.region = &mRegion;
        pass.style = RenderStyles::emissive;
        // Asks the emitter for the shader instead of loading kShader, so that an emitter drawing
        // softly is rendered with its soft shader.
        pass.shader = emitter.GetShader2(0, pass.style);
        pass.regionToScene = regionToScene;
        // ASSERT macros need a function returning void, so the failure is added by hand. The empty
        // list then fails the caller's check on the number of draws.
        if (pass.shader == nullptr)
        {
            ADD_FAILURE() << "no shader";
            return {};
        }
        // The pass holds the shader as const, while Begin and End change it.
        auto* shader = const_cast<GraphicsShader2*>(pass.shader);
        // Calls and frames are cleared together, otherwise the index of a draw and that of its
        // frame would drift apart when a test renders twice.
        mDevice.ClearCalls();
        mDevice.frames.clear();
        mDevice.shader = pass.shader;
        EXPECT_TRUE(shader->Begin(shader->FindStyleByName(pass.style)));
        emitter.RenderPass(pass, pass.style, mCanvas, mScene);
        shader->End();
        return mDevice.Draws();
    }

    // The first vertex of each quad the draw's indices make, checking each quad's two triangles.
    static std::vector<uint32_t> Quads(const Draw& draw)
    {
        std::vector<uint32_t> firsts;
        // Stops at the draw's own primitive count, two triangles to a quad, so indices recorded
        // beyond it are not taken for quads.
        for (size_t i = 0; i + 6 <= draw.indices.size() && firsts.size() < size_t(draw.primitiveCount / 2);
             i += 6)
        {
            // The first triangle runs v + 2, v + 1, v, so its third index is the quad's first
            // vertex.
            const uint32_t v = draw.indices[i + 2];
            const std::vector<uint32_t> quad(draw.indices.begin() + long(i),
                                             draw.indices.begin() + long(i) + 6);
            // Both triangles share the diagonal from v to v + 2. For v = 40 the six indices are
            // 42, 41, 40, 40, 43, 42.
            EXPECT_EQ(quad, (std::vector<uint32_t>{v + 2, v + 1, v, v, v + 3, v + 2}));
            firsts.push_back(v);
        }
        return firsts;
    }

    static const RenderTexture* Frame(const Emitter& emitter, int frame)
    {
        // Looks up the texture the emitter holds now, so after UpdateTexture it gives the frames
        // of the new one.
        return emitter.GetTexture(0, RenderStyles::emissive)->GetTexture(frame);
    }

    std::filesystem::path mFolder;
    FileSystem mFiles;
    // Both the engine under test and the log that LoggedAnywhere searches.
    test::CapturingEngine mLog;
    test::TestClock mClock;
    Region mRegion{ABBox(Vec3(), Vec3(512, 512, 512))};
    // Has to stand before mCanvas and mScene: members are built in order of declaration, the
    // canvas takes the device's address, and the scene takes the canvas's renderer.
    FrameWatchingDevice mDevice;
    GraphicsCanvas mCanvas{&mDevice, nullptr};
    GraphicsScene mScene{mCanvas.GetSceneRenderer()};
};

} // namespace

// Vertices stay in the order of the particle array while the indices are sorted by frame. The draw
// for frame 0 therefore comes first, although its particles stand last.
TEST_F(EmitterRenderTest, VerticesAreGroupedByTextureFrameWithOneDrawPerFrameUsed)
{
    EmitterData data = Definition(100.0f, 4);
    Emitter emitter(&data);
    // The shader file has one pass in the emissive style and no depth map style, hence one pass
    // and none.
    EXPECT_EQ(emitter.GetNumRenderPasses(RenderStyles::emissive, kRenderGenerationDirectX11), 1);
    EXPECT_EQ(emitter.GetNumRenderPasses(RenderStyles::depthMap, kRenderGenerationDirectX11), 0);
    EXPECT_EQ(emitter.GetRenderPassSortOrder(0, RenderStyles::emissive, 0, kRenderGenerationDirectX11), 7);
    Step(emitter, data, 0);
    // Ten particles aged 0.3 s show frame 3; five more aged 0.05 s frame 0, behind them in the array.
    Step(emitter, data, 300);
    Step(emitter, data, 50);
    // At ten frames a second the older ten, aged 0.35 s by now, reach 3.5 and show frame 3. The
    // newer five, aged 0.05 s, reach 0.5 and show frame 0.
    ASSERT_EQ(emitter.GetNumParticles(), 15);

    const std::vector<Draw> draws = Render(emitter);
    ASSERT_EQ(draws.size(), 2u);
    // Five particles make five quads: ten triangles and twenty vertices.
    EXPECT_EQ(draws[0].primitiveCount, 10);
    EXPECT_EQ(draws[0].vertexCount, 20);
    EXPECT_EQ(mDevice.frames[0], Frame(emitter, 0));
    EXPECT_EQ(draws[1].primitiveCount, 20);
    EXPECT_EQ(mDevice.frames[1], Frame(emitter, 3));
    // Both draws read one run of indices. The five quads of the first take 5 * 6 = 30, and the
    // second starts right after them.
    EXPECT_EQ(draws[1].firstIndex, draws[0].firstIndex + 30);
    // The newer particles are entries 10 to 14 of the array, at four vertices each, so their quads
    // start at 40, 44, 48, 52 and 56.
    EXPECT_EQ(Quads(draws[0]), (std::vector<uint32_t>{40, 44, 48, 52, 56}));
    EXPECT_EQ(Quads(draws[1]), (std::vector<uint32_t>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36}));

    // Four equal corners per particle apart from their uv.
    const Draw& draw = draws[1];
    // Four vertices of 68 bytes make the 272 bytes per particle on which the test of several locks
    // relies.
    ASSERT_EQ(draw.stride, 68u);
    // The corners run round the quad, which is why the index pattern checked in Quads makes two
    // triangles that fill it.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int corner = 0; corner < 4; ++corner)
    {
        SCOPED_TRACE(corner);
        EmitterVertex v;
        ASSERT_TRUE(draw.Read(corner, 0, v));
        // Corners carry the particle's centre unchanged, so only the uv tells them apart.
        EXPECT_EQ(v.position, emitter.GetParticles()[0].position);
        EXPECT_EQ(v.uv[0], uv[corner][0]);
        EXPECT_EQ(v.uv[1], uv[corner][1]);
        EXPECT_EQ(v.axis[1], 1.0f);
        // One degree in radians, pi / 180.
        EXPECT_FLOAT_EQ(v.rotation[0], 0.017453292f);
        EXPECT_EQ(v.rotation[1], 0.25f);
        EXPECT_EQ(v.color[3], 0.5f);
    }
}

// Every byte of every corner and index the pass writes, for particles that move, spin and
// stretch or not, hashed per case: the numbers come from the pass as first
// written, so any change to how corners are written shows here.
TEST_F(EmitterRenderTest, EveryCornerByteStaysExactlyAsItWas)
{
    // Both cases build the same particles and differ only in the alignment flag, so a single
    // mismatch points to one of the two ways of writing corners.
    struct Case
    {
        const char* what;
        bool alignToVelocity;
        uint64_t hash;
    } const cases[] = {
        {"turned by their rotation", false, 3122971555624408861ull},
        {"aligned to their velocity", true, 14748803167937522773ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Sphere spawning, spread and random rotation draw random numbers. Seeding inside the loop
        // gives each case the same sequence, whichever cases ran before it.
        SRand(99);
        EmitterData data = Definition(200.0f, 1);
        data.SetInteger(int(EmitterIntParam::SpawnShape), int(SpawnShape::Sphere));
        data.SetFloat(int(EmitterFloatParam::Life), 0.35f);
        data.SetBoolean(int(EmitterBoolParam::AlignToVelocity), c.alignToVelocity);
        data.SetBoolean(int(EmitterBoolParam::RandomRotation), true);
        data.GetCurve(int(EmitterCurveParam::ShapeSize))->SetFirstLastY(2.0f, 2.0f);
        data.GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(3.0f, 3.0f);
        data.GetCurve(int(EmitterCurveParam::Spread))->SetFirstLastY(0.8f, 0.8f);
        // Stretched only while young, so some particles carry their speed and some do not.
        *data.GetCurve(int(EmitterCurveParam::Stretch))->GetPointList() = {Vec2(0, 1), Vec2(0.15f, 0),
                                                                           Vec2(10, 0)};
        // The points were assigned straight into the list, so the curve's segments have to be
        // rebuilt before it is evaluated.
        data.GetCurve(int(EmitterCurveParam::Stretch))->UpdateSegmentList();
        data.GetCurve(int(EmitterCurveParam::Red))->SetFirstLastY(0.2f, 0.9f);
        data.GetCurve(int(EmitterCurveParam::Size))->SetFirstLastY(0.5f, 3.0f);
        Emitter emitter(&data);
        for (int ms : {0, 100, 100, 100, 90})
        {
            Step(emitter, data, ms);
        }
        // The steps add up to 390 ms, which at 200 a second is about 78 particles. The first
        // twenty are then older than the 0.35 s life, leaving about 58.
        ASSERT_GT(emitter.GetNumParticles(), 50);
        const std::vector<Draw> draws = Render(emitter);
        ASSERT_EQ(draws.size(), 1u);
        // All vertices have to sit in one draw, because only draws[0] is hashed below.
        ASSERT_EQ(draws[0].vertices.size(), size_t(emitter.GetNumParticles()) * 4 * sizeof(EmitterVertex));
        // Proves that the data holds both stretched and unstretched corners. If a changed curve or
        // life left only one kind, the hash would no longer cover both.
        int stretched = 0;
        for (int i = 0; i < emitter.GetNumParticles() * 4; ++i)
        {
            EmitterVertex v;
            ASSERT_TRUE(draws[0].Read(i, 0, v));
            stretched += v.rotation[2] != 0.0f ? 1 : 0;
        }
        EXPECT_GT(stretched, 0);
        EXPECT_LT(stretched, emitter.GetNumParticles() * 4);
        // This is 64-bit FNV-1a: xor a byte in, then multiply by the prime. The unsigned product
        // wraps, as the algorithm expects.
        uint64_t hash = 14695981039346656037ull;
        const auto mix = [&hash](const void* bytes, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
            {
                hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
            }
        };
        // One running hash covers vertices first and indices second. Changing the order, the
        // vertex layout or the index width changes the result even when the picture is the same.
        mix(draws[0].vertices.data(), draws[0].vertices.size());
        mix(draws[0].indices.data(), draws[0].indices.size() * sizeof(uint32_t));
        // Prints the value found, since the expected numbers can only be compared as a whole.
        EXPECT_EQ(hash, c.hash) << hash;
    }
}

// The frame is chosen while stepping and looked up while drawing. Changing the texture between the
// two leaves particles with a frame number the new texture does not have.
TEST_F(EmitterRenderTest, AParticleOnAFrameTheTextureLacksIsDrawnWithFrameZero)
{
    EmitterData data = Definition(100.0f, 8);
    Emitter emitter(&data);
    Step(emitter, data, 0);
    Step(emitter, data, 750);
    ASSERT_EQ(emitter.GetNumParticles(), 10);
    // An age of 0.75 s at ten frames a second gives 7.5, so frame 7, the last of the eight.
    ASSERT_EQ(emitter.GetParticles()[0].frame, 7);

    data.SetTextureName("4frames.tex");
    // The emitter keeps its old texture until told to follow the definition. No step comes after
    // this, as that could choose new frames.
    emitter.UpdateTexture(&data);
    const std::vector<Draw> draws = Render(emitter);
    // All ten particles fall into the group of frame 0, so there is one draw of twenty triangles.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 20);
    EXPECT_EQ(mDevice.frames[0], Frame(emitter, 0));
    EXPECT_TRUE(mLog.LoggedAnywhere("Particle using invalid frame 7 of 4 frames."));
}

// Guards the split into batches: each particle has to be drawn once, and the vertex numbers have
// to start again with each lock.
TEST_F(EmitterRenderTest, AnEmitterOfThousandsOfParticlesDrawsThemAllThroughSeveralLocks)
{
    // 100,000 a second for 0.1 s: the cap's 10,000 particles, all young enough for frame 0.
    EmitterData data = Definition(100000.0f, 4);
    data.SetInteger(int(EmitterIntParam::FrameRate), 0);
    Emitter emitter(&data);
    Step(emitter, data, 0);
    Step(emitter, data, 100);
    ASSERT_EQ(emitter.GetNumParticles(), 10000);

    const std::vector<Draw> draws = Render(emitter);
    // One lock of the 1 MiB vertex buffer holds 3855 particles of 272 bytes.
    ASSERT_EQ(draws.size(), 3u);
    int primitives = 0;
    for (size_t i = 0; i < draws.size(); ++i)
    {
        // Two triangles for each particle that fits one lock, 7710 at most.
        EXPECT_LE(draws[i].primitiveCount, 2 * 3855);
        EXPECT_EQ(mDevice.frames[i], Frame(emitter, 0));
        primitives += draws[i].primitiveCount;
    }
    // The sum shows that no particle is lost or drawn twice where one batch ends and the next
    // begins.
    EXPECT_EQ(primitives, 20000);
    // Each batch starts its quads at its own first vertex.
    EXPECT_EQ(Quads(draws[2]).front(), 0u);
}

TEST_F(EmitterRenderTest, AnEnabledEmitterJoinsTheSceneInItsEffectsRegionWhileParticlesAreDrawn)
{
    // The bit of the render flags that lets particles into a scene; the second case clears only
    // this one.
    constexpr uint32_t kParticlesFlag = 16;
    // The first case meets every condition and each of the others breaks exactly one, so a failure
    // names the condition at fault.
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool enabled;
        bool parent;
        bool added;
    } const cases[] = {
        {"enabled, with an effect", kRenderAll, true, true, true},
        {"the scene draws no particles", kRenderAll & ~kParticlesFlag, true, true, false},
        {"a disabled definition", kRenderAll, false, true, false},
        {"no effect to give it a region", kRenderAll, true, false, false},
    };
    EffectEntity effect;
    effect.SetCoords(
        WorldCoords(WorldVec3(&mRegion, Vec3(1, 2, 3)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterData data = Definition(100.0f, 4);
        data.SetEnabled(c.enabled);
        Emitter emitter(&data);
        // The region in the scene comes from this entity. In the last case the emitter is stepped
        // in mRegion too, yet without a parent it is not added.
        emitter.SetParentEntity(c.parent ? &effect : nullptr);
        Step(emitter, data, 0);
        // A new scene for each case, so that renderables of an earlier one are not counted.
        GraphicsScene scene(mCanvas.GetSceneRenderer());
        scene.SetRenderFlags(c.flags);
        emitter.AddToScene(scene, nullptr);
        ASSERT_EQ(scene.GetRenderables().size(), c.added ? 1u : 0u);
        if (c.added)
        {
            EXPECT_EQ(scene.GetRenderables()[0].renderable, &emitter);
            EXPECT_EQ(scene.GetRenderables()[0].region, &mRegion);
        }
    }
}

// A depth surface cannot be read as a texture and stay bound as the depth target, so the pass
// takes it off, draws, and puts it back.
TEST_F(EmitterRenderTest, SoftParticlesDrawWithTheSoftShaderWhileTheDepthTheyReadIsDetached)
{
    // Has to be on before the emitter is asked for its emissive shader, or the ordinary one is
    // returned.
    mLog.GetOptions()->SetBool(Options::kSoftParticles, true);
    RenderSurface* primary = mDevice.CreatePrimarySurface(800, 600);
    RenderSurface* target =
        mDevice.CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    mCanvas.SetDepthTarget(target);
    {
        EmitterData data = Definition(100.0f, 4);
        Emitter emitter(&data);
        emitter.SetCanBeSoft(true);
        emitter.UpdateShader(&data);
        ASSERT_NE(emitter.GetSoftShader(), nullptr);
        // Makes sure the soft path is the one drawn. With the plain shader the order of calls
        // checked below would prove nothing.
        ASSERT_EQ(emitter.GetShader2(0, RenderStyles::emissive), emitter.GetSoftShader());
        Step(emitter, data, 0);
        Step(emitter, data, 100);
        ASSERT_EQ(Render(emitter).size(), 1u);

        std::vector<std::string> depth;
        for (const std::string& call : mDevice.Calls())
        {
            // rfind with position 0 matches only at the start of the string, so it tests for a
            // prefix.
            if (call.rfind("SetDepthTarget", 0) == 0)
            {
                depth.push_back(call);
            }
            else if (call.rfind("Draw ", 0) == 0)
            {
                // Arguments are dropped, since only the place of the draw between the two depth
                // target calls matters.
                depth.push_back("Draw");
            }
        }
        EXPECT_EQ(depth, (std::vector<std::string>{"SetDepthTarget null", "Draw", "SetDepthTarget ptr"}));
        // The canvas keeps its own idea of the depth target, which has to agree with the device
        // after the pass.
        EXPECT_EQ(mCanvas.GetDepthTarget(), target);
    }
    // The canvas lets go of the target before it is destroyed, so it does not keep a dangling
    // pointer.
    mCanvas.SetDepthTarget(nullptr);
    mDevice.DestroySurface(&target);
    mDevice.DestroySurface(&primary);
}

TEST_F(EmitterRenderTest, LogInfoNamesTheRegionAndBothLocationsOnlyOnceTheEmitterHasAPlace)
{
    EmitterData data = Definition(100.0f, 4);
    Emitter emitter(&data);
    const auto logged = [&](const char* text) { return mLog.LoggedAnywhere(text); };
    // Logged before the first step, when the emitter has not yet been given coordinates.
    emitter.LogInfo();
    EXPECT_TRUE(logged("Emitter:"));
    EXPECT_TRUE(logged("   region: NULL"));
    EXPECT_FALSE(logged("   location: ["));

    // Drops the first report; otherwise its "region: NULL" line would still be found by the last
    // check.
    mLog.Clear();
    Step(emitter, data, 0);
    Step(emitter, data, 100);
    emitter.LogInfo();
    EXPECT_TRUE(logged("   numParticles: 10"));
    EXPECT_TRUE(logged("   region: (0)"));
    EXPECT_TRUE(logged("   coords position: (0.000000, 0.000000, 0.000000)"));
    EXPECT_TRUE(logged("   location: ["));
    EXPECT_TRUE(logged("   old location: ["));
    EXPECT_FALSE(logged("   region: NULL"));
}

// Each case follows alpha and the light curves to the color of the light in the scene, or to no
// light at all.
TEST_F(EmitterRenderTest, TheLightShinesWithTheLargestAlphaScaledAtNightWhenAsked)
{
    struct Case
    {
        const char* what;
        float alpha;
        bool always;
        bool nightScale;
        bool seen;       // whether the frustum holds the light
        float intensity; // -1: no light reaches the scene
    } const cases[] = {
        {"the largest alpha", 0.5f, true, false, true, 0.5f},
        {"scaled by the night-light scale", 0.5f, true, true, true, 0.25f},
        {"an alpha of zero is too dark to add", 0.0f, true, false, true, -1.0f},
        {"a forward canvas shows only lights asked for always", 0.5f, false, false, true, -1.0f},
        {"its sphere lies outside the frustum", 0.5f, true, false, false, -1.0f},
    };
    AmbianceManager* ambiance = mLog.GetAmbianceManager();
    ASSERT_NE(ambiance, nullptr);
    // Both environments get the same scale, so the result does not depend on which of them is
    // current.
    for (AmbianceManager::Environment env : {AmbianceManager::kIndoor, AmbianceManager::kOutdoor})
    {
        ambiance->GetEnvironmentData(env).nightLightScale = 0.5f;
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterData data = Definition(100.0f, 4);
        SetFlat(data, EmitterCurveParam::Alpha, c.alpha);
        data.SetBoolean(int(EmitterBoolParam::Light), true);
        data.SetBoolean(int(EmitterBoolParam::LightAlways), c.always);
        data.SetBoolean(int(EmitterBoolParam::LightNightScale), c.nightScale);
        SetFlat(data, EmitterCurveParam::LightRed, 1.0f);
        SetFlat(data, EmitterCurveParam::LightGreen, 0.5f);
        SetFlat(data, EmitterCurveParam::LightBlue, 0.0f);
        SetFlat(data, EmitterCurveParam::LightRadius, 6.0f);
        Emitter emitter(&data);
        Step(emitter, data, 0);
        const ABBox bounds = test::StepEmitter(mClock, emitter, data, 100, &mRegion);
        ASSERT_NE(emitter.GetLight(), nullptr);
        // The bounds reach as far as the light.
        EXPECT_GE(bounds.halfExtents.x, 6.0f);

        GraphicsScene scene(mCanvas.GetSceneRenderer());
        // The light stands at the origin with a reach of 6.
        const Frustum frustum = c.seen ? test::BoxFrustum(Vec3(-1, -1, -1), Vec3(1, 1, 1))
                                       : test::BoxFrustum(Vec3(10, 10, 10), Vec3(20, 20, 20));
        emitter.AddToScene(scene, &frustum);
        // The negative value only marks cases without a light; it is never compared with a color.
        if (c.intensity < 0.0f)
        {
            EXPECT_TRUE(scene.GetLights().empty());
            continue;
        }
        ASSERT_EQ(scene.GetLights().size(), 1u);
        const GraphicsLight& light = scene.GetLights()[0];
        // The red curve is 1, so red is the intensity itself: 0.5 from alpha, or 0.5 * 0.5 = 0.25
        // with the night scale. Green is half of that, 0.25 or 0.125.
        EXPECT_FLOAT_EQ(light.GetColor().r, c.intensity);
        EXPECT_FLOAT_EQ(light.GetColor().g, 0.5f * c.intensity);
        EXPECT_FLOAT_EQ(light.GetRadius(), 6.0f);
    }
}

// Sends one point through the matrix the draw really used. Place, turn, region offset and screen
// scale each leave their own mark on the result.
TEST_F(EmitterRenderTest, ParticlesReachTheScreenThroughTheEmittersCoordsOnlyWhenEmittedLocally)
{
    // The effect stands at (5, 0, 0) turned a quarter about y (its x axis along -z); the region sits
    // at (10, 0, 0) in the scene, which the screen doubles.
    const WorldCoords turned(WorldVec3(&mRegion, Vec3(5, 0, 0)), Vec3(0, 0, -1), Vec3(0, 1, 0),
                             Vec3(1, 0, 0));
    const Coords regionToScene(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 0));
    Mat4 doubled;
    for (int i = 0; i < 3; ++i)
    {
        doubled(i, i) = 2.0f;
    }
    // Doubling comes last, after the region's offset, so the offset of 10 counts as 20 on the
    // screen.
    mScene.SetWorldToScreenMatrix(doubled);
    // For the point (1, 0, 0), world particles give (1 + 10) * 2 = 22. Local ones are turned to
    // (0, 0, -1), moved to (15, 0, -1) and doubled to (30, 0, -2). With the orient fix only the
    // place counts: (1 + 5 + 10) * 2 = 32.
    struct Case
    {
        const char* what;
        bool local;
        bool orientFix;
        Vec3 screen; // where the point (1, 0, 0) of the particles' frame lands
    } const cases[] = {
        {"world particles are already in their region", false, false, Vec3(22, 0, 0)},
        {"local particles follow the effect's place and turn", true, false, Vec3(30, 0, -2)},
        {"the orient fix keeps the place but not the turn", true, true, Vec3(32, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EmitterData data = Definition(100.0f, 4);
        data.SetBoolean(int(EmitterBoolParam::EmitLocally), c.local);
        Emitter emitter(&data);
        emitter.SetLocalOrientFix(c.orientFix);
        ABBox bounds;
        // Updates directly instead of through Step, because the emitter needs the turned
        // coordinates. The first call comes before the clock moves, the second emits the particles
        // to draw.
        emitter.Update(turned, bounds, &data, nullptr);
        mClock.Advance(100);
        emitter.Update(turned, bounds, &data, nullptr);
        ASSERT_EQ(Render(emitter, regionToScene).size(), 1u);
        const Vec3 screen = Apply(mDevice.objectToScreen, Vec3(1, 0, 0));
        EXPECT_NEAR(screen.x, c.screen.x, 1e-4f);
        EXPECT_NEAR(screen.y, c.screen.y, 1e-4f);
        EXPECT_NEAR(screen.z, c.screen.z, 1e-4f);
    }
}
