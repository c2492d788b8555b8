// Point disturbances from records: their keys and defaults, the random periods, the three ways
// of firing, and picking only in the editor.
#include "terrain/pointdisturbance.h"

#include "engine/core/random.h"
#include "engine/intersection.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "terrain/terrainbase.h"
#include "terrain/terrainblock.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/watertypemanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
namespace fs = std::filesystem;

namespace
{

// Fills the caller's writer and hands the same one back, so SetUp can pass the result straight to
// EntityWorld. Each text is a run of key and value pairs. The bare record has only its class,
// which leaves every other key at its default.
DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/bare.dbr", "Class,PointDisturbance,");
    writer.AddTextRecord(
        "records/radial.dbr",
        "Class,PointDisturbance,mode,Radial,minPeriod,1.0,maxPeriod,3.0,minRadius,2.0,maxRadius,4.0,"
        "minStrength,0.5,maxStrength,1.5,fallOff,true,randomizePosition,true,randomizeRadius,0.0,");
    // The span is 39000 milliseconds, more than the 32767 a 15-bit draw can give.
    writer.AddTextRecord("records/wide.dbr",
                         "Class,PointDisturbance,mode,Radial,minPeriod,1.0,maxPeriod,40.0,");
    // Longer than an int of milliseconds holds, and a span from far below zero to far above.
    writer.AddTextRecord("records/ages.dbr",
                         "Class,PointDisturbance,mode,Radial,minPeriod,3000000.0,maxPeriod,3000000.0,");
    writer.AddTextRecord("records/reaches.dbr",
                         "Class,PointDisturbance,mode,Radial,minPeriod,-3000000.0,maxPeriod,3000000.0,");
    // Least and greatest are equal for radius and strength, so those values can be checked
    // exactly. No period is given, so it fires on every update.
    writer.AddTextRecord(
        "records/circle.dbr",
        "Class,PointDisturbance,mode,Circle,randomizeRadius,5.0,step,90.0,minRadius,1.0,maxRadius,1.0,"
        "minStrength,2.0,maxStrength,2.0,");
    writer.AddTextRecord("records/directional.dbr",
                         "Class,PointDisturbance,mode,Directional,minPeriod,10.0,maxPeriod,10.0,minRadius,3."
                         "0,maxRadius,3.0,minStrength,1.0,"
                         "maxStrength,1.0,");
    return writer;
}

// A grass object of the ground's own, noting the directional pushes that reach it.
class PushedTuft : public TerrainObject
{
public:
    // Sets the box directly, since the ground finds its objects by their boxes.
    explicit PushedTuft(const ABBox& box) { mBox = box; }
    // Strength and the last flag are left unnamed because no test looks at them.
    void AddDisturbance(const Vec3& position, const Vec3& direction, float radius, float, bool) override
    {
        pushes.push_back({position, direction, radius});
    }
    struct Push
    {
        Vec3 position;
        Vec3 direction;
        float radius;
    };
    std::vector<Push> pushes;
};

// Opens the ground's object space to the test's own objects.
class OpenSpace : public TerrainBase
{
public:
    // A plain call on a TerrainBase would be refused here, as protected members are open only
    // through the derived class. Naming the member through OpenSpace passes that check, and the
    // resulting member pointer still works on any TerrainBase. No OpenSpace is ever created.
    static void Add(TerrainBase& terrain, TerrainObject* object)
    {
        (terrain.*(&OpenSpace::AddObjectToSpace))(object);
    }
    // An object that lives on a test's stack has to be taken out before it goes out of scope.
    static void Remove(TerrainBase& terrain, TerrainObject* object)
    {
        (terrain.*(&OpenSpace::RemoveObjectFromSpace))(object);
    }
};

// Unturned axes with the given origin, for entities whose direction does not matter.
Coords At(const Vec3& origin)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), origin);
}

