// Light entities made from records: what each kind reads, what it adds to the scene, picking, and the
// per-frame laws of the animated kinds driven frame by frame.
#include "fx/light.h"

#include "audio/ambiancemanager.h"
#include "engine/core/random.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Every record the tests make lights from.
const struct
{
    const char* name;
    // The text is a flat run of key,value pairs with a trailing comma. The Class pair decides
    // which light type the object manager creates, and a key left out reads as 0, which several
    // tests rely on (the flicker bounds of flickerzero, for instance).
    const char* text;
} kRecords[] = {
    {"lights/plain.dbr", "Class,Light,radius,6.0,color.r,0.5,color.g,0.25,color.b,1.0,shadowPriority,2,"},
    {"lights/bare.dbr", "Class,Light,"},
    // Flickers lit for 50 ms and dark for 200 ms.
    {"lights/flicker.dbr",
     "Class,FlickerLight,radius,4.0,color.r,1.0,color.g,1.0,color.b,1.0,minOff,0.2,minOn,0.2,"
     "maxOff,0.05,maxOn,0.05,"},
    {"lights/flickerhuge.dbr", "Class,FlickerLight,radius,4.0,color.r,1.0,color.g,1.0,color.b,1.0,"
                               "maxOff,1.0e30,maxOn,1.0e30,"},
    {"lights/flickerzero.dbr", "Class,FlickerLight,radius,4.0,color.r,1.0,color.g,1.0,color.b,1.0,"},
    // A flicker offset of exactly 0.3; phases of 100 ms lit and 300 ms steady; breathing 2..3 at 5/s.
    {"lights/fire.dbr", "Class,FireLight,radius,50.0,color.r,0.5,color.g,0.9,color.b,0.1,shadowPriority,1,"
                        "flickerMin,0.3,flickerMax,0.3,minOff,0.3,minOn,0.3,maxOff,0.1,maxOn,0.1,"
                        "minRadius,2.0,maxRadius,3.0,expandSpeed,5.0,"},
    {"lights/firerandom.dbr", "Class,FireLight,color.r,0.5,color.g,0.5,color.b,0.5,flickerMin,-0.4,"
                              "flickerMax,0.4,minOff,0.1,minOn,0.9,maxOff,0.2,maxOn,0.6,minRadius,1.0,"
                              "maxRadius,9.0,bobAmount,2.0,"},
    {"lights/pulse.dbr",
     "Class,PulseLight,radius,50.0,shadowPriority,1,firstColor.r,0.0,firstColor.g,0.0,"
     "firstColor.b,1.0,secondColor.r,1.0,secondColor.g,0.5,secondColor.b,0.0,colorPeriod,0.0,"
     "minRadius,3.0,maxRadius,3.5,expandSpeed,1.0,"},
    {"lights/fireflat.dbr", "Class,FireLight,minRadius,3.0,maxRadius,3.0,expandSpeed,10.0,"},
    {"lights/pulseflat.dbr",
     "Class,PulseLight,minRadius,3.0,maxRadius,3.0,expandSpeed,10.0,colorPeriod,1.0,"},
    {"lights/pulselong.dbr",
     "Class,PulseLight,firstColor.r,0.0,firstColor.g,0.0,firstColor.b,0.0,secondColor.r,1.0,"
     "secondColor.g,1.0,secondColor.b,1.0,colorPeriod,2.0,"},
    {"lights/night.dbr", "Class,NightLight,radius,8.0,color.r,1.0,color.g,0.8,color.b,0.6,"},
    {"lights/nightblend.dbr", "Class,NightLight,radius,8.0,color.r,1.0,color.g,0.8,color.b,0.6,"
                              "useInterpolatedEnvironment,true,"},
    {"lights/daynight.dbr", "Class,DayNightLight,radius,7.0,shadowPriority,3,dayColor.r,1.0,dayColor.g,1.0,"
                            "dayColor.b,0.5,nightColor.r,0.0,nightColor.g,0.2,nightColor.b,1.0,"},
};

// Hands back the writer it was given, so the fixture can fill it inside its initializer list,
// before the world that reads the records is constructed.
DatabaseWriter& LightRecords(DatabaseWriter& writer)
{
    for (const auto& record : kRecords)
    {
        writer.AddTextRecord(record.name, record.text);
    }
    return writer;
}

// Alpha is not compared, so tests that care about it check it on their own. The tolerance absorbs
// float rounding in sums such as 0.5 + 0.3.
void ExpectRgb(const Color& actual, float r, float g, float b)
{
    EXPECT_NEAR(actual.r, r, 1e-5f);
    EXPECT_NEAR(actual.g, g, 1e-5f);
    EXPECT_NEAR(actual.b, b, 1e-5f);
}

