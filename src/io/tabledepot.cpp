/*
 * Turns record names into load tables and keeps the result, so a repeated request gets the table
 * built the first time. LoadFile looks in mCache; on a miss MakeTable finds the body through
 * FindRecord and decodes it, or makes an empty table that is cached like a real one. The depot
 * owns the cached tables and, apart from them, mFallback, which survives ClearCache. mLock covers
 * lookups, loads and clearing.
 */
#include "io/tabledepot.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "io/loadtablebinary.h"

namespace GAME
{

namespace
{

uint32_t NowMilliseconds()
{
    return static_cast<uint32_t>(GetMachineTime());
}

// The archive's index of the record with a body of that (normalised) name; -1 without one.
int FindRecord(const DatabaseArchive* archive, const std::string& name)
{
    if (name.empty() || archive == nullptr)
    {
        return -1;
    }
    const int index = archive->FindStringIndex(name.c_str());
    const DatabaseArchive::RecordEntry* entry = index >= 0 ? archive->GetRecordEntry(index) : nullptr;
    // A string in the archive need not name a record, so a found index counts only when its entry
    // exists and has a body.
    return entry != nullptr && entry->hasBody && archive->GetRecordDataSize() > 0 ? index : -1;
}

} // namespace

TableDepot::TableDepot() : mFallback(new LoadTable) {}

TableDepot::~TableDepot()
{
    ClearCache();
    delete mFallback;
}

// Changes only where later loads read from; tables already cached stay until ClearCache.
void TableDepot::SetDatabaseArchive(DatabaseArchive* archive)
{
    CriticalSectionLock lock(mLock);
    mArchive = archive;
}

DatabaseArchive* TableDepot::GetArchive() const
{
    if (mArchive != nullptr)
    {
        return mArchive;
    }
    return gEngine == nullptr ? nullptr : gEngine->GetDatabaseArchive();
}

// Expects a normalised name and runs under LoadFile's lock. The result is new and not null, and
// LoadFile hands it to the cache.
LoadTable* TableDepot::MakeTable(const std::string& name)
{
    DatabaseArchive* archive = GetArchive();
    const void* body = nullptr;
    uint32_t size = 0;
    const int index = FindRecord(archive, name);
    if (index >= 0)
    {
        archive->GetRecord(index, body, size);
    }
    if (body == nullptr)
    {
        ++mMissing;
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogError, "TableDepot::Unable to open file (%s)", name.c_str());
        }
        return new LoadTable;
    }
    BinaryReader reader(body, size);
    LoadTableBinary* table = new LoadTableBinary(archive);
    table->Deserialize(reader);
    return table;
}

const LoadTable* TableDepot::LoadFile(const std::string& name)
{
    CriticalSectionLock lock(mLock);
    if (LoadTable* cached = mCache.Find(name))
    {
        ++mDuplicates;
        return cached;
    }
    std::string key = name;
    NormalizeFileName(key);
    const uint32_t start = NowMilliseconds();
    // The lock is held while decoding, so two threads asking for one name cannot both build a
    // table for it.
    LoadTable* table = MakeTable(key);
    mCache.Add(key, table);
    ++mUniqueFiles;
    // Unsigned subtraction stays right if the counter wraps between the two readings: from
    // 0xFFFFFFF0 to 0x10 gives 32 ms.
    const uint32_t elapsed = NowMilliseconds() - start;
    mTotalTime += elapsed;
    if (elapsed > mPeakTime)
    {
        mPeakTime = elapsed;
    }
    return table;
}

const LoadTable& TableDepot::GetLoadTable(const std::string& name)
{
    CriticalSectionLock lock(mLock);
    const LoadTable* cached = mCache.Find(name);
    return cached != nullptr ? *cached : *mFallback;
}

bool TableDepot::HasRecord(const std::string& name) const
{
    std::string key = name;
    NormalizeFileName(key);
    CriticalSectionLock lock(mLock);
    return FindRecord(GetArchive(), key) >= 0;
}

void TableDepot::ClearCache()
{
    CriticalSectionLock lock(mLock);
    // The tables must be deleted before Clear drops the pointers to them.
    mCache.ForEachValue([](LoadTable* table) { delete table; });
    mCache.Clear();
}

void TableDepot::DumpStats() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    // Missing records count as unique files too, so they enter the average: 10 ms over 4 names
    // gives 2.5, and no names gives 0 instead of a division by zero.
    const float average =
        mUniqueFiles == 0 ? 0.0f : static_cast<float>(mTotalTime) / static_cast<float>(mUniqueFiles);
    gEngine->Log(kLogNormal, "^gTable Depot Statistics:");
    gEngine->Log(kLogNormal, "^g  %u - Unique Files Loaded", mUniqueFiles);
    gEngine->Log(kLogNormal, "^g  %u - Duplicate Files Referenced", mDuplicates);
    gEngine->Log(kLogNormal, "^g  %u - Missing Files", mMissing);
    gEngine->Log(kLogNormal, "^g  Time:");
    gEngine->Log(kLogNormal, "^g     %u mSec - Total Time loading Unique files", mTotalTime);
    gEngine->Log(kLogNormal, "^g     %f mSec - Average Time loading Unique files",
                 static_cast<double>(average));
    gEngine->Log(kLogNormal, "^g     %u mSec - Peek Time loading Unique files", mPeakTime);
    gEngine->Log(kLogNormal, "^gDB Record Decompression Statistics:");
    gEngine->Log(kLogNormal, "^g  %s", "Unavailable");
}

} // namespace GAME