// Gives each test a headless engine, the records above and one loaded region with flat bounds of
// 64 by 64. Entities go in through Place, which notes them for TearDown. Firings are read from the
// world's pending requests, which pile up until a test clears them.
class PointDisturbanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("pointdisturbance");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(Records(mWriter));
        // The level is built by hand and given to the region before the region is marked as
        // loaded, so entities placed later find a ground under them.
        auto* level = new Level(&mRegion);
        level->NewTerrain(64, 64);
        mRegion.SetLevel(level);
        World()->SetRegionLoaded(&mRegion, true);
        // Tests count firings, so they have to start from an empty list.
        World()->ClearPendingRequests();
    }

    // Undoes SetUp backwards: entities leave while the region still has its level, and the engine
    // goes last. The region is a member and outlives the engine, so its level is detached here
    // while the engine still stands.
    void TearDown() override
    {
        for (PointDisturbance* placed : mPlaced)
        {
            mRegion.RemoveEntity(placed, true);
        }
        World()->SetRegionLoaded(&mRegion, false);
        mRegion.SetLevel(nullptr);
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    // Creates the entity without placing it, so no update has run and the values are those read
    // from the record.
    PointDisturbance* Make(const char* file)
    {
        auto* made = mKit->manager->CreateObjectFromFile<PointDisturbance>(file);
        EXPECT_NE(made, nullptr) << file;
        return made;
    }
    // Adding to the region already runs the entity's first update, so a firing may be pending when
    // this returns. Tests that count later firings clear the list first.
    PointDisturbance* Place(const char* file, const Coords& coords)
    {
        PointDisturbance* made = Make(file);
        EXPECT_TRUE(mRegion.AddEntity(made, WorldCoords(&mRegion, coords), false, true));
        mPlaced.push_back(made);
        return made;
    }
    GAME::World* World() { return mEngine->GetWorld(); }
    // This is the world's own list and not a copy, so references into it must not be used after a
    // clear.
    const mem::vector<GAME::World::PointDisturbanceRequest>& Fired()
    {
        return World()->GetPendingDisturbances();
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    // Centre 32 and half extent 32 span 0 to 64 on x and z, the same size as the ground made in
    // SetUp.
    Region mRegion{ABBox(Vec3(32, 0, 32), Vec3(32, 50, 32))};
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
    std::vector<PointDisturbance*> mPlaced;
};

TEST_F(PointDisturbanceTest, RecordKeysAndDefaults)
{
    PointDisturbance* bare = Make("records/bare.dbr");
    EXPECT_EQ(bare->GetMode(), PointDisturbance::kModeRadial) << "no mode reads as the empty text";
    EXPECT_EQ(bare->GetMinPeriod(), 0);
    EXPECT_EQ(bare->GetMaxPeriod(), 0);
    EXPECT_FALSE(bare->GetFallOff());
    EXPECT_TRUE(bare->GetRandomizePosition());
    EXPECT_EQ(bare->GetTimer(), 0);
    EXPECT_GE(bare->GetAngle(), 0.0f);
    // The starting angle is random within one full turn, and the bound is 2 pi rounded up.
    EXPECT_LE(bare->GetAngle(), 6.2832f);

    PointDisturbance* radial = Make("records/radial.dbr");
    // Records give seconds and the entity keeps whole milliseconds, so 1.0 becomes 1000.
    EXPECT_EQ(radial->GetMinPeriod(), 1000);
    EXPECT_EQ(radial->GetMaxPeriod(), 3000);
    EXPECT_FLOAT_EQ(radial->GetMaxRadius(), 4.0f);
    EXPECT_FLOAT_EQ(radial->GetMinStrength(), 0.5f);
    EXPECT_TRUE(radial->GetFallOff());
    // The record's step is in degrees: 90 becomes pi / 2.
    EXPECT_NEAR(Make("records/circle.dbr")->GetStep(), 1.5707963f, 1e-5f);

    // Names match by exact case, and anything unknown falls back to Radial, so "circle" gives 0
    // where "Circle" gives 2.
    const struct
    {
        const char* name;
        int mode;
    } modes[] = {{"Radial", 0}, {"Directional", 1}, {"Circle", 2}, {"circle", 0}, {"", 0}, {"Wave", 0}};
    for (const auto& m : modes)
    {
        EXPECT_EQ(PointDisturbance::ResolveEnum_Mode(m.name), m.mode) << m.name;
    }
}

TEST_F(PointDisturbanceTest, FiresAtOnceThenWithinItsPeriod)
{
    PointDisturbance* radial = Place("records/radial.dbr", At(Vec3(10, 0, 12)));
    // Zero time takes nothing off a running timer, so this adds no second firing to the one from
    // placing.
    radial->Update(0);
    ASSERT_EQ(Fired().size(), 1u) << "the first update fires whatever the time";
    const GAME::World::PointDisturbanceRequest& first = Fired()[0];
    EXPECT_FLOAT_EQ(first.position.position.x, 10.0f) << "no randomise radius: the entity's own position";
    EXPECT_FLOAT_EQ(first.position.position.z, 12.0f);
    EXPECT_GE(first.radius, 2.0f);
    EXPECT_LE(first.radius, 4.0f);
    EXPECT_GE(first.strength, 0.5f);
    EXPECT_LE(first.strength, 1.5f);
    EXPECT_TRUE(first.flag);
    EXPECT_EQ(first.splash, kSplashNone);

    for (int i = 0; i < 50; ++i)
    {
        // Each firing draws a new period into the timer. With 1800 drawn, an update of 1799 leaves
        // one millisecond and stays silent, and the next one fires and draws again. Fifty rounds
        // try the bounds on many draws.
        const int period = radial->GetTimer();
        EXPECT_GE(period, 1000);
        EXPECT_LE(period, 3000);
        World()->ClearPendingRequests();
        radial->Update(period - 1);
        EXPECT_TRUE(Fired().empty()) << "one millisecond early";
        radial->Update(1);
        EXPECT_EQ(Fired().size(), 1u);
    }

    // A span past what one 15-bit draw reaches is never randomised.
    PointDisturbance* wide = Place("records/wide.dbr", Coords::Identity());
    for (int i = 0; i < 5; ++i)
    {
        // An update of zero leaves the timer as it is, and the full 1000 below fires and sets the
        // next period, which must again be the least one.
        wide->Update(0);
        EXPECT_EQ(wide->GetTimer(), 1000);
        wide->Update(1000);
    }
    // Without periods it fires on every update.
    PointDisturbance* bare = Place("records/bare.dbr", Coords::Identity());
    // Drops the firing from placing, so the two updates below account for both requests.
    World()->ClearPendingRequests();
    bare->Update(0);
    bare->Update(0);
    EXPECT_EQ(Fired().size(), 2u);
}

TEST_F(PointDisturbanceTest, PeriodsPastAnIntOfMillisecondsAreHeldThere)
{
    // Placing it gives its first update, which fires.
    PointDisturbance* ages = Place("records/ages.dbr", Coords::Identity());
    // 3000000 seconds are 3000000000 milliseconds, above the int limit of 2147483647, so the value
    // is held at 2000000000.
    EXPECT_EQ(ages->GetMinPeriod(), 2000000000);
    EXPECT_EQ(ages->GetMaxPeriod(), 2000000000);
    EXPECT_EQ(ages->GetTimer(), 2000000000);
    World()->ClearPendingRequests();
    // Ten updates take 10000000 milliseconds off the 2000000000. A period that had wrapped to a
    // negative number would have fired.
    for (int i = 0; i < 10; ++i)
    {
        ages->Update(1000000);
    }
    EXPECT_TRUE(Fired().empty()) << "a long period waits its time";

    PointDisturbance* reaches = Place("records/reaches.dbr", Coords::Identity());
    EXPECT_EQ(reaches->GetMinPeriod(), -2000000000);
    EXPECT_EQ(reaches->GetMaxPeriod(), 2000000000);
    // From one limit to the other is 4000000000 milliseconds, which is itself too large for an
    // int.
    EXPECT_EQ(reaches->GetTimer(), -2000000000) << "a span no draw reaches is the least period";
}

TEST_F(PointDisturbanceTest, CircleModeWalksByItsStep)
{
    PointDisturbance* circle = Place("records/circle.dbr", At(Vec3(20, 0, 20)));
    // Read after placing, whose firing may already have moved the angle, so the loop starts from
    // where the circle now stands.
    const float start = circle->GetAngle();
    for (int i = 0; i < 4; ++i)
    {
        World()->ClearPendingRequests();
        circle->Update(20000);
        ASSERT_EQ(Fired().size(), 1u);
        // Each firing uses the current angle and then adds the step. From angle 0 the points would
        // be (25, 20), (20, 25), (15, 20) and (20, 15), always the full 5 from the centre.
        const float a = start + float(i) * 1.5707963f;
        const Vec3& p = Fired()[0].position.position;
        EXPECT_NEAR(p.x, 20.0f + std::cos(a) * 5.0f, 1e-3f) << i;
        EXPECT_NEAR(p.z, 20.0f + std::sin(a) * 5.0f, 1e-3f) << i;
        EXPECT_FLOAT_EQ(Fired()[0].strength, 2.0f);
        EXPECT_FLOAT_EQ(Fired()[0].radius, 1.0f);
    }
    // The angle is not brought back into one turn: a start of 1.0 ends near 7.283.
    EXPECT_NEAR(circle->GetAngle(), start + 4.0f * 1.5707963f, 1e-4f);
}

TEST_F(PointDisturbanceTest, DirectionalModePushesTheGrassAlongTheZAxis)
{
    TerrainBase* terrain = mRegion.GetLevel(true)->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    PushedTuft tuft(ABBox(Vec3(30, 0, 30), Vec3(2, 2, 2)));
    OpenSpace::Add(*terrain, &tuft);
    // The third axis is the entity's Z and points along the region's +x, so the pushes below must
    // have direction (1, 0, 0).
    const Coords turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(30, 0, 30));
    // As many pushes as one direct push through the ground makes.
    terrain->CreateGrassDisturbance(Vec3(30, 0, 30), Vec3(0, 0, 1), 3.0f, 1.0f, false);
    // One push may reach the same object more than once, so the count is measured and not assumed.
    const size_t perPush = tuft.pushes.size();
    ASSERT_GE(perPush, 1u);
    tuft.pushes.clear();
    PointDisturbance* directional = Place("records/directional.dbr", turned);
    // The timer stands at 10 seconds after placing, so this must not push again. An equal count
    // below shows that just one push was made.
    directional->Update(0);
    // Comes before the ASSERT below, which on failure would return and destroy the tuft while the
    // ground still held it.
    OpenSpace::Remove(*terrain, &tuft);
    ASSERT_EQ(tuft.pushes.size(), perPush);
    for (const PushedTuft::Push& push : tuft.pushes)
    {
        EXPECT_FLOAT_EQ(push.direction.x, 1.0f);
        EXPECT_FLOAT_EQ(push.direction.z, 0.0f);
        EXPECT_FLOAT_EQ(push.position.x, 30.0f);
        EXPECT_FLOAT_EQ(push.radius, 3.0f);
    }
    EXPECT_TRUE(Fired().empty()) << "a push is not a point disturbance";
}

