/*
 * Keeps a list of distinct strings, each known by its index, and finds the index from the text.
 * mStrings gives the text for an index and mMap the index for a text; Read and AddString extend
 * both together. Lookups by raw pointer go through mPointerCache first, which remembers the index
 * found for an address and is guarded by mCacheLock. That lock does not cover changes to mMap and
 * mStrings, so they must not overlap with lookups.
 */
#include "io/stringtable.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <cstring>

namespace GAME
{

StringTable::StringTable() = default;

StringTable::~StringTable()
{
    Clear();
}

// Returns false when the data ends before the count or a length word, keeping the entries read so
// far. A bad length is reported only through `whole`.
bool StringTable::ReadEntries(BinaryReader& reader, std::vector<std::string>& out, bool* whole)
{
    out.clear();
    if (whole != nullptr)
    {
        *whole = true;
    }
    if (reader.GetRemaining() < 4)
    {
        return false;
    }
    const int32_t count = reader.ReadInt32();
    for (int32_t i = 0; i < count; ++i)
    {
        // Every entry needs at least its length word, so a count larger than the data stops here.
        if (reader.GetRemaining() < 4)
        {
            return false;
        }
        const uint32_t length = reader.ReadUInt32();
        if (length <= kMaxStringLength && length <= reader.GetRemaining())
        {
            out.emplace_back(reinterpret_cast<const char*>(reader.GetCursor()), length);
            reader.Skip(length);
        }
        else
        {
            // A copy of the previous entry, or an empty first one, holds the place so that later
            // entries keep their positions.
            out.push_back(out.empty() ? std::string() : out.back());
            if (whole != nullptr)
            {
                *whole = false;
            }
        }
    }
    return true;
}

bool StringTable::Read(BinaryReader& reader)
{
    Clear();
    std::vector<std::string> entries;
    const bool whole = ReadEntries(reader, entries);
    for (std::string& text : entries)
    {
        // Repeats are dropped and the first keeps its index: "a", "b", "a", "c" become 0, 1 and 2
        // for a, b and c. The map copies the text before it is moved away.
        if (mMap.find(text) == mMap.end())
        {
            mMap.emplace(text, static_cast<int>(mStrings.size()));
            mStrings.push_back(std::move(text));
        }
    }
    const uint32_t count = static_cast<uint32_t>(entries.size());
    if (count > 0)
    {
        CriticalSectionLock lock(mCacheLock);
        mPointerCache.Init(count / 4, count / 2);
    }
    return whole;
}

void StringTable::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32(static_cast<uint32_t>(mStrings.size()));
    for (const std::string& text : mStrings)
    {
        writer.WriteString(text);
    }
}

int& StringTable::Insert(const std::string& text)
{
    // A new text maps to 0 until the caller assigns through the reference, and mStrings does not
    // gain it.
    return mMap.emplace(text, 0).first->second;
}

int StringTable::AddString(const std::string& text)
{
    // The current size is the index a new string will get; a known one keeps its old index.
    const auto [it, added] = mMap.emplace(text, static_cast<int>(mStrings.size()));
    if (added)
    {
        mStrings.push_back(text);
    }
    return it->second;
}

int StringTable::FindIndex(const char* text) const
{
    if (text == nullptr)
    {
        return -1;
    }
    CriticalSectionLock lock(mCacheLock);
    const uint64_t address = reinterpret_cast<uintptr_t>(text);
    if (mPointerCache.GetBucketCount() > 0)
    {
        if (uint64_t* cached = mPointerCache.Find(address))
        {
            const int index = static_cast<int>(*cached);
            // An address proves nothing about its present contents, so the cached index counts
            // only if the text still compares equal.
            if (index >= 0 && static_cast<size_t>(index) < mStrings.size() &&
                std::strcmp(mStrings[index].c_str(), text) == 0)
            {
                return index;
            }
            // The caller's memory holds another text now.
            const auto it = mMap.find(text);
            if (it == mMap.end())
            {
                return -1;
            }
            *cached = static_cast<uint64_t>(it->second);
            return it->second;
        }
    }
    const auto it = mMap.find(text);
    if (it == mMap.end())
    {
        // Misses are not cached, so a text added later is found.
        return -1;
    }
    if (mPointerCache.GetBucketCount() > 0)
    {
        mPointerCache.Insert(address, static_cast<uint64_t>(it->second));
    }
    return it->second;
}

int StringTable::FindIndex(const std::string& text) const
{
    const auto it = mMap.find(text);
    return it == mMap.end() ? -1 : it->second;
}

const char* StringTable::GetString(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= mStrings.size())
    {
        return nullptr;
    }
    // Points into mStrings, so it may dangle once a string is added or the table cleared.
    return mStrings[index].c_str();
}

void StringTable::Clear()
{
    mMap.clear();
    mStrings.clear();
    CriticalSectionLock lock(mCacheLock);
    // Cached indexes refer to the old strings and must go with them.
    mPointerCache.Clear();
}

} // namespace GAME
