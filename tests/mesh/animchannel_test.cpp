// Animation channels: fading animations out, root motion over loops, callbacks on both sides of
// a wrap, a callback that stops the channel, the stored-pose blend and created entities.
#include "mesh/animchannel.h"

#include "fixtures/entitykit.h"
#include "fx/effectentity.h"
#include "lib/anmwriter.h"
#include "lib/databasewriter.h"
#include "mesh/graphicsanim.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

// Reports its animation callbacks by name.
class CallbackEntity : public Entity
{
    GAME_RTTI_DECLARE(CallbackEntity)

public:
    // Finds the point's text by comparing it with the known names, since the calls are checked as
    // strings; an unlisted point becomes "?". Channel 0 adds nothing, while channel 3 turns "Step"
    // into "Step#3". The call is recorded before onCallback runs, so a hook that stops the channel
    // still leaves its own point in the list.
    void AnimationCallback(int channel, const Name& point) override
    {
        std::string text = "?";
        for (const char* known : {"Step", "Zero", "Five", "Ten", "Stop", "End"})
        {
            text = point == Name::Create(known) ? known : text;
        }
        calls.push_back(text + (channel != 0 ? "#" + std::to_string(channel) : ""));
        if (onCallback)
        {
            onCallback(point);
        }
    }
    std::vector<std::string> calls;
    // Optional; it runs inside the channel's Update and may change that channel.
    std::function<void(const Name&)> onCallback;
};

GAME_RTTI_DEFINE(CallbackEntity, Entity)

} // namespace GAME

using namespace GAME;

namespace
{

constexpr Name kRoot = Name::Create("Root");
constexpr Name kArm = Name::Create("Arm");

// One track per bone, keys along x.
std::unique_ptr<GraphicsAnim> MakeAnim(const std::string& name,
                                       const std::vector<std::pair<std::string, std::vector<float>>>& bones,
                                       int frameRate = 10, const std::string& text = "")
{
    AnmFile file;
    file.frameRate = frameRate;
    file.text = text;
    for (const auto& [bone, xs] : bones)
    {
        AnmTrack track{bone, {}};
        for (float x : xs)
        {
            AnmKey key;
            key.translation = Vec3(x, 0, 0);
            track.keys.push_back(key);
        }
        file.tracks.push_back(track);
    }
    auto anim = std::make_unique<GraphicsAnim>(nullptr, name);
    const std::string bytes = BuildAnmFile(file);
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(anim->Initialize(name, bytes.data(), int(bytes.size())), Resource::kInitOk);
    return anim;
}

// The first key is 0, so the last is (keys - 1) * step: Ramp(5, 1.0f) gives 0, 1, 2, 3, 4.
std::vector<float> Ramp(int keys, float step)
{
    std::vector<float> xs;
    for (int i = 0; i < keys; ++i)
    {
        xs.push_back(float(i) * step);
    }
    return xs;
}

class AnimChannelTest : public ::testing::Test
{
protected:
    AnimChannelTest() : world(Records(writer)) {}

    // Fills the writer and returns the same object, which lets the records be added inside the
    // constructor's initializer list, before the world is built from them.
    static DatabaseWriter& Records(DatabaseWriter& writer)
    {
        writer.AddTextRecord("records/listener.dbr", "Class,CallbackEntity,");
        writer.AddTextRecord("records/fx/spark.dbr", "Class,EffectEntity,");
        writer.AddTextRecord("records/rock.dbr", "Class,Entity,");
        return writer;
    }
    CallbackEntity* Listener()
    {
        return world.manager->CreateObjectFromFile<CallbackEntity>("records/listener.dbr");
    }
    float ArmX() const { return pose.GetBone(kArm).translation.x; }

