#pragma once
// One track of animation playing on a mesh instance. First version: it holds the animation,
// its looping and blend settings and advances its time; sampling bones comes with the animations.
namespace GAME
{

class Entity;
class GraphicsAnim;

class AnimChannel
{
public:
    // Starts the animation from its beginning; a null animation stops the channel.
    void PlayAnimation(const GraphicsAnim* anim, bool loop, float blendTime, int flags);
    void StopAnimation();
    // Advances the time by the elapsed milliseconds times the speed multiplier.
    void Update(int elapsed);

    const GraphicsAnim* GetAnimation() const { return mAnim; }
    bool IsPlaying() const { return mAnim != nullptr; }
    bool IsLooping() const { return mLoop; }
    float GetBlendTime() const { return mBlendTime; }
    int GetFlags() const { return mFlags; }
    // Milliseconds played of the current animation.
    float GetTime() const { return mTime; }

    // Read and written directly by the owner, as the actor does.
    float speedMultiplier = 1.0f;
    // The entity that owns the mesh instance; receives the animation's events.
    Entity* entity = nullptr;

private:
    const GraphicsAnim* mAnim = nullptr;
    bool mLoop = false;
    float mBlendTime = 0.0f;
    int mFlags = 0;
    float mTime = 0.0f;
};

} // namespace GAME
