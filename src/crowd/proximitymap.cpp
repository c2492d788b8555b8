#include "crowd/proximitymap.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdassert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CROWD
{

namespace
{

constexpr uint32_t kMinBuckets = 128;

// Truncation toward zero, held inside int32 so that a wild position cannot overflow the cast.
int32_t Cell(float value)
{
    if (!(value == value))
    {
        return 0;
    }
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    if (value >= kLimit)
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -kLimit)
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The hash of a cell is the sum of one term per axis (wrapping), so a row of cells shares the y
// and z terms.
uint32_t HashX(int32_t x)
{
    return static_cast<uint32_t>(x) * 73856093u;
}

uint32_t HashYZ(int32_t y, int32_t z)
{
    return static_cast<uint32_t>(y) * 19349663u + static_cast<uint32_t>(z) * 83492791u;
}

} // namespace

uint32_t ProximityMap::Bucket(int32_t x, int32_t y, int32_t z) const
{
    // The capacity is always a power of two, so the remainder is a mask.
    return (HashX(x) + HashYZ(y, z)) & (mCapacity - 1);
}

void ProximityMap::Prepare(unsigned numAgents)
{
    uint32_t buckets = kMinBuckets;
    if (numAgents > 64)
    {
        buckets = 1;
        while (buckets < numAgents)
        {
            buckets <<= 1;
        }
        buckets = buckets < kMinBuckets ? kMinBuckets : buckets;
    }
    if (mCapacity < buckets)
    {
        mCapacity = buckets;
        mBuckets = std::make_unique<Entry*[]>(mCapacity);
        mPool = std::make_unique<Entry[]>(mCapacity);
    }
    mFree = nullptr;
    for (uint32_t i = mCapacity; i > 0; --i)
    {
        mBuckets[i - 1] = nullptr;
        mPool[i - 1].next = mFree;
        mFree = &mPool[i - 1];
    }
    mCount = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        mLow[axis] = std::numeric_limits<int32_t>::max();
        mHigh[axis] = std::numeric_limits<int32_t>::min();
    }
}

void ProximityMap::Add(AgentHandle* handle)
{
    CROWD_ASSERT_MSG(mFree != nullptr, "Must call ProximityMap::Prepare(numAgents) before adding agents!");
    if (mFree == nullptr)
    {
        return;
    }
    Entry* entry = mFree;
    mFree = entry->next;
    const GAME::Vec3& position = handle->data.position;
    entry->x = Cell(position.x);
    entry->y = Cell(position.y);
    entry->z = Cell(position.z);
    entry->handle = handle;
    const int32_t cell[3] = {entry->x, entry->y, entry->z};
    for (int axis = 0; axis < 3; ++axis)
    {
        mLow[axis] = std::min(mLow[axis], cell[axis]);
        mHigh[axis] = std::max(mHigh[axis], cell[axis]);
    }
    Entry*& head = mBuckets[Bucket(entry->x, entry->y, entry->z)];
    entry->next = head;
    head = entry;
    ++mCount;
}

void ProximityMap::Remove(const AgentHandle* handle)
{
    // The agent may have moved since it was entered, so its cell is not known: every chain is
    // searched. Removals are rare next to queries.
    for (uint32_t bucket = 0; bucket < mCapacity && mCount > 0; ++bucket)
    {
        for (Entry** link = &mBuckets[bucket]; *link != nullptr;)
        {
            Entry* entry = *link;
            if (entry->handle != handle)
            {
                link = &entry->next;
                continue;
            }
            *link = entry->next;
            entry->handle = nullptr;
            entry->next = mFree;
            mFree = entry;
            --mCount;
        }
    }
}

void ProximityMap::Query(const GAME::Vec3& position, float radius, float height, uint32_t mask,
                         const AgentHandle* exclude, std::vector<AgentHandle*>& out) const
{
    if (mCapacity == 0 || mCount == 0)
    {
        return;
    }
    // The searched cells, clipped to the box of those entered: the cells outside hold no entry.
    const int32_t minY = std::max(Cell(position.y - height * 0.5f), mLow[1]);
    const int32_t maxY = std::min(Cell(position.y + height * 0.5f), mHigh[1]);
    const int32_t minZ = std::max(Cell(position.z - radius), mLow[2]);
    const int32_t maxZ = std::min(Cell(position.z + radius), mHigh[2]);
    const int32_t minX = std::max(Cell(position.x - radius), mLow[0]);
    const int32_t maxX = std::min(Cell(position.x + radius), mHigh[0]);
    const float radiusSquared = radius * radius;
    const uint32_t bucketMask = mCapacity - 1;
    // 64-bit counters: a bound at the int32 limit must still end its loop.
    for (int64_t y = minY; y <= maxY; ++y)
    {
        for (int64_t z = minZ; z <= maxZ; ++z)
        {
            const int32_t cy = static_cast<int32_t>(y);
            const int32_t cz = static_cast<int32_t>(z);
            const uint32_t row = HashYZ(cy, cz);
            for (int64_t x = minX; x <= maxX; ++x)
            {
                const int32_t cx = static_cast<int32_t>(x);
                for (const Entry* entry = mBuckets[(HashX(cx) + row) & bucketMask]; entry != nullptr;
                     entry = entry->next)
                {
                    AgentHandle* other = entry->handle;
                    if (entry->x != cx || entry->y != cy || entry->z != cz || other == exclude ||
                        (other->params.groups & mask) == 0)
                    {
                        continue;
                    }
                    if ((other->data.position - position).LengthSquared() < radiusSquared)
                    {
                        out.push_back(other);
                    }
                }
            }
        }
    }
}

} // namespace CROWD
