#pragma once
#include <string>

namespace GAME
{

// Identifies the processor and counts its cores once; reached through
// Singleton<CPUCoreDetector>.
class CPUCoreDetector
{
public:
    // The system queries detection uses; a test stands in for another machine with its own.
    struct Queries
    {
        void (*cpuId)(unsigned leaf, unsigned out[4]);
        int (*logicalProcessors)();
    };

    CPUCoreDetector();
    explicit CPUCoreDetector(const Queries& queries);

    // Vendor text, brand text, cores, and cores times threads per core.
    void GetCoreInfo(std::string& vendor, std::string& name, int& cores, int& logicalCores);
    int GetNumLogicalCores();

private:
    // Detects on the first call; keeps the counts in range on every call.
    void Detect();
    // Registers A, B, C, D of the identification instruction for the leaf (sub-leaf 0).
    void CpuId(int leaf, int* out) const;

    Queries mQueries;
    bool mDetected = false;
    // 1-16; a machine with more logical processors than that reports 1.
    int mCores = 1;
    // 1-4.
    int mThreadsPerCore = 1;
    std::string mVendor;
    std::string mName;
};

} // namespace GAME