    // Must stay above world: members are initialized in the order of their declaration, and
    // world's initializer already adds records to this writer.
    DatabaseWriter writer;
    GAME::test::EntityWorld world;
    SkeletalPose pose;
    // Written by Update as a speed in units per second, so the distance of one step is this times
    // the elapsed milliseconds times 0.001.
    Vec3 motion;
};

TEST_F(AnimChannelTest, FadingAnimationsBlendByTheirElapsedShare)
{
    // The channels are given bare pointers, so the animations are declared outside the loop and
    // outlive each channel that plays them.
    const auto a = MakeAnim("anims/a.anm", {{"Arm", {8, 8}}});
    const auto b = MakeAnim("anims/b.anm", {{"Arm", {0, 0}}});
    const auto c = MakeAnim("anims/c.anm", {{"Arm", {4, 4}}});
    struct Case
    {
        const char* what;
        std::function<void(AnimChannel&)> play;
        int elapsed;
        float arm;
        std::vector<std::string> fading;
    };
    // The arm is held at 8 by a, 0 by b and 4 by c, so its position shows the weights. With two
    // fades at 100 ms, c covers b by 100 / 200, giving 2, and that result covers a by 100 / 400: 2
    // * 0.25 + 8 * 0.75 = 6.5. Blending in the other order would give another number.
    const Case cases[] = {
        {"a quarter into a 200 ms fade",
         [&](AnimChannel& ch) { ch.PlayAnimation(b.get(), true, 1.0f, 200); },
         50,
         0.25f * 0 + 0.75f * 8,
         {"anims/a.anm"}},
        {"half way",
         [&](AnimChannel& ch) { ch.PlayAnimation(b.get(), true, 1.0f, 200); },
         100,
         4.0f,
         {"anims/a.anm"}},
        {"the fade's end removes it",
         [&](AnimChannel& ch) { ch.PlayAnimation(b.get(), true, 1.0f, 200); },
         200,
         0.0f,
         {}},
        {"newest first: b fades over a",
         [&](AnimChannel& ch)
         {
             ch.PlayAnimation(b.get(), true, 1.0f, 400);
             ch.PlayAnimation(c.get(), true, 1.0f, 200);
         },
         100,
         (4.0f * 0.5f + 0.0f * 0.5f) * 0.25f + 8.0f * 0.75f,
         {"anims/b.anm", "anims/a.anm"}},
        {"blend time 0 ends every fade at the next update",
         [&](AnimChannel& ch)
         {
             ch.PlayAnimation(b.get(), true, 1.0f, 400);
             // The blend time of 0 also ends the 400 ms fade begun one line earlier, so even an
             // update of 0 ms leaves c alone at 4.
             ch.PlayAnimation(c.get(), true, 1.0f, 0);
         },
         0,
         4.0f,
         {}},
    };
    for (const Case& k : cases)
    {
        AnimChannel channel;
        channel.PlayAnimation(a.get(), true, 1.0f, 0);
        // Gets a running on its own first, so that the next PlayAnimation has something to fade
        // out.
        ASSERT_TRUE(channel.Update(10, kRoot, pose, motion, false)) << k.what;
        k.play(channel);
        EXPECT_FLOAT_EQ(channel.GetBlendAmount(), 1.0f) << k.what;
        ASSERT_TRUE(channel.Update(k.elapsed, kRoot, pose, motion, false)) << k.what;
        EXPECT_NEAR(ArmX(), k.arm, 1e-4f) << k.what;
        mem::vector<std::string> fading;
        channel.GetPreviousAnimationNames(fading);
        EXPECT_EQ(std::vector<std::string>(fading.begin(), fading.end()), k.fading) << k.what;
        EXPECT_FLOAT_EQ(channel.GetBlendAmount(), 1.0f) << k.what << ": no stored-pose blend has run";
    }
}

TEST_F(AnimChannelTest, RootMotionAccumulatesOverLoopsAndCallbacksFireOnBothSidesOfAWrap)
{
    // Eleven frames (a loop of ten) at 10 per second: the root walks 1 unit per frame.
    const std::string text =
        AnmCallbackPointText("Zero", 0) + AnmCallbackPointText("Five", 5) + AnmCallbackPointText("Ten", 10);
    const auto walk =
        MakeAnim("anims/walk.anm", {{"Root", Ramp(11, 1.0f)}, {"Arm", Ramp(11, 0.5f)}}, 10, text);
    CallbackEntity* listener = Listener();
    AnimChannel channel;
    channel.SetEntity(3, listener);
    channel.PlayAnimation(walk.get(), true, 1.0f, 0);

    struct Step
    {
        int elapsed;
        float speed; // of units per second
        std::vector<std::string> calls;
    };
    // The start frame counts, so Zero fires in the first step. From 9.5 to 10.5 the step passes
    // Ten and then, after the wrap, Zero, yet Zero is reported first: within a step the points
    // come in the order of the text, with End last. The step of 400 ms goes from 0.5 to 4.5 and
    // meets no point.
    const Step steps[] = {
        {950, 9.5f * 1000.0f / 950.0f, {"Zero#3", "Five#3"}},
        {100, 10.0f, {"Zero#3", "Ten#3", "End#3"}}, // 9.5 to 10.5: wraps to 0.5
        {0, 0.0f, {}},
        {400, 10.0f, {}},
        {600, 10.0f, {"Zero#3", "Five#3", "Ten#3", "End#3"}},  // 4.5 to 10.5
        {1000, 10.0f, {"Zero#3", "Five#3", "Ten#3", "End#3"}}, // a whole loop, to the same place
    };
    float travelled = 0.0f;
    for (const Step& step : steps)
    {
        listener->calls.clear();
        ASSERT_TRUE(channel.Update(step.elapsed, kRoot, pose, motion, false));
        EXPECT_NEAR(motion.x, step.speed, 1e-3f) << "after " << step.elapsed;
        EXPECT_EQ(listener->calls, step.calls) << "after " << step.elapsed;
        // The root's walk is handed out as motion and taken out of the pose; left in both, it
        // would move the entity twice.
        EXPECT_EQ(pose.GetBone(kRoot).translation, Vec3()) << "the root stays in place";
        travelled += motion.x * float(step.elapsed) * 0.001f;
    }
    // The steps add up to 3050 ms, which at 10 units per second is 30.5 units. A wrap that lost or
    // doubled part of a loop would change this sum.
    EXPECT_NEAR(travelled, 30.5f, 1e-3f);
    EXPECT_EQ(channel.GetCurrentFrame(), 30);
    EXPECT_NEAR(ArmX(), 15.25f, 1e-4f) << "every track carries its net movement into the next loop";

    // Only the root: other bones are left as they were.
    pose.Reset();
    // The last argument limits the update to the root. The pose was reset just before, so a
    // missing arm proves the bone was not written.
    ASSERT_TRUE(channel.Update(100, kRoot, pose, motion, true));
    EXPECT_FALSE(pose.ContainsBone(kArm));
    EXPECT_NEAR(motion.x, 10.0f, 1e-3f);
}

TEST_F(AnimChannelTest, AnAnimationThatDoesNotLoopEndsOnce)
{
    const auto once =
        MakeAnim("anims/once.anm", {{"Root", Ramp(5, 1.0f)}}, 10, AnmCallbackPointText("Step", 3));
    CallbackEntity* listener = Listener();
    AnimChannel channel;
    channel.SetEntity(0, listener);
    channel.PlayAnimation(once.get(), false, 2.0f, 0);
    // All five keys count here: 5 at 10 per second is 500 ms, and speed 2 halves it to 250.
    EXPECT_EQ(channel.GetRemainingAnimationTime(), 250);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(channel.Update(100, kRoot, pose, motion, false));
    }
    // The five updates pass the last key several times over, but the point and the end are each
    // reported once.
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"Step", "End"}));
    EXPECT_NEAR(motion.x, 0.0f, 1e-4f) << "held at the last key";
    // Half a second at 10 frames per second and speed 2 is frame 10. Neither the frame nor the
    // remaining time, 250 - 500 = -250, is held at the animation's end, although the pose is.
    EXPECT_EQ(channel.GetCurrentFrame(), 10);
    EXPECT_EQ(channel.GetRemainingAnimationTime(), -250);
}

