/*
 * Advances a clip's clock by scaled elapsed time, and stops it at zero.
 */
#include "platform/video/theoratimer.h"

namespace GAME
{

void TheoraTimer::Update(float seconds)
{
    if (!mPaused)
    {
        mTime += seconds * mSpeed;
    }
}

void TheoraTimer::Stop()
{
    mTime = 0.0f;
    mPaused = true;
}

} // namespace GAME
