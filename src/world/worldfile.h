#pragma once
// The editor's world file: "WRL" and a version byte; from version 5 chunks (identifier u32,
// payload length i32, payload) of quest files (27: u32 count, strings), regions (19: i32
// count, records), region icons (21: one record per region, no count) and instance groups
// (17); below version 5 an optional comment, an i32 region count and plain region records.
// A region record: name, box centre and half extents (6 floats), offset (3 i32, or 3 floats
// below version 5), id (4 u32, version 5 on), then zone (6 on), shrine (8 on) and sky (9 on)
// record names. Strings are a u32 byte count and the bytes. Integers are little-endian.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "world/levelleftout.h"
#include "world/regionid.h"

#include <string>

namespace GAME
{

class BinaryReader;

class WorldFile
{
public:
    // The version World::Save writes.
    static constexpr int8_t kVersion = 9;

    enum ChunkId : uint32_t
    {
        // The comment of a file of version 2 to 4 (a string), which no later version has a
        // field for: kept in a chunk of its own, which readers of every version skip.
        kChunkComment = 2,
        // The extra blocks of a file of version 3 (a word, a length and that many bytes per
        // region), which no later version has a field for: a u32 count, then per block the
        // name of its region (a string) and the block as the file held it. Kept in a chunk of
        // its own, which readers of every version skip.
        kChunkOldRegionBlocks = 3,
        kChunkInstanceGroups = 17,
        kChunkRegions = 19,
        kChunkIcons = 21,
        kChunkQuestFiles = 27,
    };

    struct Region
    {
        std::string name;
        std::string zoneRecord;
        std::string shrineRecord;
        std::string skyboxRecord;
        ABBox box;
        IntVec3 offset;
        RegionId id;
        // The box is not one a region may have (not finite, or half extents negative or too
        // large): the world makes no region of the record.
        bool refused = false;
    };

    // Copies own their icon and instance blocks.
    WorldFile() = default;

    // False only for data that does not start with "WRL"; damaged data is read as far as it
    // goes, each refusal logged once naming `fileName`. A region record with a bad box is kept,
    // marked refused, so that the icon records still pair with the records in order. With
    // `listRegions` (the read a world loads by, not one that only weighs a file) the region names
    // read replace "LevelCompilation.txt" in the engine's log folder, whole, through a file of
    // the write's own renamed over it (a failed write is ignored).
    bool Read(BinaryReader& reader, const std::string& fileName = std::string(), bool listRegions = true);

    // True when the file held region records that were not read in full: a record refused, or a
    // region table damaged (a count past its bytes, a record or chunk cut short).
    bool HasLostRegions() const { return mLostRegions; }
    // What the file held that the read could not take, beyond the regions: the rest of a chunk
    // it cuts short (read as far as whole records go), what follows a chunk header cut short or
    // a chunk of negative length, a known chunk a later one of its kind replaces, and bytes of a
    // region or quest file table past its last record. One entry each, for the world to remember.
    const mem::vector<std::string>& GetLeftOut() const { return mLeftOut; }
    // The chunks of identifiers the reader does not take, whole and in file order, and the
    // comment and region extra blocks of an older file as chunks of their own: the world writes
    // them back as they were.
    const mem::vector<CarriedChunk>& GetOtherChunks() const { return mOtherChunks; }
    unsigned GetNumQuestFiles() const { return unsigned(mQuestFiles.size()); }
    const std::string& GetQuestFile(unsigned index) const { return mQuestFiles[index]; }
    unsigned GetNumRegions() const { return unsigned(mRegions.size()); }
    const Region& GetRegion(unsigned index) const { return mRegions[index]; }
    // Null when the file had no such chunk or an empty one.
    const char* GetIconData() const { return mIconData.empty() ? nullptr : mIconData.data(); }
    unsigned GetIconDataSize() const { return unsigned(mIconData.size()); }
    const char* GetInstanceData() const { return mInstanceData.empty() ? nullptr : mInstanceData.data(); }
    unsigned GetInstanceDataSize() const { return unsigned(mInstanceData.size()); }

private:
    void ReadOldLayout(BinaryReader& reader, int8_t version, const std::string& fileName, std::string& names);
    void ReadRegions(BinaryReader& reader, int8_t version, const std::string& fileName, std::string& names);
    // `cut`: the chunk runs past the end of the file.
    void ReadQuestFiles(BinaryReader& reader, const std::string& fileName, bool cut);
    // Bytes left in a reader its records were read from, and not cut short, are left out.
    void LeaveOutPastRecords(const BinaryReader& reader, bool cut, const std::string& what);

    struct OldRegionBlock
    {
        std::string region;
        std::vector<uint8_t> bytes;
    };

    mem::vector<std::string> mQuestFiles;
    mem::vector<Region> mRegions;
    mem::vector<char> mIconData;
    mem::vector<char> mInstanceData;
    bool mLostRegions = false;
    mem::vector<std::string> mLeftOut;
    mem::vector<CarriedChunk> mOtherChunks;
    mem::vector<OldRegionBlock> mOldRegionBlocks;
};

} // namespace GAME
