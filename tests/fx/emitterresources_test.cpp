// An emitter's texture, shaders and drop decal type follow the names of its definition.
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fx/decaltype.h"
#include "fx/decaltypemgr.h"
#include "fx/effectentity.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "fx/fxtesthelpers.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderstyles.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace GAME;
using GAME::test::EntityWorld;

namespace
{

// The records these tests may load, registered by EmitterRecords. The missing.dbr used further
// down is left out on purpose, to give a name without a type.
constexpr const char* kScorchDecal = "records/decals/scorch.dbr";
constexpr const char* kBlood = "records/decals/blood.dbr";
constexpr const char* kEffect = "records/fx/sparks.dbr";

// Fills the caller's writer and returns the same object, so SetUp can pass it straight on to
// EntityWorld. The writer stays a member of the fixture and outlives the kit.
DatabaseWriter& EmitterRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord(kScorchDecal, "Class,DecalType,");
    writer.AddTextRecord(kBlood, "Class,DecalType,");
    writer.AddTextRecord(kEffect, "Class,EffectEntity,");
    return writer;
}

// Starts a game engine on a temporary folder and adds an entity world whose database holds the
// records above. The tests change names in an EmitterData, call one of the emitter's update
// methods and look at what it holds and at the reference counts of the managers. The decal tests
// go on to run the emitter until a particle dies and read the requests left in the world.
class EmitterResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("emitterresources");
        mEngine = test::StartGameEngine(mFolder, mFiles);
        mKit = std::make_unique<EntityWorld>(EmitterRecords(mWriter));
    }
    void TearDown() override
    {
        test::DestroyGameEngine(mEngine);
        mKit.reset();
        std::filesystem::remove_all(mFolder);
    }

    // Runs the emitter at `at` on a driven game clock, 40 ms a frame, until the world has a
    // decal request or ten frames have passed; the requests made are returned.
    static mem::vector<World::DecalRequest> RunUntilADecalDrops(Emitter& emitter, const EmitterData& data,
                                                                const WorldCoords& at, World& world)
    {
        // The clock's state is shared by the whole process, so it is kept here and put back after
        // the loop.
        const bool paused = IsGameTimePaused();
        SetGameClockPaused(false);
        // Starts a second ahead of the present reading, so the times set below only move forward.
        int now = GetSystemTime() + 1000;
        UpdateTimeTo(now);
        ABBox bounds;
        // Requests left by earlier work would end the loop before its first frame.
        world.ClearPendingRequests();
        // Ten frames cover 400 ms. With the life of 0.05 s the tests use, a particle survives one
        // frame of 40 ms but not two, so a drop has plenty of time to happen.
        for (int frame = 0; frame < 10 && world.GetPendingDecals().empty(); ++frame)
        {
            now += 40;
            UpdateTimeTo(now);
            emitter.Update(at, bounds, &data, nullptr);
        }
        SetGameClockPaused(paused);
        // Copied before the world's list is cleared, so the caller's requests do not depend on it.
        mem::vector<World::DecalRequest> made = world.GetPendingDecals();
        world.ClearPendingRequests();
        return made;
    }

    // An emitter whose resources are released before it goes, whoever else holds them.
    struct Held
    {
        explicit Held(const EmitterData& data) : emitter(&data) {}
        // Runs also when a failed ASSERT leaves the test early, so references do not leak into
        // later counts. The definition has to be declared before the Held that points to it.
        ~Held() { emitter.ReleaseResources(); }
        Emitter emitter;
    };

    std::filesystem::path mFolder;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