TEST_F(AnimChannelTest, ACallbackThatStopsTheChannelEndsTheStep)
{
    // One update of 300 ms passes the point at 1, the point and the entity at 2, and the end.
    // Stopping at the first must drop everything after it.
    const std::string text = AnmCallbackPointText("Stop", 1) + AnmCallbackPointText("Five", 2) +
                             AnmCreateEntityText(2, "records/rock.dbr", "hand");
    const auto anim = MakeAnim("anims/stop.anm", {{"Root", Ramp(3, 1.0f)}}, 10, text);
    CallbackEntity* listener = Listener();
    AnimChannel channel;
    channel.SetEntity(0, listener);
    listener->onCallback = [&channel](const Name& point)
    {
        if (point == Name::Create("Stop"))
        {
            channel.StopAnimation();
        }
    };
    channel.PlayAnimation(anim.get(), false, 1.0f, 0);
    // Still true, since the channel was playing when the update began; the next call, on an idle
    // channel, gives false.
    EXPECT_TRUE(channel.Update(300, kRoot, pose, motion, false));
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"Stop"})) << "no later point, no end";
    EXPECT_EQ(listener->GetNumAttachedEntities(), 0);
    EXPECT_FALSE(channel.IsValid());
    EXPECT_EQ(channel.GetCurrentAnimationName(), "(none)");
    pose.Reset();
    // Arbitrary non-zero values, so that an update which cleared the motion would be noticed.
    motion = Vec3(1, 2, 3);
    EXPECT_FALSE(channel.Update(100, kRoot, pose, motion, false));
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_EQ(motion, Vec3(1, 2, 3)) << "an idle channel leaves the pose and motion";
    EXPECT_FLOAT_EQ(channel.GetBlendAmount(), 0.0f);
    EXPECT_EQ(channel.GetCurrentFrame(), 0);
    EXPECT_EQ(channel.GetRemainingAnimationTime(), 0);
}

