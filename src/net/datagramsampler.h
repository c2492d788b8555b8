#pragma once
// What a socket anyone may flood keeps of the datagrams that reach it between two drains. The
// system's buffer drops what arrives once it is full, so a sender that fills it the moment a
// drain has emptied it keeps everyone else out however seldom the others send. Read beside the
// update instead, the datagrams of one interval are kept as a uniform sample of at most kSlots
// of them: every datagram of the interval has the same chance of being read, whoever sent it and
// whenever it came, so a flood's share of what the drain reads is its share of what arrived.
#include "net/networkaddress.h"

#include <cstdint>
#include <random>
#include <vector>

namespace GAME
{

class DatagramSampler
{
public:
    // As many as a drain reads.
    static constexpr uint32_t kSlots = 256;
    // A buffer of at most this many bytes is kept from one interval to the next.
    static constexpr size_t kKeptBufferBytes = 4096;

    struct Datagram
    {
        std::vector<uint8_t> bytes;
        IPVNetworkAddress sender;
        // Its place among the interval's arrivals.
        uint64_t arrival = 0;
    };

    explicit DatagramSampler(uint64_t seed);

    // Offers the interval's next datagram: kept while slots are free, after that in the place of
    // a kept one drawn at random, with the chance kSlots over the datagrams offered so far.
    void Offer(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender);
    // Replaces `taken` with the kept datagrams in the order they arrived, and starts a new
    // interval. The buffers `taken` held are kept for later datagrams.
    void Take(std::vector<Datagram>& taken);
    // The datagrams offered in the interval so far.
    uint64_t GetOffered() const { return mOffered; }

private:
    std::vector<Datagram> mKept;
    std::vector<Datagram> mSpare;
    uint64_t mOffered = 0;
    std::mt19937_64 mRandom;
};

} // namespace GAME
