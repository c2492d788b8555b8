// A trail records its anchors as a segment once the first has moved far enough, closes and fades the
// older segments, drops dead ones from the tail, smooths pairs with spline samples, follows its entity
// into another region, and leaves the world once liberated. A weapon trail reads its anchors from its
// parent or falls back to the defaults.
#include "fx/traileffect.h"

#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "net/networkentitylist.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace GAME;

namespace
{

// Checks trails at two levels. The Trail subclass fills anchors and segments by hand and runs
// single steps of the update, so each step's arithmetic can be compared with worked numbers. The
// TrailWorld fixture instead makes trails from database records, places them in one of two regions
// and drives them through Update, which covers region changes, liberation and record defaults. An
// Update of 0 ms is used wherever segments should be recorded without any of them closing or
// fading.
constexpr const char* kTrailRecord = "records/fx/swordtrail.dbr";
constexpr const char* kOddRecord = "records/fx/oddtrail.dbr";
constexpr const char* kWeaponRecord = "records/fx/weapontrail.dbr";
constexpr const char* kParentRecord = "records/fx/sword.dbr";

// Hands back the writer it was given, so the fixture can fill the records and pass them to the
// entity world in one expression.
DatabaseWriter& TrailRecords(DatabaseWriter& writer)
{
    writer.AddRecord(kTrailRecord, "TrailEffect").AddString("Class", "TrailEffect").AddInt("Alpha256", 255);
    // Zero texture distance, fade time and shrink: the constructor's distance, an instant fade, no shrink.
    writer.AddRecord(kOddRecord, "TrailEffect")
        .AddString("Class", "TrailEffect")
        .AddInt("Alpha256", 255)
        .AddInt("MSFadeTime", 0)
        .AddFloat("TextureDistance", 0.0f)
        .AddFloat("TrailShrinkSpeed", 0.0f);
    // Nothing but the class is set, so the default anchors the last test expects do not come from
    // this record.
    writer.AddRecord(kWeaponRecord, "WeaponTrail").AddString("Class", "WeaponTrail");
    writer.AddTextRecord(kParentRecord, "Class,ProbeEntity,");
    return writer;
}

// Opens the steps the trail's update is made of.
class Trail : public TrailEffect
{
public:
    // Opaque white: a trail of the constructor's transparent colour drops its segments at once.
    Trail() { mColor = Color(1.0f, 1.0f, 1.0f, 1.0f); }
    // Writes the anchors as they are, without the region conversion that SetAnchorPoints does, so
    // a trail without a region can be used.
    void SetAnchors(const Vec3& a, const Vec3& b)
    {
        mAnchor1 = a;
        mAnchor2 = b;
    }
    void SetSegments(std::vector<TrailSegment> segments) { mSegments = std::move(segments); }
    // The fade time is in milliseconds; 0 is a legal value and means an instant fade.
    void SetFade(bool fadeAlpha, int fadeTime)
    {
        mFadeAlpha = fadeAlpha;
        mFadeTime = fadeTime;
    }
    using TrailEffect::CleanSegmentList;
    using TrailEffect::DecrementAlpha;
    using TrailEffect::FillPoints;
    using TrailEffect::ScaleSegments;
};

// The arguments take alpha before u, while the segment itself is initialised with u before the
// colour. Swapping them compiles without complaint, as both are floats.
TrailSegment Segment(const Vec3& upper, const Vec3& lower, float alpha = 1.0f, float u = 0.0f)
{
    return TrailSegment{upper, lower, u, Color(1.0f, 1.0f, 1.0f, alpha)};
}

// A null region is accepted; the first test uses it for a trail that lives outside any region.
void Place(Entity& entity, Region* region, const Vec3& position)
{
    WorldCoords coords;
    coords.origin = WorldVec3(region, position);
    entity.SetCoords(coords);
}

// The steps share one trail, so their order matters. Distance is measured from the last recorded
// segment, not from the previous update: 0.051 lies only 0.011 past the anchor of the step before,
// yet 0.051 past the segment recorded at 0, and so it counts.
TEST(TrailEffect, RecordsASegmentOnlyOnceTheFirstAnchorHasMovedFarEnough)
{
    Trail trail;
    // The position must differ from the origin, or nothing would be recorded, as the second trail
    // below shows.
    Place(trail, nullptr, Vec3(5.0f, 0.0f, 0.0f));
    trail.Start();
    const struct
    {
        float anchorX;
        size_t segments;
        const char* why;
    } steps[] = {
        {0.0f, 0, "an unattached trail ignores its first update"},
        {0.0f, 1, "the first segment is always recorded"},
        {0.04f, 1, "0.04 units is not far enough"},
        {0.051f, 2, "just past 0.05 units is"},
        {0.051f, 2, "standing still records nothing"},
    };
    for (const auto& step : steps)
    {
        trail.SetAnchors(Vec3(step.anchorX, 1.0f, 0.0f), Vec3(step.anchorX, 0.0f, 0.0f));
        trail.Update(0);
        EXPECT_EQ(trail.GetSegments().size(), step.segments) << step.why;
    }
    // With the constructor's texture distance of 1, a move of 0.051 gives u = 0.051 / 1.
    EXPECT_NEAR(trail.GetSegments()[1].u, 0.051f, 1e-6f) << "the distance moved over the texture distance";

    // An entity standing at its region's origin has no place to record from.
    Trail still;
    still.Start();
    still.Update(0);
    // The first update is ignored by an unattached trail in any case; this second one is the one
    // that would have recorded a segment.
    still.Update(0);
    EXPECT_TRUE(still.GetSegments().empty());
}

// The width factor is 1 - 0.007 per millisecond: 100 ms leaves 0.3 and 10 ms leaves 0.93. Alpha
// loses elapsed time over fade time: 100 / 500 takes 1 down to 0.8, and 600 ms stops at 0 instead
// of going below. Switching the alpha fade off does not stop the closing.
TEST(TrailEffect, SegmentsCloseAndFadeByTheElapsedTime)
{
    const struct
    {
        bool fadeAlpha;
        int fadeTime;
        int ms;
        float halfWidth;
        float alpha;
    } cases[] = {
        {true, 500, 0, 1.0f, 1.0f},
        {true, 500, 100, 0.3f, 0.8f},
        // Past about 143 ms the factor would turn negative; a segment closes to its middle at most.
        {true, 500, 200, 0.0f, 0.6f},
        {true, 500, 600, 0.0f, 0.0f},
        {false, 500, 100, 0.3f, 1.0f},
        // A fade time of 0 fades at once.
        {true, 0, 10, 0.93f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms, fade time " << c.fadeTime);
        Trail trail;
        trail.SetFade(c.fadeAlpha, c.fadeTime);
        // The two points lie evenly about y = 0, so the middle is 0 and each y is the half width
        // itself. Their common x must not change.
        trail.SetSegments({Segment(Vec3(2.0f, 1.0f, 0.0f), Vec3(2.0f, -1.0f, 0.0f))});
        trail.ScaleSegments(c.ms);
        trail.DecrementAlpha(c.ms);
        const TrailSegment& s = trail.GetSegments()[0];
        EXPECT_NEAR(s.upper.y, c.halfWidth, 1e-5f);
        EXPECT_NEAR(s.lower.y, -c.halfWidth, 1e-5f);
        EXPECT_EQ(s.upper.x, 2.0f);
        EXPECT_NEAR(s.color.a, c.alpha, 1e-5f);
    }
}

// Removal starts at the oldest segment and stops at the first one that has to stay. In the first
// case segment 0 goes because 1 is transparent as well, but 1 stays because 2 still shows, which
// leaves 3. In the second, segment 0 stays before a visible one, so the transparent pair behind it
// stays too.
TEST(TrailEffect, DeadSegmentsLeaveFromTheTailOnly)
{
    const struct
    {
        bool fadeAlpha;
        std::vector<float> alphas;
        // The limit of 0.01 applies to the full width: 0.004 is 0.008 across and goes, 0.006 is
        // 0.012 across and stays.
        std::vector<float> halfWidths;
        size_t left;
    } cases[] = {
        // A transparent segment goes when its successor is transparent too.
        {true, {0.0f, 0.0f, 0.5f, 0.0f}, {1, 1, 1, 1}, 3},
        {true, {0.0f, 0.5f, 0.0f, 0.0f}, {1, 1, 1, 1}, 4},
        // The newest is never removed here.
        {true, {0.0f, 0.0f}, {1, 1}, 1},
        // Without fading, a segment goes once closed to 0.01.
        {false, {0.0f, 0.0f, 0.0f}, {0.004f, 0.006f, 0.004f}, 2},
        {false, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1},
    };
    for (const auto& c : cases)
    {
        Trail trail;
        trail.SetFade(c.fadeAlpha, 500);
        std::vector<TrailSegment> segments;
        for (size_t i = 0; i < c.alphas.size(); ++i)
        {
            // The x of a segment is its index, which lets the check below tell which end was
            // trimmed.
            const float x = float(i);
            segments.push_back(
                Segment(Vec3(x, c.halfWidths[i], 0.0f), Vec3(x, -c.halfWidths[i], 0.0f), c.alphas[i]));
        }
        trail.SetSegments(segments);
        trail.CleanSegmentList();
        ASSERT_EQ(trail.GetSegments().size(), c.left);
        EXPECT_EQ(trail.GetSegments().back().upper.x, float(c.alphas.size() - 1));
    }
}

// One step is taken per whole 0.1 of the gap, so 0.35 gives three steps: the first segment, two
// samples and the second segment. A gap of 9 would give 90 steps and is held at 64. The fourth
// case shows that the lower points alone can set the number of steps.
TEST(TrailEffect, PairsAreFilledWithSplineSamplesByTheirGap)
{
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const struct
    {
        const char* name;
        Vec3 upperStep;
        Vec3 lowerStep;
        // Expected fill points: the first segment, the samples, the second segment.
        size_t fill;
        bool smoothed = true;
    } cases[] = {
        {"0.35 apart: three steps", Vec3(0.35f, 0, 0), Vec3(0.35f, 0, 0), 4},
        {"0.05 apart: merged", Vec3(0.05f, 0, 0), Vec3(0.05f, 0, 0), 1},
        {"a gap over 10 is not smoothed", Vec3(11.0f, 0, 0), Vec3(11.0f, 0, 0), 1, false},
        {"the upper point stands still", Vec3(), Vec3(0.35f, 0, 0), 4},
        {"64 samples at most", Vec3(9.0f, 0, 0), Vec3(9.0f, 0, 0), 65},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Trail trail;
        trail.SetSegments(
            {Segment(up, Vec3(), 1.0f, 0.0f), Segment(up + c.upperStep, c.lowerStep, 0.4f, 3.0f)});
        trail.FillPoints();
        const auto& fill = trail.GetFillPoints();
        ASSERT_EQ(fill.size(), c.fill);
        // A fill of one point has two causes that the size cannot tell apart: a merged pair keeps
        // the newer segment, an unsmoothed one the older.
        EXPECT_EQ(fill.back().upper, c.smoothed ? up + c.upperStep : up) << "the newer segment ends the fill";
        // Only the samples between the ends are looked at. With a single point the body never
        // runs, so the division by size - 1 is never a division by 0.
        for (size_t j = 1; j + 1 < fill.size(); ++j)
        {
            const float fraction = float(j) / float(fill.size() - 1);
            // Points evenly spaced on a straight line stay on it, evenly spaced.
            EXPECT_NEAR(fill[j].upper.x, c.upperStep.x * fraction, 1e-4f);
            EXPECT_NEAR(fill[j].lower.x, c.lowerStep.x * fraction, 1e-4f);
            EXPECT_NEAR(fill[j].upper.y, 1.0f, 1e-5f);
            EXPECT_NEAR(fill[j].u, 3.0f * fraction, 1e-5f);
            // Alpha runs from 1 to 0.4 over the pair; with three steps the first sample has 1 -
            // 0.6 / 3 = 0.8.
            EXPECT_NEAR(fill[j].color.a, 1.0f - 0.6f * fraction, 1e-5f);
        }
    }
}

// Where a pair has no neighbour on one side, the missing control point is the near point
// reflected: 2 * 0 - 1 = -1 before the first segment, and 2 * 3 - 1 = 5 after the last. Where a
// neighbour exists, its own point is used.
TEST(TrailEffect, OuterControlPointsMirrorTheirNeighbours)
{
    Trail trail;
    trail.SetSegments({Segment(Vec3(0, 1, 0), Vec3()), Segment(Vec3(1, 1, 0), Vec3(1, 0, 0)),
                       Segment(Vec3(3, 1, 0), Vec3(3, 0, 0))});
    Vec3 p[4];
    trail.GetUpperPoints(0, p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0], Vec3(-1, 1, 0));
    EXPECT_EQ(p[3], Vec3(3, 1, 0));
    trail.GetLowerPoints(1, p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0], Vec3());
    EXPECT_EQ(p[3], Vec3(5, 0, 0));
}

class TrailWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mKit = std::make_unique<GAME::test::EntityWorld>(TrailRecords(mWriter));
        mHome.SetOffsetFromWorld(IntVec3(0, 0, 0));
        // The regions lie 100 apart along x, so x = -90 in this one is x = 10 in the home region.
        mEast.SetOffsetFromWorld(IntVec3(100, 0, 0));
    }
    // The result can be null when creation fails, so each caller asserts on it before use.
    template <class T> T* Create(const char* record)
    {
        return mKit->manager->CreateObjectFromFile<T>(record);
    }

    DatabaseWriter mWriter;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
    Region mHome{ABBox(Vec3(), Vec3(50.0f, 50.0f, 50.0f))};
    Region mEast{ABBox(Vec3(), Vec3(50.0f, 50.0f, 50.0f))};
};

// The anchors and the entity keep their place in the world while the region changes, so the only
// thing that may change is the coordinates the segment is stored in.
TEST_F(TrailWorld, ATailFollowsItsEntityIntoAnotherRegion)
{
    TrailEffect* trail = Create<TrailEffect>(kTrailRecord);
    ASSERT_NE(trail, nullptr);
    Place(*trail, &mHome, Vec3(5.0f, 0.0f, 0.0f));
    // Spends the update that an unattached trail ignores, so that the next one records at once.
    trail->Update(0);
    trail->Start();
    trail->SetAnchorPoints(WorldVec3(&mEast, Vec3(-90.0f, 1.0f, 0.0f)),
                           WorldVec3(nullptr, Vec3(7.0f, 7.0f, 7.0f)));
    EXPECT_EQ(trail->GetAnchor1(), Vec3(10.0f, 1.0f, 0.0f)) << "brought into the trail's region";
    EXPECT_EQ(trail->GetAnchor2(), Vec3()) << "a point without a region counts as the origin";
    trail->Update(0);
    ASSERT_EQ(trail->GetSegments().size(), 1u);

    // The same spot as before, since -95 + 100 = 5. The anchors below also stay where they were,
    // so no second segment is due and the old one moves from x = 10 to -90 and from 0 to -100.
    Place(*trail, &mEast, Vec3(-95.0f, 0.0f, 0.0f));
    trail->SetAnchorPoints(WorldVec3(&mEast, Vec3(-90.0f, 1.0f, 0.0f)),
                           WorldVec3(&mEast, Vec3(-100.0f, 0.0f, 0.0f)));
    trail->Update(0);
    ASSERT_EQ(trail->GetSegments().size(), 1u);
    EXPECT_EQ(trail->GetSegments()[0].upper, Vec3(-90.0f, 1.0f, 0.0f));
    EXPECT_EQ(trail->GetSegments()[0].lower, Vec3(-100.0f, 0.0f, 0.0f));

    // A hitch longer than 250 ms drops the tail rather than bridging it; the trail starts afresh.
    trail->SetAnchorPoints(WorldVec3(&mEast, Vec3(-80.0f, 1.0f, 0.0f)),
                           WorldVec3(&mEast, Vec3(-80.0f, 0.0f, 0.0f)));
    // The old tail goes, a new segment is recorded and then closed by the same 251 ms. The factor
    // 1 - 0.007 * 251 is below 0 and is held at 0, so both points meet halfway between y = 1 and y
    // = 0.
    trail->Update(251);
    ASSERT_EQ(trail->GetSegments().size(), 1u);
    EXPECT_EQ(trail->GetSegments()[0].upper, Vec3(-80.0f, 0.5f, 0.0f)) << "closed to its middle at once";
}

