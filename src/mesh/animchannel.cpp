#include "mesh/animchannel.h"

namespace GAME
{

void AnimChannel::PlayAnimation(const GraphicsAnim* anim, bool loop, float blendTime, int flags)
{
    mAnim = anim;
    mLoop = loop;
    mBlendTime = blendTime;
    mFlags = flags;
    mTime = 0.0f;
}

void AnimChannel::StopAnimation()
{
    mAnim = nullptr;
    mTime = 0.0f;
}

void AnimChannel::Update(int elapsed)
{
    if (mAnim != nullptr)
    {
        mTime += float(elapsed) * speedMultiplier;
    }
}

} // namespace GAME
