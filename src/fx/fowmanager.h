#pragma once
// The world's store of saved fog-of-war grids: one opaque record per region name, kept in
// memory; the world owns one.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class FogOfWar;

class FOWManager
{
public:
    static constexpr uint32_t kMagic = 0x58574F46; // "FOWX"
    static constexpr uint32_t kVersion = 1;

    FOWManager() = default;
    ~FOWManager();
    FOWManager(const FOWManager&) = delete;
    FOWManager& operator=(const FOWManager&) = delete;

    // Replaces (or adds) the name's record with a copy of the bytes.
    void Store(const std::string& name, const uint8_t* data, unsigned size);
    // Fills the grid from the name's record; false when there is none (or it is not a record).
    bool Retrieve(const std::string& name, FogOfWar& fog) const;
    // Forgets every record.
    void Reset();
    bool IsDirty() const { return mDirty; }
    unsigned GetTotalSize() const { return mTotal; }
    // Writing the store to disk and reading it back go through the save manager's file jobs.

private:
    mem::hash_map<std::string, std::vector<uint8_t>> mRecords;
    unsigned mTotal = 0;
    bool mDirty = false;
};

} // namespace GAME
