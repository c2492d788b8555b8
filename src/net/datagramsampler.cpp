#include "net/datagramsampler.h"

#include <algorithm>

namespace GAME
{

DatagramSampler::DatagramSampler(uint64_t seed) : mRandom(seed)
{
    mKept.reserve(kSlots);
}

void DatagramSampler::Offer(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender)
{
    const uint64_t arrival = mOffered++;
    Datagram* slot = nullptr;
    if (mKept.size() < kSlots)
    {
        if (!mSpare.empty())
        {
            mKept.push_back(std::move(mSpare.back()));
            mSpare.pop_back();
        }
        else
        {
            mKept.emplace_back();
        }
        slot = &mKept.back();
    }
    else
    {
        const uint64_t drawn = std::uniform_int_distribution<uint64_t>(0, arrival)(mRandom);
        if (drawn >= kSlots)
        {
            return;
        }
        slot = &mKept[size_t(drawn)];
    }
    slot->bytes.assign(bytes, bytes + length);
    slot->sender = sender;
    slot->arrival = arrival;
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
    mKept.reserve(kSlots);
    mOffered = 0;
}

} // namespace GAME
