/*
 * Checks two generators: the classic 15-bit one, as a sequence shared through SRand and Rand and
 * as a private RandSequence, and RandomUniformLocked with its multiplicative step. Fixed expected
 * values pin the sequences, and threaded tests show that concurrent draws neither lose nor repeat
 * a step. The shared sequence is process-wide state, so tests seed it before relying on its
 * values, and some put seed 1 back at the end.
 */
#include "engine/core/random.h"
#include "engine/core/randomuniform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace GAME
{
namespace
{

TEST(Rand, FollowsTheClassicSequence)
{
    SRand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected)
    {
        EXPECT_EQ(Rand(), value);
    }
    SRand(1);
    EXPECT_EQ(Rand(), 41);
    // The values match the familiar step state * 214013 + 2531011, with the result taken from bit
    // 16 up. From seed 0 the state becomes 2531011, and 2531011 >> 16 is 38.
    SRand(0);
    EXPECT_EQ(Rand(), 38);
}

TEST(RandSequence, DrawsTheSameSequenceWithoutMovingTheShared)
{
    SRand(5);
    // The first draw after seed 5 serves as a probe. The shared sequence is seeded the same way
    // again, and if the private one disturbed it, the later Rand() would not return this value.
    const int shared = Rand();
    SRand(5);
    RandSequence own(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
    {
        EXPECT_EQ(own.Next(), value);
    }
    EXPECT_EQ(Rand(), shared);
    EXPECT_EQ(RandSequence(0).Next(), 38);
    SRand(1);
}

TEST(Rand, IsSeededOneAtLoad)
{
    // The draws happen in a child process and the exit code carries the result. The && fixes their
    // order, so 41 is tested first.
    EXPECT_EXIT(std::exit(Rand() == 41 && Rand() == 18467 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Rand, StaysWithinFifteenBits)
{
    SRand(12345);
    int highest = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const int value = Rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kRandMax);
        highest = std::max(highest, value);
    }
    // Shows that draws reach the top of the range; the bounds checks alone would also pass for a
    // narrower generator.
    EXPECT_GT(highest, kRandMax - 100);
}

// Threads drawing at once share one sequence: together they take each step exactly once.
TEST(Rand, ConcurrentCallersTakeDistinctSteps)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    SRand(777);
    std::vector<int> single;
    for (int i = 0; i < kThreads * kDraws; ++i)
    {
        single.push_back(Rand());
    }

    SRand(777);
    // One vector per thread, created before the threads start, so they can append without a lock.
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kDraws; ++i)
                {
                    drawn[t].push_back(Rand());
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::vector<int> together;
    for (const std::vector<int>& values : drawn)
    {
        together.insert(together.end(), values.begin(), values.end());
    }
    // How the threads interleave is arbitrary, so both lists are sorted and compared as
    // collections. Two threads taking the same step would duplicate one value and lose another.
    std::sort(together.begin(), together.end());
    std::sort(single.begin(), single.end());
    EXPECT_EQ(together, single);
    SRand(1);
}

TEST(RandomUniformLocked, StepsTheMinimalStandardGenerator)
{
    RandomUniformLocked random;
    random.Seed(1);
    // Seeding already accounts for one step, from 1 to 48271. The draw takes the next: 48271 *
    // 48271 = 2330089441, less the modulus 2147483647, is 182605794.
    EXPECT_EQ(random.GenerateSeed(), 182605794u);
    EXPECT_EQ(random.GenerateSeed(), 1291394886u);

    EXPECT_EQ(RandomUniformLocked::Step(1), 48271u);
    // Seeds that are multiples of the modulus give the stuck state 0.
    EXPECT_EQ(RandomUniformLocked::Step(0), 0u);
    EXPECT_EQ(RandomUniformLocked::Step(2147483647u), 0u);
    // The largest seeds stay in range.
    EXPECT_LT(RandomUniformLocked::Step(0xFFFFFFFFu), 2147483647u);
}

TEST(RandomUniformLocked, UnseededOrStuckDrawsTheLowBound)
{
    RandomUniformLocked random;
    // Without a seed the state is 0, which multiplication cannot leave, so draws return the low
    // bound.
    EXPECT_EQ(random.FGenerate(2.5f, 9.0f), 2.5f);
    EXPECT_EQ(random.IGenerate(-3, 40), -3);
    EXPECT_EQ(random.GenerateSeed(), 0u);
    random.Seed(2147483647u);
    EXPECT_EQ(random.GenerateSeed(), 0u);
}

TEST(RandomUniformLocked, DrawsStayInTheirRange)
{
    RandomUniformLocked random;
    random.Seed(2024);
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i)
    {
        const float f = random.FGenerate(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
        const int n = random.IGenerate(3, 9);
        ASSERT_GE(n, 3);
        ASSERT_LE(n, 9);
        seen.insert(n);
        ASSERT_EQ(random.IGenerate(5, 5), 5);
    }
    // Both bounds are inclusive, so 3 to 9 must yield all seven values.
    EXPECT_EQ(seen.size(), 7u);
}

TEST(RandomUniformLocked, IntegerEdgesDoNotOverflow)
{
    RandomUniformLocked random;
    random.Seed(1);
    // State 182605794 after one step, 1291394886 after two.
    EXPECT_EQ(random.IGenerate(INT32_MIN, INT32_MAX), static_cast<int>(0x80000000u + 182605794u));
    // Reversed bounds act as 0 to 10, a span of 11: 1291394886 % 11 is 1, so the draw gives 1.
    const int reversed = random.IGenerate(10, 0);
    EXPECT_EQ(reversed, static_cast<int>(1291394886u % 11u));
    random.Seed(1);
    EXPECT_FLOAT_EQ(random.FGenerate(0.0f, 1.0f), 182605794.0f / 2147483648.0f);
}

TEST(RandomUniformLocked, SharedByThreadsEveryStepIsTakenOnce)
{
    RandomUniformLocked shared;
    shared.Seed(99);
    // Same seed as the shared generator but drawn on one thread, which yields the exact set of
    // values the threads must split among themselves.
    RandomUniformLocked reference;
    reference.Seed(99);
    constexpr int kThreads = 4;
    constexpr int kDraws = 2000;
    std::vector<unsigned> expected;
    for (int i = 0; i < kThreads * kDraws; ++i)
    {
        expected.push_back(reference.GenerateSeed());
    }
    std::vector<std::vector<unsigned>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kDraws; ++i)
                {
                    drawn[t].push_back(shared.GenerateSeed());
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::vector<unsigned> together;
    for (const std::vector<unsigned>& values : drawn)
    {
        together.insert(together.end(), values.begin(), values.end());
    }
    std::sort(together.begin(), together.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(together, expected);
}

} // namespace
} // namespace GAME
