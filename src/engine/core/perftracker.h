#pragma once
#include <cstdint>
#include <string>

namespace GAME
{

// Records where in the world the game runs slowly, one second of frames at a time.
class PerfTracker
{
public:
    PerfTracker() = default;
    ~PerfTracker();
    PerfTracker(const PerfTracker&) = delete;
    PerfTracker& operator=(const PerfTracker&) = delete;

    // True once a sample was stored since the last Reset.
    bool HasSamples() const { return mSamples != 0; }
    uint32_t GetNumSamples() const { return mSamples; }
    // Back to no samples.
    void Reset();
    // Writes the samples as CSV; false when the file cannot be written.
    bool WriteFile(const std::string& fileName) const;

private:
    uint32_t mElapsed = 0;
    uint32_t mFrames = 0;
    int32_t mFaces = 0;
    int32_t mDrawCalls = 0;
    int32_t mFreeVideoMemory = 2147483647;
    int32_t mSystemMemory = 0;
    int32_t mObjects = 0;
    int32_t mReflections = 0;
    int32_t mLights = 0;
    int32_t mShadowedLights = 0;
    uint32_t mRegionCount = 0;
    uint32_t mSamples = 0;
};

} // namespace GAME
