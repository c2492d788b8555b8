#include "io/loadtablebinary.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/databasearchive.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

uint32_t WordAt(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Calls visit(type, count, name, offset of the first element) for every whole block of types
// 0-3 and passes over other blocks by their header. Stops at a block that runs past the end;
// false then.
template <class Visit> bool WalkBlocks(const uint8_t* body, uint32_t size, bool& sawUnknown, Visit visit)
{
    uint32_t offset = 0;
    while (size - offset >= 8)
    {
        const uint32_t head = WordAt(body + offset);
        const uint32_t type = head & 0xFFFF;
        const uint32_t count = head >> 16;
        const uint32_t name = WordAt(body + offset + 4);
        if (type > LoadTableBinary::kFieldBool)
        {
            sawUnknown = true;
            offset += 8;
            continue;
        }
        const uint64_t blockSize = 8 + uint64_t(count) * 4;
        if (blockSize > size - offset)
        {
            return false;
        }
        visit(type, count, name, offset + 8);
        offset += static_cast<uint32_t>(blockSize);
    }
    return offset == size;
}

struct Block
{
    uint32_t name;
    uint64_t field;
};

} // namespace

LoadTableBinary::LoadTableBinary(DatabaseArchive* archive) : mArchive(archive) {}

LoadTableBinary::~LoadTableBinary() = default;

void LoadTableBinary::Deserialize(BinaryReader& reader)
{
    CriticalSectionLock lock(GetLock());
    const uint8_t* body = reader.GetCursor();
    const uint32_t size = reader.GetRemaining();

    // The body is copied whole, headers included: every block starts on a word, so each
    // field's elements are a run of the copy and one memcpy replaces a copy per element.
    const uint32_t base = static_cast<uint32_t>(mWords.size());
    if (size >= 4)
    {
        mWords.resize(base + size / 4);
        std::memcpy(mWords.data() + base, body, size_t(size / 4) * 4);
    }

    // One walk lists the blocks, so that the index can be sized before the first insert. Most
    // records have a few dozen fields; the list spills to the heap only past that.
    constexpr uint32_t kBlocksOnStack = 256;
    Block onStack[kBlocksOnStack];
    std::vector<Block> spilled;
    uint32_t blocks = 0;
    bool sawUnknown = false;
    const bool whole =
        WalkBlocks(body, size, sawUnknown,
                   [&](uint32_t type, uint32_t count, uint32_t name, uint32_t elements)
                   {
                       const Block block{name, PackField(Field{type, base + elements / 4, count})};
                       if (blocks < kBlocksOnStack)
                       {
                           onStack[blocks] = block;
                       }
                       else
                       {
                           if (blocks == kBlocksOnStack)
                           {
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

    if (mIndex.GetUsed() == 0)
    {
        mIndex.Init(blocks / 2, blocks);
    }
    const Block* listed = blocks > kBlocksOnStack ? spilled.data() : onStack;
    for (uint32_t i = 0; i < blocks; ++i)
    {
        mIndex.Insert(listed[i].name, listed[i].field);
    }
    reader.Skip(size);
}

int LoadTableBinary::NameIndex(const char* name) const
{
    return mArchive == nullptr ? -1 : mArchive->GetStringTable().FindIndex(name);
}

int LoadTableBinary::NameIndex(const std::string& name) const
{
    return mArchive == nullptr ? -1 : mArchive->GetStringTable().FindIndex(name);
}

bool LoadTableBinary::FindField(int nameIndex, Field& field) const
{
    if (mArchive == nullptr || nameIndex < 0)
    {
        return false;
    }
    const uint64_t* value = mIndex.Find(static_cast<uint64_t>(static_cast<uint32_t>(nameIndex)));
    if (value == nullptr)
    {
        return false;
    }
    field = UnpackField(*value);
    return true;
}

bool LoadTableBinary::FindTyped(int nameIndex, FieldType type, Field& field) const
{
    return FindField(nameIndex, field) && field.type == type && field.count > 0;
}

float LoadTableBinary::FloatAt(uint32_t position) const
{
    float value;
    std::memcpy(&value, &mWords[position], 4);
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
    return FindTyped(nameIndex, kFieldString, field) ? StringOf(IntAt(field.first)) : def;
}

bool LoadTableBinary::GetBool(int nameIndex, bool def) const
{
    Field field;
    return FindTyped(nameIndex, kFieldBool, field) ? mWords[field.first] != 0 : def;
}

int LoadTableBinary::GetArrayInt(int nameIndex, unsigned index, int def) const
{
    Field field;
    return FindTyped(nameIndex, kFieldInt, field)
               ? IntAt(field.first + std::min<uint32_t>(index, field.count - 1))
               : def;
}

void LoadTableBinary::GetArrayInt(int nameIndex, mem::vector<int>& out) const
{
    out.clear();
    Field field;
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
        out.emplace_back(text == nullptr ? "" : text);
    }
}

unsigned LoadTableBinary::GetNumElementsForField(int nameIndex) const
{
    Field field;
    return FindField(nameIndex, field) ? field.count : 0;
}

// Public getters: the char const* forms go through the string table's address cache, the
// std::string forms through its map.

const char* LoadTableBinary::GetValue(const std::string& name, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    return GetValue(NameIndex(name), def);
}

const char* LoadTableBinary::GetValue(const char* name, const char* def) const
{
    CriticalSectionLock lock(GetLock());
    return GetValue(NameIndex(name), def);
}

int LoadTableBinary::GetInt(const std::string& name, int def) const
{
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

void LoadTableBinary::Serialize(FILE* file) const
{
    CriticalSectionLock lock(GetLock());
    if (file == nullptr)
    {
        return;
    }
    mIndex.ForEach(
        [&](uint64_t name, uint64_t value)
        {
            const Field field = UnpackField(value);
            // A name the string table does not have is written empty.
            const char* nameText = StringOf(static_cast<int>(name));
            std::fprintf(file, "%s,", nameText == nullptr ? "" : nameText);
            for (uint32_t i = 0; i < field.count; ++i)
            {
                if (i > 0)
                {
                    std::fputc(';', file);
                }
                const uint32_t at = field.first + i;
                switch (field.type)
                {
                case kFieldInt:
                    std::fprintf(file, "%d", IntAt(at));
                    break;
                case kFieldFloat:
                    std::fprintf(file, "%f", static_cast<double>(FloatAt(at)));
                    break;
                case kFieldString:
                {
                    const char* text = StringOf(IntAt(at));
                    std::fputs(text == nullptr ? "" : text, file);
                    break;
                }
                default:
                    std::fputc(mWords[at] != 0 ? '1' : '0', file);
                    break;
                }
            }
            std::fputs(",\n", file);
        });
}

} // namespace GAME