TEST_F(TrailWorld, ALiberatedTrailLeavesItsRegionAndIsDestroyedOnceItsTailIsGone)
{
    TrailEffect* trail = Create<TrailEffect>(kTrailRecord);
    ASSERT_NE(trail, nullptr);
    // Taken while the trail is alive, since the manager is later asked by id whether it still
    // knows the object.
    const ObjectID id = trail->GetObjectId();
    Place(*trail, &mHome, Vec3(5.0f, 0.0f, 0.0f));
    trail->Start();
    trail->Update(0);
    for (float x : {0.0f, 1.0f})
    {
        trail->SetAnchorPoints(WorldVec3(&mHome, Vec3(x, 1.0f, 0.0f)),
                               WorldVec3(&mHome, Vec3(x, 0.0f, 0.0f)));
        trail->Update(0);
    }
    ASSERT_EQ(trail->GetSegments().size(), 2u);
    trail->Liberate();
    trail->Update(100);
    EXPECT_EQ(mKit->manager->GetObject(id), trail) << "two segments left: still fading";
    // The wait is split because a single update over 250 ms would drop the tail as a hitch; in
    // these steps it has to fade over 600 ms in all.
    trail->Update(250);
    trail->Update(250);
    EXPECT_EQ(mKit->manager->GetObject(id), nullptr) << "handed to deferred destruction";
    // The pointer may still be read here because destruction is deferred; it must not be used
    // after the flush below.
    EXPECT_EQ(trail->GetRegion(), nullptr) << "taken out of its region first";
    mKit->Flush();
}

