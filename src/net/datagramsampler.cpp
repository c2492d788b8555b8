/*
 * Keeps a bounded random sample of the datagrams offered between two calls of Take. Keep gives
 * each datagram a random key and, once the slots are full, lets it replace the kept one with the
 * smallest key; Take hands the sample over in arrival order and recycles the caller's old buffers
 * through mSpare.
 */
#include "net/datagramsampler.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

DatagramSampler::DatagramSampler(uint64_t seed, Weight weight) : mWeight(weight), mRandom(seed)
{
    mKept.reserve(kSlots);
}

void DatagramSampler::Keep(const uint8_t* bytes, uint32_t length, uint32_t arrivedLength, bool inflated,
                           const IPVNetworkAddress& sender)
{
    const uint64_t arrival = mOffered++;
    // Efraimidis and Spirakis's weighted draw: u^(1/w), here as log(u)/w so that small weights
    // keep their precision; u is never 0.
    const double draw = std::generate_canonical<double, 53>(mRandom);
    const uint32_t weight = mWeight == Weight::kBytes ? std::max<uint32_t>(arrivedLength, 1) : 1;
    // The key is at most 0, and a larger weight brings it nearer to 0: a draw of 0.5 gives about
    // -0.0069 for 100 bytes and -0.00069 for 1000, so the longer one wins.
    const double key = std::log1p(-draw) / double(weight);
    if (mKept.size() == kSlots)
    {
        if (key <= mKept.front().key)
        {
            return;
        }
        // Moves the smallest key to the back, where its slot and buffer are overwritten, then
        // push_heap restores the order.
        std::pop_heap(mKept.begin(), mKept.end(), KeyAbove);
        Datagram& slot = mKept.back();
        slot.bytes.assign(bytes, bytes + length);
        slot.arrivedLength = arrivedLength;
        slot.inflated = inflated;
        slot.sender = sender;
        slot.arrival = arrival;
        slot.key = key;
        std::push_heap(mKept.begin(), mKept.end(), KeyAbove);
        return;
    }
    if (!mSpare.empty())
    {
        mKept.push_back(std::move(mSpare.back()));
        mSpare.pop_back();
    }
    else
    {
        mKept.emplace_back();
    }
    Datagram& slot = mKept.back();
    slot.bytes.assign(bytes, bytes + length);
    slot.arrivedLength = arrivedLength;
    slot.inflated = inflated;
    slot.sender = sender;
    slot.arrival = arrival;
    slot.key = key;
    if (mKept.size() == kSlots)
    {
        // Until the last slot fills nothing is replaced, so the heap is built just once an
        // interval.
        std::make_heap(mKept.begin(), mKept.end(), KeyAbove);
    }
}

void DatagramSampler::Take(std::vector<Datagram>& taken)
{
    for (Datagram& old : taken)
    {
        // Large buffers go back to the heap: a flood of large datagrams holds its memory only
        // while it lasts.
        if (old.bytes.capacity() > kKeptBufferBytes)
        {
            std::vector<uint8_t>().swap(old.bytes);
        }
        mSpare.push_back(std::move(old));
    }
    taken.clear();
    std::swap(taken, mKept);
    std::sort(taken.begin(), taken.end(),
              [](const Datagram& a, const Datagram& b) { return a.arrival < b.arrival; });
    // After the swap mKept has the caller's old storage, which may be smaller.
    mKept.reserve(kSlots);
    mOffered = 0;
}

} // namespace GAME
