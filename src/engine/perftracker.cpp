/*
 * Gathers frame statistics for a location and keeps, per region, a grid of cells with the worst
 * values met there. Update folds each accepted frame into accumulators; once more than a second of
 * frame time has built up, Flush turns them into one sample and merges it into the cell for the
 * current location, and the accumulators start over. Grids are indexed by a region's world index
 * and get their cells at a flush in that region. WriteToFile lists the cells that have draw calls
 * as comma-separated text.
 */
#include "engine/perftracker.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/worldvec3.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace GAME
{

namespace
{

// Longer frames are left out altogether, adding neither time nor counts.
constexpr unsigned int kMaxFrameMilliseconds = 250;
constexpr unsigned int kFlushMilliseconds = 1000;
// Cells are 10 units on a side.
constexpr float kCellsPerUnit = 0.1f;
constexpr uint32_t kMebibyte = 1048576;

int32_t FreeVideoMemory(const GraphicsEngine& graphics)
{
    return static_cast<int32_t>(graphics.GetRenderDevice()->GetFreeVideoMemory());
}

} // namespace

// Resident memory in bytes, or 0 when the figures cannot be read.
unsigned int GetProcessMemoryUsage()
{
    // /proc/self/statm: sizes in pages, the second one resident (the working set).
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
    {
        return 0;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2)
    {
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, and 4096 then stands in for the page size.
    return static_cast<unsigned int>(resident * static_cast<unsigned long long>(page > 0 ? page : 4096));
}

PerfTracker::~PerfTracker()
{
    Clear();
}

void PerfTracker::Clear()
{
    mGrids.clear();
    // clear alone would keep the vector's storage; this asks for it to be released too.
    mGrids.shrink_to_fit();
}

void PerfTracker::ResetAccumulators()
{
    mElapsed = 0;
    mFrames = 0;
    mFaces = 0;
    mDrawCalls = 0;
    // The largest int32_t, because this one is tracked as a minimum; the peaks start from 0.
    mFreeVideoMemory = 2147483647;
    mSystemMemory = 0;
    mObjects = 0;
    mReflections = 0;
    mLights = 0;
    mShadowedLights = 0;
}

void PerfTracker::Reset()
{
    ResetAccumulators();
    Clear();
}

bool PerfTracker::HasSamples() const
{
    // Update sizes mGrids before any flush, so a non-empty mGrids does not yet mean there are
    // cells.
    for (const Grid& grid : mGrids)
    {
        if (!grid.cells.empty())
        {
            return true;
        }
    }
    return false;
}

// The pointer goes into mGrids and is no longer valid once Clear, Reset or a change in the region
// count empties it. An index out of range gives null.
const PerfTracker::Grid* PerfTracker::GetGrid(uint32_t regionIndex) const
{
    return regionIndex < mGrids.size() ? &mGrids[regionIndex] : nullptr;
}

void PerfTracker::Update(const WorldVec3& location, unsigned int frameMilliseconds)
{
    Engine* engine = gEngine;
    if (frameMilliseconds > kMaxFrameMilliseconds || engine == nullptr || location.GetRegion() == nullptr)
    {
        return;
    }
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    World* world = engine->GetWorld();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr || world == nullptr)
    {
        return;
    }
    const uint32_t regions = static_cast<uint32_t>(world->GetNumRegions());
    // Indices may mean other regions once their number changes, so all the grids are dropped; the
    // accumulators carry on.
    if (regions != mGrids.size())
    {
        Clear();
        mGrids.resize(regions);
    }
    const int index = location.GetRegion()->GetWorldIndex();
    if (index < 0 || static_cast<uint32_t>(index) >= mGrids.size())
    {
        return;
    }

    // Frames and time are summed, while the rest keep the interval's peak, or its minimum for free
    // video memory.
    mElapsed += frameMilliseconds;
    mFrames += 1;
    GraphicsStats stats;
    graphics->GetStats(stats);
    mFaces = std::max(mFaces, static_cast<int32_t>(stats.facesRendered));
    mDrawCalls = std::max(mDrawCalls, static_cast<int32_t>(stats.drawCalls));
    mFreeVideoMemory = std::min(mFreeVideoMemory, FreeVideoMemory(*graphics));
    mSystemMemory = std::max(mSystemMemory, static_cast<int32_t>(GetProcessMemoryUsage()));
    const int32_t objects =
        ObjectManager::HasInstantiated() ? static_cast<int32_t>(ObjectManager::Get()->GetNumObjects()) : 0;
    mObjects = std::max(mObjects, objects);
    mReflections = std::max(mReflections, static_cast<int32_t>(stats.reflections));
    mLights = std::max(mLights, static_cast<int32_t>(stats.renderedLights));
    mShadowedLights = std::max(mShadowedLights, static_cast<int32_t>(stats.shadowCastingLights));

    // Since a frame adds at most 250 ms, a flush comes between 1001 and 1250 ms, and Flush can
    // divide by mElapsed.
    if (mElapsed <= kFlushMilliseconds)
    {
        return;
    }
    // The whole interval is credited to where it ends, even if earlier frames came from other
    // cells.
    Flush(location);
    ResetAccumulators();
    // Starts the next interval's minimum from the reading taken now.
    mFreeVideoMemory = FreeVideoMemory(*graphics);
}

void PerfTracker::Flush(const WorldVec3& location)
{
    Cell sample;
    sample.faces = mFaces;
    sample.drawCalls = mDrawCalls;
    sample.objects = mObjects;
    sample.freeVideoMemory = static_cast<uint16_t>(static_cast<uint32_t>(mFreeVideoMemory) / kMebibyte);
    sample.systemMemory = static_cast<uint16_t>(static_cast<uint32_t>(mSystemMemory) / kMebibyte);
    sample.reflections = static_cast<uint8_t>(mReflections);
    sample.lights = static_cast<uint8_t>(mLights);
    sample.shadowedLights = static_cast<uint8_t>(mShadowedLights);
    // For example, 61 frames in 1010 ms give 60, the fraction being dropped.
    sample.framesPerSecond = static_cast<uint8_t>(mFrames * 1000u / mElapsed);

    const Region* region = location.GetRegion();
    Grid& grid = mGrids[static_cast<uint32_t>(region->GetWorldIndex())];
    if (grid.cells.empty())
    {
        const ABBox& box = region->GetBoundingBox();
        const Vec3 low = box.center - box.halfExtents;
        const Vec3 high = box.center + box.halfExtents;
        // A box too large for any sane cell count (or not a number) gets no cells.
        const float width = std::ceil((high.x - low.x) * kCellsPerUnit);
        const float depth = std::ceil((high.z - low.z) * kCellsPerUnit);
        if (!(width >= 0.0f && depth >= 0.0f && width * depth <= 16777216.0f))
        {
            return;
        }
        // A region 256 units wide gets ceil(25.6) = 26 columns.
        grid.width = static_cast<uint32_t>(width);
        grid.depth = static_cast<uint32_t>(depth);
        grid.originX = low.x;
        grid.originZ = low.z;
        grid.cells.assign(static_cast<size_t>(grid.width) * grid.depth, Cell());
    }

    // Ceiling, not floor: the box's smallest x is in column 0, anything up to 10 units past it
    // in column 1.
    const Vec3& position = location.GetRegionPosition();
    const float cx = std::ceil((position.x - grid.originX) * kCellsPerUnit);
    const float cz = std::ceil((position.z - grid.originZ) * kCellsPerUnit);
    if (!(cx >= 0.0f && cz >= 0.0f && cx < static_cast<float>(grid.width) &&
          cz < static_cast<float>(grid.depth)))
    {
        // Positions outside the grid, or not a number, are dropped before the casts to size_t.
        return;
    }
    // Rows run along x: with width 26, column 3 of row 2 is index 55.
    Cell& cell = grid.cells[static_cast<size_t>(cx) + static_cast<size_t>(cz) * grid.width];
    // The position is that of the latest sample, relative to the region and cut to whole units,
    // while the figures below are the worst so far, possibly from different samples.
    cell.x = static_cast<int16_t>(position.x);
    cell.z = static_cast<int16_t>(position.z);
    cell.faces = std::max(cell.faces, sample.faces);
    cell.drawCalls = std::max(cell.drawCalls, sample.drawCalls);
    cell.objects = std::max(cell.objects, sample.objects);
    cell.systemMemory = std::max(cell.systemMemory, sample.systemMemory);
    cell.reflections = std::max(cell.reflections, sample.reflections);
    cell.lights = std::max(cell.lights, sample.lights);
    cell.shadowedLights = std::max(cell.shadowedLights, sample.shadowedLights);
    cell.freeVideoMemory = std::min(cell.freeVideoMemory, sample.freeVideoMemory);
    cell.framesPerSecond = std::min(cell.framesPerSecond, sample.framesPerSecond);
}

bool PerfTracker::WriteToFile(const std::string& fileName) const
{
    if (mGrids.empty())
    {
        return false;
    }
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    std::fputs(
        "Location, Region, Minimum FPS, Draw Calls, Faces, Lights, Shadowed Lights, Reflections, Objects, "
        "Free Video Memory (MB), System Memory (MB) \r\n",
        file);
    const World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    for (size_t index = 0; index < mGrids.size(); ++index)
    {
        const Grid& grid = mGrids[index];
        // A grid whose region left the world is written under an empty name at the origin.
        const Region* region = world != nullptr ? world->GetRegion(static_cast<int>(index)) : nullptr;
        const char* name = region != nullptr ? region->GetName().c_str() : "";
        const float offsetX = region != nullptr ? static_cast<float>(region->GetOffsetFromWorld().x) : 0.0f;
        const float offsetZ = region != nullptr ? static_cast<float>(region->GetOffsetFromWorld().z) : 0.0f;
        for (const Cell& cell : grid.cells)
        {
            if (cell.drawCalls == 0)
            {
                continue;
            }
            // Cell positions are relative to the region, so its offset is added to place them in
            // the world; the height is written as 0.
            std::fprintf(file, "<%.0f %.0f %.0f>, %s, %u, %u, %u, %u, %u, %u, %u, %u, %u \r\n",
                         static_cast<double>(offsetX + cell.x), 0.0, static_cast<double>(offsetZ + cell.z),
                         name, unsigned(cell.framesPerSecond), unsigned(cell.drawCalls), unsigned(cell.faces),
                         unsigned(cell.lights), unsigned(cell.shadowedLights), unsigned(cell.reflections),
                         unsigned(cell.objects), unsigned(cell.freeVideoMemory), unsigned(cell.systemMemory));
        }
    }
    // Buffered output may only be written out here, so a full disk can show up as a failed close.
    return std::fclose(file) == 0;
}

} // namespace GAME