TEST_F(AnimChannelTest, AStoredPoseBlendsAwayWithNegatedMotion)
{
    const auto walk = MakeAnim("anims/walk.anm", {{"Root", Ramp(11, 1.0f)}, {"Arm", Ramp(11, 0.0f)}});
    const auto old = MakeAnim("anims/old.anm", {{"Arm", {6, 6}}});
    SkeletalPose stored;
    stored.SetBone(kArm, SkeletalPose::affineIdentity);
    SkeletalPose::AffineParts arm = SkeletalPose::affineIdentity;
    arm.translation = Vec3(10, 0, 0);
    SkeletalPose::CacheCoords(arm);
    stored.SetBone(kArm, arm);

    AnimChannel channel;
    // This animation is left fading out over 1000 ms when the pose is stored, so two blends
    // compete: the fade and the stored pose.
    channel.PlayAnimation(old.get(), true, 1.0f, 0);
    channel.PlayAnimation(walk.get(), true, 1.0f, 1000);
    channel.StorePose(stored);
    struct Step
    {
        int elapsed;
        float arm;
        float motion;
    };
    // The stored pose blends away over 500 ms, from an arm at 10 to the walk's arm at 0. After 100
    // ms the share is 0.2, so the arm is at 10 * 0.8 = 8 and the motion is the walk's 10 units per
    // second times -0.2. The steps add up to 600 ms, and the share stops at 1.
    const Step steps[] = {
        {100, 8.0f, -0.2f * 10.0f}, {300, 2.0f, -0.8f * 10.0f}, {200, 0.0f, -10.0f}, // held at 500
    };
    for (const Step& step : steps)
    {
        ASSERT_TRUE(channel.Update(step.elapsed, kRoot, pose, motion, false));
        EXPECT_NEAR(ArmX(), step.arm, 1e-4f) << step.elapsed;
        EXPECT_NEAR(motion.x, step.motion, 1e-3f) << step.elapsed;
        EXPECT_FLOAT_EQ(channel.GetBlendAmount(), 1.0f) << "while a fade waits";
    }
    mem::vector<std::string> fading;
    channel.GetPreviousAnimationNames(fading);
    EXPECT_EQ(fading.size(), 1u) << "the fade waited through the stored-pose blend";
    // The fade starts counting only now: 100 of 1000 ms gives the walk a share of 0.1, although
    // 600 ms have gone by. The motion is positive again and scaled by the same share.
    ASSERT_TRUE(channel.Update(100, kRoot, pose, motion, false));
    EXPECT_NEAR(ArmX(), 6.0f * (1.0f - 0.1f), 1e-4f) << "then it resumes";
    EXPECT_NEAR(motion.x, 0.1f * 10.0f, 1e-3f);

    AnimChannel solo;
    solo.PlayAnimation(walk.get(), true, 1.0f, 0);
    solo.StorePose(stored);
    ASSERT_TRUE(solo.Update(150, kRoot, pose, motion, false));
    // With no fade waiting, the amount shows the stored-pose blend itself: 150 of 500 ms.
    EXPECT_FLOAT_EQ(solo.GetBlendAmount(), 0.3f);
}

