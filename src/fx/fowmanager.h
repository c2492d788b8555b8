#pragma once
// The world's store of saved fog-of-war grids: one opaque record per region name, kept in
// memory and saved as one "FOWX" file through the save manager; the world owns one.
#include "engine/core/containers.h"

#include <cstdint>
#include <memory>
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
    // The longest name a store file may hold.
    static constexpr uint32_t kMaxNameLength = 0x100000;
    // LZ4's input limit: longer streams are neither written nor read.
    static constexpr uint32_t kMaxStreamSize = 0x7E000000;

    FOWManager() = default;
    ~FOWManager();
    FOWManager(const FOWManager&) = delete;
    FOWManager& operator=(const FOWManager&) = delete;

    // Replaces (or adds) the name's record with a copy of the bytes.
    void Store(const std::string& name, const uint8_t* data, unsigned size);
    // Fills the grid from the name's record; false when there is none, or (logged) when the
    // record is damaged, so that the caller starts a fresh grid.
    bool Retrieve(const std::string& name, FogOfWar& fog) const;
    // The name's record as stored, or null.
    const std::vector<uint8_t>* FindRecord(const std::string& name) const;
    // Queues the store file on the engine's save manager (its writer thread gets its own copy of
    // the bytes) and clears dirty; a file that could not be built whole is logged, not queued.
    void Write(const std::string& path, bool cloud) const;
    // Adds the entries of the store file read through the engine's save manager; false when it
    // could not be read or was damaged (the entries before the damage are kept).
    bool Read(const std::string& path, bool cloud);
    // The store file's bytes: the stream's size as a u32, then the stream as one LZ4 block.
    // False, logged, when the stream is past LZ4's limit or could not be built or compressed.
    bool WriteToMemory(std::vector<uint8_t>& file) const;
    // Adds the entries of a store file's bytes, keeping a name's existing record; stops at the
    // first inconsistency, keeping the entries before it, and answers false (logged).
    bool ReadFromMemory(const uint8_t* file, uint32_t size);
    // Forgets every record.
    void Reset();
    bool IsDirty() const { return mDirty; }
    unsigned GetTotalSize() const { return mTotal; }

private:
    // The uncompressed stream: magic, version, count, then each name and record, written to the
    // front of the buffer, which grows when it is too small and never shrinks.
    bool WriteStream(std::vector<uint8_t>& stream, uint32_t& size) const;
    bool ReadStream(const uint8_t* stream, uint32_t size);

    mem::hash_map<std::string, std::vector<uint8_t>> mRecords;
    unsigned mTotal = 0;
    mutable bool mDirty = false;
};

} // namespace GAME
