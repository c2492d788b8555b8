// Effects that lay their own geometry, on a started engine's world: the straight line with faded ends,
// the lightning strike with its branches, strikes and end of life, and the chaos beam's strands.
#include "fx/chaosbeam.h"
#include "fx/decal.h"
#include "fx/effectentity.h"
#include "fx/lightning2.h"
#include "fx/lineeffect2.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/fieldworld.h"
#include "fixtures/recordingdevice.h"
#include "lib/shaderwriter.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render_headless/headlessconfig.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Takes the writer by reference and hands the same one back, so the fixture can fill it inside the
// call that builds the world. The record text is a flat run of key, value pairs, and a key left
// out leaves the constructor's default, which is why the bare records matter as much as the full
// ones.
DatabaseWriter& LineRecords(DatabaseWriter& writer)
{
    // Every value here differs from the default that linebare.dbr shows, for instance a texture
    // length of 4 against 5 and a fade distance of 0.5 against 0.25, so a key that was not read
    // would show up in the comparison.
    writer.AddTextRecord("records/fx/line.dbr",
                         "Class,LineEffect2,lineWidth,2.0,textureLength,4.0,textureSpeed,"
                         "2.0,endAlpha,0.5,fadeDistance,0.5,color.r,0.5,");
    writer.AddTextRecord("records/fx/linebare.dbr", "Class,LineEffect2,");
    writer.AddTextRecord("records/fx/lineglare.dbr", "Class,LineEffect2,color.r,1.2,color.g,-0.1,");
    writer.AddTextRecord("records/fx/linenegative.dbr",
                         "Class,LineEffect2,textureLength,-2.0,fadeDistance,0.0,");
    writer.AddTextRecord("records/fx/bolt.dbr",
                         "Class,Lightning2,lineWidth,1.0,strikeEffect,records/fx/blast.dbr,"
                         "strikeDecal,records/fx/char.dbr,");
    // The two strike records are swapped: strikeEffect names a Decal and strikeDecal an
    // EffectEntity. Both records exist, so what gets tested is the class check and not a missing
    // record.
    writer.AddTextRecord("records/fx/wrongbolt.dbr", "Class,Lightning2,strikeEffect,records/fx/char.dbr,"
                                                     "strikeDecal,records/fx/blast.dbr,");
    // The shader path must match the file that the drawing test writes into the world. The strike
    // records are swapped here too, so this bolt brings neither effects nor decals with it.
    writer.AddTextRecord("records/fx/drawnbolt.dbr",
                         "Class,Lightning2,lineWidth,1.0,shader,shaders/fx/line.ssh,"
                         "strikeEffect,records/fx/char.dbr,strikeDecal,records/fx/blast.dbr,");
    writer.AddTextRecord("records/fx/drawnline.dbr",
                         "Class,LineEffect2,lineWidth,1.0,shader,shaders/fx/line.ssh,");
    writer.AddTextRecord("records/fx/blast.dbr", "Class,EffectEntity,");
    writer.AddTextRecord("records/fx/char.dbr", "Class,Decal,rotate,false,");
    writer.AddTextRecord("records/fx/chaos.dbr", "Class,ChaosBeam,");
    // Zero and -4 below are both counts that a record cannot ask for, while the stretch is refused
    // here (-1.0) and accepted there (3.0), so the two keys are shown to be judged separately.
    writer.AddTextRecord("records/fx/chaosnone.dbr", "Class,ChaosBeam,BeamCount,0,TextureStretch,-1.0,");
    writer.AddTextRecord("records/fx/chaosnegative.dbr", "Class,ChaosBeam,BeamCount,-4,TextureStretch,3.0,");
    writer.AddTextRecord("records/fx/chaosdynamic.dbr", "Class,ChaosBeam,DynamicScale,true,");
    // Percentages of 0 and 100 leave the first and last ramp with no length, the case in which a
    // division by the ramp's length would be a division by zero.
    writer.AddTextRecord("records/fx/chaosnoramp.dbr",
                         "Class,ChaosBeam,DynamicScale,true,ScaleLengthPercent1,0,ScaleLengthPercent2,100,");
    return writer;
}

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Gives every test a world of its own, filled with the records above. Objects come from Make,
// enter the level only through Place, and are counted there by CountInField, so a test decides for
// itself whether an effect is merely made or really in the world.
class GeneratedLinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // LineRecords runs while the argument is evaluated, so the writer already holds the
        // records when the world's constructor starts.
        mWorld = std::make_unique<test::FieldWorld>("generatedlines", LineRecords(mWriter));
        // A borrowed pointer: the world owns the kit, so mKit must not be used once TearDown has
        // reset mWorld.
        mKit = mWorld->kit.get();
        mField = mWorld->field;
        ASSERT_NE(mField, nullptr);
    }
    void TearDown() override { mWorld.reset(); }

    // Uses EXPECT because a gtest ASSERT can only stand in a function returning void. A failed
    // creation is therefore reported here but still returned as null, and callers have to check
    // the pointer before they use it.
    template <class T> T* Make(const char* record)
    {
        T* made = ObjectManager::Get()->CreateObjectFromFile<T>(record);
        EXPECT_NE(made, nullptr) << record;
        return made;
    }
    // Positions are relative to mField, so two points made here differ by exactly their
    // coordinates: At(2, 1, 3) and At(2, 1, 13) are 10 units apart along z.
    WorldVec3 At(float x, float y, float z) const { return WorldVec3(mField, Vec3(x, y, z)); }
    // Puts the entity into the field with unrotated axes. The ASSERT leaves only this helper when
    // it fails, not the calling test, which runs on with the failure recorded.
    void Place(Entity& entity, const WorldVec3& at)
    {
        ASSERT_TRUE(mField->AddEntity(&entity, WorldCoords(at, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)),
                                      true, true));
    }
    // Walks the whole level that holds the field, not just the field's region. An entity that was
    // made but never joined the level is not in the list, which the attached beam below relies on.
    template <class T> int CountInField() const
    {
        mem::vector<Entity*> all;
        mField->GetLevelPtr()->GetEntities(all, kEntityListAll);
        int count = 0;
        for (Entity* entity : all)
        {
            count += IsA<T>(entity) ? 1 : 0;
        }
        return count;
    }

    // Declared before mWorld, so it is also destroyed after it.
    DatabaseWriter mWriter;
    std::unique_ptr<test::FieldWorld> mWorld;
    GAME::test::EntityWorld* mKit = nullptr;
    Region* mField = nullptr;
};