TEST_F(EmitterResourcesTest, SoftShaderNamesLoadTheirBaseShaderAndEveryParticleShaderItsSoftOne)
{
    // Slashes and letter case vary between the names, while the expected paths are all lower case
    // with forward slashes. A name already starting with "soft" gives its base as the ordinary
    // shader: SoftParticleCombine yields particlecombine and softparticlecombine.
    const struct
    {
        const char* name;
        const char* shader;
        const char* soft;
    } cases[] = {
        {"Shaders\\Particle\\SoftParticleCombine.ssh", "shaders/particle/particlecombine.ssh",
         "shaders/particle/softparticlecombine.ssh"},
        {"shaders/particle/SOFTPARTICLEADDITIVE.ssh", "shaders/particle/particleadditive.ssh",
         "shaders/particle/softparticleadditive.ssh"},
        {"Shaders/Particle/ParticleAdditive.ssh", "shaders/particle/particleadditive.ssh",
         "shaders/particle/softparticleadditive.ssh"},
        {"shaders\\particle\\particlelit.ssh", "shaders/particle/particlelit.ssh",
         "shaders/particle/softparticlelit.ssh"},
        {"Shaders/Particle/ParticleAdditiveSmooth.ssh", "shaders/particle/particleadditivesmooth.ssh",
         "(none)"},
        {"shaders/water/lavabasic.ssh", "shaders/water/lavabasic.ssh", "(none)"},
    };
    EmitterData data;
    // One emitter goes through all the names, so each update also has to replace the shaders of
    // the name before it, including a soft shader that the next name lacks.
    Held held(data);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        data.SetShaderName(c.name);
        held.emitter.UpdateShader(&data);
        // Asks with a style that does not draw softly, so the base shader shows whatever the
        // options are.
        EXPECT_EQ(test::FileOf(held.emitter.GetShaderForStyle(RenderStyles::pLightDiffuse)), c.shader);
        EXPECT_EQ(test::FileOf(held.emitter.GetSoftShader()), c.soft);
    }
    data.SetShaderName("");
    held.emitter.UpdateShader(&data);
    EXPECT_EQ(held.emitter.GetShaderForStyle(RenderStyles::emissive), nullptr);
    EXPECT_EQ(held.emitter.GetSoftShader(), nullptr);
}

TEST_F(EmitterResourcesTest, OnlyTheEmissiveStyleDrawsSoftAndOnlyWhileSoftParticlesAreAllowed)
{
    EmitterData data;
    data.SetShaderName("Shaders/Particle/ParticleCombine.ssh");
    Options* options = mEngine->GetOptions();
    options->SetBool(Options::kSoftParticles, true);
    // The headless device draws with the newest pixel shaders, so soft particles are possible.
    ASSERT_TRUE(mEngine->GetUseHighPrecisionDepthBuffer());
    const struct
    {
        bool canBeSoft;
        bool option;
        // First every condition holds, then the emitter, the option and the editor each forbid
        // soft drawing in turn.
        bool editor;
    } cases[] = {{true, true, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.canBeSoft << c.option << c.editor);
        options->SetBool(Options::kSoftParticles, c.option);
        mEngine->SetEditorMode(c.editor);
        // A new emitter for each case, so no choice made under other settings carries over.
        Held held(data);
        held.emitter.SetCanBeSoft(c.canBeSoft);
        held.emitter.UpdateShader(&data);
        // The soft shader is loaded even when it may not be used; the conditions decide only which
        // one the style receives.
        ASSERT_NE(held.emitter.GetSoftShader(), nullptr);
        const bool soft = c.canBeSoft && c.option && !c.editor && mEngine->GetUseHighPrecisionDepthBuffer();
        // The depth map style stands for the ordinary shader. The last check of the loop shows
        // that it differs from the soft one, so the two outcomes cannot be confused.
        EXPECT_EQ(held.emitter.GetShaderForStyle(RenderStyles::emissive),
                  soft ? held.emitter.GetSoftShader()
                       : held.emitter.GetShaderForStyle(RenderStyles::depthMap));
        EXPECT_NE(held.emitter.GetShaderForStyle(RenderStyles::depthMap), held.emitter.GetSoftShader());
    }
    // The last case leaves the editor mode on.
    mEngine->SetEditorMode(false);
}

