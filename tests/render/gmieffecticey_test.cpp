// The ice effect on a mesh instance: the shader it chooses by mesh, its growth, holding,
// shrinking and melting, its fades and shader parameters, and its single report to the listener.
#include "render/gmieffecticey.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "lib/ddswriter.h"
#include "lib/mshwriter.h"
#include "lib/shaderwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Relative to the fixture's folder, which the file system serves as a source, so the same string
// names the file on disk and the resource.
constexpr const char* kIceTexture = "textures/ice.dds";

// Keeps every tag it is told.
class TagListener : public GMIEffectListener
{
public:
    // Keeps repeats too, so a second report would show as a second entry.
    void EffectFinished(int tag) override { tags.push_back(tag); }
    std::vector<int> tags;
};

// A started headless engine reading a folder that holds the ice texture.
class IceyTest : public ::testing::Test
{
protected:
    // The texture is written and the folder added as a source before the engine starts. The
    // assertion at the end stops a test early if no graphics engine came up, since the tests use
    // it without checking.
    void SetUp() override
    {
        mFolder = test::FreshFolder("gmieffecticey");
        std::filesystem::create_directories(mFolder / "textures");
        std::ofstream(mFolder / kIceTexture, std::ios::binary) << BuildDds(DdsPixels::kBgra8, 4, 4);
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        ASSERT_NE(Graphics(), nullptr);
    }
    void TearDown() override
    {
        // The engine goes down before its folder is deleted, because it reads its files and writes
        // its log there.
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    static GraphicsEngine* Graphics() { return gEngine->GetGraphicsEngine(); }
    static int Held(BaseResourceManager* manager, const std::string& name)
    {
        // The count for a file name is how the tests see ownership: 1 while something holds the
        // resource, 0 once it has been released.
        return manager->GetReferenceCount(name);
    }

    // A loaded one-triangle mesh, with a bone when skinned and a colour per vertex when coloured.
    static std::unique_ptr<GraphicsMesh> Mesh(bool skinned, bool coloured)
    {
        MshVertices vertices;
        // The layout tells the effect what kind of mesh it has. Skinning adds attributes 5 and 6
        // and 20 bytes, a colour adds attribute 14 and 4 bytes, so the strides are 12, 16, 32 and
        // 36.
        vertices.attributes = skinned ? std::vector<int32_t>{0, 5, 6} : std::vector<int32_t>{0};
        vertices.stride = skinned ? 32 : 12;
        if (coloured)
        {
            vertices.attributes.push_back(14);
            vertices.stride += 4;
        }
        vertices.count = 3;
        // All-zero vertices will do: the tests depend on the layout and not on where the triangle
        // lies.
        vertices.data.assign(size_t(vertices.count) * vertices.stride, '\0');
        std::vector<MshChunk> chunks;
        if (skinned)
        {
            chunks.push_back({kMshChunkBones, MshBonePayload({{"Root", 0, 0, Coords::Identity()}})});
        }
        chunks.push_back({kMshChunkVertices, MshVertexPayload(vertices)});
        chunks.push_back({kMshChunkFaces, MshFacePayload({{0, 1, 2}}, {MshFaceSet{0, 0, 1, 0, {}, {}}})});
        chunks.push_back({kMshChunkMaterials, MshMaterialPayload({MshMaterial{}})});
        auto mesh =
            std::make_unique<GraphicsMesh>(nullptr, "meshes/iced.msh", static_cast<GraphicsEngine*>(nullptr));
        const std::string file = BuildMshFile(chunks);
        EXPECT_EQ(mesh->Initialize(mesh->GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        // The mesh is created with no manager, so its result and loaded state are set by hand
        // after the direct call to Initialize.
        mesh->SetInitResult(Resource::kInitOk);
        mesh->SetLoadedState(Resource::kLoaded);
        return mesh;
    }

    // Steps the instance as its owner does, which steps the installed effect.
    static void Step(GraphicsMeshInstance& instance, int ms)
    {
        // Receives the motion of the update, which these tests do not use.
        Vec3 motion;
        instance.Update(ms, motion, false);
    }

    std::filesystem::path mFolder;
    // Declared before the engine that is given its address, so it is destroyed after it.
    FileSystem mFiles;
    test::CapturingEngine mLog;
};

// Runs one instance per kind of mesh, installs the effect and looks at the override shader before
// and after removal. A last part replaces the shader while the effect is still installed, to show
// that removal leaves a foreign shader in place.
TEST_F(IceyTest, TheIceShaderSuitsTheMeshAndIsTakenOffOnlyWhileStillInstalled)
{
    struct Case
    {
        const char* name;
        bool mesh;
        bool skinned;
        bool coloured;
        bool dissolving;
        const char* shader; // null: none installed
    };
    const Case cases[] = {
        {"static", true, false, false, false, "shaders/iceystatic.ssh"},
        {"static, coloured", true, false, true, false, "shaders/iceyunusedcolorstatic.ssh"},
        {"skinned", true, true, false, false, "shaders/iceyskinned.ssh"},
        {"skinned, coloured", true, true, true, false, "shaders/iceyunusedcolorskinned.ssh"},
        {"dissolving", true, false, false, true, nullptr},
        {"no mesh", false, false, false, false, nullptr},
    };
    BaseResourceManager* shaders = Graphics()->GetShaderManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GraphicsMesh> mesh = Mesh(c.skinned, c.coloured);
        GraphicsMeshInstance instance;
        if (c.mesh)
        {
            instance.SetMesh(mesh.get());
        }
        if (c.dissolving)
        {
            instance.BeginFade(0, 0, 0, 1.0f);
        }
        // Compatibility depends on having a mesh and nothing else: the dissolving row is
        // compatible, yet gets no ice shader.
        EXPECT_EQ(GMIEffectIcey::IsCompatible(&instance), c.mesh);
        // Created with new and handed to the instance, which deletes it on removal, so the test
        // must not use this pointer after RemoveEffect.
        auto* effect = new GMIEffectIcey(&instance, nullptr, 0, 1.0f, 1.0f, 1.0f, kIceTexture);
        instance.InstallGMIEffect(effect);
        if (c.shader == nullptr)
        {
            EXPECT_EQ(instance.GetOverrideShader(), nullptr);
            EXPECT_EQ(effect->GetIceShader(), nullptr);
            // Puts a shader of the test's own in place, so there is something a careless removal
            // could take off.
            instance.SetOverrideShader("shaders/own.ssh");
            instance.RemoveEffect();
            ASSERT_NE(instance.GetOverrideShader(), nullptr)
                << "an effect that installed nothing takes nothing off";
            instance.SetOverrideShader(nullptr);
        }
        else
        {
            ASSERT_NE(instance.GetOverrideShader(), nullptr);
            EXPECT_EQ(instance.GetOverrideShader()->GetFileName(), c.shader);
            EXPECT_EQ(effect->GetIceShader(), instance.GetOverrideShader());
            // The instance and the effect both return this shader, yet a single reference is held
            // for the two.
            EXPECT_EQ(Held(shaders, c.shader), 1);
            instance.RemoveEffect();
            EXPECT_EQ(instance.GetOverrideShader(), nullptr);
            EXPECT_EQ(Held(shaders, c.shader), 0) << "released through the shader manager";
        }
        // Lets go of the mesh while both objects still exist, as each test of this fixture does
        // before it ends.
        instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
    }
    EXPECT_FALSE(GMIEffectIcey::IsCompatible(nullptr));

    // Replaced since: the instance's new shader stays.
    std::unique_ptr<GraphicsMesh> mesh = Mesh(false, false);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    instance.InstallGMIEffect(new GMIEffectIcey(&instance, nullptr, 0, 1.0f, 1.0f, 1.0f, kIceTexture));
    GraphicsShader2* replacement = instance.SetOverrideShader("shaders/own.ssh");
    // The ice shader is released as soon as it is replaced, before the effect is removed.
    EXPECT_EQ(Held(shaders, "shaders/iceystatic.ssh"), 0);
    instance.RemoveEffect();
    EXPECT_EQ(instance.GetOverrideShader(), replacement);
    EXPECT_EQ(Held(shaders, "shaders/own.ssh"), 1);
    instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
}

// Walks one effect through its whole life with fixed steps, checking amount, phase, fade and scale
// after each, then follows the end: the restarted fade-out, the single report, and the release of
// shader and texture.
TEST_F(IceyTest, IceGrowsHoldsShrinksMeltsAndReportsOnceWhenFadedOut)
{
    std::unique_ptr<GraphicsMesh> mesh = Mesh(false, false);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    instance.SetScale(Vec3(1, 2, 3));
    TagListener listener;
    // Grows 2 a second to 1, shrinks 4 a second.
    auto* effect = new GMIEffectIcey(&instance, &listener, 42, 1.0f, 2.0f, 3.0f, kIceTexture);
    // The fourth stage shows this rate at work: 125 ms at 4 a second takes the amount from 1 to
    // 0.5, where the constructor's 3 would leave 0.625.
    effect->SetDeflateRate(4.0f);
    instance.InstallGMIEffect(effect);
    const Vec3 base(1, 2, 3);
    // The expected scale: the amount is added equally to each axis and the sum multiplied by the
    // factor, so base (1, 2, 3) with amount 1 and factor 2 gives (4, 6, 8). It starts from the
    // original scale each time; growth must not pile up from step to step.
    const auto swollen = [&](float amount, float factor)
    { return Vec3((amount + base.x) * factor, (amount + base.y) * factor, (amount + base.z) * factor); };

    struct Stage
    {
        int ms;
        bool finish; // BeginFinishing before the step
        float factor;
        float amount;
        GMIEffectIcey::Phase phase;
        GMIEffectIcey::FadeState fade;
        int timer;
    };
    // The fade timer counts down from 500 independently of the amount. In the fifth row 200 ms
    // would remove 0.8 from the 0.5 left, so the amount stops at 0 while the timer still has 175.
    // In the last row the timer runs to -125 and the effect is still installed, because it takes
    // another update to act on that.
    const Stage stages[] = {
        // Fading in over the first 500 ms while growing; the maximum after 500 ms.
        {250, false, 1.0f, 0.5f, GMIEffectIcey::kGrowing, GMIEffectIcey::kFadingIn, 250},
        {250, false, 1.0f, 1.0f, GMIEffectIcey::kHolding, GMIEffectIcey::kSteady, 0},
        {1000, false, 2.0f, 1.0f, GMIEffectIcey::kHolding, GMIEffectIcey::kSteady, 0},
        // Finishing: shrinking and fading out, melted at amount 0.
        {125, true, 2.0f, 0.5f, GMIEffectIcey::kShrinking, GMIEffectIcey::kFadingOut, 375},
        {200, false, 2.0f, 0.0f, GMIEffectIcey::kMelted, GMIEffectIcey::kFadingOut, 175},
        {300, false, 2.0f, 0.0f, GMIEffectIcey::kMelted, GMIEffectIcey::kFadingOut, -125},
    };
    for (const Stage& s : stages)
    {
        SCOPED_TRACE("step of " + std::to_string(s.ms) + " ms");
        effect->SetUniformScaleFactor(s.factor);
        if (s.finish)
        {
            // Comes before the step, so the same 125 ms already count towards shrinking and fading
            // out.
            effect->BeginFinishing();
        }
        Step(instance, s.ms);
        EXPECT_FLOAT_EQ(effect->GetAmount(), s.amount);
        EXPECT_EQ(effect->GetPhase(), s.phase);
        EXPECT_EQ(effect->GetFade(), s.fade);
        EXPECT_EQ(effect->GetFadeTimer(), s.timer);
        const Vec3 scale = swollen(s.amount, s.factor);
        EXPECT_FLOAT_EQ(instance.GetScale().x, scale.x);
        EXPECT_FLOAT_EQ(instance.GetScale().y, scale.y);
        EXPECT_FLOAT_EQ(instance.GetScale().z, scale.z);
        EXPECT_EQ(instance.GetEffect(), effect);
    }
    EXPECT_TRUE(listener.tags.empty()) << "not before the fade-out has run out";

    // Melted and faded: a last update reports and removes the effect, which the instance deletes.
    effect->BeginFinishing();
    EXPECT_EQ(effect->GetPhase(), GMIEffectIcey::kMelted) << "a melted effect only restarts its fade-out";
    EXPECT_EQ(effect->GetFadeTimer(), GMIEffectIcey::kFadePeriod);
    // Brings the timer to exactly 0 without a report: an update looks at the timer as the previous
    // one left it, and only then counts down.
    Step(instance, 500);
    EXPECT_TRUE(listener.tags.empty());
    EXPECT_EQ(Held(Graphics()->GetTextureManager(), kIceTexture), 1);
    // This update finds the timer run out, whatever its own length. From here on the effect is
    // deleted and its pointer must not be used.
    Step(instance, 16);
    EXPECT_EQ(listener.tags, std::vector<int>{42});
    EXPECT_EQ(instance.GetEffect(), nullptr);
    EXPECT_EQ(instance.GetOverrideShader(), nullptr) << "the ice shader went with it";
    // Further updates run without an effect and must not add a second tag.
    Step(instance, 16);
    Step(instance, 16);
    EXPECT_EQ(listener.tags, std::vector<int>{42}) << "reported once";
    EXPECT_EQ(Held(Graphics()->GetTextureManager(), kIceTexture), 0)
        << "the deleted effect released its texture";
    instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
}

// A maximum of 0 means no swelling at all, and then the uniform factor must not be applied either:
// a factor of 3 would otherwise turn (1, 2, 3) into (3, 6, 9). The effect still goes through its
// phases and ends melted.
TEST_F(IceyTest, WithAMaximumOfZeroTheScaleIsNeverTouched)
{
    std::unique_ptr<GraphicsMesh> mesh = Mesh(true, false);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    instance.SetScale(Vec3(1, 2, 3));
    auto* effect = new GMIEffectIcey(&instance, nullptr, 0, 0.0f, 2.0f, 2.0f, kIceTexture);
    effect->SetUniformScaleFactor(3.0f);
    instance.InstallGMIEffect(effect);
    Step(instance, 100);
    effect->BeginFinishing();
    Step(instance, 100);
    EXPECT_EQ(instance.GetScale(), Vec3(1, 2, 3));
    EXPECT_EQ(effect->GetPhase(), GMIEffectIcey::kMelted);
    instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
}

// What a float parameter holds; NaN when unset.
float FloatParameter(const GraphicsShader2& shader, const char* name)
{
    const float* value = shader.GetParameterElement(Name::Create(name), 0);
    // NaN compares unequal to everything, so a parameter that was never set fails the float checks
    // and cannot pass as 0.
    return value != nullptr ? *value : std::nanf("");
}

// Lets the effect fill in a small shader that declares just the three ice parameters, and reads
// the values back at chosen points of the fade-in and fade-out.
TEST_F(IceyTest, ShaderParametersFollowTheFadeAndNameTheIceTexture)
{
    GraphicsShader2 shader(nullptr, "shaders/iceparameters.ssh", Graphics());
    {
        // The section carries the name of the generation the engine is running, so that the
        // parameters declared in it are the ones in force.
        std::vector<ShaderFileSection> sections;
        std::string error;
        ASSERT_TRUE(
            ParseShaderDescription(std::string("section ") + Graphics()->GetGenerationName() +
                                       "\nparameter iceyFactor float\nparameter iceyAlphaMultiplier float\n"
                                       "parameter iceyTexture texture\n",
                                   sections, error))
            << error;
        const std::string bytes = BuildShaderFile(sections);
        ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())),
                  Resource::kInitOk);
    }
    std::unique_ptr<GraphicsMesh> mesh = Mesh(false, false);
    GraphicsMeshInstance instance;
    instance.SetMesh(mesh.get());
    auto* effect = new GMIEffectIcey(&instance, nullptr, 0, 1.0f, 1.0f, 1.0f, kIceTexture);
    instance.InstallGMIEffect(effect);
    GraphicsTexture* ice = Graphics()->LoadTexture(kIceTexture);
    // The device texture has to exist before its address can be compared with the one the effect
    // hands to the shader.
    ice->EnsureAvailable();
    ASSERT_NE(ice->GetTexture(), nullptr);

    // The float just below 0.2f, which is exactly what 1.0f - 0.8f gives in single precision, so
    // the expected alphas follow the same rounding as a subtraction.
    const float range = std::bit_cast<float>(0x3E4CCCCCu);
    struct Case
    {
        const char* name;
        int ms;      // stepped first
        bool finish; // then BeginFinishing
        float factor;
        float alpha;
    };
    // Factor and alpha move in opposite directions along the 500 ms fade. A fifth into the
    // fade-out the factor is 0.8 and alpha 0.2 * 0.2 + 0.8 = 0.84. The last step overruns the 400
    // ms left, and the factor stops at 0; the effect is still installed, since its removal needs
    // one more update.
    const Case cases[] = {
        // Fading in: factor 0 to 1, alpha 1 to 0.8.
        {"fade-in starts", 0, false, 0.0f, 1.0f},
        {"fade-in half way", 250, false, 0.5f, 1.0f - 0.5f * range},
        {"steady", 250, false, 1.0f, 0.8f},
        // Fading out: factor 1 to 0, alpha 0.8 to 1.
        {"fade-out starts", 0, true, 1.0f, 0.8f},
        {"fade-out a fifth in", 100, false, 0.8f, (1.0f - 0.8f) * range + 0.8f},
        {"fade-out over", 500, false, 0.0f, range + 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rows with 0 ms are not stepped at all, so they show the values before time has passed.
        if (c.ms > 0)
        {
            Step(instance, c.ms);
        }
        if (c.finish)
        {
            effect->BeginFinishing();
        }
        shader.Begin();
        effect->SetShaderParameters(&shader);
        EXPECT_FLOAT_EQ(FloatParameter(shader, "iceyFactor"), c.factor);
        EXPECT_FLOAT_EQ(FloatParameter(shader, "iceyAlphaMultiplier"), c.alpha);
        const float* texture = shader.GetParameterElement(Name::Create("iceyTexture"), 0);
        ASSERT_NE(texture, nullptr);
        const RenderTexture* device = nullptr;
        // The parameter's float storage holds the bytes of a pointer. Copying them out avoids
        // reading floats through a pointer of another type.
        std::memcpy(&device, texture, sizeof device);
        EXPECT_EQ(device, ice->GetTexture());
        shader.End();
    }
    // Gives back the reference the test took for itself with LoadTexture.
    Graphics()->UnloadTexture(ice);
    instance.SetMesh(static_cast<const GraphicsMesh*>(nullptr));
}

} // namespace
