/*
 * Keeps the last mDepth event times and remembers the shortest span they ever covered, from which
 * the peak rate follows.
 */
#include "net/networkratecounter.h"

namespace GAME
{

NetworkRateCounter::NetworkRateCounter(unsigned depth) : mDepth(depth) {}

void NetworkRateCounter::ProcessPacket(unsigned long timeMs)
{
    while (!mTimes.empty() && mTimes.size() >= mDepth)
    {
        mTimes.pop_front();
    }
    mTimes.push_back(static_cast<uint32_t>(timeMs));
    if (mTimes.size() == mDepth)
    {
        // Unsigned subtraction stays right across the clock's wrap. Times 0, 10, 20, 30 and 40 at
        // depth 5 give 40, a rate of 125.
        const uint32_t span = mTimes.back() - mTimes.front();
        if (span < mShortestSpan)
        {
            mShortestSpan = span;
        }
    }
}

unsigned long NetworkRateCounter::GetRate() const
{
    // The span is only ever set once `depth` events were seen.
    if (mShortestSpan == 0 || mShortestSpan == kNoSpan)
    {
        return 0;
    }
    return static_cast<uint32_t>(mDepth * 1000u) / mShortestSpan;
}

} // namespace GAME
