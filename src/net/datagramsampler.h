#pragma once
// What a socket anyone may flood keeps of the datagrams that reach it between two drains. The
// system's buffer drops what arrives once it is full, so a sender that fills it the moment a
// drain has emptied it keeps everyone else out however seldom the others send. Read beside the
// update instead, the datagrams of one interval are kept as a sample of at most kSlots of them
// drawn by their bytes (each key a uniform draw to the power of one over its length, the largest
// keys kept): whoever sent a datagram and whenever it came, its chance follows its share of the
// interval's bytes, so a flood's share of what the drain reads is its share of what it sent, and
// a flood of the smallest datagrams that read as packets cannot crowd out a request ten times
// their size. A socket whose drain is bounded by the packets it hands out rather than by bytes
// (a link waiting for a verify, whose client's verify is one small datagram) draws each datagram
// with the same weight instead, so that packing more into a datagram buys its sender nothing.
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

    // What a datagram's chance follows.
    enum class Weight
    {
        kBytes,     // its length as it arrived
        kDatagrams, // nothing: every datagram of the interval has the same chance
    };

    struct Datagram
    {
        // The datagram as it arrived or, when `inflated`, the run it inflated to.
        std::vector<uint8_t> bytes;
        bool inflated = false;
        // Its length as it arrived: what its draw weighs when drawn by bytes.
        uint32_t arrivedLength = 0;
        IPVNetworkAddress sender;
        // Its place among the interval's arrivals.
        uint64_t arrival = 0;
        // Its draw: the log of a uniform draw over its length, the largest kept.
        double key = 0;
    };

    explicit DatagramSampler(uint64_t seed, Weight weight = Weight::kBytes);

    // Offers the interval's next datagram: kept while slots are free, after that in the place of
    // the kept one of the smallest key when its own key is larger.
    void Offer(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender)
    {
        Keep(bytes, length, length, false, sender);
    }
    // The same for a datagram that arrived `arrivedLength` bytes long, kept as the `length` bytes
    // it inflated to: a draw by bytes weighs what arrived.
    void OfferInflated(const uint8_t* run, uint32_t length, uint32_t arrivedLength,
                       const IPVNetworkAddress& sender)
    {
        Keep(run, length, arrivedLength, true, sender);
    }
    // Replaces `taken` with the kept datagrams in the order they arrived, and starts a new
    // interval. The buffers `taken` held are kept for later datagrams.
    void Take(std::vector<Datagram>& taken);
    // The datagrams offered in the interval so far.
    uint64_t GetOffered() const { return mOffered; }

private:
    void Keep(const uint8_t* bytes, uint32_t length, uint32_t arrivedLength, bool inflated,
              const IPVNetworkAddress& sender);
    // mKept as a heap of the smallest key first, once it is full.
    static bool KeyAbove(const Datagram& a, const Datagram& b) { return a.key > b.key; }

    std::vector<Datagram> mKept;
    std::vector<Datagram> mSpare;
    uint64_t mOffered = 0;
    Weight mWeight;
    std::mt19937_64 mRandom;
};

} // namespace GAME