// ---- Line with generated geometry ----

TEST_F(GeneratedLinesTest, LineRecordsKeepFiniteSizes)
{
    struct Case
    {
        const char* record;
        float width, textureLength, speed, endAlpha, fadeDistance, red;
    };
    // Absent or non-positive lengths keep the constructor's, so texture coordinates stay finite.
    const Case cases[] = {
        {"records/fx/line.dbr", 2.0f, 4.0f, 2.0f, 0.5f, 0.5f, 0.5f},
        {"records/fx/linebare.dbr", 0.0f, 5.0f, 0.0f, 0.0f, 0.25f, 1.0f},
        {"records/fx/linenegative.dbr", 0.0f, 5.0f, 0.0f, 0.0f, 0.25f, 1.0f},
    };
    // The bare and the negative record expect the same six numbers: a texture length of -2 falls
    // back to 5 and a fade distance of 0 to 0.25, just as if the keys had been left out.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        LineEffect2* line = Make<LineEffect2>(c.record);
        ASSERT_NE(line, nullptr);
        EXPECT_FLOAT_EQ(line->GetLineWidth(), c.width);
        EXPECT_FLOAT_EQ(line->GetTextureLength(), c.textureLength);
        EXPECT_FLOAT_EQ(line->GetTextureSpeed(), c.speed);
        EXPECT_FLOAT_EQ(line->GetEndAlpha(), c.endAlpha);
        EXPECT_FLOAT_EQ(line->GetFadeDistance(), c.fadeDistance);
        EXPECT_FLOAT_EQ(line->GetColor().r, c.red);
    }
}

// The points are relative to the line's start, so z runs from 0 although the start lies at z 3. A
// line of 10 units fades over the default 0.25 and has its inner points at 0.25 and 9.75; for 1
// unit the tenth, 0.1, is smaller and wins. Too short a line, or an end without a region, gives no
// points at all.
TEST_F(GeneratedLinesTest, LinePlacesFadePointsAlongItself)
{
    struct Case
    {
        float length;
        bool endInRegion;
        std::vector<float> along;
    };
    const Case cases[] = {
        {10.0f, true, {0.0f, 0.25f, 9.75f, 10.0f}},
        {1.0f, true, {0.0f, 0.1f, 0.9f, 1.0f}}, // the fade is at most a tenth of the line
        {0.1f, true, {}},
        {0.0f, true, {}},
        {10.0f, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        LineEffect2* line = Make<LineEffect2>("records/fx/linebare.dbr");
        ASSERT_NE(line, nullptr);
        line->SetStart(At(2, 1, 3));
        line->SetEnd(c.endInRegion ? At(2, 1, 3 + c.length) : WorldVec3(nullptr, Vec3(2, 1, 3 + c.length)));
        line->Generate();
        // Has to be fatal, since the loop below indexes the line's points by the expected count.
        ASSERT_EQ(line->GetPoints().size(), c.along.size());
        for (size_t i = 0; i < c.along.size(); ++i)
        {
            EXPECT_NEAR(line->GetPoints()[i].z, c.along[i], 1e-5f) << i;
            EXPECT_FLOAT_EQ(line->GetPoints()[i].x, 0.0f);
        }
        // An end without a region has no distance to the start that could be compared, so the
        // length is checked only for ends in the field.
        if (c.endInRegion)
        {
            EXPECT_NEAR(line->GetLength(), c.length, 1e-5f);
        }
    }
}

// The offset moves by minus speed times seconds: at speed 2, 8 ms give -0.016. Wrapping drops the
// whole repeat and keeps the rest, so 300 ms twice go to -0.6 and then from -1.2 to -0.2. Negative
// times scroll the other way, and a speed of 0 stays put.
TEST_F(GeneratedLinesTest, LineTextureScrollsAndWraps)
{
    struct Case
    {
        const char* record;
        std::vector<int> updates;
        float offset;
    };
    const Case cases[] = {
        {"records/fx/line.dbr", {8}, -0.016f}, // two repeats a second
        {"records/fx/line.dbr", {500}, 0.0f},  // reaching -1 wraps to 0
        {"records/fx/line.dbr", {300, 300}, -0.2f}, {"records/fx/line.dbr", {-250}, 0.5f},
        {"records/fx/line.dbr", {-500}, 0.0f}, // reaching 1 wraps to 0
        {"records/fx/linebare.dbr", {1000}, 0.0f},
    };
    for (const Case& c : cases)
    {
        LineEffect2* line = Make<LineEffect2>(c.record);
        ASSERT_NE(line, nullptr);
        for (int ms : c.updates)
        {
            line->UpdateSelf(ms);
        }
        EXPECT_NEAR(line->GetTextureOffset(), c.offset, 1e-5f) << c.record << " " << c.updates.front();
    }
}

TEST_F(GeneratedLinesTest, LineRibbonFacesTheCameraWithFadedEnds)
{
    LineEffect2* line = Make<LineEffect2>("records/fx/line.dbr");
    ASSERT_NE(line, nullptr);
    line->SetStart(At(0, 0, 0));
    line->SetEnd(At(8, 0, 0));
    line->Generate();
    const std::vector<Vec3>& points = line->GetPoints();
    ASSERT_EQ(points.size(), 4u);
    // Two vertices for each point, so four points fill the array exactly. The budget of 501 passed
    // below counts points, and 500 quads in one run need 501 of them.
    RibbonVertex out[8];
    const Vec3 start(10, 0, 0);
    ASSERT_EQ(line->WriteRibbon(points.data(), 4, start, Vec3(0, 0, 1), 1.0f, line->GetEndAlpha(), out, 501),
              4u);
    // The record's fade distance of 0.5 is below a tenth of the 8 units, 0.8, so it is used
    // unchanged and the inner points lie at 0.5 and 7.5.
    const float along[] = {0.0f, 0.5f, 7.5f, 8.0f};
    // An end alpha of 0.5 becomes 127, because 0.5 times 255 is 127.5 and the fraction is cut off.
    // The two inner points are fully opaque.
    const uint8_t alpha[] = {127, 255, 255, 127};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Seen along z, a line along x has its sides along y; vertex 2i on the + side.
        EXPECT_NEAR(out[2 * i].position.x, 10.0f + along[i], 1e-5f);
        EXPECT_NEAR(out[2 * i].position.y, 1.0f, 1e-5f);
        EXPECT_NEAR(out[2 * i + 1].position.y, -1.0f, 1e-5f);
        EXPECT_EQ(out[2 * i].u, 0.0f);
        EXPECT_EQ(out[2 * i + 1].u, 1.0f);
        // One texture repeat covers the record's 4 units, so v runs 0, 0.125, 1.875, 2. The line
        // was never updated, so no scroll offset is added.
        EXPECT_NEAR(out[2 * i].v, along[i] / 4.0f, 1e-5f);
        EXPECT_EQ(out[2 * i].color[3], alpha[i]);
        EXPECT_EQ(out[2 * i].color[2], 127); // red 0.5
        EXPECT_EQ(out[2 * i].color[0], 255); // blue
    }
    // A ribbon past the budget is cut at it.
    EXPECT_EQ(line->WriteRibbon(points.data(), 4, start, Vec3(0, 0, 1), 1.0f, 0.0f, out, 3), 3u);
}

