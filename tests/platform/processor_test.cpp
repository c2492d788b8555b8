#include "platform/processor.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>
#include <unistd.h>

namespace GAME::Platform
{
namespace
{

TEST(PlatformProcessor, CountsOnlineProcessors)
{
    EXPECT_GE(LogicalProcessorCount(), 1);
    EXPECT_EQ(LogicalProcessorCount(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(PlatformProcessor, IdentificationLeavesBeyondTheHighestReadAsZeros)
{
    unsigned out[4] = {1, 1, 1, 1};
    CpuId(0, out);
    const unsigned highestBasic = out[0];
    CpuId(highestBasic + 1, out);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);

    CpuId(0x80000000u, out);
    const unsigned highestExtended = out[0];
    if (highestExtended >= 0x80000000u)
    {
        CpuId(highestExtended + 1, out);
        EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(PlatformProcessor, VendorLeafNamesTheVendor)
{
    unsigned out[4];
    CpuId(0, out);
    EXPECT_GE(out[0], 1u);
    EXPECT_NE(out[1] | out[2] | out[3], 0u);
}
#endif

// Pinning changes the calling thread only, to the first processor it was allowed.
TEST(PlatformProcessor, PinsOnlyTheCallingThreadToItsFirstProcessor)
{
    cpu_set_t mainBefore;
    ASSERT_EQ(sched_getaffinity(0, sizeof mainBefore, &mainBefore), 0);
    int firstAllowed = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && firstAllowed < 0; ++cpu)
    {
        if (CPU_ISSET(cpu, &mainBefore))
        {
            firstAllowed = cpu;
        }
    }
    ASSERT_GE(firstAllowed, 0);

    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    std::thread other(
        [&]
        {
            PinCurrentThreadToFirstProcessor();
            sched_getaffinity(0, sizeof pinned, &pinned);
        });
    other.join();
    EXPECT_EQ(CPU_COUNT(&pinned), 1);
    EXPECT_TRUE(CPU_ISSET(firstAllowed, &pinned));

    cpu_set_t mainAfter;
    ASSERT_EQ(sched_getaffinity(0, sizeof mainAfter, &mainAfter), 0);
    EXPECT_TRUE(CPU_EQUAL(&mainBefore, &mainAfter));
}

} // namespace
} // namespace GAME::Platform
