/*
 * Reads the processor's vendor text, brand text and processor count through two replaceable
 * queries, then serves them from members. Both getters run Detect first, so callers may use them
 * in either order.
 */
#include "engine/core/cpucoredetector.h"

#include "platform/processor.h"

#include <cstring>

namespace GAME
{

CPUCoreDetector::CPUCoreDetector()
    : CPUCoreDetector(Queries{&Platform::CpuId, &Platform::LogicalProcessorCount})
{
}

CPUCoreDetector::CPUCoreDetector(const Queries& queries) : mQueries(queries) {}

void CPUCoreDetector::GetCoreInfo(std::string& vendor, std::string& name, int& cores, int& logicalCores)
{
    Detect();
    vendor = mVendor;
    name = mName;
    cores = mCores;
    logicalCores = mCores * mThreadsPerCore;
}

int CPUCoreDetector::GetNumLogicalCores()
{
    Detect();
    return mCores * mThreadsPerCore;
}

void CPUCoreDetector::CpuId(int leaf, int* out) const
{
    unsigned registers[4];
    mQueries.cpuId(static_cast<unsigned>(leaf), registers);
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<int>(registers[i]);
    }
}

void CPUCoreDetector::Detect()
{
    if (!mDetected)
    {
        int registers[4];
        CpuId(static_cast<int>(0x80000000u), registers);
        const unsigned highestExtended = static_cast<unsigned>(registers[0]);

        CpuId(0, registers);
        // Leaf 0 spreads the twelve vendor characters over registers B, D and C in that order,
        // hence indices 1, 3, 2.
        char vendor[12];
        memcpy(vendor, &registers[1], 4);
        memcpy(vendor + 4, &registers[3], 4);
        memcpy(vendor + 8, &registers[2], 4);
        mVendor.assign(vendor, strnlen(vendor, sizeof vendor));

        // The brand text spans leaves 0x80000002 to 0x80000004, so the highest one must be
        // supported before the first is read.
        if (highestExtended >= 0x80000004u)
        {
            char brand[48];
            for (unsigned i = 0; i < 3; ++i)
            {
                CpuId(static_cast<int>(0x80000002u + i), registers);
                memcpy(brand + 16 * i, registers, 16);
            }
            // The 48 bytes may hold no terminating zero, so the length is bounded by the buffer.
            mName.assign(brand, strnlen(brand, sizeof brand));
        }
        else
        {
            mName = "Unknown CPU";
        }
        // Logical processors are stored as cores with one thread each, so both counts from
        // GetCoreInfo are equal.
        mCores = mQueries.logicalProcessors();
        mThreadsPerCore = 1;
        mDetected = true;
    }
    if (mThreadsPerCore < 1 || mThreadsPerCore > 4)
    {
        mThreadsPerCore = 1;
    }
    if (mCores < 1 || mCores > 16)
    {
        mCores = 1;
    }
}

} // namespace GAME
