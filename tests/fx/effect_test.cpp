// Effects on a test clock: one emitter per definition, the settings handed to all of them,
// their boxes merged around the effect, completion, progress and the bone list.
#include "fx/effect.h"

#include "engine/core/timer.h"
#include "fixtures/emitterkit.h"
#include "fixtures/fileengine.h"
#include "fx/effectdata.h"
#include "fx/effectentity.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using namespace GAME;

namespace
{

// A definition whose particles stand still at the centre offset (x, 0, 0) and have no size.
EmitterData* StillAt(float rate, float x, bool local, float life = 100.0f)
{
    // The pointer goes to the caller. Tests that pass it to an effect's data keep no hold on it,
    // while the one that gives it straight to an effect owns it through a unique_ptr.
    auto* data = new EmitterData();
    test::SetFlat(*data, EmitterCurveParam::Rate, rate);
    test::SetFlat(*data, EmitterCurveParam::Size, 0.0f);
    // The offset curve is centred on half its range, so that half means no offset. With a range of
    // 20, for instance, an x of 4 is stored as 14.
    test::SetFlat(*data, EmitterCurveParam::OffsetX,
                  data->GetCurve(int(EmitterCurveParam::OffsetX))->GetRange() * 0.5f + x);
    data->SetTextureName("spark.tex");
    data->SetInteger(int(EmitterIntParam::SpawnShape), 99);
    // The default life of 100 seconds is far longer than the tests run, so particles die only
    // where a test passes a shorter one.
    data->SetFloat(int(EmitterFloatParam::Life), life);
    data->SetBoolean(int(EmitterBoolParam::EmitLocally), local);
    return data;
}

// A started engine whose file system holds the emitters' texture, on a held clock.
class EffectTest : public test::FileEngineTest
{
protected:
    void SetUp() override
    {
        // The base class has to be set up first, as it provides the file system that the texture
        // is written to.
        test::FileEngineTest::SetUp();
        // Written before a test creates an effect, so the name that StillAt sets can be found.
        Write("spark.tex", BuildTex(0, {BuildDds(DdsPixels::kBgra8, 4, 4)}));
        // Full particle counts, whatever the detail settings of the machine.
        mLog.SetFxQualityModifier(2);
        // Particle counts in these tests follow from game time, so the clock must count as
        // running. TearDown pauses it again before the base class goes.
        SetGameClockPaused(false);
    }
    void TearDown() override
    {
        SetGameClockPaused(true);
        test::FileEngineTest::TearDown();
    }

    // One update after `ms` of game time at the position; returns the effect's box.
    ABBox Step(Effect& effect, const EffectData& data, int ms, const Vec3& at = Vec3())
    {
        // The clock moves before the update, so the update sees the elapsed time. A step of 0
        // updates without any time passing.
        mClock.Advance(ms);
        // Starts with values that no effect here would produce, so a test can tell an untouched
        // box from one that was written.
        ABBox box(Vec3(7, 7, 7), Vec3(2, 2, 2));
        effect.Update(WorldCoords(WorldVec3(&mRegion, at), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)),
                      &data, box);
        return box;
    }

    test::TestClock mClock;
    // Shared by all positions in a test, since a world position is given relative to a region.
    Region mRegion{ABBox(Vec3(), Vec3(512, 512, 512))};
};

} // namespace

// Checked at compile time, so making the class copyable by accident stops the build.
static_assert(!std::is_copy_constructible_v<Effect> && !std::is_copy_assignable_v<Effect>,
              "a copy would share the emitters");

TEST_F(EffectTest, DefinitionsWithoutAnEntryForAnEmitterLeaveThatEmitterAlone)
{
    EffectData three;
    EffectData one;
    for (int i = 0; i < 3; ++i)
    {
        three.AddEmitterData(StillAt(100.0f, 0.0f, false));
    }
    one.AddEmitterData(StillAt(100.0f, 0.0f, false));
    Effect effect(&three);
    ASSERT_EQ(effect.GetNumEmitters(), 3);

    // No definitions at all (an effect file whose reload failed).
    mClock.Advance(100);
    ABBox box(Vec3(7, 7, 7), Vec3(2, 2, 2));
    // Called directly because Step takes the definitions by reference and cannot pass null.
    effect.Update(WorldCoords(WorldVec3(&mRegion, Vec3()), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)),
                  nullptr, box);
    EXPECT_EQ(box.center, Vec3(7, 7, 7));
    EXPECT_EQ(effect.GetNumParticles(), 0);
    // With no definitions there is nothing left to wait for, so progress reads as finished.
    EXPECT_EQ(effect.GetProgress(nullptr), 1.0f);
    effect.Reset(nullptr);

    // A file reloaded with one emitter: only the first has a definition.
    Step(effect, one, 100);
    // The counts are read after a second update. Only emitter 0 has an entry to emit from, and the
    // other two must stay empty rather than read past the end of the list.
    Step(effect, one, 100);
    EXPECT_GT(effect.GetEmitter(0)->GetNumParticles(), 0);
    EXPECT_EQ(effect.GetEmitter(1)->GetNumParticles(), 0);
    EXPECT_EQ(effect.GetEmitter(2)->GetNumParticles(), 0);
    // The emitters without a definition take no part in the result, so it equals that of the first
    // alone.
    EXPECT_EQ(effect.GetProgress(&one), effect.GetEmitter(0)->GetProgress(one.GetEmitterData(0)));
    // Three emitters are reset from a single definition, so this too must cope with the missing
    // entries.
    effect.Reset(&one);
}