// Holds the world a light needs in order to exist and be drawn: an engine with an ambiance
// manager, a region to stand in, the records above and a scene. A test usually calls Make for a
// light, changes or updates it, then calls Submit to see what reaches the scene. Member order
// matters here, both for construction and for teardown.
class LightTest : public ::testing::Test
{
protected:
    // mWriter is declared before mWorld, so it already exists when LightRecords fills it. Swapping
    // the two declarations would write into an unconstructed object.
    LightTest() : mWorld(LightRecords(mWriter)) { mEngine.SetAmbianceManager(&mAmbiance); }
    // The body runs before the members are destroyed. mAmbiance goes before mEngine, so the
    // engine's pointer to it is cleared here first. Dropping the debug render manager keeps queued
    // spheres from one test out of the next.
    ~LightTest() override
    {
        mEngine.SetEditorMode(false);
        mEngine.SetAmbianceManager(nullptr);
        DebugRenderManager::Destroy();
    }

    // The record's light standing at the position of the test region.
    template <class T = Light> T* Make(const std::string& record, const Vec3& at = Vec3(10, 0, 10))
    {
        T* light = mWorld.manager->CreateObjectFromFile<T>(record);
        // A failed creation is passed on as null, so that the test's own assertion reports it
        // instead of a crash here.
        if (light != nullptr)
        {
            // Without coordinates in a region the light would have no place; tests that measure
            // distances count on the default of x = 10, z = 10.
            light->SetCoords(WorldCoords::Translation(WorldVec3(&mRegion, at)));
        }
        return light;
    }

    // A fresh scene (everything drawn, with the debug flag as asked) that the light adds itself to.
    const std::vector<GraphicsLight>& Submit(Light& light, const Frustum* frustum = nullptr,
                                             bool debug = false)
    {
        // A new scene for each call means the list holds just what this one submission added, so
        // an empty list means the light was turned away.
        mScene = std::make_unique<GraphicsScene>(mKit.renderer);
        mScene->SetRenderFlags(kRenderAll | (debug ? kRenderDebug : 0u));
        light.AddToScene(*mScene, frustum);
        // The lights are copied into a member and returned by reference, so the result of one call
        // is overwritten by the next Submit.
        mLights.assign(mScene->GetLights().begin(), mScene->GetLights().end());
        return mLights;
    }

    // Whether the light is in the scene after each frame of the given lengths.
    std::vector<bool> LitFrames(Light& light, const std::vector<int>& frames)
    {
        std::vector<bool> lit;
        for (const int ms : frames)
        {
            // The update comes before the submission, so entry i tells the state after frame i,
            // not before it.
            light.Update(ms);
            lit.push_back(!Submit(light).empty());
        }
        return lit;
    }

    // Declared first and therefore destroyed last, after the lights, scene, world and ambiance
    // manager that were used with it.
    test::CapturingEngine mEngine;
    AmbianceManager mAmbiance;
    Region mRegion{ABBox(Vec3(256, 256, 256), Vec3(256, 256, 256))};
    test::SceneKit mKit;
    DatabaseWriter mWriter;
    GAME::test::EntityWorld mWorld;
    // Declared after mKit, whose renderer it is built on, so it is destroyed before that renderer.
    std::unique_ptr<GraphicsScene> mScene;
    std::vector<GraphicsLight> mLights;
};

} // namespace

// ---- Records ----