TEST_F(TrailWorld, ALiberatedTrailLeavesEveryClientsEntityListFirst)
{
    const std::filesystem::path folder = test::FreshFolder("traileffect");
    FileSystem files;
    Engine* engine = test::StartGameEngine(folder, files);
    engine->SetAsNetworkStub();
    NetworkEntityList* list = engine->GetNetworkEntityList();
    ASSERT_NE(list, nullptr);
    list->CreateNewClient(3);
    TrailEffect* trail = Create<TrailEffect>(kTrailRecord);
    ASSERT_NE(trail, nullptr);
    Place(*trail, &mHome, Vec3(5.0f, 0.0f, 0.0f));
    list->AddEntity(3, trail, 1000);
    ASSERT_EQ(list->GetClient(3)->entities.count(trail), 1u);
    // This trail has recorded no segments, so there is no tail to wait for and a single update of
    // 0 ms is enough to remove it.
    trail->Liberate();
    trail->Update(0);
    EXPECT_EQ(list->GetClient(3)->entities.count(trail), 0u);
    EXPECT_EQ(trail->GetRegion(), nullptr);
    // The pending destruction is carried out while the engine still exists.
    mKit->Flush();
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

TEST_F(TrailWorld, ARecordOfZeroesKeepsTheTextureFiniteAndFadesAtOnce)
{
    TrailEffect* trail = Create<TrailEffect>(kOddRecord);
    ASSERT_NE(trail, nullptr);
    Place(*trail, &mHome, Vec3(5.0f, 0.0f, 0.0f));
    trail->Start();
    trail->Update(0);
    for (float x : {0.0f, 2.0f})
    {
        trail->SetAnchorPoints(WorldVec3(&mHome, Vec3(x, 1.0f, 0.0f)),
                               WorldVec3(&mHome, Vec3(x, 0.0f, 0.0f)));
        trail->Update(10);
    }
    // Both faded at once, so the older one left the tail.
    ASSERT_EQ(trail->GetSegments().size(), 1u);
    // The segments are 2 apart, and 2 / 1 is 2. Taking the record's 0 as the distance would have
    // divided by zero.
    EXPECT_FLOAT_EQ(trail->GetSegments()[0].u, 2.0f) << "the constructor's texture distance of 1";
    EXPECT_EQ(trail->GetSegments()[0].color.a, 0.0f);
    // With the usual closing, 10 ms would have brought the upper point down to y = 0.5 + 0.5 *
    // 0.93 = 0.965.
    EXPECT_EQ(trail->GetSegments()[0].upper, Vec3(2.0f, 1.0f, 0.0f)) << "no shrink";
}

// The third parent has no attachment points either, but its origin is not zero, so its answer is
// taken for both anchors. Only when both answers are zero does the trail fall back to its
// defaults.
TEST_F(TrailWorld, AWeaponTrailTakesItsParentsAnchorsOrTheDefaults)
{
    const struct
    {
        bool attached;
        Vec3 parentAt;
        Vec3 anchor1;
        Vec3 anchor2;
    } cases[] = {
        {false, Vec3(), Vec3(), Vec3(0, 0, -1)},
        // A parent without the attachment points answers its own origin: all zero means none.
        {true, Vec3(), Vec3(), Vec3(0, 0, -1)},
        {true, Vec3(3, 4, 5), Vec3(3, 4, 5), Vec3(3, 4, 5)},
    };
    for (const auto& c : cases)
    {
        WeaponTrail* trail = Create<WeaponTrail>(kWeaponRecord);
        ASSERT_NE(trail, nullptr);
        if (c.attached)
        {
            Entity* parent = Create<Entity>(kParentRecord);
            ASSERT_NE(parent, nullptr);
            Place(*parent, &mHome, c.parentAt);
            parent->Attach(trail, Coords::Identity(), "", false, false);
        }
        trail->SetPointSetIndex(1);
        // One update is enough, because the anchors are checked here and not the segments.
        trail->Update(0);
        EXPECT_EQ(trail->GetAnchor1(), c.anchor1);
        EXPECT_EQ(trail->GetAnchor2(), c.anchor2);
    }
}

} // namespace
