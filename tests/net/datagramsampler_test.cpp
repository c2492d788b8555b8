// The sample a flooded socket's drain reads: whole below its slots, and past them a draw in which
// a datagram's chance follows its bytes (or, drawn per datagram, is the same for each), the last
// as much as the first.
#include "net/datagramsampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace GAME;

namespace
{

const IPVNetworkAddress kSender(kAddressIPv4, "127.0.0.1", 4000);

std::vector<uint8_t> BytesOf(uint32_t number)
{
    return {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), 7};
}

uint32_t NumberOf(const DatagramSampler::Datagram& datagram)
{
    return uint32_t(datagram.bytes[0]) | uint32_t(datagram.bytes[1]) << 8 | uint32_t(datagram.bytes[2]) << 16;
}

} // namespace

TEST(DatagramSampler, BelowItsSlotsAnIntervalIsKeptWholeInOrder)
{
    DatagramSampler sampler(1);
    std::vector<DatagramSampler::Datagram> taken;
    for (const uint32_t count : {0u, 1u, DatagramSampler::kSlots})
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::vector<uint8_t> bytes = BytesOf(i);
            sampler.Offer(bytes.data(), uint32_t(bytes.size()), kSender);
        }
        EXPECT_EQ(sampler.GetOffered(), count);
        sampler.Take(taken);
        ASSERT_EQ(taken.size(), count);
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(NumberOf(taken[i]), i);
            EXPECT_EQ(taken[i].bytes.size(), 4u);
            EXPECT_EQ(taken[i].arrivedLength, 4u);
            EXPECT_FALSE(taken[i].inflated);
            EXPECT_EQ(taken[i].sender, kSender);
        }
        // Each take starts a new interval.
        EXPECT_EQ(sampler.GetOffered(), 0u);
    }
}

// Ten times the slots an interval, as a flood sent the moment the last drain ended would make:
// the system's buffer keeps the first datagrams and drops the rest, here the first, a middle and
// the last are each kept in about a tenth of the intervals, and what is kept is in arrival order.
TEST(DatagramSampler, PastItsSlotsEveryArrivalHasTheSameChance)
{
    DatagramSampler sampler(2024);
    std::vector<DatagramSampler::Datagram> taken;
    const uint32_t offered = 10 * DatagramSampler::kSlots;
    const uint32_t watched[] = {0, offered / 2, offered - 1};
    uint32_t kept[3] = {};
    const int intervals = 2000;
    for (int interval = 0; interval < intervals; ++interval)
    {
        for (uint32_t i = 0; i < offered; ++i)
        {
            const std::vector<uint8_t> bytes = BytesOf(i);
            sampler.Offer(bytes.data(), uint32_t(bytes.size()), kSender);
        }
        sampler.Take(taken);
        ASSERT_EQ(taken.size(), DatagramSampler::kSlots);
        for (size_t i = 1; i < taken.size(); ++i)
        {
            ASSERT_LT(NumberOf(taken[i - 1]), NumberOf(taken[i]));
        }
        for (int w = 0; w < 3; ++w)
        {
            for (const DatagramSampler::Datagram& datagram : taken)
            {
                kept[w] += NumberOf(datagram) == watched[w] ? 1 : 0;
            }
        }
    }
    for (int w = 0; w < 3; ++w)
    {
        SCOPED_TRACE(watched[w]);
        EXPECT_GT(kept[w], uint32_t(intervals * 7 / 100));
        EXPECT_LT(kept[w], uint32_t(intervals * 13 / 100));
    }
}

