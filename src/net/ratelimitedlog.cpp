#include "net/ratelimitedlog.h"

namespace GAME
{

bool RateLimitedLog::Allow(uint32_t nowMs, uint32_t& suppressed)
{
    suppressed = 0;
    if (!mStarted || nowMs - mPeriodStart >= kPeriodMs)
    {
        // A flood that goes on keeps to one line a minute; a quiet minute brings back the burst.
        suppressed = mSuppressed;
        mWritten = mSuppressed > 0 ? kBurst : 1;
        mSuppressed = 0;
        mPeriodStart = nowMs;
        mStarted = true;
        return true;
    }
    if (mWritten < kBurst)
    {
        ++mWritten;
        return true;
    }
    ++mSuppressed;
    return false;
}

} // namespace GAME
