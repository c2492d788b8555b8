#pragma once
// The crowd's spatial hash: every agent is entered by the one-unit cell of its position, and a
// neighbour search visits only the cells its box covers. Rebuilt every frame without allocating
// once the pool has grown to the crowd's size.
#include "engine/math/vec3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace CROWD
{

class AgentHandle;

class ProximityMap
{
public:
    ProximityMap() = default;
    ProximityMap(const ProximityMap&) = delete;
    ProximityMap& operator=(const ProximityMap&) = delete;

    // Empties the map and makes room for `numAgents` entries: 128 buckets up to 64 agents, else
    // the next power of two. The capacity never shrinks.
    void Prepare(unsigned numAgents);
    // Enters the agent by the cell of its position; asserts and adds nothing when the pool is full.
    void Add(AgentHandle* handle);
    // Takes every entry of the agent out of the map.
    void Remove(const AgentHandle* handle);
    // Appends to `out` every agent other than `exclude` whose groups share a bit with `mask` and
    // which lies closer than `radius` to `position`, searching the cells of the box
    // radius x height x radius around it.
    void Query(const GAME::Vec3& position, float radius, float height, uint32_t mask,
               const AgentHandle* exclude, std::vector<AgentHandle*>& out) const;

    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetCount() const { return mCount; }

private:
    struct Entry
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
        AgentHandle* handle = nullptr;
        Entry* next = nullptr;
    };

    uint32_t Bucket(int32_t x, int32_t y, int32_t z) const;

    std::unique_ptr<Entry*[]> mBuckets;
    std::unique_ptr<Entry[]> mPool;
    uint32_t mCapacity = 0;
    Entry* mFree = nullptr;
    uint32_t mCount = 0;
    // The box of cells entered since Prepare (removals leave it as it is): a query visits only
    // the cells inside it, so that rows no agent stands in cost no bucket walks.
    int32_t mLow[3] = {0, 0, 0};
    int32_t mHigh[3] = {-1, -1, -1};
};

} // namespace CROWD
