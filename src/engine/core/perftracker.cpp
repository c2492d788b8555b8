#include "engine/core/perftracker.h"

#include <cstdio>

namespace GAME
{

PerfTracker::~PerfTracker() = default;

void PerfTracker::Reset()
{
    mElapsed = 0;
    mFrames = 0;
    mFaces = 0;
    mDrawCalls = 0;
    mFreeVideoMemory = 2147483647;
    mSystemMemory = 0;
    mObjects = 0;
    mReflections = 0;
    mLights = 0;
    mShadowedLights = 0;
    mRegionCount = 0;
    mSamples = 0;
}

bool PerfTracker::WriteFile(const std::string& fileName) const
{
    // The per-region grids of samples join here with the diagnostics work.
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    return std::fclose(file) == 0;
}

} // namespace GAME