TEST_F(PointDisturbanceTest, OnlyTheEditorPicksItsSphere)
{
    PointDisturbance* radial = Place("records/radial.dbr", At(Vec3(10, 0, 10)));
    radial->UpdateBoundingBox();
    // The box reaches as far as the record's greatest radius, 4.
    EXPECT_FLOAT_EQ(radial->GetRegionBoundingBox(false).halfExtents.y, 4.0f);
    // Runs along +x through the centre at x 10, so it enters the sphere of radius 4 at x 6, a
    // distance of 6.
    const Ray ray(Vec3(0, 0, 10), Vec3(1, 0, 0));
    for (const bool editor : {false, true})
    {
        SCOPED_TRACE(editor ? "editor" : "game");
        mEngine->SetEditorMode(editor);
        Intersection hit;
        radial->GetIntersection(ray, hit, kNoPhysicsSurface, false);
        if (!editor)
        {
            // A fresh Intersection starts at infinite distance, so this shows that nothing was
            // written to it.
            EXPECT_TRUE(std::isinf(hit.distance));
            continue;
        }
        EXPECT_FLOAT_EQ(hit.distance, 6.0f);
        EXPECT_FLOAT_EQ(hit.point.x, 6.0f);
        EXPECT_EQ(int(hit.surface), 0);
        radial->Update(0); // draws its circles without a fault
    }
    mEngine->SetEditorMode(false);
}

