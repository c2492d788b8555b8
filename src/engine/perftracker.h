#pragma once
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

struct WorldVec3;

// The process's resident memory in bytes, truncated to 32 bits; 0 when it cannot be read.
unsigned int GetProcessMemoryUsage();

// Records where in the world the game runs slowly. Frames are gathered one second at a time;
// each second's worst values go into the 10 x 10 unit cell of the region the camera was in,
// which keeps the worst of every second spent there.
class PerfTracker
{
public:
    // The worst values seen in one cell (memory in MiB).
    struct Cell
    {
        int16_t x = 0;
        int16_t z = 0;
        int32_t faces = 0;
        int32_t drawCalls = 0;
        int32_t objects = 0;
        uint16_t freeVideoMemory = 65535;
        uint16_t systemMemory = 0;
        uint8_t reflections = 0;
        uint8_t lights = 0;
        uint8_t shadowedLights = 0;
        uint8_t framesPerSecond = 255;
    };

    // One region's cells, row by row (index x + z * width); empty until its first flush.
    struct Grid
    {
        uint32_t width = 0;
        uint32_t depth = 0;
        float originX = 0.0f;
        float originZ = 0.0f;
        mem::vector<Cell> cells;
    };

    PerfTracker() = default;
    ~PerfTracker();
    PerfTracker(const PerfTracker&) = delete;
    PerfTracker& operator=(const PerfTracker&) = delete;

    // Gathers one frame at the camera's location. Frames over 250 ms, frames without a graphics
    // engine or device, and locations without a region of the world are ignored.
    void Update(const WorldVec3& location, unsigned int frameMilliseconds);
    // Writes every cell that saw draw calls as CSV; nothing without grids or when the file cannot
    // be opened (false).
    bool WriteToFile(const std::string& fileName) const;
    // Frees every grid.
    void Clear();
    // Clear, and the second being gathered is forgotten too.
    void Reset();

    // True once some region has cells.
    bool HasSamples() const;
    uint32_t GetRegionCount() const { return static_cast<uint32_t>(mGrids.size()); }
    // The grid of the region index, or null.
    const Grid* GetGrid(uint32_t regionIndex) const;
    uint32_t GetElapsed() const { return mElapsed; }
    uint32_t GetFrames() const { return mFrames; }

private:
    void Flush(const WorldVec3& location);
    void ResetAccumulators();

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
    // One per region index of the world, as many as its regions when last checked.
    mem::vector<Grid> mGrids;
};

} // namespace GAME