TEST_F(LightTest, EachKindReadsItsOwnKeysFromItsRecord)
{
    struct Case
    {
        const char* record;
        const char* className;
        // A negative value means that the radius is random and is checked against a range instead
        // of a number.
        float radius;
        float r, g, b;
        int shadowPriority;
    } const cases[] = {
        {"lights/plain.dbr", "Light", 6.0f, 0.5f, 0.25f, 1.0f, 2},
        // Absent keys read as 0, not as the constructor's white light of radius 10.
        {"lights/bare.dbr", "Light", 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {"lights/flicker.dbr", "FlickerLight", 4.0f, 1.0f, 1.0f, 1.0f, 0},
        // A fire light ignores "radius": it starts between its breathing bounds.
        {"lights/fire.dbr", "FireLight", -1.0f, 0.5f, 0.9f, 0.1f, 1},
        // A pulse light ignores "radius" too and starts at its minimum radius, in its first colour's
        // way; its colour is set by its first update.
        {"lights/pulse.dbr", "PulseLight", 3.0f, 1.0f, 1.0f, 1.0f, 1},
        {"lights/night.dbr", "NightLight", 8.0f, 1.0f, 0.8f, 0.6f, 0},
        {"lights/daynight.dbr", "DayNightLight", 7.0f, 1.0f, 1.0f, 1.0f, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        Light* light = Make(c.record);
        ASSERT_NE(light, nullptr);
        EXPECT_STREQ(light->GetRTTIClassInfo().GetName(), c.className);
        if (c.radius >= 0.0f)
        {
            EXPECT_FLOAT_EQ(light->GetRadius(), c.radius);
        }
        else
        {
            // These are the minRadius and maxRadius of the fire record; its radius key of 50 would
            // fall far outside them.
            EXPECT_GE(light->GetRadius(), 2.0f);
            EXPECT_LE(light->GetRadius(), 3.0f);
        }
        ExpectRgb(light->GetColor(), c.r, c.g, c.b);
        // No record here gives an alpha, an intensity or an enabled flag, so these checks pin what
        // a light has after loading without them.
        EXPECT_FLOAT_EQ(light->GetColor().a, 1.0f);
        EXPECT_EQ(light->GetShadowPriority(), c.shadowPriority);
        EXPECT_FLOAT_EQ(light->GetIntensity(), 1.0f);
        EXPECT_TRUE(light->IsEnabled());
    }
    // The base colour is kept apart from the current one: flickering changes the current colour,
    // and the light returns to the base afterwards.
    auto* fire = Make<FireLight>("lights/fire.dbr");
    ExpectRgb(fire->GetBaseColor(), 0.5f, 0.9f, 0.1f);
}

// Predicts the light's random values by drawing them first, then rewinding the generator and
// letting the light draw the same ones. An added, removed or reordered draw in the light shifts
// the later values and fails the test.
TEST_F(LightTest, AFireLightDrawsItsRadiusThenItsBobAtLoadAndFlickerThenDurationOnUpdate)
{
    // The draws come in a fixed order: radius and bob at load; on entering the flicker phase the
    // offset, then the phase's length.
    SRand(1234);
    // Dividing by 32767 turns a draw into a fraction u, which is then stretched over the record's
    // bounds.
    const float u1 = float(Rand()) / 32767.0f;
    const float u2 = float(Rand()) / 32767.0f;
    const float u3 = float(Rand()) / 32767.0f;
    const float u4 = float(Rand()) / 32767.0f;
    // Seeding again with the same number restarts the sequence, so the light's first draw is u1.
    SRand(1234);
    auto* fire = Make<FireLight>("lights/firerandom.dbr");
    ASSERT_NE(fire, nullptr);
    // The bounds are 1 and 9, so u1 = 0.5 would give a radius of 5.
    EXPECT_NEAR(fire->GetRadius(), 1.0f + 8.0f * u1, 1e-4f);
    // The bob spreads evenly to both sides of zero: with an amount of 2, u2 = 0 gives -2, 0.5
    // gives 0 and 1 gives 2.
    EXPECT_NEAR(fire->GetBobOffset(), 2.0f * (2.0f * u2 - 1.0f), 1e-4f);

    // A step of 0 ms still enters the first flicker phase, which makes the light take its third
    // and fourth draws without using up any of the phase.
    fire->Update(0);
    ASSERT_TRUE(fire->IsFlickering());
    // With bounds of -0.4 and 0.4 around a base of 0.5 the result stays between 0.1 and 0.9, so
    // the clamp below does not come into play for this record.
    const float d = -0.4f + 0.8f * u3;
    EXPECT_NEAR(fire->GetColor().r, std::clamp(0.5f + d, 0.0f, 1.0f), 1e-5f);
    // The flicker lasts trunc(maxOff + (maxOn - maxOff) u) ms: it ends on the update that reaches it.
    const int duration = int(200.0f + 400.0f * u4);
    // Stopping one millisecond short and then adding it pins the exact end. With u4 = 0.5 the
    // length is 400 ms: still flickering at 399, over at 400. The step is far longer than 100 ms,
    // so the limit on breathing does not hold back the flicker timer.
    fire->Update(duration - 1);
    EXPECT_TRUE(fire->IsFlickering());
    fire->Update(1);
    EXPECT_FALSE(fire->IsFlickering());
}

// ---- Scene submission ----

TEST_F(LightTest, SceneSubmissionScalesTheColourDropsDimLightsAndCullsByFrustum)
{
    const Frustum around = test::BoxFrustum(Vec3(0, -5, 0), Vec3(20, 5, 20));
    // The light at x = 10 with radius 6 reaches x = 4: a box from 5 still meets it, one from 17 does not.
    const Frustum reaching = test::BoxFrustum(Vec3(15, -5, 0), Vec3(30, 5, 20));
    // On this side the light extends to x = 10 + 6 = 16. The box that starts at 15 overlaps it by
    // 1, and this one, starting at 17, misses it by 1.
    const Frustum beyond = test::BoxFrustum(Vec3(17, -5, 0), Vec3(30, 5, 20));
    // Differs from a null pointer: null turns culling off, whereas a frustum with no planes
    // rejects the light.
    const Frustum empty;
    struct Case
    {
        const char* what;
        bool enabled;
        float intensity;
        Color color;
        const Frustum* frustum;
        bool debug;
        bool added;
        // Kept apart from the added flag because the two can differ: a light too dim for the scene
        // still gets its debug sphere, while a disabled or culled one gets neither.
        bool sphere;
    } const cases[] = {
        {"null frustum culls nothing", true, 0.5f, Color(0.5f, 0.25f, 1, 1), nullptr, false, true, false},
        {"inside the frustum", true, 1.0f, Color(0.5f, 0.25f, 1, 1), &around, true, true, true},
        {"reaching into the frustum", true, 1.0f, Color(0.5f, 0.25f, 1, 1), &reaching, false, true, false},
        {"wholly outside one plane", true, 1.0f, Color(0.5f, 0.25f, 1, 1), &beyond, true, false, false},
        {"a frustum without planes culls", true, 1.0f, Color(0.5f, 0.25f, 1, 1), &empty, true, false, false},
        {"disabled", false, 1.0f, Color(0.5f, 0.25f, 1, 1), nullptr, true, false, false},
        // Too dim for the scene, yet still marked for the debug view.
        {"intensity 0", true, 0.0f, Color(0.5f, 0.25f, 1, 1), nullptr, true, false, true},
        {"dim after scaling", true, 0.1f, Color(0.25f, 0.25f, 0.25f, 1), nullptr, true, false, true},
        {"one channel just above the floor", true, 0.1f, Color(0.31f, 0, 0, 1), nullptr, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case takes a new light, so no colour, intensity or disabled state carries over.
        // Those of earlier cases still exist, but Submit adds just the one it is given.
        Light* light = Make("lights/plain.dbr");
        ASSERT_NE(light, nullptr);
        light->SetIntensity(c.intensity);
        light->SetColor(c.color);
        c.enabled ? light->Enable() : light->Disable();
        // The queue belongs to a shared manager and outlives the case; without clearing it, the
        // spheres of earlier cases would be counted below.
        DebugRenderManager::Get()->ClearQueue();
        const std::vector<GraphicsLight>& lights = Submit(*light, c.frustum, c.debug);
        ASSERT_EQ(lights.size(), c.added ? 1u : 0u);
        // The dimness test works on this scaled colour. A grey of 0.25 at intensity 0.1 gives
        // 0.025 and is dropped, while a single channel of 0.31 gives 0.031 and is kept, so one
        // channel above the floor is enough.
        const Color scaled(c.color.r * c.intensity, c.color.g * c.intensity, c.color.b * c.intensity, 1.0f);
        if (c.added)
        {
            const GraphicsLight& added = lights.front();
            EXPECT_EQ(added.GetType(), GraphicsLight::kPoint);
            ExpectRgb(added.GetColor(), scaled.r, scaled.g, scaled.b);
            EXPECT_FLOAT_EQ(added.GetColor().a, 1.0f);
            // The scene light carries the colour twice: as scaled, and converted to linear space
            // with an exponent of 2.2. Scaling comes before the power, so halving the intensity
            // more than halves the linear value.
            ExpectRgb(added.GetLinearColor(), std::pow(scaled.r, 2.2f), std::pow(scaled.g, 2.2f),
                      std::pow(scaled.b, 2.2f));
            // Intensity leaves the radius alone; it changes just the colour.
            EXPECT_FLOAT_EQ(added.GetRadius(), 6.0f);
            EXPECT_EQ(added.GetId(), light->GetObjectId());
            EXPECT_EQ(added.GetGroup(), 0u);
            EXPECT_FALSE(added.IsTargeted());
            EXPECT_FLOAT_EQ(added.GetObjectToWorldCoords().origin.position.x, 10.0f);
            EXPECT_EQ(added.GetObjectToWorldCoords().GetRegion(), &mRegion);
        }
        const auto& spheres = DebugRenderManager::Get()->GetQueuedSpheres();
        ASSERT_EQ(spheres.size(), c.sphere ? 1u : 0u);
        if (c.sphere)
        {
            EXPECT_EQ(spheres.front().region, &mRegion);
            // The marker has a fixed size and does not show the light's reach of 6.
            EXPECT_FLOAT_EQ(spheres.front().sphere.radius, 0.25f);
            EXPECT_FLOAT_EQ(spheres.front().sphere.center.z, 10.0f);
            // The sphere uses the scaled colour too, so at intensity 0 it is queued in black.
            ExpectRgb(spheres.front().color, scaled.r, scaled.g, scaled.b);
        }
    }
}

// Simple mode wins over a positive shadow priority. Without it the light casts specular in any
// case here, and the priority alone settles the shadows.
TEST_F(LightTest, SimpleLightsCastNeitherShadowsNorSpecularAndPriorityDecidesShadows)
{
    struct Case
    {
        const char* what;
        bool simple;
        int priority;
        float shadowIntensity;
        bool specular;
        bool shadows;
    } const cases[] = {
        {"simple", true, 1, 0.5f, false, false},
        {"full with priority", false, 1, 0.25f, true, true},
        {"full without priority", false, 0, 1.0f, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Light* light = Make("lights/plain.dbr");
        light->SetSimpleMode(c.simple);
        light->SetShadowPriority(c.priority);
        light->SetShadowIntensity(c.shadowIntensity);
        const std::vector<GraphicsLight>& lights = Submit(*light);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_EQ(lights.front().GetCastsSpecular(), c.specular);
        EXPECT_EQ(lights.front().GetCastsShadows(), c.shadows);
        // The shadow intensity is passed on even when the light casts no shadows, so a caller has
        // to look at the shadow flag first.
        EXPECT_FLOAT_EQ(lights.front().GetShadowIntensity(), c.shadowIntensity);
    }
}

TEST_F(LightTest, IntensityClampsToTheUnitRange)
{
    Light* light = Make("lights/plain.dbr");
    // The list's element type is deduced from the first entry, which is why that one spells out
    // std::pair and the rest can be plain braces.
    for (const auto& [given, stored] : {std::pair{1.5f, 1.0f}, {-2.0f, 0.0f}, {0.4f, 0.4f}, {1.0f, 1.0f}})
    {
        light->SetIntensity(given);
        EXPECT_FLOAT_EQ(light->GetIntensity(), stored) << given;
    }
}

TEST_F(LightTest, TheBoxIsACubeOfTheRadiusAndFollowsSetRadius)
{
    Light* light = Make("lights/plain.dbr", Vec3(3, 4, 5));
    light->Update(16);
    EXPECT_TRUE(light->HasDoneInitialUpdate());
    // The box is centred on the light's position in region space, here y = 4, and reaches one
    // radius to each side.
    EXPECT_FLOAT_EQ(light->GetRegionBoundingBox(false).center.y, 4.0f);
    EXPECT_FLOAT_EQ(light->GetRegionBoundingBox(false).halfExtents.x, 6.0f);
    light->SetRadius(2.5f);
    // SetRadius resizes the box at once, with no update in between. Breathing does not do this, as
    // the fire light test shows.
    EXPECT_FLOAT_EQ(light->GetRegionBoundingBox(false).halfExtents.z, 2.5f);
    EXPECT_TRUE(light->GetShouldRenderAcrossPortals());
    EXPECT_TRUE(light->IncludeInMinimap());
    // The answer depends on the static type: asked through a const Entity pointer the same light
    // says false, so code that holds plain entities does not see the light's own answer.
    EXPECT_FALSE(static_cast<const Entity*>(light)->IncludeInMinimap());
}

// Uses a really started engine because the fixture's one has no lighting quality to switch. Low
// quality takes away specular and shadows; forcing brings back the shadows but not the specular,
// and simple mode overrides the forcing.
TEST(LightQuality, LowQualityLightingDropsSpecularAndShadowsUnlessShadowsAreForced)
{
    // The switch comes from the started engine's lighting quality.
    const test::ScratchFolder root("light-quality");
    FileSystem files;
    Engine* engine = test::StartGameEngine(root.Path(), files);
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    {
        // The region (its level holds device objects) goes before the engine.
        Region region(ABBox(Vec3(), Vec3(64, 64, 64)));
        struct Case
        {
            const char* what;
            int lightingQuality;
            bool force;
            bool simple;
            bool specular;
            bool shadows;
        } const cases[] = {
            {"full quality", 1, false, false, true, true},
            {"low quality", 0, false, false, false, false},
            {"low quality with forced shadows", 0, true, false, false, true},
            {"simple, whatever is forced", 1, true, true, false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            // The option is set first and then taken over by the graphics engine, so each case
            // runs at its own quality whatever the previous one left behind.
            engine->GetOptions()->SetQuality(Options::kLightingQuality, Options::Quality(c.lightingQuality));
            graphics->UpdateFromOptions();
            auto* light = static_cast<Light*>(ObjectManager::Get()->CreateObject("Light"));
            ASSERT_NE(light, nullptr);
            light->SetCoords(WorldCoords::Translation(WorldVec3(&region, Vec3(1, 2, 3))));
            // This light is created from its class name and not from a record, so the priority it
            // needs to cast shadows is set by hand.
            light->SetShadowPriority(1);
            light->SetForceShadows(c.force);
            light->SetSimpleMode(c.simple);
            GraphicsScene scene(graphics->GetCanvas()->GetSceneRenderer());
            light->AddToScene(scene, nullptr);
            ASSERT_EQ(scene.GetLights().size(), 1u);
            EXPECT_EQ(scene.GetLights().front().GetCastsSpecular(), c.specular);
            EXPECT_EQ(scene.GetLights().front().GetCastsShadows(), c.shadows);
            // Destroying only marks the light; the next call carries it out. It has to be gone
            // before the region, which its coordinates point to, leaves scope.
            ObjectManager::Get()->DestroyObject(light);
            ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        }
    }
    // Runs after the inner block has closed, with the region already destroyed and the file system
    // and folder still alive.
    test::DestroyGameEngine(engine);
}

// ---- Picking ----

TEST_F(LightTest, LightsArePickedOnlyInTheEditorAgainstTheirSphere)
{
    struct Case
    {
        const char* what;
        bool editor;
        bool pick;
        Vec3 origin;
        Vec3 direction;
        // Measured along the ray; infinity stands for no hit. From x = 0 the sphere around x = 10
        // with radius 6 begins at x = 4, hence 4, and a ray that starts inside reports 0.
        float distance;
    } const cases[] = {
        {"a hit from outside", true, true, Vec3(0, 0, 10), Vec3(1, 0, 0), 4.0f},
        {"starting inside", true, true, Vec3(9, 0, 10), Vec3(1, 0, 0), 0.0f},
        {"a miss", true, true, Vec3(0, 10, 10), Vec3(1, 0, 0), kInfinity},
        {"the sphere behind", true, true, Vec3(20, 0, 10), Vec3(1, 0, 0), kInfinity},
        {"without the pick flag", true, false, Vec3(0, 0, 10), Vec3(1, 0, 0), kInfinity},
        {"outside editor mode", false, true, Vec3(0, 0, 10), Vec3(1, 0, 0), kInfinity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mEngine.SetEditorMode(c.editor);
        Light* light = Make("lights/plain.dbr");
        Intersection hit;
        // Starting values that no case expects. They show that a miss still writes the distance,
        // as infinity, but leaves the point untouched.
        hit.distance = 1.0f;
        hit.point = Vec3(-1, -1, -1);
        light->GetIntersection(Ray(c.origin, c.direction), hit, kNoPhysicsSurface, c.pick);
        EXPECT_EQ(hit.distance, c.distance);
        if (std::isfinite(c.distance))
        {
            // The rays run along +x with unit length, so the hit lies at the origin's x plus the
            // distance.
            EXPECT_FLOAT_EQ(hit.point.x, c.origin.x + c.distance);
            EXPECT_EQ(hit.surface, PhysicsSurface(0));
        }
        else
        {
            EXPECT_FLOAT_EQ(hit.point.x, -1.0f);
        }
    }
}

// ---- Per-frame laws ----

TEST_F(LightTest, AFlickerLightIsInTheSceneOnlyWhileLitAndDropsOverrun)
{
    // Lit 50 ms, dark 200 ms; the first update enters the lit phase; overrun is not carried.
    auto* light = Make<FlickerLight>("lights/flicker.dbr");
    ASSERT_NE(light, nullptr);
    // Until its first update the light is in its dark state and adds nothing.
    EXPECT_TRUE(Submit(*light).empty());
    // The steps 0 and 30 stay within the 50 ms; the next 30 reaches 60 and turns it dark, dropping
    // the extra 10. Then 150 + 49 = 199 is still dark and 1 more makes 200, lit again. 49 stays
    // lit and the last 60 ends it. Had the 10 been carried over, the step of 49 would already have
    // lit it.
    EXPECT_EQ(LitFrames(*light, {0, 30, 30, 150, 49, 1, 49, 60}),
              (std::vector<bool>{true, true, false, false, false, true, true, false}));

    // With every bound 0 it flips on every update.
    auto* zero = Make<FlickerLight>("lights/flickerzero.dbr");
    EXPECT_EQ(LitFrames(*zero, {16, 16, 16, 16}), (std::vector<bool>{true, false, true, false}));

    // A record's phase of 1e30 seconds stays lit for as long as the timer can count, not for no time.
    auto* huge = Make<FlickerLight>("lights/flickerhuge.dbr");
    // The steps add up to about 28 hours, well within an int of milliseconds, whereas 1e30 seconds
    // is far beyond one. The conversion therefore has to saturate and not wrap or fall to zero.
    EXPECT_EQ(LitFrames(*huge, {16, 100000, 100000000}), (std::vector<bool>{true, true, true}));
}

TEST_F(LightTest, AFireLightFlickersByItsOffsetAndBreathesAtMostAHundredMillisecondsAFrame)
{
    auto* fire = Make<FireLight>("lights/fire.dbr");
    ASSERT_NE(fire, nullptr);
    // Past the random start: pin the radius at its minimum while expanding.
    fire->SetRadius(2.0f);
    // Taken after the radius was set to 2, so it can be compared with the box once breathing has
    // moved the radius.
    const ABBox box = fire->GetRegionBoundingBox(false);
    struct Step
    {
        int ms;
        bool flickering;
        float r, g, b;
        float radius;
    } const steps[] = {
        // Base (0.5, 0.9, 0.1) + 0.3, clamped; 5 units a second for at most 0.1 s.
        {16, true, 0.8f, 1.0f, 0.4f, 2.08f},
        {84, true, 0.8f, 1.0f, 0.4f, 2.5f},
        // Flicker ends after 100 ms: back to the base colour; 500 ms breathes as 100.
        {500, false, 0.5f, 0.9f, 0.1f, 3.0f},
        // Past the maximum it turns back.
        {100, false, 0.5f, 0.9f, 0.1f, 2.5f},
        {200, true, 0.8f, 1.0f, 0.4f, 2.0f},
        {100, false, 0.5f, 0.9f, 0.1f, 2.5f},
    };
    // The steps build on one another, so their order counts. The first update enters the flicker
    // phase without spending its 16 ms on it, which is why 84 more still flickers. The radius
    // gains 5 x 0.016 = 0.08, then 0.42, then 0.5 for the capped 500 ms. The steady phase begins
    // there and drops the overrun; 100 + 200 ms later its 300 are up and the flicker returns.
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.ms);
        fire->Update(s.ms);
        EXPECT_EQ(fire->IsFlickering(), s.flickering);
        ExpectRgb(fire->GetColor(), s.r, s.g, s.b);
        EXPECT_NEAR(fire->GetRadius(), s.radius, 1e-4f);
    }
    // Breathing writes the radius directly; the box keeps the size it was last given.
    EXPECT_FLOAT_EQ(fire->GetRegionBoundingBox(false).halfExtents.x, box.halfExtents.x);
}

TEST_F(LightTest, EqualBreathingBoundsTurnEveryUpdate)
{
    // Fire and pulse lights are run through the same expectations because they breathe by the same
    // rule.
    for (const char* record : {"lights/fireflat.dbr", "lights/pulseflat.dbr"})
    {
        SCOPED_TRACE(record);
        Light* light = Make(record);
        ASSERT_NE(light, nullptr);
        // With both bounds at 3 a random start has no room to vary, so the sequence below needs no
        // seed.
        ASSERT_FLOAT_EQ(light->GetRadius(), 3.0f);
        std::vector<float> radii;
        for (int i = 0; i < 4; ++i)
        {
            light->Update(100);
            radii.push_back(light->GetRadius());
        }
        // A step is 10 x 0.1 = 1 unit. The radius is not clamped to its bounds: it overshoots to
        // 4, turns, comes back to 3 and turns again.
        EXPECT_EQ(radii, (std::vector<float>{4.0f, 3.0f, 4.0f, 3.0f}));
    }
}

TEST_F(LightTest, APulseLightSwingsItsColourByElapsedSecondsAndTurnsAtItsPeriod)
{
    // A seed whose first draw is tiny starts the swing all but at phase 0, on the way from black
    // to white. The period is 2 s: the colour reaches white after 1 s and holds it for the rest.
    SRand(0);
    // Guards the premise of the test: a draw below 40 out of 32767 is about 0.0012 of the full
    // range, small enough for the tolerance of 3e-3 below. If the generator changes, this fails
    // instead of the colour checks.
    ASSERT_LT(Rand(), 40);
    // The check above used up the first draw, so the seed is set again for the light to get that
    // same one.
    SRand(0);
    auto* pulse = Make<PulseLight>("lights/pulselong.dbr");
    ASSERT_NE(pulse, nullptr);
    struct Step
    {
        int updates;
        int ms;
        // One number serves for the checked channels, since the swing runs between black and
        // white.
        float grey;
    } const steps[] = {
        {1, 100, 0.1f},
        // 500 ms swings as 100.
        {1, 500, 0.2f},
        {8, 100, 1.0f},
        {9, 100, 1.0f},
        // The period passes: the phase restarts from white towards black.
        {1, 100, 1.0f},
        {1, 100, 0.9f},
        {1, 1000, 0.8f},
        {8, 100, 0.0f},
        {9, 100, 0.0f},
    };
    int elapsed = 0;
    for (const Step& s : steps)
    {
        for (int i = 0; i < s.updates; ++i)
        {
            pulse->Update(s.ms);
            // Counts time as the light does, at most 100 ms a frame. The sum serves just to label
            // a failure.
            elapsed += std::min(s.ms, 100);
        }
        SCOPED_TRACE(elapsed);
        EXPECT_NEAR(pulse->GetColor().r, s.grey, 3e-3f);
        EXPECT_NEAR(pulse->GetColor().b, s.grey, 3e-3f);
    }
}

TEST_F(LightTest, APulseLightWithPeriodZeroTurnsOnEveryUpdate)
{
    auto* pulse = Make<PulseLight>("lights/pulse.dbr");
    ASSERT_NE(pulse, nullptr);
    // Each positive step passes the period, so the phase restarts and the colour sits on one end:
    // first the second colour (blue 0), then the first (blue 1).
    std::vector<float> blues;
    for (int i = 0; i < 4; ++i)
    {
        pulse->Update(16);
        blues.push_back(pulse->GetColor().b);
    }
    // Exact comparison works because the colour sits on an end of the blend and is not mixed.
    EXPECT_EQ(blues, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

// Checks which of the two ambiance scales becomes the light's intensity. Indoor and outdoor values
// differ in each case, so taking the wrong one shows up as a wrong number.
TEST_F(LightTest, ANightLightGlowsByTheNightLightScaleOfItsPlace)
{
    Region cave{ABBox(Vec3(8, 8, 8), Vec3(8, 8, 8))};
    auto* level = new Level(&cave);
    level->NewGrid(4, 1, 4, kGridTypeRegion);
    cave.SetLevel(level);
    // The premise of the underground case: without the level and its grid in place, the case could
    // not tell a wrong choice from a region that never counted as underground.
    ASSERT_TRUE(cave.IsUnderground());

    struct Case
    {
        const char* what;
        const char* record;
        bool underground;
        float indoor;
        float outdoor;
        float intensity;
    } const cases[] = {
        {"outdoors", "lights/night.dbr", false, 0.2f, 0.7f, 0.7f},
        {"underground", "lights/night.dbr", true, 0.2f, 0.7f, 0.2f},
        {"clamped", "lights/night.dbr", false, 0.2f, 1.6f, 1.0f},
        // After a reset the blend stands fully outdoors: the region no longer decides.
        {"the blend", "lights/nightblend.dbr", true, 0.2f, 0.6f, 0.6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mAmbiance.GetEnvironmentData(AmbianceManager::kIndoor).nightLightScale = c.indoor;
        mAmbiance.GetEnvironmentData(AmbianceManager::kOutdoor).nightLightScale = c.outdoor;
        auto* light = Make<NightLight>(c.record);
        ASSERT_NE(light, nullptr);
        if (c.underground)
        {
            light->SetCoords(WorldCoords::Translation(WorldVec3(&cave, Vec3(2, 0, 2))));
        }
        // Set to something other than 1 so that the check after the update proves the light
        // overwrote it.
        light->SetShadowIntensity(0.3f);
        light->Update(16);
        EXPECT_NEAR(light->GetIntensity(), c.intensity, 1e-5f);
        // The shadow intensity follows the ambiance's (1 after a reset).
        EXPECT_FLOAT_EQ(light->GetShadowIntensity(), 1.0f);
        const std::vector<GraphicsLight>& lights = Submit(*light);
        ASSERT_EQ(lights.size(), 1u);
        // The intensity reaches the scene through the colour: outdoors the green of 0.8 becomes
        // 0.8 x 0.7 = 0.56.
        EXPECT_NEAR(lights.front().GetColor().g, 0.8f * c.intensity, 1e-5f);
        // The light may stand in the cave, a local of this test that is destroyed before the
        // fixture's world, so it is removed and flushed within the case.
        mWorld.manager->DestroyObject(light);
        mWorld.Flush();
    }
    mAmbiance.Reset();
}

// The blend is day + (night - day) x scale, with no limit on either end. At 1.5 red becomes 1 -
// 1.5 = -0.5 and blue 0.5 + 0.5 x 1.5 = 1.25, so users of this colour must cope with values
// outside 0 to 1.
TEST_F(LightTest, ADayNightLightBlendsItsColoursByTheOutdoorScaleUnclamped)
{
    auto* light = Make<DayNightLight>("lights/daynight.dbr");
    ASSERT_NE(light, nullptr);
    // Day (1, 1, 0.5), night (0, 0.2, 1).
    struct Case
    {
        float scale;
        float r, g, b;
    } const cases[] = {
        {0.0f, 1.0f, 1.0f, 0.5f},
        {1.0f, 0.0f, 0.2f, 1.0f},
        {0.5f, 0.5f, 0.6f, 0.75f},
        {1.5f, -0.5f, -0.2f, 1.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        // The indoor scale is a decoy: it stays at 0.9, which matches none of the cases, so a
        // light that read it would fail each of them.
        mAmbiance.GetEnvironmentData(AmbianceManager::kIndoor).nightLightScale = 0.9f;
        mAmbiance.GetEnvironmentData(AmbianceManager::kOutdoor).nightLightScale = c.scale;
        light->Update(16);
        ExpectRgb(light->GetColor(), c.r, c.g, c.b);
    }
    mAmbiance.Reset();
}