TEST_F(EffectTest, AnEffectWithoutEmittersIsCompleteAndLeavesTheBoxAlone)
{
    EffectData empty;
    // Covers null and an empty list. The casts give both elements the same type, which a braced
    // list in a range-based for needs.
    for (const EffectData* data :
         {static_cast<const EffectData*>(nullptr), static_cast<const EffectData*>(&empty)})
    {
        Effect effect(data);
        EXPECT_EQ(effect.GetNumEmitters(), 0);
        EXPECT_TRUE(effect.IsComplete());
        EXPECT_FALSE(effect.HasActiveParticles());
        EXPECT_EQ(effect.GetNumParticles(), 0);
        EXPECT_EQ(effect.GetProgress(&empty), 1.0f);
        EXPECT_EQ(effect.GetFrameScore(), 0.0f);
        const ABBox box = Step(effect, empty, 100, Vec3(3, 0, 0));
        // These are the values Step starts with, so the effect wrote nothing into the box.
        EXPECT_EQ(box.center, Vec3(7, 7, 7));
        EXPECT_EQ(box.halfExtents, Vec3(2, 2, 2));
        // The position is still taken over, even though there is no emitter to move.
        EXPECT_EQ(effect.GetFrame().origin, Vec3(3, 0, 0));
    }
}

