/*
 * Checks a byte queue of fixed capacity that reuses its buffer in a circle. The tests fill it
 * completely, drive inserts and reads across the end of the buffer, and ask for lengths it has to
 * refuse. Refused calls must leave the held bytes as they were, so the tests read the contents
 * back afterwards.
 */
#include "fixtures/enginefixture.h"
#include "net/networkqueue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace GAME;

namespace
{

// Consecutive values make a lost, repeated or misplaced byte visible in a comparison.
std::vector<uint8_t> QueueSequence(uint8_t first, size_t count)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Counts records that contain the text anywhere, at most once per record.
size_t CountLines(const test::CapturingEngine& engine, const std::string& text)
{
    size_t count = 0;
    for (const auto& record : engine.Records())
    {
        count += record.mText.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(NetworkQueue, FullCapacityThenOverrun)
{
    test::CapturingEngine engine;
    NetworkQueue queue(8);
    const std::vector<uint8_t> full = QueueSequence(1, 8);
    ASSERT_TRUE(queue.Insert(full.data(), 8));
    // When the queue is full the write position equals the read position, just as when it is
    // empty, so the size has to tell the two apart.
    EXPECT_EQ(queue.GetDataSize(), 8);
    EXPECT_EQ(queue.GetSpaceFree(), 0);
    // The write position went back to the start: the head is the first byte.
    EXPECT_EQ(queue.PeekHead(), 1);
    const uint8_t one = 9;
    EXPECT_FALSE(queue.Insert(&one, 1));
    EXPECT_EQ(CountLines(engine, "NetworkQueue: Buffer overrun."), 1u);
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(queue.Remove(out.data(), 8));
    EXPECT_EQ(out, full);
    EXPECT_EQ(CountLines(engine, "Queue Error"), 0u);
}

TEST(NetworkQueue, WrapsAcrossTheEndOfTheBuffer)
{
    // Each row: bytes removed before the straddling insert moves the positions round.
    for (int32_t offset : {1, 5, 7, 8, 9})
    {
        SCOPED_TRACE(offset);
        NetworkQueue queue(10);
        std::vector<uint8_t> scratch(10);
        // The lead bytes start at 100, so leftovers cannot pass for the data 1 to 10.
        const std::vector<uint8_t> lead = QueueSequence(100, size_t(offset));
        ASSERT_TRUE(queue.Insert(lead.data(), offset));
        ASSERT_TRUE(queue.Remove(scratch.data(), offset));
        const std::vector<uint8_t> data = QueueSequence(1, 10);
        ASSERT_TRUE(queue.Insert(data.data(), 10));
        std::vector<uint8_t> peeked(10);
        ASSERT_TRUE(queue.Peek(peeked.data(), 10));
        EXPECT_EQ(peeked, data);
        EXPECT_EQ(queue.GetDataSize(), 10);
        // Reading in two parts moves the split around. At offset 7 the first read ends exactly at
        // the buffer's end; at 8 it takes two bytes there and one from the start; at 1 and 5 the
        // second read crosses.
        std::vector<uint8_t> first(3), rest(7);
        ASSERT_TRUE(queue.Remove(first.data(), 3));
        ASSERT_TRUE(queue.Remove(rest.data(), 7));
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(first, data);
        EXPECT_EQ(queue.GetSpaceFree(), 10);
    }
}

TEST(NetworkQueue, RefusesOverrunsAndNegativeLengths)
{
    test::CapturingEngine engine;
    NetworkQueue queue(16);
    const std::vector<uint8_t> data = QueueSequence(1, 6);
    ASSERT_TRUE(queue.Insert(data.data(), 6));
    // The filler 0xEE is not among the queued values 1 to 6, so a stray copy would show.
    std::vector<uint8_t> out(64, 0xEE);
    const struct
    {
        const char* name;
        int32_t length;
    } reads[] = {
        {"more than is held", 7},
        {"more than the capacity", 17},
        {"a negative length", -1},
        {"the most negative length", INT32_MIN},
    };
    for (const auto& read : reads)
    {
        SCOPED_TRACE(read.name);
        EXPECT_FALSE(queue.Peek(out.data(), read.length));
        EXPECT_FALSE(queue.Remove(out.data(), read.length));
        EXPECT_EQ(queue.GetDataSize(), 6);
        EXPECT_EQ(out[0], 0xEE) << "nothing copied";
    }
    EXPECT_FALSE(queue.Insert(data.data(), -1));
    EXPECT_FALSE(queue.Insert(data.data(), INT32_MIN));
    // Ten bytes are free, so 11 is the smallest length that does not fit. The source is out
    // because data holds only six bytes.
    EXPECT_FALSE(queue.Insert(out.data(), 11));
    EXPECT_EQ(queue.GetDataSize(), 6);
    // One line for each refused insert; the refused reads add none.
    EXPECT_EQ(CountLines(engine, "NetworkQueue: Buffer overrun."), 3u);
    ASSERT_TRUE(queue.Remove(out.data(), 6));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), data);
}
