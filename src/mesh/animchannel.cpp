/*
 * Plays one animation on a channel of an entity and blends it with what came before. PlayAnimation
 * moves the running record to the front of blendOuts and starts the new one; Update then samples
 * the current record, fires its frame events on the entity and mixes in either the fading records
 * or a pose saved by StorePose. Sample advances a record's clock and splits the root bone's
 * movement from the pose. Callbacks can call back into the channel during Update, so the order in
 * which state is written there matters.
 */
#include "mesh/animchannel.h"

#include "fx/effectentity.h"
#include "mesh/graphicsanim.h"
#include "objects/entity.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace GAME
{

namespace
{

// Sent to the entity when a loop wraps and when an animation that does not loop reaches its last
// frame.
constexpr Name kEndName = Name::Create("End");

// The frame position of a time in milliseconds.
float FrameAt(const GraphicsAnim& anim, float timeMs)
{
    // The result keeps its fraction: 500 ms at 30 frames per second is 15, and 510 ms is 15.3.
    return timeMs * 0.001f * float(anim.GetFrameRate());
}

void Cache(const GraphicsAnim* anim)
{
    if (anim != nullptr)
    {
        anim->CacheCreateEntities();
    }
}

void Release(const GraphicsAnim* anim)
{
    if (anim != nullptr)
    {
        anim->ReleaseCreateEntities();
    }
}

// Held to the int range; 0 for a value that is not a number.
int Saturated(double value)
{
    // Converting a double outside the int range is undefined, and clamp does not catch NaN, so
    // both are handled before the cast.
    return std::isnan(value) ? 0 : int(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

// Fading records are sampled here; they never call back, so nothing can re-enter while the
// pose is in use.
SkeletalPose& FadingPose()
{
    // One object per thread, handed out again on the next call, so a caller must finish with the
    // pose before asking for another.
    thread_local SkeletalPose pose;
    pose.Reset();
    return pose;
}

} // namespace

AnimChannel::AnimChannel(const AnimChannel& other)
    : channelId(other.channelId), entity(other.entity), current(other.current), blendOuts(other.blendOuts),
      blendElapsed(other.blendElapsed), blendDuration(other.blendDuration), storedPose(other.storedPose),
      poseStored(other.poseStored)
{
}

AnimChannel::AnimChannel(AnimChannel&& other) noexcept
    : channelId(other.channelId), entity(other.entity), current(other.current),
      blendOuts(std::move(other.blendOuts)), blendElapsed(other.blendElapsed),
      blendDuration(other.blendDuration), storedPose(std::move(other.storedPose)),
      poseStored(other.poseStored)
{
}

// Shared by both assignments; forwarding decides whether blendOuts and storedPose are copied or
// moved. A moved-from channel keeps current.anim and releases it in its destructor, so this one
// takes its own hold in either case.
template <class Source> void AnimChannel::Assign(Source&& other)
{
    if (this == &other)
    {
        return;
    }
    Release(current.anim);
    channelId = other.channelId;
    entity = other.entity;
    current = other.current;
    blendOuts = std::forward<Source>(other).blendOuts;
    blendElapsed = other.blendElapsed;
    blendDuration = other.blendDuration;
    storedPose = std::forward<Source>(other).storedPose;
    poseStored = other.poseStored;
    Cache(current.anim);
}

AnimChannel& AnimChannel::operator=(const AnimChannel& other)
{
    Assign(other);
    return *this;
}

AnimChannel& AnimChannel::operator=(AnimChannel&& other) noexcept
{
    Assign(std::move(other));
    return *this;
}

AnimChannel::~AnimChannel()
{
    Release(current.anim);
}

// With a null target the channel still animates, but no callbacks are sent and no entities
// created.
void AnimChannel::SetEntity(int id, Entity* target)
{
    channelId = id;
    entity = target;
}

void AnimChannel::PlayAnimation(const GraphicsAnim* anim, bool loop, float speed, int blendTimeMs)
{
    if (current.anim != nullptr)
    {
        AnimRecord fading = current;
        fading.duration = blendTimeMs;
        fading.elapsed = 0;
        // Newest first, which is the order Update blends them in. Older records keep their own
        // durations.
        blendOuts.insert(blendOuts.begin(), fading);
        Release(current.anim);
    }
    // A blend time of 0 cuts at once: records with duration 0 are dropped by the next ordinary
    // Update, the older fades included.
    if (blendTimeMs == 0)
    {
        for (AnimRecord& record : blendOuts)
        {
            record.duration = 0;
        }
    }
    current = AnimRecord{anim, loop, 0.0f, speed, Vec3(), 0, 0};
    // Held while it plays, so the entities it creates are made from cached records.
    Cache(anim);
}

void AnimChannel::StopAnimation()
{
    ReleaseAll();
    current.anim = nullptr;
}

// Leaves current.anim set. The caller must null it, as StopAnimation does, or the destructor
// releases the same animation again.
void AnimChannel::ReleaseAll()
{
    for (const AnimRecord& record : blendOuts)
    {
        Release(record.anim);
    }
    blendOuts.clear();
    Release(current.anim);
}

// Starts a blend from this pose, which Update carries out; a second call starts it over.
void AnimChannel::StorePose(const SkeletalPose& pose)
{
    storedPose = pose;
    poseStored = true;
    blendElapsed = 0;
}

// Samples the record at its time after this step and gives the root's velocity as motion. False
// means that a callback changed the current animation; the pose and motion are filled by then, but
// the record's time is not advanced.
bool AnimChannel::Sample(AnimRecord& record, int elapsedMs, const Name& rootBone, SkeletalPose& pose,
                         Vec3& motion, bool rootBoneOnly, Entity* target)
{
    const GraphicsAnim& anim = *record.anim;
    const float step = float(elapsedMs) * record.speed;
    const float next = record.time + step;
    if (rootBoneOnly)
    {
        anim.GetPose(pose, next, record.loop, rootBone);
    }
    else
    {
        // GetFramePose is given a frame position, while GetPose above is given the time in
        // milliseconds.
        anim.GetFramePose(pose, FrameAt(anim, next), record.loop);
    }

    // The root stays in place; its movement leaves as the motion.
    const Vec3 root = pose.GetBoneCoords(rootBone).origin;
    // Scaled to units per second: 0.05 units in 25 ms is 0.05 * 40 = 2. A step below 1 ms gives no
    // motion, which also avoids dividing by zero.
    motion = elapsedMs >= 1 ? (root - record.lastRootPosition) * (1000.0f / float(elapsedMs)) : Vec3();
    record.lastRootPosition = root;
    pose.RemoveBoneTranslation(rootBone);

    // Fading records come here with no target, so their clocks run on without firing events a
    // second time.
    if (target == nullptr)
    {
        record.time = next;
        return true;
    }
    float a = FrameAt(anim, record.time);
    float b = FrameAt(anim, next);
    // Loops wrap at the last frame's index, not at the frame count: 31 frames give 30.
    const float last = float(anim.GetLength()) - 1.0f;
    bool wrapped = false;
    bool ended = false;
    if (record.loop)
    {
        // A single frame has no loop to wrap around.
        if (last > 0.0f)
        {
            // A step of a whole loop or more passes every frame, wherever it lands.
            const bool wholeLoop = b - a >= last;
            auto reduce = [last](float position)
            { return position >= last ? position - last * std::trunc(position / last) : position; };
            // With last at 30, a step from 29 to 31 becomes 29 to 1, and the end lying below the
            // start shows the wrap.
            a = reduce(a);
            b = reduce(b);
            wrapped = b < a || wholeLoop;
        }
    }
    else
    {
        // True only in the step that reaches the last frame: with last at 30, 29 to 31 ends, and
        // the next step from 31 does not.
        ended = a < last && last <= b;
    }
    if (!FireEvents(anim, a, b, wrapped, *target))
    {
        // The record is usually current itself, which the callback may have replaced; storing the
        // time now would move the new animation's clock.
        return false;
    }
    // Stored before the end callback, because that callback may start another animation in this
    // same record.
    record.time = next;
    if (wrapped || ended)
    {
        target->AnimationCallback(channelId, kEndName);
    }
    return true;
}

bool AnimChannel::FireEvents(const GraphicsAnim& anim, float a, float b, bool wrapped, Entity& target)
{
    auto passes = [a, b, wrapped](int32_t frame)
    {
        const float t = float(frame);
        // The start counts and the end does not, so consecutive steps do not fire an event twice:
        // frame 5 is passed by 5 to 6, not by 4 to 5. After a wrap from 29 to 1, frames from 29 up
        // and frames below 1 pass.
        return (a <= t && t < b) || (wrapped && (t >= a || t < b));
    };
    const GraphicsAnim* playing = current.anim;
    for (unsigned i = 0, count = anim.GetNumCallbackPoints(); i < count; ++i)
    {
        const GraphicsAnim::CallbackPoint& point = anim.GetCallbackPoint(i);
        if (passes(point.frame))
        {
            target.AnimationCallback(channelId, point.name);
            // A callback that stopped or replaced the animation ends this step.
            if (current.anim != playing)
            {
                return false;
            }
        }
    }
    // Entities are created after the callbacks, and not at all when a callback changed the
    // animation.
    for (unsigned i = 0, count = anim.GetNumCreateEntity(); i < count; ++i)
    {
        const GraphicsAnim::CreateEntity& create = anim.GetCreateEntity(i);
        if (passes(create.frame))
        {
            Entity* child = target.CreateAttachedEntity(create.entityFile, create.attachPoint);
            if (auto* effect = DynamicCast<EffectEntity>(child))
            {
                effect->MakeSelfDeletingChild();
            }
        }
    }
    return true;
}

bool AnimChannel::Update(int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion,
                         bool rootBoneOnly)
{
    // While a stored pose is blending, the fading records neither age nor contribute.
    if (poseStored)
    {
        blendDuration = kStoredPoseBlendMs;
        blendElapsed += elapsedMs;
        // The step that passes the limit still returns a blend, with its weight held at 1; the
        // next Update takes the ordinary path.
        if (blendElapsed > kStoredPoseBlendMs)
        {
            blendElapsed = kStoredPoseBlendMs;
            poseStored = false;
        }
        // Copied out before sampling, since a callback may store another pose.
        pose = storedPose;
        if (current.anim != nullptr)
        {
            // A local pose: the callbacks may update other channels meanwhile.
            SkeletalPose target;
            Vec3 targetMotion;
            Sample(current, elapsedMs, rootBone, target, targetMotion, rootBoneOnly, entity);
            const float c = float(blendElapsed) / float(kStoredPoseBlendMs);
            pose.Blend(target, c);
            motion = targetMotion * -c;
        }
        return true;
    }

    // Ages the records before sampling, so one whose time is up is gone in this step.
    for (auto it = blendOuts.begin(); it != blendOuts.end();)
    {
        it->elapsed += elapsedMs;
        if (it->elapsed >= it->duration)
        {
            Release(it->anim);
            it = blendOuts.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Without a current animation the result is false, and pose and motion are left as they were,
    // even if records are still fading.
    if (current.anim == nullptr)
    {
        return false;
    }
    // A callback changed the animation, so the fades are left for the next step and the pose
    // sampled so far is used.
    if (!Sample(current, elapsedMs, rootBone, pose, motion, rootBoneOnly, entity))
    {
        return true;
    }
    for (AnimRecord& record : blendOuts)
    {
        if (record.anim == nullptr)
        {
            continue;
        }
        SkeletalPose& fading = FadingPose();
        Vec3 fadingMotion;
        Sample(record, elapsedMs, rootBone, fading, fadingMotion, rootBoneOnly, nullptr);
        // At 50 of 200 ms w is 0.25, so motions of 2 (current) and 6 (fading) give 0.5 + 4.5 = 5.
        // An end callback that plays a new animation with blend time 0 can leave a record of
        // duration 0 here; w = 1 then gives it no weight.
        const float w = record.duration != 0 ? float(record.elapsed) / float(record.duration) : 1.0f;
        pose.Blend(fading, 1.0f - w);
        motion = motion * w + fadingMotion * (1.0f - w);
    }
    return true;
}

// Fading records count too, so this can be true while Update returns false.
bool AnimChannel::IsValid() const
{
    return current.anim != nullptr || std::any_of(blendOuts.begin(), blendOuts.end(),
                                                  [](const AnimRecord& r) { return r.anim != nullptr; });
}

float AnimChannel::GetBlendAmount() const
{
    if (current.anim == nullptr)
    {
        return 0.0f;
    }
    // Without a stored-pose blend ever run there is nothing to blend from.
    if (!blendOuts.empty() || blendDuration == 0)
    {
        return 1.0f;
    }
    return float(blendElapsed) / float(blendDuration);
}

int AnimChannel::GetCurrentFrame() const
{
    // The clock is not reduced when a loop wraps, so the frame keeps growing: 3000 ms at 30 frames
    // per second is 90, even in a loop of 31 frames.
    return current.anim != nullptr ? Saturated(FrameAt(*current.anim, current.time)) : 0;
}

int AnimChannel::GetRemainingAnimationTime() const
{
    if (current.anim == nullptr)
    {
        return 0;
    }
    // Milliseconds at the current speed: a GetAnimSpeed of 2, a time of 500 and a speed of 0.5
    // give 1500 / 0.5 = 3000. Past the end, as in a repeated loop, the result is negative at a
    // positive speed.
    const double remaining =
        (double(current.anim->GetAnimSpeed()) * 1000.0 - double(current.time)) / current.speed;
    // A stopped clock (speed 0) never reaches the end.
    if (std::isnan(remaining))
    {
        return 0;
    }
    // Speed 0 with time left divides to infinity, which becomes INT_MAX here.
    return int(std::clamp(remaining, double(INT_MIN), double(INT_MAX)));
}

std::string AnimChannel::GetCurrentAnimationName() const
{
    return current.anim != nullptr ? current.anim->GetFileName() : "(none)";
}

// Appends to the caller's list without clearing it, the most recently replaced animation first.
void AnimChannel::GetPreviousAnimationNames(mem::vector<std::string>& names) const
{
    for (const AnimRecord& record : blendOuts)
    {
        names.push_back(record.anim != nullptr ? record.anim->GetFileName() : "(none)");
    }
}

} // namespace GAME
