#pragma once
#include <cstdint>
#include <deque>

namespace GAME
{

// The peak rate of events over a fixed number of consecutive events: the shortest time in which
// `depth` of them happened, never forgotten, so the rate is the highest since construction.
class NetworkRateCounter
{
public:
    explicit NetworkRateCounter(unsigned depth);
    virtual ~NetworkRateCounter() = default;
    NetworkRateCounter(const NetworkRateCounter&) = default;
    NetworkRateCounter& operator=(const NetworkRateCounter&) = default;

    // Records one event at the millisecond time (32-bit, wrapping).
    void ProcessPacket(unsigned long timeMs);
    // Events per second over the shortest span; 0 until `depth` events were seen, and 0 once
    // `depth` events fell into one millisecond.
    unsigned long GetRate() const;
    unsigned GetDepth() const { return mDepth; }

private:
    static constexpr uint32_t kNoSpan = 0xFFFFFFFFu;

    std::deque<uint32_t> mTimes;
    uint32_t mShortestSpan = kNoSpan;
    uint32_t mDepth;
};

} // namespace GAME