TEST_F(GeneratedLinesTest, ALinesColourGoesThroughASubclassesOverride)
{
    // A game's line that tints whatever colour it is given.
    class TintedLine : public LineEffect2
    {
    public:
        void SetColor(const Color& color) override
        {
            LineEffect2::SetColor(Color(color.r, 0.0f, 0.0f, 1.0f));
        }
    };
    TintedLine tinted;
    // The call goes through a reference to the base class, so it reaches the override only while
    // SetColor is virtual. Without that, all four components would stay at 0.5.
    LineEffect2& line = tinted;
    line.SetColor(Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(line.GetColor(), Color(0.5f, 0.0f, 0.0f, 1.0f));
}

// Unclamped, red 1.2 would scale to 306, which cut down to a byte is 50, and a glaring line would
// turn dark. Clamped, it is 255, and the negative green is 0. Blue is absent from the record and
// keeps its default of 1.
TEST_F(GeneratedLinesTest, LineColoursPastTheUnitRangeSaturate)
{
    LineEffect2* line = Make<LineEffect2>("records/fx/lineglare.dbr");
    ASSERT_NE(line, nullptr);
    line->SetStart(At(0, 0, 0));
    line->SetEnd(At(8, 0, 0));
    line->Generate();
    const std::vector<Vec3>& points = line->GetPoints();
    ASSERT_GE(points.size(), 2u);
    // Room for two points only, so just the first two of the line are written, with an end alpha
    // of 1 so that fading plays no part.
    RibbonVertex out[4];
    ASSERT_EQ(line->WriteRibbon(points.data(), 2, Vec3(), Vec3(0, 0, 1), 1.0f, 1.0f, out, 501), 2u);
    for (const RibbonVertex& vertex : out)
    {
        EXPECT_EQ(vertex.color[2], 255) << "red 1.2";
        EXPECT_EQ(vertex.color[1], 0) << "green -0.1";
        EXPECT_EQ(vertex.color[0], 255) << "blue 1";
    }
}

// ---- Lightning ----

TEST_F(GeneratedLinesTest, LightningFromTheSkyStartsAboveItsEnd)
{
    Lightning2* bolt = Make<Lightning2>("records/fx/bolt.dbr");
    ASSERT_NE(bolt, nullptr);
    // Set before the end, and no start is given: the bolt derives it from the end, 20 units higher
    // in the same region. With the end at y 0 that puts the start at y 20 and makes the delta, end
    // minus start, -20.
    bolt->SetFromSky(true);
    bolt->SetEnd(At(5, 0, 5));
    EXPECT_EQ(bolt->GetStart().region, mField);
    EXPECT_NEAR(bolt->GetStart().position.y, 20.0f, 1e-5f);
    EXPECT_NEAR(bolt->GetDelta().y, -20.0f, 1e-5f);
    EXPECT_NEAR(bolt->GetDelta().x, 0.0f, 1e-5f);
    // Straight down: the sides are random horizontals, so every point stays finite.
    SRand(7);
    // For a vertical bolt a cross product with the up axis is the zero vector and cannot be
    // normalized into a side. A NaN from that would spread to the points, which is what the loop
    // below looks for.
    bolt->Generate();
    ASSERT_FALSE(bolt->GetTendrils().empty());
    for (const Lightning2::Tendril& tendril : bolt->GetTendrils())
    {
        for (const Vec3& p : tendril.points)
        {
            ASSERT_TRUE(IsFinite(p));
        }
    }
}

TEST_F(GeneratedLinesTest, LightningBranchesOnlyFromTheFirstHalf)
{
    const Vec3 ends[] = {Vec3(12, 0, 0), Vec3(3, 8, 4), Vec3(0, 0, -20)};
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        // A bolt along an axis, a slanted one and one going backwards, so that a branch rule that
        // only works for one direction fails on another.
        for (const Vec3& end : ends)
        {
            SCOPED_TRACE(seed);
            // Seeded again for every bolt, so the random walk of one seed and end does not depend
            // on the bolts made before it.
            SRand(seed);
            Lightning2* bolt = Make<Lightning2>("records/fx/wrongbolt.dbr");
            ASSERT_NE(bolt, nullptr);
            bolt->SetStart(At(30, 2, 30));
            bolt->SetEnd(At(30 + end.x, 2 + end.y, 30 + end.z));
            bolt->Generate();
            const auto& tendrils = bolt->GetTendrils();
            // At least one branch is required, as the checks on branches below would otherwise
            // pass without looking at anything.
            ASSERT_GE(tendrils.size(), 2u);
            const std::vector<Vec3>& main = tendrils.front().points;
            EXPECT_EQ(tendrils.front().width, 1.0f);
            EXPECT_EQ(main.front().x, 0.0f);
            const float length = end.Length();
            for (size_t t = 1; t < tendrils.size(); ++t)
            {
                const Vec3& root = tendrils[t].points.front();
                bool onMain = false;
                for (const Vec3& p : main)
                {
                    // Compared without a tolerance: a branch has to start at exactly the
                    // coordinates of a point of the main bolt, or a gap could show where they
                    // meet.
                    onMain = onMain || (p - root).Length() == 0.0f;
                }
                EXPECT_TRUE(onMain) << t;
                // Points are relative to the bolt's start, so the root's length is its distance
                // from there. For the bolt of 12 units no branch may begin more than 6 units out.
                EXPECT_LE(root.Length() / length, 0.5f) << t;
                EXPECT_EQ(tendrils[t].width, 0.5f);
                // A branch reaches half the bolt's length further along it.
                const Vec3 reach = tendrils[t].points.back() - root;
                // Projecting onto the bolt's direction leaves out how far the branch strays
                // sideways. For 12 units the result should be 6, and the tolerance of 2.5 makes
                // room for the random steps.
                EXPECT_NEAR(Dot(reach, Normalize(end)), length * 0.5f, 2.5f) << t;
            }
            RibbonVertex out[kRibbonMaxVertices];
            std::vector<unsigned> runs(tendrils.size());
            // Lays the tendrils one after another into a single vertex array, stores the number of
            // points of each in runs and returns how many were written. The runs array therefore
            // needs an entry for every tendril, even for one that is not written.
            const unsigned written = bolt->WriteTendrils(Vec3(), Vec3(0, 0, 1), out, runs.data());
            ASSERT_GE(written, 1u);
            unsigned first = 0;
            unsigned quads = 0;
            for (unsigned r = 0; r < written; ++r)
            {
                // Index of the run's last point. Point i owns vertices 2i and 2i + 1, so a first
                // run of 4 points has first 0 and last 3, ends with vertex 7, and the next run
                // begins at point 4.
                const unsigned last = first + runs[r] - 1;
                // Both ends of a run are transparent and the points next to them opaque, which
                // shows that the fade restarts for each tendril and does not run over the whole
                // array.
                EXPECT_EQ(out[2 * first].color[3], 0);
                EXPECT_EQ(out[2 * last + 1].color[3], 0);
                EXPECT_EQ(out[2 * first + 2].color[3], 255);
                EXPECT_EQ(out[2 * last - 2].color[3], 255);
                // A run of n points makes n - 1 quads, because nothing joins one run to the next.
                // The sum over the runs has to fit the one draw.
                quads += runs[r] - 1;
                first = last + 1;
            }
            EXPECT_LE(quads, Lightning2::maxQuads);
            ObjectManager::Get()->DestroyObject(bolt);
        }
    }
}