TEST_F(PointDisturbanceTest, FiringsOverTheRegionsWaterStartRipples)
{
    Level* level = mRegion.GetLevel(true);
    // Held across all cases and released once at the end. The layers below refer to it by the same
    // name.
    WaterType* type = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    const struct
    {
        const char* file;
        Vec3 at;
        unsigned ripples;
    } cases[] = {
        {"records/circle.dbr", Vec3(20, 3, 20), 1},
        {"records/directional.dbr", Vec3(20, 3, 20), 1},
        {"records/directional.dbr", Vec3(50, 3, 50), 0}, // off the painted water
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " at x " + std::to_string(c.at.x));
        // Each case gets new water, so ripples from an earlier case are not counted.
        Water* water = level->NewWater();
        ASSERT_NE(water, nullptr);
        mEngine->SetEditorMode(true);
        WaterLayer* layer = water->AddWaterLayer("Lakes/Clear", 3.0f);
        ASSERT_NE(layer, nullptr);
        // Paints a circle of radius 12 around (20, 20). Circle mode fires 5 from that centre and
        // stays inside, while (50, 50) is about 42 away.
        layer->EditorUpdateArea(Vec3(20, 0, 20), 12.0f, true);
        // Editor mode is on only for the painting, so the placed entity runs as it does in the
        // game.
        mEngine->SetEditorMode(false);

        Place(c.file, At(c.at)); // placing runs its first update, which fires
        unsigned started = 0;
        for (unsigned slot = 0; slot < 128; ++slot)
        {
            // Counts active ripples over the slots, so it does not matter which slot a new one
            // takes.
            started += water->GetRipples().GetRipple(slot).active ? 1 : 0;
        }
        EXPECT_EQ(started, c.ripples);
    }
    WaterTypeManager::Get().ReleaseWaterType(type);
}

} // namespace