TEST_F(AnimChannelTest, CreatedEffectsDeleteThemselves)
{
    // The spark's path differs from the record's in case and in its slashes and must still find
    // it. The update reaches frame 2.5, so the entities at 1 and 2 are made and the one at 9 is
    // not.
    const std::string text = AnmCreateEntityText(1, "Records\\FX\\Spark.dbr", "hand") +
                             AnmCreateEntityText(2, "records/rock.dbr", "") +
                             AnmCreateEntityText(9, "records/rock.dbr", "");
    const auto anim = MakeAnim("anims/fx.anm", {{"Root", Ramp(4, 0.0f)}}, 10, text);
    CallbackEntity* listener = Listener();
    AnimChannel channel;
    channel.SetEntity(0, listener);
    channel.PlayAnimation(anim.get(), false, 1.0f, 0);
    // Playing caches the records of the entities to be created, before any of their frames is
    // reached; stopping the channel releases them.
    EXPECT_TRUE(anim->AreCreateEntitiesCached());
    ASSERT_TRUE(channel.Update(250, kRoot, pose, motion, false));
    ASSERT_EQ(listener->GetNumAttachedEntities(), 2);
    auto* spark = DynamicCast<EffectEntity>(listener->GetAttachedEntity(0));
    ASSERT_NE(spark, nullptr);
    EXPECT_TRUE(spark->IsSelfDeleting());
    EXPECT_EQ(spark->GetAttachPoint(), Name::Create("hand"));
    // The rock is attached as well, but it is a plain Entity, so the cast to an effect gives null.
    EXPECT_EQ(DynamicCast<EffectEntity>(listener->GetAttachedEntity(1)), nullptr);
    channel.StopAnimation();
    EXPECT_FALSE(anim->AreCreateEntitiesCached());

    // Effects made by name are checked for their class.
    EXPECT_NE(world.manager->CreateObjectFromFileChecked<EffectEntity>("records/fx/spark.dbr"), nullptr);
    // A record of another class and a record that does not exist give the same answer, null.
    EXPECT_EQ(world.manager->CreateObjectFromFileChecked<EffectEntity>("records/rock.dbr"), nullptr);
    EXPECT_EQ(world.manager->CreateObjectFromFileChecked<EffectEntity>("records/missing.dbr"), nullptr);
}

TEST_F(AnimChannelTest, CopiesHoldTheirOwnCacheReferences)
{
    const auto first =
        MakeAnim("anims/first.anm", {{"Root", {0, 0}}}, 10, AnmCreateEntityText(0, "records/rock.dbr", ""));
    const auto second =
        MakeAnim("anims/second.anm", {{"Root", {0, 0}}}, 10, AnmCreateEntityText(0, "records/rock.dbr", ""));
    AnimChannel playing;
    playing.PlayAnimation(first.get(), true, 1.5f, 0);
    AnimChannel copy(playing);
    EXPECT_EQ(copy.GetCurrentAnimationName(), "anims/first.anm");
    EXPECT_FLOAT_EQ(copy.GetSpeed(), 1.5f);
    AnimChannel other;
    other.PlayAnimation(second.get(), true, 1.0f, 0);
    // Assignment has to let go of second's records and take its own hold on first's. Second was
    // played by this channel alone, so its records are no longer cached, while first's must remain
    // for the other channels.
    other = playing;
    EXPECT_FALSE(second->AreCreateEntitiesCached()) << "the replaced animation's records are released";
    EXPECT_TRUE(first->AreCreateEntitiesCached());
    // The moved-to channel must carry on with the animation that other was playing.
    AnimChannel moved(std::move(other));
    EXPECT_EQ(moved.GetCurrentAnimationName(), "anims/first.anm");
}

} // namespace
