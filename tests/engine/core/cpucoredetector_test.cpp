/*
 * Checks how vendor, name and core counts are worked out from raw identification data and a
 * processor count. FakeMachine supplies both through functions handed to the detector, so the
 * tests can describe processors this machine does not have. Those functions are static and have no
 * object to read from, so their settings are static too, and Make sets them before it builds a
 * detector. The last test uses the singleton and compares it with the platform's own count.
 */
#include "engine/core/cpucoredetector.h"
#include "engine/core/singleton.h"

#include "platform/processor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace GAME
{
namespace
{

// A made-up processor: its identification leaves and its logical processor count.
struct FakeMachine
{
    static inline int logicalProcessors = 1;
    static inline bool hasBrand = true;
    static inline int cpuIdCalls = 0;

    // Writes the four registers in the order A, B, C, D. A leaf that is not handled reads as
    // zeros.
    static void CpuId(unsigned leaf, unsigned out[4])
    {
        ++cpuIdCalls;
        out[0] = out[1] = out[2] = out[3] = 0;
        const char vendor[] = "FakeVendorID"; // B, D, C hold bytes 0-3, 4-7, 8-11
        // Three leaves of 16 bytes and a terminator make 49; the bytes after the text are zero.
        const char brand[49] = "  Fake Processor 9000 @ 3.00GHz";
        if (leaf == 0)
        {
            out[0] = 1;
            // The vendor text is spread over B, D and C, in that order: "Fake" goes to index 1,
            // "Vend" to index 3 and "orID" to index 2.
            memcpy(&out[1], vendor, 4);
            memcpy(&out[3], vendor + 4, 4);
            memcpy(&out[2], vendor + 8, 4);
        }
        else if (leaf == 0x80000000u)
        {
            // The highest extended leaf on offer. The name needs leaves up to 0x80000004, so
            // 0x80000001 says that there is none.
            out[0] = hasBrand ? 0x80000008u : 0x80000001u;
        }
        else if (hasBrand && leaf >= 0x80000002u && leaf <= 0x80000004u)
        {
            // Leaf 0x80000003, for example, copies bytes 16 to 31, which hold " 9000 @ 3.00GHz"
            // and a zero.
            memcpy(out, brand + 16 * (leaf - 0x80000002u), 16);
        }
    }

    static int Count() { return logicalProcessors; }

    // The settings are shared, so a second call also changes what an earlier detector would read
    // if it has not detected yet.
    static CPUCoreDetector Make(int processors, bool brand)
    {
        logicalProcessors = processors;
        hasBrand = brand;
        cpuIdCalls = 0;
        return CPUCoreDetector(CPUCoreDetector::Queries{&CpuId, &Count});
    }
};

TEST(CPUCoreDetector, ReadsVendorAndBrandFromTheIdentificationLeaves)
{
    CPUCoreDetector detector = FakeMachine::Make(8, true);
    std::string vendor, name;
    int cores = 0, logical = 0;
    detector.GetCoreInfo(vendor, name, cores, logical);
    EXPECT_EQ(vendor, "FakeVendorID");
    // The leading blanks of the brand text are kept.
    EXPECT_EQ(name, "  Fake Processor 9000 @ 3.00GHz");
    EXPECT_EQ(cores, 8);
    EXPECT_EQ(logical, 8);
}

TEST(CPUCoreDetector, WithoutBrandLeavesTheNameIsUnknown)
{
    CPUCoreDetector detector = FakeMachine::Make(4, false);
    std::string vendor, name;
    int cores = 0, logical = 0;
    detector.GetCoreInfo(vendor, name, cores, logical);
    EXPECT_EQ(vendor, "FakeVendorID");
    EXPECT_EQ(name, "Unknown CPU");
}

TEST(CPUCoreDetector, CoreCountsOutsideOneToSixteenReportOne)
{
    struct Case
    {
        int processors;
        int cores;
    };
    // 16 is the last count taken as it is; 17, 24 and 0 all fall back to 1.
    const Case cases[] = {{1, 1}, {8, 8}, {16, 16}, {17, 1}, {24, 1}, {0, 1}};
    for (const Case& c : cases)
    {
        CPUCoreDetector detector = FakeMachine::Make(c.processors, true);
        EXPECT_EQ(detector.GetNumLogicalCores(), c.cores) << c.processors << " processors";
        std::string vendor, name;
        int cores = 0, logical = 0;
        detector.GetCoreInfo(vendor, name, cores, logical);
        EXPECT_EQ(cores, c.cores);
        EXPECT_EQ(logical, c.cores);
    }
}

TEST(CPUCoreDetector, DetectsOnlyOnce)
{
    CPUCoreDetector detector = FakeMachine::Make(6, true);
    EXPECT_EQ(detector.GetNumLogicalCores(), 6);
    const int calls = FakeMachine::cpuIdCalls;
    // The machine now claims two processors, but the detector must answer from its stored result
    // without another identification call.
    FakeMachine::logicalProcessors = 2;
    EXPECT_EQ(detector.GetNumLogicalCores(), 6);
    EXPECT_EQ(FakeMachine::cpuIdCalls, calls);

    // A copy keeps what was detected.
    CPUCoreDetector copy = detector;
    EXPECT_EQ(copy.GetNumLogicalCores(), 6);
}

TEST(CPUCoreDetector, TheSingletonDescribesThisMachine)
{
    CPUCoreDetector* detector = Singleton<CPUCoreDetector>::Get();
    std::string vendor, name;
    int cores = 0, logical = 0;
    detector->GetCoreInfo(vendor, name, cores, logical);
    const int processors = Platform::LogicalProcessorCount();
    // The one-to-sixteen rule holds for the real machine as well: with 24 processors the detector
    // reports 1.
    EXPECT_EQ(cores, processors <= 16 ? processors : 1);
    EXPECT_EQ(logical, cores);
    EXPECT_FALSE(name.empty());
    // The vendor text comes from three registers of four bytes, so it cannot be longer than 12.
    EXPECT_LE(vendor.size(), 12u);
    EXPECT_EQ(detector->GetNumLogicalCores(), logical);
}

} // namespace
} // namespace GAME
