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

// Calls visit(type, count, name, elements) for every whole block of types 0-3 and passes over
// other blocks by their header. Stops at a block that runs past the end; false then.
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
        visit(type, count, name, body + offset + 8);
        offset += static_cast<uint32_t>(blockSize);
    }
    return offset == size;
}

} // namespace

LoadTableBinary::LoadTableBinary(DatabaseArchive* archive) : mArchive(archive) {}

LoadTableBinary::~LoadTableBinary() = default;

void LoadTableBinary::Deserialize(BinaryReader& reader)
{
    CriticalSectionLock lock(GetLock());
    const uint8_t* body = reader.GetCursor();
    const uint32_t size = reader.GetRemaining();

    // Two passes: each store grows once and the index is sized before the first insert.
    uint64_t totals[4] = {0, 0, 0, 0};
    uint32_t blocks = 0;
    bool sawUnknown = false;
    const bool whole = WalkBlocks(body, size, sawUnknown,
                                  [&](uint32_t type, uint32_t count, uint32_t, const uint8_t*)
                                  {
                                      totals[type] += count;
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

    mIntegers.reserve(mIntegers.size() + totals[kFieldInt]);
    mFloats.reserve(mFloats.size() + totals[kFieldFloat]);
    mStrings.reserve(mStrings.size() + totals[kFieldString]);
    mBooleans.reserve(mBooleans.size() + totals[kFieldBool]);
    if (mFields.empty())
    {
        mIndex.Init(blocks / 2, blocks);
    }
    mFields.reserve(mFields.size() + blocks);

    WalkBlocks(body, size, sawUnknown,
               [&](uint32_t type, uint32_t count, uint32_t name, const uint8_t* elements)
               {
                   Field field{type, 0, count};
                   switch (type)
                   {
                   case kFieldInt:
                       field.first = static_cast<uint32_t>(mIntegers.size());
                       for (uint32_t i = 0; i < count; ++i)
                       {
                           mIntegers.push_back(static_cast<int>(WordAt(elements + i * 4)));
                       }
                       break;
                   case kFieldFloat:
                       field.first = static_cast<uint32_t>(mFloats.size());
                       for (uint32_t i = 0; i < count; ++i)
                       {
                           float value;
                           std::memcpy(&value, elements + i * 4, 4);
                           mFloats.push_back(value);
                       }
                       break;
                   case kFieldString:
                       field.first = static_cast<uint32_t>(mStrings.size());
                       for (uint32_t i = 0; i < count; ++i)
                       {
                           mStrings.push_back(static_cast<int>(WordAt(elements + i * 4)));
                       }
                       break;
                   default:
                       field.first = static_cast<uint32_t>(mBooleans.size());
                       for (uint32_t i = 0; i < count; ++i)
                       {
                           mBooleans.push_back(WordAt(elements + i * 4) != 0);
                       }
                       break;
                   }
                   mIndex.Insert(name, mFields.size());
                   mFields.push_back(field);
               });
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

const LoadTableBinary::Field* LoadTableBinary::FindField(int nameIndex) const
{
    if (mArchive == nullptr || nameIndex < 0)
    {
        return nullptr;
    }
    const uint64_t* position = mIndex.Find(static_cast<uint64_t>(static_cast<uint32_t>(nameIndex)));
    return position == nullptr ? nullptr : &mFields[*position];
}

const char* LoadTableBinary::StringOf(int stringIndex) const
{
    return mArchive == nullptr ? nullptr : mArchive->GetString(stringIndex);
}

// Getters by name index.

const char* LoadTableBinary::GetValue(int nameIndex, const char* def) const
{
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldString || field->count == 0)
    {
        return def;
    }
    return StringOf(mStrings[field->first]);
}

bool LoadTableBinary::GetBool(int nameIndex, bool def) const
{
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldBool || field->count == 0)
    {
        return def;
    }
    return mBooleans[field->first];
}

int LoadTableBinary::GetArrayInt(int nameIndex, unsigned index, int def) const
{
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldInt || field->count == 0)
    {
        return def;
    }
    return mIntegers[field->first + std::min<uint32_t>(index, field->count - 1)];
}

void LoadTableBinary::GetArrayInt(int nameIndex, mem::vector<int>& out) const
{
    out.clear();
    const Field* field = FindField(nameIndex);
    if (field != nullptr && field->type == kFieldInt)
    {
        out.assign(mIntegers.begin() + field->first, mIntegers.begin() + field->first + field->count);
    }
}

float LoadTableBinary::GetArrayFloat(int nameIndex, unsigned index, float def) const
{
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldFloat || field->count == 0)
    {
        return def;
    }
    return mFloats[field->first + std::min<uint32_t>(index, field->count - 1)];
}

void LoadTableBinary::GetArrayFloat(int nameIndex, mem::vector<float>& out) const
{
    out.clear();
    const Field* field = FindField(nameIndex);
    if (field != nullptr && field->type == kFieldFloat)
    {
        out.assign(mFloats.begin() + field->first, mFloats.begin() + field->first + field->count);
    }
}

const char* LoadTableBinary::GetArrayValue(int nameIndex, unsigned index, const char* def) const
{
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldString || field->count == 0)
    {
        return def;
    }
    const char* text = StringOf(mStrings[field->first + std::min<uint32_t>(index, field->count - 1)]);
    return text == nullptr ? "" : text;
}

void LoadTableBinary::GetArrayValue(int nameIndex, mem::vector<std::string>& out) const
{
    out.clear();
    const Field* field = FindField(nameIndex);
    if (field == nullptr || field->type != kFieldString)
    {
        return;
    }
    out.reserve(field->count);
    for (uint32_t i = 0; i < field->count; ++i)
    {
        const char* text = StringOf(mStrings[field->first + i]);
        out.emplace_back(text == nullptr ? "" : text);
    }
}

unsigned LoadTableBinary::GetNumElementsForField(int nameIndex) const
{
    const Field* field = FindField(nameIndex);
    return field == nullptr ? 0 : field->count;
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
        [&](uint64_t name, uint64_t position)
        {
            const Field& field = mFields[position];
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
                    std::fprintf(file, "%d", mIntegers[at]);
                    break;
                case kFieldFloat:
                    std::fprintf(file, "%f", static_cast<double>(mFloats[at]));
                    break;
                case kFieldString:
                {
                    const char* text = StringOf(mStrings[at]);
                    std::fputs(text == nullptr ? "" : text, file);
                    break;
                }
                default:
                    std::fputc(mBooleans[at] ? '1' : '0', file);
                    break;
                }
            }
            std::fputs(",\n", file);
        });
}

} // namespace GAME
