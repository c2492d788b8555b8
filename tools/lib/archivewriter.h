#pragma once
// Writes .arc archives the engine's archive reader reads: the 2048-byte header, each file's
// data (whole, or LZ4 blocks of 262,144 real bytes), then block records, string table and
// entry records at the table offset.
#include "io/filesource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class ArchiveWriter
{
public:
    enum Storage
    {
        kStoreWhole,  // the bytes as they are, in one piece
        kStoreBlocks, // LZ4 blocks (a block that does not shrink is stored as it is)
    };

    // Names are normalised the way the reader looks them up ("Levels\\A.lvl" -> "levels/a.lvl").
    void AddFileData(const std::string& name, const void* data, size_t size, Storage storage = kStoreBlocks,
                     FileTime time = {});
    void AddFile(const std::string& name, const std::string& data, Storage storage = kStoreBlocks,
                 FileTime time = {});
    // A record without a file: it keeps its index and is never found.
    void AddFreeSlot();

    // The whole archive.
    std::string Build() const;
    bool WriteFile(const std::string& path) const;

    size_t GetNumEntries() const { return mEntries.size(); }

private:
    struct Entry
    {
        bool mFile = false;
        std::string mName;
        std::string mData;
        Storage mStorage = kStoreBlocks;
        FileTime mTime;
    };
    std::vector<Entry> mEntries;
};

} // namespace GAME
