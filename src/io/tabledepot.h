#pragma once
#include "engine/core/criticalsection.h"
#include "io/filenamemap.h"

#include <cstdint>
#include <string>

namespace GAME
{

class DatabaseArchive;
class LoadTable;

// The cache through which records reach the engine as load tables: a record is decoded once per
// loaded database and later requests get the same table. Names are normalised (lower case, '/')
// first, so differently written paths of one record share one table. The object manager owns
// the one depot; the engine clears it whenever the set of loaded databases changes, and no
// caller may keep a table across ClearCache.
class TableDepot
{
public:
    TableDepot();
    virtual ~TableDepot();
    TableDepot(const TableDepot&) = delete;
    TableDepot& operator=(const TableDepot&) = delete;

    // The record's table, decoded on the first request; never null. A name the database does not
    // have gets an empty table (every getter gives its default), reported once and counted missing.
    const LoadTable* LoadFile(const std::string& name);
    // The cached table of the name, or an empty table that stays the same object; never loads.
    const LoadTable& GetLoadTable(const std::string& name);
    // Whether the database holds a record of that name, asked of the archive without decoding,
    // caching or reporting anything: names that outside bytes choose are tested here first.
    bool HasRecord(const std::string& name) const;
    // Deletes every cached table; the counters stay.
    void ClearCache();
    // Writes the statistics through the engine's log.
    void DumpStats() const;

    // The archive records are read from; null (the default) means the engine's database.
    void SetDatabaseArchive(DatabaseArchive* archive);

    uint32_t GetUniqueFiles() const { return mUniqueFiles; }
    uint32_t GetDuplicates() const { return mDuplicates; }
    uint32_t GetMissing() const { return mMissing; }

private:
    LoadTable* MakeTable(const std::string& name);
    DatabaseArchive* GetArchive() const;

    // Keyed by the normalised name; a hit hashes and compares the caller's name as normalised
    // without copying it.
    FileNameMap<LoadTable> mCache;
    LoadTable* mFallback;
    uint32_t mUniqueFiles = 0;
    uint32_t mDuplicates = 0;
    uint32_t mMissing = 0;
    uint32_t mTotalTime = 0;
    uint32_t mPeakTime = 0;
    mutable CriticalSection mLock;
    DatabaseArchive* mArchive = nullptr;
};

} // namespace GAME
