#pragma once
// Plays animations into the skeletal pose of one mesh instance: the animation now playing,
// earlier ones still fading out (newest first), and optionally a stored pose to blend away
// from. Each update samples and blends them, takes the root bone's movement out of the pose as
// a motion vector, calls the entity back at the animation's callback points and at its end, and
// creates the entities the animation attaches at given frames. Main thread only.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/vec3.h"
#include "mesh/skeletalpose.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Entity;
class GraphicsAnim;

class AnimChannel
{
public:
    struct AnimRecord
    {
        const GraphicsAnim* anim = nullptr;
        bool loop = false;
        // Milliseconds played, already multiplied by the speed.
        float time = 0.0f;
        float speed = 1.0f;
        Vec3 lastRootPosition;
        // Milliseconds since the record started fading out, and the length of its fade.
        int32_t elapsed = 0;
        int32_t duration = 0;
    };

    // A stored-pose blend runs this long.
    static constexpr int32_t kStoredPoseBlendMs = 500;

    AnimChannel() = default;
    AnimChannel(const AnimChannel& other);
    AnimChannel(AnimChannel&& other) noexcept;
    // Assignment releases the create-entity records of the animation it replaces and holds
    // those of the new one.
    AnimChannel& operator=(const AnimChannel& other);
    AnimChannel& operator=(AnimChannel&& other) noexcept;
    ~AnimChannel();

    // The entity receives callbacks and attached entities, with the channel's id.
    void SetEntity(int channelId, Entity* entity);
    Entity* GetEntity() const { return entity; }
    int GetChannelId() const { return channelId; }

    // The animation now playing fades out over the blend time (at the next update when 0, with
    // every other fading one); the new one starts from its beginning.
    void PlayAnimation(const GraphicsAnim* anim, bool loop, float speed, int blendTimeMs);
    // Ends every animation at once.
    void StopAnimation();
    // Blends from the pose to the animation over the next 500 ms.
    void StorePose(const SkeletalPose& pose);
    // Samples and blends the animations into the pose and writes the root bone's movement in
    // units per second; false, pose and motion untouched, when no animation plays.
    bool Update(int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion, bool rootBoneOnly);

    // An animation plays or still fades out.
    bool IsValid() const;
    // 1 while animations fade out or after a finished stored-pose blend; 0 without an animation.
    float GetBlendAmount() const;
    int GetCurrentFrame() const;
    // Milliseconds to the end at the current speed; 0 without an animation.
    int GetRemainingAnimationTime() const;
    std::string GetCurrentAnimationName() const;
    // Newest first.
    void GetPreviousAnimationNames(mem::vector<std::string>& names) const;

    const GraphicsAnim* GetAnimation() const { return current.anim; }
    const AnimRecord& GetCurrent() const { return current; }
    // The speed of the animation now playing (the owner's speed multiplier).
    float GetSpeed() const { return current.speed; }
    void SetSpeed(float speed) { current.speed = speed; }

private:
    // Samples one record for one step; entity null for fading records (no callbacks, no
    // created entities). False when a callback stopped or replaced the current animation.
    bool Sample(AnimRecord& record, int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion,
                bool rootBoneOnly, Entity* target);
    // Calls back and creates what the step from frame position a to b passes.
    bool FireEvents(const GraphicsAnim& anim, float a, float b, bool wrapped, Entity& target);
    void ReleaseAll();
    // Takes every field; the replaced animation's records are released, the new one's held.
    template <class Source> void Assign(Source&& other);

    int32_t channelId = 0;
    Entity* entity = nullptr;
    AnimRecord current;
    mem::vector<AnimRecord> blendOuts;
    int32_t blendElapsed = 0;
    int32_t blendDuration = 0;
    SkeletalPose storedPose;
    bool poseStored = false;
};

} // namespace GAME