TEST_F(EffectTest, TheEmittersBoxesMergeAroundTheEffect)
{
    struct Case
    {
        const char* what;
        bool local;
        Vec3 at;
    } cases[] = {
        {"emitting locally", true, Vec3(0, 0, 0)},
        {"emitting in the world, away from the origin", false, Vec3(10, 5, 0)},
    };
    for (const Case& c : cases)
    {
        EffectData data;
        // Only the middle emitter produces particles. Those around it have a rate of 0 and check
        // that an emitter without particles neither adds to the count nor disturbs the merged box.
        data.AddEmitterData(StillAt(0.0f, 0.0f, c.local));
        data.AddEmitterData(StillAt(100.0f, 4.0f, c.local));
        data.AddEmitterData(StillAt(0.0f, 0.0f, c.local));
        Effect effect(&data);
        ASSERT_EQ(effect.GetNumEmitters(), 3) << c.what;
        Step(effect, data, 0, c.at);
        const ABBox box = Step(effect, data, 100, c.at);
        // A rate of 100 per second over 0.1 seconds gives 10.
        EXPECT_EQ(effect.GetNumParticles(), 10) << c.what;
        EXPECT_EQ(effect.GetEmitter(1)->GetNumParticles(), 10) << c.what;
        // A centre of 2 and a half extent of 3 span -1 to 5 in x: the effect at 0 and the
        // particles at 4, each with a margin of 1. The box is relative to the effect, so the
        // second case expects the same numbers.
        EXPECT_NEAR(box.center.x, 2.0f, 1e-4f) << c.what;
        EXPECT_NEAR(box.center.y, 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(box.halfExtents.x, 3.0f, 1e-4f) << c.what;
        EXPECT_NEAR(box.halfExtents.y, 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(box.halfExtents.z, 1.0f, 1e-4f) << c.what;
    }
}

TEST_F(EffectTest, PauseAndStopReachEveryEmitterAndTheEffectCompletesWhenTheLastParticleDies)
{
    EffectData data;
    // A life of half a second is long enough to survive the first steps and short enough to run
    // out in the loop at the end.
    data.AddEmitterData(StillAt(100.0f, 0.0f, true, 0.5f));
    data.AddEmitterData(StillAt(50.0f, 0.0f, false, 0.5f));
    Effect effect(&data);
    Step(effect, data, 0);
    Step(effect, data, 100);
    // In 0.1 seconds the first emitter gives 10 and the second, at half the rate, gives 5.
    EXPECT_EQ(effect.GetNumParticles(), 15);
    EXPECT_TRUE(effect.HasActiveParticles());

    effect.SetPause(true);
    EXPECT_TRUE(effect.GetPause());
    Step(effect, data, 100);
    // Another 0.1 seconds would have added 15 more, so an unchanged count shows that the pause
    // reached both emitters.
    EXPECT_EQ(effect.GetNumParticles(), 15);
    effect.SetPause(false);

    effect.StopEmitting();
    // Stopping ends new particles only. Those already alive keep the effect from being complete.
    EXPECT_FALSE(effect.IsComplete());
    // Eight steps make 0.8 seconds, more than the half second that a particle lives.
    for (int i = 0; i < 8; ++i)
    {
        Step(effect, data, 100);
    }
    EXPECT_EQ(effect.GetNumParticles(), 0);
    EXPECT_FALSE(effect.HasActiveParticles());
    EXPECT_TRUE(effect.IsComplete());
}

TEST_F(EffectTest, ProgressIsTheLeastOfTheEmittersAndALoopingOneHoldsItAtZero)
{
    EffectData data;
    data.AddEmitterData(StillAt(0.0f, 0.0f, true));
    data.AddEmitterData(StillAt(0.0f, 0.0f, true));
    Effect effect(&data);
    Step(effect, data, 0);
    Step(effect, data, 100);
    // An emitter runs for as long as its rate curve is defined, so the curve's domain is what
    // progress is measured against.
    const float duration = data.GetEmitterData(0)->GetCurve(int(EmitterCurveParam::Rate))->GetDomain();
    EXPECT_NEAR(effect.GetProgress(&data), 0.1f / duration, 1e-5f);
    // A looping emitter has no end and reports 0. As the least value wins, it holds the whole
    // effect there.
    data.SetLoop(1, true);
    EXPECT_EQ(effect.GetProgress(&data), 0.0f);

    // Removing the looping emitter leaves the other's progress; an index outside changes nothing.
    effect.RemoveEmitter(1);
    // The caller keeps the removed definition.
    std::unique_ptr<const EmitterData> removed(data.GetEmitterData(1));
    // The definition goes from the same index as the emitter, so the remaining emitters and
    // definitions still match. Its pointer had to be fetched first, since the list no longer gives
    // it afterwards.
    data.RemoveEmitterData(1);
    // One emitter is left, so both 5 and -1 lie outside.
    effect.RemoveEmitter(5);
    effect.RemoveEmitter(-1);
    ASSERT_EQ(effect.GetNumEmitters(), 1);
    EXPECT_NEAR(effect.GetProgress(&data), 0.1f / duration, 1e-5f);
}

TEST_F(EffectTest, TheBoneListIsACopyUntilReset)
{
    EffectData data;
    data.AddEmitterData(StillAt(0.0f, 0.0f, false));
    Effect effect(&data);
    mem::vector<EmitterBone> bones = {EmitterBone::Between(Vec3(0, 0, 0), Vec3(0, 2, 0)),
                                      EmitterBone::Between(Vec3(0, 2, 0), Vec3(0, 2, 3), false)};
    // Measured before the list is set, so the growth can be compared with the size of two bones.
    const unsigned before = effect.CalculateMemoryUsage();
    effect.SetBoneList(bones);
    // Emptying the source proves the copy: a list that only referred to it would now be empty as
    // well.
    bones.clear();
    // At least, not exactly, since a vector may reserve more than it holds.
    EXPECT_GE(effect.CalculateMemoryUsage(), before + 2 * sizeof(EmitterBone));
    ASSERT_EQ(effect.GetBoneList().size(), 2u);
    EXPECT_FLOAT_EQ(effect.GetBoneList()[0].length, 2.0f);
    EXPECT_FLOAT_EQ(effect.GetBoneList()[1].length, 3.0f);
    EXPECT_FALSE(effect.GetBoneList()[1].emitFlag);
    EXPECT_EQ(effect.GetBoneList()[1].emitted, 0);
    EXPECT_EQ(effect.GetBoneList()[1].owed, 0.0f);
    effect.Reset(&data);
    EXPECT_TRUE(effect.GetBoneList().empty());
}

// Runs without the engine fixture, as settings are only stored and read back and the effect is not
// updated.
TEST(EffectSettings, KeptSettingsAreWhatWasLastGiven)
{
    EffectData data;
    data.AddEmitterData(new EmitterData());
    Effect effect(&data);
    Region region{ABBox(Vec3(), Vec3(64, 64, 64))};
    effect.SetAnchored(true);
    effect.SetAnchor1(WorldVec3(&region, Vec3(1, 2, 3)));
    effect.SetAnchor2(WorldVec3(&region, Vec3(4, 5, 6)));
    effect.SetBoundingBox(ABBox(Vec3(1, 1, 1), Vec3(2, 2, 2)));
    EXPECT_TRUE(effect.GetAnchored());
    EXPECT_EQ(effect.GetAnchor1().position, Vec3(1, 2, 3));
    EXPECT_EQ(effect.GetAnchor2().region, &region);
    EXPECT_EQ(effect.GetBoundingBox().halfExtents, Vec3(2, 2, 2));
    EXPECT_EQ(effect.GetParentEntity(), nullptr);
}

TEST_F(EffectTest, OnlyEmittersAddedUnderAParentOfferItTheirLight)
{
    EffectData data;
    data.AddEmitterData(StillAt(0.0f, 0.0f, false));
    Effect effect(&data);
    EffectEntity parent;
    effect.SetParentEntity(&parent);
    EXPECT_EQ(effect.GetParentEntity(), &parent);
    // An emitter that existed before the parent was set is not offered to it, so no message may
    // have appeared yet.
    EXPECT_FALSE(mLog.LoggedAnywhere("NULL entity attachment detected."));

    // A new emitter has no light before its first update: the parent refuses the null entity.
    std::unique_ptr<EmitterData> added(StillAt(0.0f, 0.0f, false));
    // The effect only borrows this definition, and the unique_ptr keeps it alive until the test
    // ends.
    effect.AddEmitter(added.get());
    EXPECT_EQ(effect.GetNumEmitters(), 2);
    EXPECT_EQ(effect.GetLight(1), nullptr);
    EXPECT_TRUE(mLog.Logged("NULL entity attachment detected."));
    // Removed while its definition still exists: the unique_ptr is declared after the effect and
    // so is destroyed before it.
    effect.RemoveEmitter(1);
}

TEST_F(EffectTest, AnchorsAndBonesReachEveryEmitter)
{
    struct Case
    {
        const char* what;
        bool anchored;
        bool bones;
        // The box the particles must lie in. The far corner is 0.01 beyond the line on the axes
        // across it, which leaves room for rounding but excludes the effect's own position at x =
        // 10.
        Vec3 low;
        Vec3 high;
    } cases[] = {
        {"between two anchors", true, false, Vec3(0, 0, 0), Vec3(0.01f, 0.01f, 4)},
        {"along a bone", false, true, Vec3(0, 0, 0), Vec3(0.01f, 2, 0.01f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectData data;
        for (int i = 0; i < 2; ++i)
        {
            data.AddEmitterData(StillAt(100.0f, 0.0f, false));
            // The getter returns a const pointer, but StillAt created the object as non-const, so
            // writing through the cast is allowed. A speed of 0 keeps particles where they are
            // born.
            test::SetFlat(*const_cast<EmitterData*>(data.GetEmitterData(i)), EmitterCurveParam::Speed, 0.0f);
        }
        Effect effect(&data);
        if (c.anchored)
        {
            effect.SetAnchored(true);
            effect.SetAnchor1(WorldVec3(&mRegion, Vec3(0, 0, 0)));
            effect.SetAnchor2(WorldVec3(&mRegion, Vec3(0, 0, 4)));
        }
        if (c.bones)
        {
            // The list is a temporary, which works because the effect keeps its own copy.
            effect.SetBoneList({EmitterBone::Between(Vec3(0, 0, 0), Vec3(0, 2, 0))});
        }
        // The effect stands away from both: its particles go where the anchors or the bone are.
        Step(effect, data, 0, Vec3(10, 0, 0));
        Step(effect, data, 100, Vec3(10, 0, 0));
        for (int e = 0; e < effect.GetNumEmitters(); ++e)
        {
            const Emitter* emitter = effect.GetEmitter(e);
            // Without this check an emitter with no particles would pass the loop below unnoticed.
            EXPECT_GT(emitter->GetNumParticles(), 0) << e;
            for (int i = 0; i < emitter->GetNumParticles(); ++i)
            {
                const Vec3& p = emitter->GetParticles()[i].position;
                // The lower bounds get an extra 0.001 for rounding, as the near corner itself has
                // no slack.
                EXPECT_TRUE(p.x >= c.low.x - 1e-3f && p.x <= c.high.x && p.y >= c.low.y - 1e-3f &&
                            p.y <= c.high.y && p.z >= c.low.z - 1e-3f && p.z <= c.high.z)
                    << "emitter " << e << " particle " << i << " at " << p.x << ", " << p.y << ", " << p.z;
            }
        }
    }
}
