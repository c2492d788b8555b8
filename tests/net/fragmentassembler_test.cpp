// Pieces of oversized packets come unsigned from the network: they join only within the bounds
// an honest sender keeps, and open packets cannot pile up.
#include "net/fragmentassembler.h"

#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace GAME;
using Result = FragmentAssembler::Result;

namespace
{

// A packet's bytes, each its own index, and its pieces cut at `piece` bytes.
struct Cut
{
    Cut(uint32_t size, uint32_t piece) : bytes(size)
    {
        std::iota(bytes.begin(), bytes.end(), uint8_t(0));
        for (uint32_t at = 0; at < size; at += piece)
        {
            pieces.emplace_back(bytes.begin() + at, bytes.begin() + std::min(size, at + piece));
        }
    }
    int32_t Count() const { return int32_t(pieces.size()); }

    mem::vector<uint8_t> bytes;
    std::vector<mem::vector<uint8_t>> pieces;
};

Result Add(FragmentAssembler& assembler, uint32_t sequence, const Cut& cut, int32_t number,
           mem::vector<uint8_t>& joined, uint32_t now = 1000, int32_t count = -1, uint32_t delivered = 0)
{
    const mem::vector<uint8_t>& piece = cut.pieces[size_t(number)];
    return assembler.Add(sequence, count < 0 ? cut.Count() : count, number, piece.data(),
                         uint32_t(piece.size()), now, joined, delivered);
}

TEST(FragmentAssembler, JoinsPiecesInAnyOrderOnce)
{
    test::CapturingEngine engine;
    const Cut cut(3000, 1372);
    ASSERT_EQ(cut.Count(), 3);
    const std::vector<std::vector<int32_t>> orders = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    for (const auto& order : orders)
    {
        FragmentAssembler assembler;
        mem::vector<uint8_t> joined;
        EXPECT_EQ(Add(assembler, 7, cut, order[0], joined), Result::kPending);
        // A repeated piece is dropped and changes nothing.
        EXPECT_EQ(Add(assembler, 7, cut, order[0], joined), Result::kRefused);
        EXPECT_EQ(Add(assembler, 7, cut, order[1], joined), Result::kPending);
        EXPECT_EQ(Add(assembler, 7, cut, order[2], joined), Result::kComplete);
        EXPECT_EQ(joined, cut.bytes);
        EXPECT_EQ(assembler.GetOpenCount(), 0u);
    }
}

TEST(FragmentAssembler, PacketsInterleaveByTheirSequenceNumber)
{
    test::CapturingEngine engine;
    const Cut first(100, 40);
    const Cut second(90, 40);
    FragmentAssembler assembler;
    mem::vector<uint8_t> joined;
    EXPECT_EQ(Add(assembler, 1, first, 0, joined), Result::kPending);
    EXPECT_EQ(Add(assembler, 2, second, 2, joined), Result::kPending);
    EXPECT_EQ(Add(assembler, 1, first, 2, joined), Result::kPending);
    EXPECT_EQ(Add(assembler, 2, second, 0, joined), Result::kPending);
    EXPECT_EQ(Add(assembler, 2, second, 1, joined), Result::kComplete);
    EXPECT_EQ(joined, second.bytes);
    EXPECT_EQ(Add(assembler, 1, first, 1, joined), Result::kComplete);
    EXPECT_EQ(joined, first.bytes);
}

TEST(FragmentAssembler, PiecesOutsideTheirPacketDropIt)
{
    const Cut cut(120, 40);
    const int32_t most = int32_t(FragmentAssembler::kMaxFragmentCount);
    ASSERT_EQ(most, 1639); // 65,535 bytes in 40-byte pieces
    struct Case
    {
        const char* what;
        int32_t count;
        int32_t number;
        Result expected;
    };
    const Case cases[] = {
        {"negative index", 3, -1, Result::kRefused},
        {"index equal to the count", 3, 3, Result::kRefused},
        {"no pieces", 0, 0, Result::kRefused},
        {"negative count", -3, 0, Result::kRefused},
        {"more pieces than a packet can need", most + 1, 0, Result::kRefused},
        {"the most pieces a packet can need", most, most - 1, Result::kPending},
        {"a count other than the packet's", 4, 2, Result::kRefused},
    };
    for (const Case& c : cases)
    {
        test::CapturingEngine engine;
        FragmentAssembler assembler;
        mem::vector<uint8_t> joined;
        // Piece 0 opens the packet with its honest count of 3.
        ASSERT_EQ(Add(assembler, 9, cut, 0, joined), Result::kPending);
        const mem::vector<uint8_t> piece(40, 1);
        EXPECT_EQ(assembler.Add(c.count == most ? 10 : 9, c.count, c.number, piece.data(), 40, 1000, joined),
                  c.expected)
            << c.what;
        if (c.expected == Result::kRefused)
        {
            EXPECT_TRUE(engine.Logged("Fragment")) << c.what;
            // The packet went with it: its honest pieces now start over and do not complete.
            EXPECT_EQ(Add(assembler, 9, cut, 1, joined), Result::kPending) << c.what;
            EXPECT_EQ(Add(assembler, 9, cut, 2, joined), Result::kPending) << c.what;
        }
    }
}

TEST(FragmentAssembler, JoinedBytesStayWithinOnePacket)
{
    test::CapturingEngine engine;
    FragmentAssembler assembler;
    mem::vector<uint8_t> joined;
    const mem::vector<uint8_t> big(40000, 7);
    EXPECT_EQ(assembler.Add(3, 2, 0, big.data(), uint32_t(big.size()), 0, joined), Result::kPending);
    EXPECT_EQ(assembler.Add(3, 2, 1, big.data(), uint32_t(big.size()), 0, joined), Result::kRefused);
    EXPECT_EQ(assembler.GetOpenCount(), 0u);
    EXPECT_TRUE(engine.Logged("pass 65535 bytes"));
}

TEST(FragmentAssembler, OpenPacketsAreCappedInNumberAndAge)
{
    test::CapturingEngine engine;
    const Cut cut(80, 40);
    mem::vector<uint8_t> joined;
    const uint32_t cap = uint32_t(FragmentAssembler::kMaxOpenPackets);
    // Full, the packet farthest after the last delivered number gives way to a new one: never the
    // next one the link needs, which came first, however the numbers wrap.
    for (const uint32_t delivered : {0u, 7u, 0xFFFFFFF0u})
    {
        SCOPED_TRACE(delivered);
        FragmentAssembler assembler;
        for (uint32_t offset = 1; offset <= cap; ++offset)
        {
            ASSERT_EQ(Add(assembler, delivered + offset, cut, 0, joined, 1000 + offset, -1, delivered),
                      Result::kPending);
        }
        ASSERT_EQ(Add(assembler, delivered + cap + 5, cut, 0, joined, 1100, -1, delivered), Result::kPending);
        EXPECT_EQ(assembler.GetOpenCount(), size_t(cap));
        EXPECT_TRUE(engine.LoggedAnywhere("dropping sequence number " + std::to_string(delivered + cap)));
        EXPECT_EQ(Add(assembler, delivered + 1, cut, 1, joined, 2000, -1, delivered), Result::kComplete);
        EXPECT_EQ(Add(assembler, delivered + cap + 5, cut, 1, joined, 2000, -1, delivered),
                  Result::kComplete);
        // The one pushed out starts over.
        EXPECT_EQ(Add(assembler, delivered + cap, cut, 1, joined, 2000, -1, delivered), Result::kPending);
        engine.Clear();
    }

    // Ages: a record just at the limit stays, one past it is forgotten.
    FragmentAssembler aging;
    ASSERT_EQ(Add(aging, 5, cut, 0, joined, 0), Result::kPending);
    ASSERT_EQ(Add(aging, 6, cut, 0, joined, 1), Result::kPending);
    aging.Expire(FragmentAssembler::kMaxAgeMs + 1);
    EXPECT_EQ(aging.GetOpenCount(), 1u);
    EXPECT_EQ(Add(aging, 6, cut, 1, joined, FragmentAssembler::kMaxAgeMs + 1), Result::kComplete);
    // Across the clock's wrap.
    ASSERT_EQ(Add(aging, 8, cut, 0, joined, 0xFFFFFF00u), Result::kPending);
    aging.Expire(100);
    EXPECT_EQ(aging.GetOpenCount(), 1u);
    aging.Expire(0xFFFFFF00u + FragmentAssembler::kMaxAgeMs + 1);
    EXPECT_EQ(aging.GetOpenCount(), 0u);
}

} // namespace