TEST_F(EmitterResourcesTest, TheTextureFollowsTheDefinitionsNameAndLetsGoOfTheLastOne)
{
    EmitterData data;
    Held held(data);
    const Name style = RenderStyles::emissive;
    BaseResourceManager* textures = mEngine->GetGraphicsEngine()->GetTextureManager();
    std::string previous;
    // Each name replaces the one before, so the loop checks both that the new texture is taken and
    // that the old one is let go.
    for (const char* name : {"Effects/Default/particletest.tex", "effects/fire/Flame.tex", ""})
    {
        SCOPED_TRACE(name);
        data.SetTextureName(name);
        held.emitter.UpdateTexture(&data);
        // A refresh under the same name takes no second reference.
        held.emitter.UpdateTexture(&data);
        std::string expected = *name != '\0' ? name : "(none)";
        // The manager counts by normalized name, so the mixed case of the names has to be
        // flattened before asking it.
        NormalizeFileName(expected);
        EXPECT_EQ(test::FileOf(held.emitter.GetTexture(0, style)), expected);
        if (*name != '\0')
        {
            // Exactly one after two updates: a second reference here would keep the texture alive
            // after the name changes.
            EXPECT_EQ(textures->GetReferenceCount(expected), 1);
        }
        if (!previous.empty())
        {
            // The emitter was the only holder, so the count of the previous texture falls to zero.
            EXPECT_EQ(textures->GetReferenceCount(previous), 0);
        }
        previous = expected;
    }
}

TEST_F(EmitterResourcesTest, TheDropDecalTypeIsSharedByNameAndReleasedWhenTheNameChanges)
{
    EmitterData data;
    data.SetDropDecalName(kScorchDecal);
    Held first(data);
    Held second(data);
    first.emitter.UpdateDropDecal(&data);
    second.emitter.UpdateDropDecal(&data);
    ASSERT_NE(first.emitter.GetDropDecalType(), nullptr);
    // The same pointer in both emitters shows that the type is loaded once and shared; the count
    // of 2 is one for each holder.
    EXPECT_EQ(first.emitter.GetDropDecalType(), second.emitter.GetDropDecalType());
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kScorchDecal), 2);

    // Refreshing under the same name takes no further reference.
    first.emitter.UpdateDropDecal(&data);
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kScorchDecal), 2);

    data.SetDropDecalName(kBlood);
    first.emitter.UpdateDropDecal(&data);
    EXPECT_STREQ(first.emitter.GetDropDecalType()->GetObjectName(), kBlood);
    // Only the first emitter has moved on, so the second still holds the scorch type.
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kScorchDecal), 1);
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kBlood), 1);

    // A name that gives no type is asked for again once its record exists.
    data.SetDropDecalName("records/decals/missing.dbr");
    second.emitter.UpdateDropDecal(&data);
    EXPECT_EQ(second.emitter.GetDropDecalType(), nullptr);
    // The old type is released although the new name yields nothing to put in its place.
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kScorchDecal), 0);

    // Held releases once more when it goes out of scope, so a second release must change nothing.
    first.emitter.ReleaseResources();
    EXPECT_EQ(first.emitter.GetDropDecalType(), nullptr);
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kBlood), 0);
}

