/*
 * Reads binary record bodies into one array of 32-bit words that holds the copied bodies, then the
 * bucket heads, then the field entries. Deserialize lists a body's blocks, allocates a new array
 * of the exact size, carries over what the old one held and links the new entries in. A getter
 * turns the field name into a string table index, follows that bucket's chain to the entry and
 * reads the elements at the word position stored there. Strings are kept as indexes and resolved
 * through the archive at each call. The getters that take a name index do not lock; the public
 * ones hold the lock around them.
 */
#include "io/loadtablebinary.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/inthashtable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace GAME
{

namespace
{

// Calls visit(type, count, name, offset of the first element) for every whole block of types
// 0-3 and passes over other blocks by their header. Stops at a block that runs past the end;
// false then.
template <class Visit> bool WalkBlocks(const uint8_t* body, uint32_t size, bool& sawUnknown, Visit visit)
{
    // 64-bit offsets cannot wrap.
    const uint64_t end = size;
    uint64_t offset = 0;
    // The subtraction cannot wrap, because offset never passes end: the header step below needs
    // the 8 bytes tested here, and a block's end is checked before offset moves to it.
    while (end - offset >= 8)
    {
        const uint32_t head = LoadU32(body + offset);
        // The head word holds the type in its low half and the element count in its high half:
        // 0x00030001 is type 1 with three elements.
        const uint32_t type = head & 0xFFFF;
        const uint32_t name = LoadU32(body + offset + 4);
        if (type > LoadTableBinary::kFieldBool)
        {
            sawUnknown = true;
            // The step covers just the two header words, whatever count the head holds; the walk
            // takes the next word as a new head.
            offset += 8;
            continue;
        }
        const uint32_t count = head >> 16;
        // Most fields hold one value. Deciding that by a branch lets the next head word be
        // loaded on the prediction instead of after this one arrives: the walk is otherwise a
        // chain of dependent loads.
        uint64_t next;
        if (count == 1) [[likely]]
        {
            next = offset + 12;
        }
        else
        {
            // A count of 0 gives a block of headers alone, which is still visited and becomes a
            // field without elements. A count of 2 puts the next block 16 bytes on.
            next = offset + 8 + uint64_t(count) * 4;
        }
        if (next > end)
        {
            return false;
        }
        visit(type, count, name, static_cast<uint32_t>(offset) + 8);
        offset = next;
    }
    // One to seven bytes left over are too few for a header and also make the result false.
    return offset == end;
}

// A block as listed by the walk, in the form the entry later stores.
struct ValueBlock
{
    uint32_t name;
    // Word position of the first element in the whole store, not in this body.
    uint32_t first;
    // Type in the high half and count in the low half, the reverse of the head word in the body:
    // type 2 with three elements is 0x00020003.
    uint32_t typeCount;
};

} // namespace

LoadTableBinary::LoadTableBinary(DatabaseArchive* archive) : mArchive(archive) {}

LoadTableBinary::~LoadTableBinary() = default;

// Adds the fields of the reader's remaining bytes to the table and consumes those bytes even when
// the body is refused. The members change only after the new store is filled, so an allocation
// that throws leaves the table as it was.
void LoadTableBinary::Deserialize(BinaryReader& reader)
{
    CriticalSectionLock lock(GetLock());
    const uint8_t* body = reader.GetCursor();
    const uint32_t size = reader.GetRemaining();

    // The body is copied whole, headers included: every block starts on a word, so each
    // field's elements are a run of the copy and one memcpy replaces a copy per element.
    const uint32_t base = mWordCount;
    // Rounding down loses nothing that a field could use: blocks are whole words long, so one to
    // three odd bytes at the end belong to no complete block.
    const uint32_t bodyWords = size / 4;
    if (uint64_t(base) + bodyWords >= kNoEntry)
    {
        // Positions are 32-bit; a table never grows near this from real records.
        LogRelease(kLogError, "LoadTableBinary: record body of %u bytes does not fit the table; ignored",
                   size);
        reader.Skip(size);
        return;
    }

    // One walk lists the blocks, so that the store can be sized before anything is written.
    // Most records have a few dozen fields; the list spills to the heap only past that.
    constexpr uint32_t kBlocksOnStack = 256;
    ValueBlock onStack[kBlocksOnStack];
    std::vector<ValueBlock> spilled;
    uint32_t blocks = 0;
    bool sawUnknown = false;
    // Blocks visited before the walk stops stay listed, so a cut-off body still yields the fields
    // ahead of the cut.
    const bool whole = WalkBlocks(body, size, sawUnknown,
                                  [&](uint32_t type, uint32_t count, uint32_t name, uint32_t elements)
                                  {
                                      // The division is exact because blocks start on words. With
                                      // base 100, elements at byte 20 of the body are at word 105
                                      // of the store.
                                      const ValueBlock block{name, base + elements / 4, type << 16 | count};
                                      if (blocks < kBlocksOnStack)
                                      {
                                          onStack[blocks] = block;
                                      }
                                      else
                                      {
                                          if (blocks == kBlocksOnStack)
                                          {
                                              // At the 257th block the full stack list moves into
                                              // the vector, so that from then on one contiguous
                                              // list holds all the blocks in order.
                                              spilled.assign(onStack, onStack + kBlocksOnStack);
                                          }
                                          spilled.push_back(block);
                                      }
                                      ++blocks;
                                  });
    if (!whole)
    {
        LogRelease(kLogError,
                   "LoadTableBinary: record body of %u bytes ends inside a block; the rest is ignored", size);
    }
    if (sawUnknown)
    {
        LogRelease(kLogError,
                   "LoadTableBinary: record body holds blocks of unknown type; they were passed over");
    }

    // A table that already has fields keeps its buckets and chains the new ones in front.
    const uint32_t oldEntries = mEntryCount;
    // The hint is half the number of blocks: 40 blocks give a hint of 20 and so 16 buckets, with
    // chains of two or three entries on average. The count is a power of two, which the mask below
    // relies on.
    const uint32_t bucketCount = oldEntries == 0 ? IntHashTable::BucketCountFor(blocks / 2) : mBucketCount;
    const uint32_t wordCount = base + bodyWords;
    const uint32_t entryCount = oldEntries + blocks;
    // The array is not zeroed by new, so the copies and the loop below must fill all three parts.
    // With 30 words and 16 buckets, the buckets start at word 30 and the entries at word 46.
    std::unique_ptr<uint32_t[]> store(
        new uint32_t[size_t(wordCount) + bucketCount + size_t(entryCount) * kEntryWords]);
    uint32_t* words = store.get();
    uint32_t* buckets = words + wordCount;
    uint32_t* entries = buckets + bucketCount;
    if (base > 0)
    {
        // Older bodies keep their word positions, so the positions in existing entries stay right
        // without being adjusted.
        std::memcpy(words, mStore.get(), size_t(base) * 4);
    }
    if (bodyWords > 0)
    {
        std::memcpy(words + base, body, size_t(bodyWords) * 4);
    }
    if (oldEntries == 0)
    {
        std::fill(buckets, buckets + bucketCount, kNoEntry);
    }
    else
    {
        // Buckets() and Entry() still refer to the old store here, so these copies must come
        // before the members are replaced. Chains link entries by number, which lets them be
        // copied unchanged.
        std::memcpy(buckets, Buckets(), size_t(bucketCount) * 4);
        std::memcpy(entries, Entry(0), size_t(oldEntries) * kEntryWords * 4);
    }

    const uint32_t mask = bucketCount - 1;
    const ValueBlock* listed = blocks > kBlocksOnStack ? spilled.data() : onStack;
    for (uint32_t i = 0; i < blocks; ++i)
    {
        const ValueBlock& block = listed[i];
        uint32_t* entry = entries + size_t(oldEntries + i) * kEntryWords;
        // A reference into the bucket array: the entry must take over the old head before the head
        // is overwritten, or the rest of the chain is lost. If entry 5 heads the bucket and entry
        // 9 joins it, the chain becomes 9, then 5, so a repeated name finds its latest block.
        uint32_t& head = buckets[block.name & mask];
        entry[0] = block.name;
        entry[1] = block.first;
        entry[2] = block.typeCount;
        entry[3] = head;
        head = oldEntries + i;
    }

    // The store and its counts belong together, since the counts tell where the buckets and
    // entries begin; the lock keeps getters from seeing one without the other.
    mStore = std::move(store);
    mWordCount = wordCount;
    mBucketCount = bucketCount;
    mEntryCount = entryCount;
    reader.Skip(size);
}

int LoadTableBinary::NameIndex(const char* name) const
{
    // Without an archive there are no names to compare; FindField treats any negative index as an
    // absent field.
    return mArchive == nullptr ? -1 : mArchive->GetStringTable().FindIndex(name);
}

int LoadTableBinary::NameIndex(const std::string& name) const
{
    return mArchive == nullptr ? -1 : mArchive->GetStringTable().FindIndex(name);
}

bool LoadTableBinary::FindField(int nameIndex, Field& field) const
{
    // The bucket count is 0 until a body has been read, when there is no store to look into and
    // the mask would be meaningless. A negative index must be turned away before the cast makes it
    // a large unsigned one.
    if (mArchive == nullptr || nameIndex < 0 || mBucketCount == 0)
    {
        return false;
    }
    const uint32_t name = static_cast<uint32_t>(nameIndex);
    for (uint32_t i = Buckets()[name & (mBucketCount - 1)]; i != kNoEntry;)
    {
        const uint32_t* entry = Entry(i);
        if (entry[0] == name)
        {
            // Unpacks the third entry word: 0x00020003 becomes count 3 and type 2.
            field = Field{entry[2] >> 16, entry[1], entry[2] & 0xFFFF};
            return true;
        }
        i = entry[3];
    }
    return false;
}

bool LoadTableBinary::FindTyped(int nameIndex, FieldType type, Field& field) const
{
    // Values are not converted between types: asking for an integer from a float field gives the
    // default. FindField stops at the newest entry of the name, so an older one of the wanted type
    // is not tried. The count test lets callers compute count - 1 without wrapping.
    return FindField(nameIndex, field) && field.type == type && field.count > 0;
}

float LoadTableBinary::FloatAt(uint32_t position) const
{
    float value;
    // Copying the bytes reinterprets the stored word as a float without breaking the aliasing
    // rules; the word 0x3F800000 reads as 1.0.
    std::memcpy(&value, &mStore[position], 4);
    return value;
}

const char* LoadTableBinary::StringOf(int stringIndex) const
{
    return mArchive == nullptr ? nullptr : mArchive->GetString(stringIndex);
}

// Getters by name index.

const char* LoadTableBinary::GetValue(int nameIndex, const char* def) const
{
    Field field;
    // `def` stands in for a missing field, not for missing text: a null from StringOf is passed
    // on, and an empty string is returned as it is, where LoadTable would give `def`.
    return FindTyped(nameIndex, kFieldString, field) ? StringOf(IntAt(field.first)) : def;
}

bool LoadTableBinary::GetBool(int nameIndex, bool def) const
{
    Field field;
    // Needs a field stored as a bool; an integer field holding 1 gives `def`, although the text
    // table would read it as true.
    return FindTyped(nameIndex, kFieldBool, field) ? mStore[field.first] != 0 : def;
}

int LoadTableBinary::GetArrayInt(int nameIndex, unsigned index, int def) const
{
    Field field;
    // An index past the end takes the last element: with three elements, index 7 reads element 2.
    return FindTyped(nameIndex, kFieldInt, field)
               ? IntAt(field.first + std::min<uint32_t>(index, field.count - 1))
               : def;
}

void LoadTableBinary::GetArrayInt(int nameIndex, mem::vector<int>& out) const
{
    out.clear();
    Field field;
    // FindField is enough here, since a count of 0 simply leaves the loop idle. A lone 0 is kept,
    // unlike in LoadTable::ScanArray.
    if (FindField(nameIndex, field) && field.type == kFieldInt)
    {
        out.reserve(field.count);
        for (uint32_t i = 0; i < field.count; ++i)
        {
            out.push_back(IntAt(field.first + i));
        }
    }
}

float LoadTableBinary::GetArrayFloat(int nameIndex, unsigned index, float def) const
{
    Field field;
    return FindTyped(nameIndex, kFieldFloat, field)
               ? FloatAt(field.first + std::min<uint32_t>(index, field.count - 1))
               : def;
}

void LoadTableBinary::GetArrayFloat(int nameIndex, mem::vector<float>& out) const
{
    out.clear();
    Field field;
    if (FindField(nameIndex, field) && field.type == kFieldFloat)
    {
        out.reserve(field.count);
        for (uint32_t i = 0; i < field.count; ++i)
        {
            out.push_back(FloatAt(field.first + i));
        }
    }
}

const char* LoadTableBinary::GetArrayValue(int nameIndex, unsigned index, const char* def) const
{
    Field field;
    if (!FindTyped(nameIndex, kFieldString, field))
    {
        return def;
    }
    const char* text = StringOf(IntAt(field.first + std::min<uint32_t>(index, field.count - 1)));
    // A string index without text gives "", so callers can tell it from an absent field, which
    // gives `def`.
    return text == nullptr ? "" : text;
}

void LoadTableBinary::GetArrayValue(int nameIndex, mem::vector<std::string>& out) const
{
    out.clear();
    Field field;
    if (!FindField(nameIndex, field) || field.type != kFieldString)
    {
        return;
    }
    out.reserve(field.count);
    for (uint32_t i = 0; i < field.count; ++i)
    {
        const char* text = StringOf(IntAt(field.first + i));
        // Missing text still takes a place as an empty string, so positions in `out` match the
        // element indexes.
        out.emplace_back(text == nullptr ? "" : text);
    }
}

unsigned LoadTableBinary::GetNumElementsForField(int nameIndex) const
{
    Field field;
    // The type does not matter here, and the count is the stored one, so a field without elements
    // gives 0.
    return FindField(nameIndex, field) ? field.count : 0;
}

// Public getters: the char const* forms go through the string table's address cache, the
// std::string forms through its map.

const char* LoadTableBinary::GetValue(const std::string& name, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    // The integer argument selects the overload that does not lock. The returned text comes from
    // the archive or from `def`, not from this table's store.
    return GetValue(NameIndex(name), def);
}

const char* LoadTableBinary::GetValue(const char* name, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    return GetValue(NameIndex(name), def);
}

int LoadTableBinary::GetInt(const std::string& name, int def) const
{
    // No lock here: the call goes to the getter by name, which takes it. A field holding 7 and 8
    // gives 7.
    return GetArrayInt(name, 0u, def);
}

int LoadTableBinary::GetInt(const char* name, int def) const
{
    return GetArrayInt(name, 0u, def);
}

float LoadTableBinary::GetFloat(const std::string& name, float def) const
{
    return GetArrayFloat(name, 0u, def);
}

float LoadTableBinary::GetFloat(const char* name, float def) const
{
    return GetArrayFloat(name, 0u, def);
}

bool LoadTableBinary::GetBool(const std::string& name, bool def) const
{
    CriticalSectionLock lock(GetLock());
    return GetBool(NameIndex(name), def);
}

bool LoadTableBinary::GetBool(const char* name, bool def) const
{
    CriticalSectionLock lock(GetLock());
    return GetBool(NameIndex(name), def);
}

void LoadTableBinary::GetArrayInt(const std::string& name, mem::vector<int>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayInt(NameIndex(name), out);
}

void LoadTableBinary::GetArrayInt(const char* name, mem::vector<int>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayInt(NameIndex(name), out);
}

int LoadTableBinary::GetArrayInt(const std::string& name, unsigned index, int def) const
{
    CriticalSectionLock lock(GetLock());
    return GetArrayInt(NameIndex(name), index, def);
}

int LoadTableBinary::GetArrayInt(const char* name, unsigned index, int def) const
{
    CriticalSectionLock lock(GetLock());
    return GetArrayInt(NameIndex(name), index, def);
}

void LoadTableBinary::GetArrayFloat(const std::string& name, mem::vector<float>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayFloat(NameIndex(name), out);
}

void LoadTableBinary::GetArrayFloat(const char* name, mem::vector<float>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayFloat(NameIndex(name), out);
}

float LoadTableBinary::GetArrayFloat(const std::string& name, unsigned index, float def) const
{
    CriticalSectionLock lock(GetLock());
    return GetArrayFloat(NameIndex(name), index, def);
}

float LoadTableBinary::GetArrayFloat(const char* name, unsigned index, float def) const
{
    CriticalSectionLock lock(GetLock());
    return GetArrayFloat(NameIndex(name), index, def);
}

void LoadTableBinary::GetArrayValue(const std::string& name, mem::vector<std::string>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayValue(NameIndex(name), out);
}

void LoadTableBinary::GetArrayValue(const char* name, mem::vector<std::string>& out) const
{
    CriticalSectionLock lock(GetLock());
    GetArrayValue(NameIndex(name), out);
}

std::string LoadTableBinary::GetArrayValue(const std::string& name, unsigned index, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    const char* text = GetArrayValue(NameIndex(name), index, def);
    // The text is copied while the lock is held. A null `def` comes back as null when the field is
    // absent and must not reach the std::string constructor.
    return text == nullptr ? std::string() : std::string(text);
}

std::string LoadTableBinary::GetArrayValue(const char* name, unsigned index, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    const char* text = GetArrayValue(NameIndex(name), index, def);
    return text == nullptr ? std::string() : std::string(text);
}

unsigned LoadTableBinary::GetNumElementsForField(const std::string& name) const
{
    CriticalSectionLock lock(GetLock());
    return GetNumElementsForField(NameIndex(name));
}

unsigned LoadTableBinary::GetNumElementsForField(const char* name) const
{
    CriticalSectionLock lock(GetLock());
    return GetNumElementsForField(NameIndex(name));
}

// Fields come out bucket by bucket and newest first within a chain, not sorted by name as
// LoadTable writes them. A repeated name is written once per entry with the newest first, so a
// reader that keeps the first value agrees with FindField.
void LoadTableBinary::Serialize(FILE* file) const
{
    CriticalSectionLock lock(GetLock());
    if (file == nullptr)
    {
        return;
    }
    for (uint32_t bucket = 0; bucket < mBucketCount; ++bucket)
    {
        for (uint32_t i = Buckets()[bucket]; i != kNoEntry; i = Entry(i)[3])
        {
            const uint32_t* entry = Entry(i);
            const Field field{entry[2] >> 16, entry[1], entry[2] & 0xFFFF};
            // A name the string table does not have is written empty.
            const char* nameText = StringOf(static_cast<int>(entry[0]));
            std::fprintf(file, "%s,", nameText == nullptr ? "" : nameText);
            for (uint32_t k = 0; k < field.count; ++k)
            {
                // Separators go between elements, so three elements get two of them and a field
                // without elements is written as its name and two commas.
                if (k > 0)
                {
                    std::fputc(';', file);
                }
                const uint32_t at = field.first + k;
                switch (field.type)
                {
                case kFieldInt:
                    std::fprintf(file, "%d", IntAt(at));
                    break;
                case kFieldFloat:
                    // %f writes six decimals, so 0.1 becomes 0.100000 and anything nearer to zero
                    // than half a millionth is written as a zero.
                    std::fprintf(file, "%f", static_cast<double>(FloatAt(at)));
                    break;
                case kFieldString:
                {
                    const char* text = StringOf(IntAt(at));
                    std::fputs(text == nullptr ? "" : text, file);
                    break;
                }
                // Bool fields end up here, as WalkBlocks lets no type above kFieldBool into the
                // table; a nonzero word is written as 1 whatever its value.
                default:
                    std::fputc(mStore[at] != 0 ? '1' : '0', file);
                    break;
                }
            }
            std::fputs(",\n", file);
        }
    }
}

} // namespace GAME