TEST_F(GeneratedLinesTest, LightningMakesNoTendrilPastTheFirstItsDrawCannotHold)
{
    // A bolt branches at every point or two of its first half, each branch half the bolt long, so
    // what a long bolt would make grows with the square of its length; one draw holds 500 quads.
    const struct
    {
        const char* what;
        float length;
        bool allDrawn;
    } cases[] = {
        {"a short bolt draws all it makes", 20.0f, true},
        {"a long bolt", 1000.0f, false},
        {"a bolt longer than one draw", 10000.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SRand(5);
        Lightning2* bolt = Make<Lightning2>("records/fx/wrongbolt.dbr");
        ASSERT_NE(bolt, nullptr);
        bolt->SetStart(At(0, 0, 0));
        bolt->SetEnd(At(c.length, 0, 0));
        // With steps of 2 to 4 units the main bolt of 1000 units takes about 250 to 500 quads and
        // leaves room for a few branches at most, while one of 10000 units fills the draw by
        // itself.
        bolt->Generate();
        const auto& tendrils = bolt->GetTendrils();
        ASSERT_FALSE(tendrils.empty());
        RibbonVertex out[kRibbonMaxVertices];
        std::vector<unsigned> runs(tendrils.size());
        const unsigned written = bolt->WriteTendrils(Vec3(), Vec3(0, 0, 1), out, runs.data());
        // Every tendril made is drawn, but for the one that did not fit.
        EXPECT_EQ(tendrils.size(), c.allDrawn ? written : written + 1);
        ObjectManager::Get()->DestroyObject(bolt);
    }
}

TEST_F(GeneratedLinesTest, ALightningBoltLongerThanOneDrawIsMadeAndDrawnAsFarAsTheDrawHolds)
{
    // The main bolt walks in steps of 2 to 4 units: a bolt of 2,000 units made more points than one
    // draw holds and was never drawn, one of 1e7 made 3.3 million points at every regeneration, and
    // from 2^26 units a step no longer lowered the length left, so the walk never ended.
    const float lengths[] = {2000.0f, 1.0e7f, 1.0e8f};
    // At 1e8 neighbouring floats are 8 apart, so taking a step of 3 from the length left rounds
    // back to the same number. A walk that ended only when the length was used up would never
    // finish there, so the count of points has to end it.
    for (const float length : lengths)
    {
        SCOPED_TRACE(length);
        SRand(3);
        Lightning2* bolt = Make<Lightning2>("records/fx/wrongbolt.dbr");
        ASSERT_NE(bolt, nullptr);
        bolt->SetStart(At(0, 0, 0));
        bolt->SetEnd(WorldVec3(mField, Vec3(length, 0, 0)));
        bolt->Generate();
        const auto& tendrils = bolt->GetTendrils();
        ASSERT_FALSE(tendrils.empty());
        const std::vector<Vec3>& main = tendrils.front().points;
        ASSERT_EQ(main.size(), size_t(kRibbonMaxPoints));
        // It heads for its end and stops where the draw does.
        EXPECT_GT(main.back().x, 2.0f * float(kRibbonMaxPoints - 1));
        EXPECT_LT(main.back().x, 4.0f * float(kRibbonMaxPoints));
        for (const Lightning2::Tendril& tendril : tendrils)
        {
            EXPECT_LE(tendril.points.size(), size_t(kRibbonMaxPoints));
        }
        RibbonVertex out[kRibbonMaxVertices];
        std::vector<unsigned> runs(tendrils.size());
        // The main bolt alone fills the draw, so whatever was made after it is not written.
        ASSERT_EQ(bolt->WriteTendrils(Vec3(), Vec3(0, 0, 1), out, runs.data()), 1u);
        EXPECT_EQ(runs[0], kRibbonMaxPoints);
        ObjectManager::Get()->DestroyObject(bolt);
    }
}

TEST_F(GeneratedLinesTest, LightningStrikesEachTimeItRegeneratesAndEndsItself)
{
    struct Case
    {
        const char* record;
        bool strikes;
    };
    // Strike records of the wrong class make nothing, and the lightning goes on without them.
    const Case cases[] = {{"records/fx/bolt.dbr", true}, {"records/fx/wrongbolt.dbr", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        SRand(11);
        // Counted before the bolt is made, so that the differences below hold only what this bolt
        // left in the level.
        const int effectsBefore = CountInField<EffectEntity>();
        const int decalsBefore = CountInField<Decal>();
        Lightning2* bolt = Make<Lightning2>(c.record);
        ASSERT_NE(bolt, nullptr);
        Place(*bolt, At(10, 0, 10));
        bolt->SetStart(At(10, 0, 10));
        bolt->SetEnd(At(22, 0, 10));
        // The loop asks for the object by id, since the pointer itself cannot tell whether the
        // bolt has ended.
        const unsigned id = bolt->GetObjectId();
        int generations = 0;
        int elapsed = 0;
        while (ObjectManager::Get()->GetObject(id) != nullptr)
        {
            // Read before the update, which may set a new value. A timer of 10 is used up by a
            // step of 16, so that update counts as a generation; the test on the life left below
            // keeps out the update that ends the bolt.
            const int timer = bolt->GetRegenerationTimer();
            bolt->UpdateSelf(16);
            elapsed += 16;
            generations += (bolt->GetLife() > 0 && timer - 16 <= 0) ? 1 : 0;
            // A limit of 25 updates, so that a bolt that never ends fails the test and does not
            // hang it.
            ASSERT_LE(elapsed, 400);
        }
        // 208 ms are 13 updates of 16 ms: the bolt is still there after 192 ms and gone with the
        // next step. The number of regenerations in that time is random and is only held to a
        // range.
        EXPECT_EQ(elapsed, 208);
        EXPECT_GE(generations, 2);
        EXPECT_LE(generations, 4);
        EXPECT_EQ(CountInField<Lightning2>(), 0);
        // One effect and one decal for each regeneration counted in the loop, and none with the
        // swapped records, although that bolt regenerates and ends in the same way.
        EXPECT_EQ(CountInField<EffectEntity>() - effectsBefore, c.strikes ? generations : 0);
        EXPECT_EQ(CountInField<Decal>() - decalsBefore, c.strikes ? generations : 0);
        mKit->Flush();
    }
}

TEST_F(GeneratedLinesTest, EachRibbonRunIsStrippedFromItsOwnFirstVertexInOneDraw)
{
    std::vector<ShaderFileSection> sections;
    std::string error;
    // The section carries the name of the generation the running graphics engine reports, so that
    // the file has a section for the engine that loads it.
    ASSERT_TRUE(ParseShaderDescription(
        std::string("section ") + mWorld->engine->GetGraphicsEngine()->GetGenerationName() +
            "\nparameter objectToScreenMatrix float4x4\nparameter baseTexture texture\n"
            "style lineStyle 3\npass\nbind texture 0 param baseTexture\n",
        sections, error))
        << error;
    mWorld->WriteFile("shaders/fx/line.ssh", BuildShaderFile(sections));

    SRand(5);
    Lightning2* bolt = Make<Lightning2>("records/fx/drawnbolt.dbr");
    LineEffect2* line = Make<LineEffect2>("records/fx/drawnline.dbr");
    ASSERT_NE(bolt, nullptr);
    ASSERT_NE(line, nullptr);
    bolt->SetStart(At(10, 0, 10));
    bolt->SetEnd(At(22, 0, 10));
    bolt->Generate();
    Place(*line, At(10, 0, 10));
    line->SetStart(At(10, 0, 10));
    line->SetEnd(At(20, 0, 10));
    line->Generate();
    std::vector<unsigned> boltRuns;
    // At 12 units the tendrils fit into one draw, so the runs expected in the draw can be taken
    // straight from the generated points.
    for (const Lightning2::Tendril& tendril : bolt->GetTendrils())
    {
        boltRuns.push_back(unsigned(tendril.points.size()));
    }
    // With a single run there would be no border between runs, and it is at that border that the
    // indices must not join one tendril to the next.
    ASSERT_GE(boltRuns.size(), 2u);
    struct Case
    {
        GraphicsRenderable* renderable;
        std::vector<unsigned> runs;
    };
    const Case cases[] = {{bolt, boltRuns}, {line, {4}}};
    for (const Case& c : cases)
    {
        // A new device, canvas and scene for each renderable, so nothing recorded for the bolt can
        // be taken for the line's.
        test::RecordingDevice device{HeadlessDeviceConfig{}};
        GraphicsCanvas canvas{&device, nullptr};
        GraphicsScene scene{canvas.GetSceneRenderer()};
        const Name style = Name::Create("lineStyle");
        auto* shader = const_cast<GraphicsShader2*>(c.renderable->GetShader2(0, style));
        ASSERT_NE(shader, nullptr);
        shader->EnsureAvailable();
        RenderablePass pass;
        pass.renderable = c.renderable;
        pass.style = style;
        pass.shader = shader;
        // Drops what was recorded while the shader was made ready, so that the draws checked below
        // come from RenderPass. Begin and End have to enclose that call, as it draws with the
        // style that Begin selected.
        device.ClearCalls();
        ASSERT_TRUE(shader->Begin(shader->FindStyleByName(style)));
        c.renderable->RenderPass(pass, style, canvas, scene);
        shader->End();

        ASSERT_EQ(device.Draws().size(), 1u);
        const auto& draw = device.Draws()[0];
        std::vector<uint32_t> expected;
        uint32_t first = 0;
        for (unsigned points : c.runs)
        {
            // Two triangles for each pair of neighbouring points within a run. With runs of 4 and
            // 3 points the first uses b 0, 2 and 4, and the second starts at b 8: the quad at b 6,
            // from the last point of one run to the first of the next, must not appear. Writing k
            // + 1 < points also avoids wrapping below zero for an empty run.
            for (uint32_t k = 0; k + 1 < points; ++k)
            {
                const uint32_t b = 2 * (first + k);
                expected.insert(expected.end(), {b + 2, b + 3, b + 1, b, b + 2, b + 1});
            }
            first += points;
        }
        EXPECT_EQ(draw.type, kRenderTriangleList);
        // Three floats of position, two texture coordinates and four colour bytes: 12 + 8 + 4.
        EXPECT_EQ(draw.stride, 24u);
        EXPECT_EQ(draw.indices, expected);
        // The line's 4 points give 3 quads, hence 18 indices, 6 triangles and 8 vertices.
        EXPECT_EQ(draw.primitiveCount, int(expected.size() / 3));
        EXPECT_EQ(draw.vertexCount, int(2 * first));
    }
}

TEST_F(GeneratedLinesTest, BoxesSpanWhatEachEffectDraws)
{
    SRand(2);
    Lightning2* bolt = Make<Lightning2>("records/fx/wrongbolt.dbr");
    LineEffect2* line = Make<LineEffect2>("records/fx/linebare.dbr");
    ChaosBeam* placedBeam = Make<ChaosBeam>("records/fx/chaos.dbr");
    ChaosBeam* looseBeam = Make<ChaosBeam>("records/fx/chaos.dbr");
    ASSERT_TRUE(bolt && line && placedBeam && looseBeam);
    bolt->SetStart(At(10, 0, 10));
    bolt->SetEnd(At(22, 0, 10));
    bolt->Generate();
    Place(*line, At(10, 0, 10));
    line->SetStart(At(10, 0, 10));
    line->SetEnd(At(20, 0, 10));
    line->UpdateBoundingBox();
    // Placed away from the start of its beam, so that a box around the entity at (5, 1, 5) cannot
    // be mistaken for one around the start at (1, 1, 1).
    Place(*placedBeam, At(5, 1, 5));
    // A beam always gets a box of 20 around its entity, or around its start when not in the world.
    placedBeam->SetEndPoints(At(1, 1, 1), At(11, 1, 1));
    looseBeam->SetEndPoints(At(1, 1, 1), At(11, 1, 1));
    struct Case
    {
        const Entity* effect;
        Vec3 centre;
        float half;
    };
    // The bolt and the line get cubes around their middle with half their length as half extent:
    // from x 10 to 22 the centre is 16 and the half 6, also in y and z, where the line between the
    // ends has no extent of its own.
    const Case cases[] = {
        {bolt, Vec3(16, 0, 10), 6.0f},
        {line, Vec3(15, 0, 10), 5.0f},
        {placedBeam, Vec3(5, 1, 5), 20.0f},
        {looseBeam, Vec3(1, 1, 1), 20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.effect->GetRTTIClassInfo().GetName());
        const ABBox box = c.effect->GetRegionBoundingBox(false);
        EXPECT_NEAR((box.center - c.centre).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR(box.halfExtents.x, c.half, 1e-4f);
        EXPECT_NEAR(box.halfExtents.y, c.half, 1e-4f);
        EXPECT_NEAR(box.halfExtents.z, c.half, 1e-4f);
    }
}

// ---- Chaos beam ----

TEST_F(GeneratedLinesTest, ChaosBeamCountsItsStrands)
{
    struct Case
    {
        const char* record;
        int strands;
        float stretch;
    };
    // An absent count gives 3 strands, while 0 and -4 from a record are raised to 1. A stretch of
    // -1 falls back to 6, and the valid 3 is kept.
    const Case cases[] = {
        {"records/fx/chaos.dbr", 3, 6.0f},
        {"records/fx/chaosnone.dbr", 1, 6.0f},
        {"records/fx/chaosnegative.dbr", 1, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        ChaosBeam* beam = Make<ChaosBeam>(c.record);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetNumBeams(), c.strands);
        EXPECT_FLOAT_EQ(beam->GetTextureStretch(), c.stretch);
        ASSERT_EQ(beam->GetStrandPeriods().size(), size_t(c.strands));
        for (int period : beam->GetStrandPeriods())
        {
            EXPECT_GE(period, 500);
            EXPECT_LE(period, 1500);
        }
        beam->SetEndPoints(At(1, 1, 1), At(11, 1, 1));
        beam->UpdateSelf(16);
        // There is one polyline more than there are strands, and the last stays empty. Code that
        // walks the polylines as strands has to stop at GetNumBeams.
        ASSERT_EQ(beam->GetPolylines().size(), size_t(c.strands) + 1);
        EXPECT_TRUE(beam->GetPolylines().back().empty());
    }
    // Made in code, a negative count makes no strands at all.
    ChaosBeam* code = Make<ChaosBeam>("records/fx/chaos.dbr");
    ASSERT_NE(code, nullptr);
    // The setter's floor is 0 where the record's is 1. The extra empty polyline remains, so the
    // list still has one entry.
    code->SetNumBeams(-2);
    EXPECT_EQ(code->GetNumBeams(), 0);
    EXPECT_EQ(code->GetPolylines().size(), 1u);
}

TEST(ChaosBeamRecords, ABeamCountPastTheCapMakesTheCapOfStrandsAndSaysSo)
{
    // Every strand is rebuilt with up to 500 points on every update and drawn on every frame: a
    // record's count sizes that work, so it is held to a few.
    test::CapturingEngine log;
    DatabaseWriter writer;
    const std::string cap = std::to_string(ChaosBeam::kMaxBeams);
    writer.AddTextRecord("records/fx/chaoscap.dbr", "Class,ChaosBeam,BeamCount," + cap + ",");
    writer.AddTextRecord("records/fx/chaosmany.dbr", "Class,ChaosBeam,BeamCount,20000,");
    // The largest 32-bit int. The list of polylines has one entry more than the strands, and that
    // sum would overflow if the count were not capped first.
    writer.AddTextRecord("records/fx/chaosall.dbr", "Class,ChaosBeam,BeamCount,2147483647,");
    test::EntityWorld kit(writer);
    Region region(ABBox(Vec3(), Vec3(512, 512, 512)));
    const struct
    {
        const char* record;
        bool said;
    } cases[] = {
        {"records/fx/chaoscap.dbr", false},
        {"records/fx/chaosmany.dbr", true},
        {"records/fx/chaosall.dbr", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.record);
        // Without this, the message from the record before could answer for the one tested now.
        log.Clear();
        ChaosBeam* beam = ObjectManager::Get()->CreateObjectFromFile<ChaosBeam>(c.record);
        ASSERT_NE(beam, nullptr);
        ASSERT_EQ(beam->GetNumBeams(), ChaosBeam::kMaxBeams);
        EXPECT_EQ(beam->GetStrandPeriods().size(), size_t(ChaosBeam::kMaxBeams));
        // A count exactly at the cap is allowed and stays silent; the message belongs to counts
        // that were cut.
        EXPECT_EQ(log.Logged("ChaosBeam: BeamCount"), c.said);
        // A beam longer than one ribbon: every strand holds its most points.
        beam->SetEndPoints(WorldVec3(&region, Vec3(0, 5, 0)), WorldVec3(&region, Vec3(200, 5, 0)));
        beam->UpdateSelf(16);
        ASSERT_EQ(beam->GetPolylines().size(), size_t(ChaosBeam::kMaxBeams) + 1);
        mem::vector<SimpleSeg> segments;
        mem::vector<bool> flags;
        beam->GetStrandSegments(segments, flags);
        // At five points a unit, 200 units would make 1000 points, so the strands stop at their
        // limit. A strand of n points gives n - 1 segments.
        EXPECT_EQ(segments.size(), size_t(ChaosBeam::kMaxBeams) * size_t(ChaosBeam::kMaxStrandPoints - 1));
        ObjectManager::Get()->DestroyObject(beam);
    }
    // Done while the region still exists: it is declared after the kit and so is destroyed before
    // it, and objects waiting to be deleted may still refer to it.
    kit.Flush();
}

TEST_F(GeneratedLinesTest, ChaosBeamStrandsFollowTheBeam)
{
    struct Case
    {
        WorldVec3 end;
        size_t points;
    };
    // Ten units give 50 points and 200 units would give 1000, which are cut to 500. The vertical
    // beam has the same length as the level one and must get the same count and finite points.
    const Case cases[] = {
        {At(11, 1, 1), 50},                      // five points a unit
        {At(1, 11, 1), 50},                      // straight up
        {At(1, 1, 1), 0},                        // no length
        {At(1, 1, 201), 500},                    // longer than one ribbon: cut short
        {WorldVec3(nullptr, Vec3(11, 1, 1)), 0}, // no region: infinitely far, nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        ChaosBeam* beam = Make<ChaosBeam>("records/fx/chaos.dbr");
        ASSERT_NE(beam, nullptr);
        beam->SetEndPoints(At(1, 1, 1), c.end);
        beam->UpdateSelf(40);
        // The second update shows that strands are rebuilt and not added to: the clock adds up to
        // 80, but the count of points stays that of one build.
        beam->UpdateSelf(40);
        EXPECT_EQ(beam->GetBeamClock(), 80);
        for (int s = 0; s < beam->GetNumBeams(); ++s)
        {
            const LineEffect::Polyline& strand = beam->GetPolylines()[size_t(s)];
            ASSERT_EQ(strand.size(), c.points);
            for (const Vec3& p : strand)
            {
                ASSERT_TRUE(IsFinite(p));
            }
            if (!strand.empty())
            {
                // The sway and the start ramp are both 0 at the first point.
                EXPECT_NEAR(strand.front().Length(), 0.0f, 1e-5f);
            }
        }
    }
}

TEST_F(GeneratedLinesTest, ChaosBeamShapesItsAmplitude)
{
    struct Case
    {
        const char* record;
        float fromStart, toEnd, factor;
    };
    // The dynamic record sets no percentages and so uses the defaults of 30 and 70. Over 10 units
    // the factor climbs from 0 to 1 by unit 3, on to 1.5 by unit 7 and back to 0 at the end: 1.5 /
    // 3 is 0.5, unit 5 is halfway at 1.25, and unit 8.5 has half of 1.5 left, 0.75. Without end
    // ramps the middle part spans everything, from 1 to 1.5.
    const Case cases[] = {
        // Without dynamic scale: ramps within a unit of either end.
        {"records/fx/chaos.dbr", 0.0f, 10.0f, 0.0f},
        {"records/fx/chaos.dbr", 0.5f, 9.5f, 0.5f},
        {"records/fx/chaos.dbr", 5.0f, 5.0f, 1.0f},
        {"records/fx/chaos.dbr", 9.5f, 0.5f, 1.75f},
        // Dynamic, 30 % and 70 % of ten units.
        {"records/fx/chaosdynamic.dbr", 0.0f, 10.0f, 0.0f},
        {"records/fx/chaosdynamic.dbr", 1.5f, 8.5f, 0.5f},
        {"records/fx/chaosdynamic.dbr", 3.0f, 7.0f, 1.0f},
        {"records/fx/chaosdynamic.dbr", 5.0f, 5.0f, 1.25f},
        {"records/fx/chaosdynamic.dbr", 7.0f, 3.0f, 1.5f},
        {"records/fx/chaosdynamic.dbr", 8.5f, 1.5f, 0.75f},
        {"records/fx/chaosdynamic.dbr", 10.0f, 0.0f, 0.0f},
        // Ramps of no length take their neighbour's factor instead of dividing by zero.
        {"records/fx/chaosnoramp.dbr", 0.0f, 10.0f, 1.0f},
        {"records/fx/chaosnoramp.dbr", 5.0f, 5.0f, 1.25f},
        {"records/fx/chaosnoramp.dbr", 10.0f, 0.0f, 1.5f},
    };
    for (const Case& c : cases)
    {
        ChaosBeam* beam = Make<ChaosBeam>(c.record);
        ASSERT_NE(beam, nullptr);
        EXPECT_NEAR(beam->AmplitudeFactor(c.fromStart, c.toEnd, 10.0f), c.factor, 1e-5f)
            << c.record << " at " << c.fromStart;
    }
}

TEST_F(GeneratedLinesTest, ChaosBeamFeedsItsEffectAndStopsItWhenGone)
{
    ChaosBeam* beam = Make<ChaosBeam>("records/fx/chaos.dbr");
    EffectEntity* effect = Make<EffectEntity>("records/fx/blast.dbr");
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(effect, nullptr);
    // Must be emitting beforehand, or the check at the end that it has stopped would prove
    // nothing.
    effect->StartEmitting();
    beam->SetEffectEntity(effect);
    EXPECT_EQ(beam->GetEffectEntity(), effect);
    Place(*beam, At(1, 1, 1));
    beam->SetEndPoints(At(1, 1, 1), At(11, 1, 1));
    beam->UpdateSelf(16);
    mem::vector<SimpleSeg> segments;
    mem::vector<bool> flags;
    beam->GetStrandSegments(segments, flags);
    // Three strands of 50 points with 49 segments each. The flags and the effect's dynamic lines
    // have to match the segments in number.
    ASSERT_EQ(segments.size(), 3u * 49u);
    EXPECT_EQ(flags, mem::vector<bool>(segments.size(), true));
    ASSERT_EQ(effect->GetDynamicLines().size(), segments.size());
    const LineEffect::Polyline& first = beam->GetPolylines().front();
    // The segments follow one another strand by strand: number 48 ends at the first strand's last
    // point and 49 starts the second strand, so no segment bridges two strands.
    EXPECT_EQ(segments[0].start.x, first[0].x);
    EXPECT_EQ(segments[48].end.z, first[49].z);
    EXPECT_EQ(segments[49].start.y, beam->GetPolylines()[1][0].y);

    // Taken before the beam is let go. Afterwards the id finds nothing at once, but the object
    // itself can still be asked until the flush, which is why IsLiberated works on it.
    const unsigned beamId = beam->GetObjectId();
    beam->Liberate();
    EXPECT_TRUE(beam->IsLiberated());
    EXPECT_EQ(ObjectManager::Get()->GetObject(beamId), nullptr);
    EXPECT_EQ(CountInField<ChaosBeam>(), 0);
    mKit->Flush();
    // The effect is stopped by the beam's destructor, so this holds only after the flush. It is
    // marked to delete itself and not destroyed on the spot.
    EXPECT_FALSE(effect->IsEmitting());
    EXPECT_TRUE(effect->IsSelfDeleting());
}

TEST_F(GeneratedLinesTest, ALiberatedChaosBeamLeavesTheLevelOnlyWhenItIsInTheWorld)
{
    ChaosBeam* placed = Make<ChaosBeam>("records/fx/chaos.dbr");
    ASSERT_NE(placed, nullptr);
    Place(*placed, At(4, 0, 4));
    ASSERT_EQ(CountInField<ChaosBeam>(), 1);
    placed->Liberate();
    EXPECT_TRUE(placed->IsLiberated());
    EXPECT_EQ(CountInField<ChaosBeam>(), 0);
    // Leaving the level resets the beam's coordinates. That makes the region a telltale: for the
    // attached beam below it must stay what it was.
    EXPECT_EQ(placed->GetRegion(), nullptr);

    // Attached, it never joined the level its parent is in: it is only destroyed.
    EffectEntity* parent = Make<EffectEntity>("records/fx/blast.dbr");
    ChaosBeam* attached = Make<ChaosBeam>("records/fx/chaos.dbr");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(attached, nullptr);
    Place(*parent, At(8, 0, 8));
    parent->Attach(attached, Coords::Identity(), Name::noName, false, true);
    ASSERT_EQ(attached->GetParent(), parent);
    // The condition the second half rests on: the beam has a parent that is in the level but is
    // not in the world itself, so there is nothing to remove it from.
    ASSERT_FALSE(attached->IsInWorld());
    const unsigned id = attached->GetObjectId();
    const Region* region = attached->GetRegion();
    attached->Liberate();
    EXPECT_EQ(attached->GetRegion(), region) << "its coordinates were never reset by the level";
    // The parent has to survive: letting go of the child must not take the parent out of the
    // level.
    EXPECT_EQ(CountInField<EffectEntity>(), 1);
    mKit->Flush();
    EXPECT_EQ(ObjectManager::Get()->GetObject<ChaosBeam>(id), nullptr);
    // Out of the level first and destroyed after that, so that the level does not keep an entity
    // that is gone.
    mField->RemoveEntity(parent, true);
    ObjectManager::Get()->DestroyObject(parent);
    mKit->Flush();
}

TEST_F(GeneratedLinesTest, ChaosBeamOutlivesItsEffect)
{
    ChaosBeam* beam = Make<ChaosBeam>("records/fx/chaos.dbr");
    EffectEntity* effect = Make<EffectEntity>("records/fx/blast.dbr");
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(effect, nullptr);
    beam->SetEffectEntity(effect);
    ObjectManager::Get()->DestroyObject(effect);
    mKit->Flush();
    // The beam notices the end of an effect it does not own: its reference turns null and does not
    // dangle, so the update below can run without one.
    EXPECT_EQ(beam->GetEffectEntity(), nullptr);
    beam->SetEndPoints(At(1, 1, 1), At(11, 1, 1));
    beam->UpdateSelf(16);
    EXPECT_EQ(beam->GetPolylines().front().size(), 50u);
    // Its destructor finds no effect to stop.
    ObjectManager::Get()->DestroyObject(beam);
    mKit->Flush();
}

} // namespace
