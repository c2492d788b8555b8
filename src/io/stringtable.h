#pragma once
#include "engine/core/criticalsection.h"
#include "io/binarystring.h"
#include "io/inthashtable.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

// Distinct texts with their indexes (a text's index is its position among the distinct texts).
// Stored as a u32 count, then per text a u32 byte length and the bytes, no terminator.
class StringTable
{
public:
    // Longer stored texts are refused.
    static constexpr uint32_t kMaxStringLength = kMaxBinaryStringLength;

    StringTable();
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Replaces the contents with the stored texts. A text that is too long or runs past the end
    // takes no bytes and repeats the text before it; a text met again keeps its first index.
    // False when the data end before the count's last text (what was read stays).
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    // The map's index slot of `text`, added as 0 when absent; the caller numbering a new text
    // stores the next index there and appends it with AppendString. AddString does both.
    int& Insert(const std::string& text);
    void AppendString(const std::string& text) { mStrings.push_back(text); }
    // The index of `text`, appending it when absent.
    int AddString(const std::string& text);
    // The index of `text`, or -1. Lookups by the same C string address are cached, so a field
    // name passed as a literal costs one probe and one comparison after the first call.
    int FindIndex(const char* text) const;
    int FindIndex(const std::string& text) const;
    // The text of an index; null when the index is outside the table.
    const char* GetString(int index) const;
    uint32_t GetCount() const { return static_cast<uint32_t>(mStrings.size()); }
    void Clear();

    // The stored texts in file order, without merging repeats (the rules of Read otherwise).
    // False when the data end before the count's last text. `whole`, when given, is cleared by a
    // text that did not read (and took the one before it).
    static bool ReadEntries(BinaryReader& reader, std::vector<std::string>& out, bool* whole = nullptr);

private:
    std::unordered_map<std::string, int> mMap;
    // A deque keeps every text where it is, so pointers from GetString survive later additions.
    std::deque<std::string> mStrings;
    // Caller's C string address -> index. Table lookups from several threads share it.
    mutable IntHashTable mPointerCache{2};
    mutable CriticalSection mCacheLock;
};

} // namespace GAME