// A request of 330 bytes among ten times the slots of 20-byte datagrams, the smallest a packet
// takes: drawn by count it would be kept in a tenth of the intervals, drawn by bytes in most.
TEST(DatagramSampler, ADatagramsChanceFollowsItsBytes)
{
    DatagramSampler sampler(77);
    std::vector<DatagramSampler::Datagram> taken;
    const uint32_t small = 10 * DatagramSampler::kSlots;
    const int intervals = 1000;
    int requestsKept = 0;
    uint64_t smallKept = 0;
    for (int interval = 0; interval < intervals; ++interval)
    {
        for (uint32_t i = 0; i <= small; ++i)
        {
            std::vector<uint8_t> bytes = BytesOf(i);
            bytes.resize(i == small / 2 ? 330 : 20, 0);
            sampler.Offer(bytes.data(), uint32_t(bytes.size()), kSender);
        }
        sampler.Take(taken);
        ASSERT_EQ(taken.size(), DatagramSampler::kSlots);
        for (const DatagramSampler::Datagram& datagram : taken)
        {
            if (datagram.bytes.size() == 330)
            {
                ++requestsKept;
            }
            else
            {
                ++smallKept;
            }
        }
    }
    EXPECT_GT(requestsKept, intervals * 70 / 100);
    EXPECT_EQ(smallKept,
              uint64_t(intervals) * (DatagramSampler::kSlots - 1) + uint64_t(intervals - requestsKept));
}

// A socket keeps what a datagram inflated to, which may be far longer or shorter than what
// arrived: the draw weighs what arrived. A request that arrived as 330 bytes, kept as 20, among
// ten times the slots of datagrams that arrived as 20 bytes and are kept as 2,000.
TEST(DatagramSampler, AKeptDatagramIsDrawnByTheBytesThatArrived)
{
    DatagramSampler sampler(78);
    std::vector<DatagramSampler::Datagram> taken;
    const uint32_t small = 10 * DatagramSampler::kSlots;
    const int intervals = 1000;
    int requestsKept = 0;
    for (int interval = 0; interval < intervals; ++interval)
    {
        for (uint32_t i = 0; i <= small; ++i)
        {
            const bool request = i == small / 2;
            std::vector<uint8_t> bytes = BytesOf(i);
            bytes.resize(request ? 20 : 2000, 0);
            sampler.OfferInflated(bytes.data(), uint32_t(bytes.size()), request ? 330 : 20, kSender);
        }
        sampler.Take(taken);
        ASSERT_EQ(taken.size(), DatagramSampler::kSlots);
        for (const DatagramSampler::Datagram& datagram : taken)
        {
            if (NumberOf(datagram) == small / 2)
            {
                ++requestsKept;
                EXPECT_EQ(datagram.bytes.size(), 20u);
                EXPECT_EQ(datagram.arrivedLength, 330u);
                EXPECT_TRUE(datagram.inflated);
            }
        }
    }
    EXPECT_GT(requestsKept, intervals * 70 / 100);
}

// Drawn per datagram, as a link waiting for its verify draws: a verify of 32 bytes among ten times
// the slots of datagrams packing 256 bytes of headers each has the chance every one of them has,
// a tenth, not the sixtieth a draw by bytes would give it, whether kept as it came or inflated.
TEST(DatagramSampler, DrawnPerDatagramAPackedDatagramHasNoMoreChanceThanASmallOne)
{
    for (const bool inflated : {false, true})
    {
        SCOPED_TRACE(inflated ? "inflated" : "as it came");
        DatagramSampler sampler(79, DatagramSampler::Weight::kDatagrams);
        std::vector<DatagramSampler::Datagram> taken;
        const uint32_t packed = 10 * DatagramSampler::kSlots;
        const int intervals = 1000;
        int verifiesKept = 0;
        for (int interval = 0; interval < intervals; ++interval)
        {
            for (uint32_t i = 0; i <= packed; ++i)
            {
                const bool verify = i == packed / 2;
                std::vector<uint8_t> bytes = BytesOf(i);
                bytes.resize(verify ? 32 : 256, 0);
                if (inflated)
                {
                    sampler.OfferInflated(bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size()),
                                          kSender);
                }
                else
                {
                    sampler.Offer(bytes.data(), uint32_t(bytes.size()), kSender);
                }
            }
            sampler.Take(taken);
            ASSERT_EQ(taken.size(), DatagramSampler::kSlots);
            for (const DatagramSampler::Datagram& datagram : taken)
            {
                verifiesKept += NumberOf(datagram) == packed / 2 ? 1 : 0;
            }
        }
        EXPECT_GT(verifiesKept, intervals * 7 / 100);
        EXPECT_LT(verifiesKept, intervals * 13 / 100);
    }
}