TEST_F(EmitterResourcesTest, InTheEditorADyingParticleDropsItsDecalFlatInTheFirstRegion)
{
    World* world = mEngine->GetWorld();
    ASSERT_NE(world, nullptr);
    world->AddRegion("first", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
    world->AddRegion("second", IntVec3(200, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
    // Regions are indexed in the order they were added.
    Region* first = world->GetRegion(0);
    Region* second = world->GetRegion(1);
    // Set before the emitter runs, since the mode decides where a dying particle's decal is laid.
    mEngine->SetEditorMode(true);

    EmitterData data;
    data.SetDropDecalName(kScorchDecal);
    data.SetFloat(int(EmitterFloatParam::Life), 0.05f);
    Held held(data);
    held.emitter.RefreshResources(&data);
    ASSERT_NE(held.emitter.GetDropDecalType(), nullptr);
    // Emitting in the second region: the editor still lays the decal in the first.
    const WorldCoords at(WorldVec3(second, Vec3(3, 7, 4)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    const mem::vector<World::DecalRequest> made = RunUntilADecalDrops(held.emitter, data, at, *world);
    // Without this the loop below would pass on an empty list and check nothing.
    ASSERT_FALSE(made.empty());
    for (const World::DecalRequest& decal : made)
    {
        EXPECT_EQ(decal.type, held.emitter.GetDropDecalType());
        EXPECT_EQ(decal.flags, 0u);
        EXPECT_EQ(decal.coords.origin.region, first);
        // The emitter stands at a height of 7, yet the decal lies at 0: the editor ignores the
        // height and does not ask for any terrain.
        EXPECT_EQ(decal.coords.origin.position.y, 0.0f);
        // The y axis points straight up and the other two have no height, so the decal lies flat
        // however it is turned about y.
        EXPECT_NEAR(decal.coords.yAxis.y, 1.0f, 1e-6f);
        EXPECT_NEAR(decal.coords.xAxis.y, 0.0f, 1e-6f);
        EXPECT_NEAR(decal.coords.zAxis.y, 0.0f, 1e-6f);
    }
    mEngine->SetEditorMode(false);
}

TEST_F(EmitterResourcesTest, InTheGameADyingParticleDropsItsDecalOnTheGroundOfItsEffectsRegion)
{
    World* world = mEngine->GetWorld();
    ASSERT_NE(world, nullptr);
    world->AddRegion("field", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
    Region* field = world->GetRegion(0);
    // Handed to the region through SetLevel and not deleted by the test.
    Level* level = new Level(field);
    level->NewSpace(Vec2(50, 50));
    level->PostLoad(false);
    field->SetLevel(level);
    field->SetBoundingBox(ABBox(Vec3(), Vec3(50, 50, 50)));
    level->NewTerrain(40, 40);
    // Created by the manager from its record, and so destroyed through the manager at the end,
    // after each Held that points to it is gone.
    EffectEntity* effect = mKit->manager->CreateObjectFromFile<EffectEntity>(kEffect);
    ASSERT_NE(effect, nullptr);

    EmitterData data;
    data.SetDropDecalName(kScorchDecal);
    data.SetFloat(int(EmitterFloatParam::Life), 0.05f);
    // The cases differ only in x: 80 lies beyond the box's extent of 50, so the particle dies
    // where there is no ground to take a decal.
    const struct
    {
        const char* what;
        Vec3 position;
        bool drops;
    } cases[] = {
        {"inside the region", Vec3(10, 2, 12), true},
        {"outside the region's box", Vec3(80, 2, 12), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const WorldCoords at(WorldVec3(field, c.position), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
        // The effect and the emitter get the same coordinates, because the region for the decal is
        // taken from the effect.
        effect->SetCoords(at);
        Held held(data);
        held.emitter.SetParentEntity(effect);
        held.emitter.RefreshResources(&data);
        const mem::vector<World::DecalRequest> made = RunUntilADecalDrops(held.emitter, data, at, *world);
        // Tested both ways, and not fatal: outside the region the list has to be empty, and the
        // loop below then has nothing to check.
        EXPECT_EQ(!made.empty(), c.drops);
        for (const World::DecalRequest& decal : made)
        {
            EXPECT_EQ(decal.type, held.emitter.GetDropDecalType());
            EXPECT_EQ(decal.coords.origin.region, field);
            // Put on the flat terrain, with its normal as the decal's up.
            EXPECT_NEAR(decal.coords.origin.position.y, 0.0f, 1e-3f);
            EXPECT_NEAR(decal.coords.yAxis.y, 1.0f, 1e-4f);
        }
    }
    mKit->manager->DestroyObject(effect);
}

} // namespace
