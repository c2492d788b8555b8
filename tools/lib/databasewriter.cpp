/*
 * Builds a record database in memory and serialises it. Callers add records and fill them through
 * the returned references, either field by field or from text whose field types are worked out
 * from the values. Each field goes straight into its record's body as words, while its name and
 * any string values go into one string table shared by all records through the owning writer.
 * Build places the bodies, then the index, then the strings, and goes back to fill in the header
 * before taking checksums. Fields added after a Build appear only in the next one.
 */
#include "lib/databasewriter.h"

#include "io/basictextparser.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "lib/byteappend.h"

#include <lz4.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace GAME
{

namespace
{

uint32_t Adler(const std::string& bytes, size_t from, size_t length)
{
    // The inner call with a null buffer returns Adler-32's starting value, which is 1 and not 0.
    return static_cast<uint32_t>(
        adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + from), length));
}

bool ParseInt(const std::string& text, int32_t& out)
{
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The end check turns down trailing text, so "12a" and "2.5" are not integers. The range check
    // matters where long has 64 bits and strtol accepts more than fits.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
    {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool ParseFloat(const std::string& text, float& out)
{
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);
    // Whatever strtof reads to the end counts as a number, which takes in whole numbers,
    // exponents, "inf" and "nan".
    return *end == '\0';
}

} // namespace

DatabaseWriter::Record::Record(DatabaseWriter& owner, std::string name, std::string typeName)
    : mOwner(owner), mName(std::move(name)), mTypeName(std::move(typeName))
{
}

void DatabaseWriter::Record::AddBlock(uint32_t type, const std::string& field,
                                      const std::vector<uint32_t>& words)
{
    // The count has 16 bits: longer arrays keep their first 65535 elements.
    const uint32_t count = words.size() < 0xFFFF ? static_cast<uint32_t>(words.size()) : 0xFFFFu;
    // The type sits in the low half and the count in the high half: three floats (type 1) give
    // 0x00030001.
    AppendU32(mBody, type | (count << 16));
    AppendU32(mBody, mOwner.InternString(field));
    for (uint32_t i = 0; i < count; ++i)
    {
        AppendU32(mBody, words[i]);
    }
}

DatabaseWriter::Record& DatabaseWriter::Record::AddInts(const std::string& field,
                                                        const std::vector<int32_t>& values)
{
    // Negative values wrap to their two's complement words, so -1 becomes 0xFFFFFFFF.
    std::vector<uint32_t> words(values.begin(), values.end());
    AddBlock(0, field, words);
    return *this;
}

DatabaseWriter::Record& DatabaseWriter::Record::AddFloats(const std::string& field,
                                                          const std::vector<float>& values)
{
    std::vector<uint32_t> words(values.size());
    // Copies the bit patterns. Converting element by element would turn 1.0f into the word 1
    // instead of 0x3F800000.
    std::memcpy(words.data(), values.data(), values.size() * 4);
    AddBlock(1, field, words);
    return *this;
}

DatabaseWriter::Record& DatabaseWriter::Record::AddStrings(const std::string& field,
                                                           const std::vector<std::string>& values)
{
    std::vector<uint32_t> words;
    words.reserve(values.size());
    for (const std::string& value : values)
    {
        // The words are string table indices, not text. The values are interned before the field
        // name, which AddBlock adds, and so take the lower indices when all are new.
        words.push_back(mOwner.InternString(value));
    }
    AddBlock(2, field, words);
    return *this;
}

DatabaseWriter::Record& DatabaseWriter::Record::AddBools(const std::string& field,
                                                         const std::vector<bool>& values)
{
    std::vector<uint32_t> words(values.begin(), values.end());
    AddBlock(3, field, words);
    return *this;
}

DatabaseWriter::Record& DatabaseWriter::Record::AddRawWords(const std::vector<uint32_t>& words)
{
    // No header word or field name is added here, so the words must bring their own if they are to
    // form a field.
    for (const uint32_t word : words)
    {
        AppendU32(mBody, word);
    }
    return *this;
}

DatabaseWriter::DatabaseWriter() = default;
DatabaseWriter::~DatabaseWriter() = default;

uint32_t DatabaseWriter::InternString(const std::string& text)
{
    // The next free index is offered with the text and ignored if the text is already known. Map
    // and vector grow together and nothing is removed, so an index once handed out stays valid.
    const auto [it, added] = mStringIndex.emplace(text, static_cast<uint32_t>(mStrings.size()));
    if (added)
    {
        mStrings.push_back(text);
    }
    return it->second;
}

DatabaseWriter::Record& DatabaseWriter::AddRecord(const std::string& name, const std::string& typeName)
{
    std::string normalised = name;
    NormalizeFileName(normalised);
    // Build looks the record name up with at(), which throws if the name was never interned.
    InternString(normalised);
    // Records are held by pointer so that the references handed out survive growth of the vector.
    // The constructor is private, which rules out make_unique. A repeated name makes a second
    // record.
    mRecords.push_back(std::unique_ptr<Record>(new Record(*this, normalised, typeName)));
    return *mRecords.back();
}

DatabaseWriter::Record& DatabaseWriter::AddTextRecord(const std::string& name, const std::string& text)
{
    Record& record = AddRecord(name);
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    std::set<std::string> seen;
    while (!parser.IsAtEnd())
    {
        const uint32_t before = parser.GetPosition();
        const std::string field = parser.GetToken();
        const std::string value = parser.GetDelimitedToken(',', ',', true);
        // If the parser has not moved, further rounds would not either, so this ends the loop.
        if (parser.GetPosition() == before)
        {
            break;
        }
        // This test comes before the "Class" check, so a repeated "Class" cannot change the type
        // name.
        if (field.empty() || !seen.insert(field).second)
        {
            continue;
        }
        if (field == "Class")
        {
            // The loop carries on, so "Class" is also stored as an ordinary field.
            record.mTypeName = value;
        }
        std::vector<std::string> elements;
        LoadTable::MakeTokens(value, elements);
        std::vector<int32_t> ints;
        std::vector<float> floats;
        std::vector<bool> bools;
        // Each element is tried as all three kinds, and a kind fits the field when its list is as
        // long as elements. "1;2.5" gives one integer and two floats, so it is a float field.
        // "1;2" fills both lists and becomes an integer field because that test comes first. "1;x"
        // fills none and falls through to strings.
        for (const std::string& element : elements)
        {
            int32_t i = 0;
            float f = 0.0f;
            if (ParseInt(element, i))
            {
                ints.push_back(i);
            }
            if (ParseFloat(element, f))
            {
                floats.push_back(f);
            }
            if (element == "true" || element == "false")
            {
                bools.push_back(element == "true");
            }
        }
        if (!elements.empty() && ints.size() == elements.size())
        {
            record.AddInts(field, ints);
        }
        else if (!elements.empty() && floats.size() == elements.size())
        {
            record.AddFloats(field, floats);
        }
        else if (!elements.empty() && bools.size() == elements.size())
        {
            record.AddBools(field, bools);
        }
        else
        {
            record.AddStrings(field, elements);
        }
    }
    return record;
}

std::string DatabaseWriter::Build() const
{
    std::string file(24, '\0');
    struct Placed
    {
        uint32_t offset;
        uint32_t stored;
        uint32_t real;
    };
    std::vector<Placed> placed;
    placed.reserve(mRecords.size());
    for (const auto& record : mRecords)
    {
        const std::string& body = record->GetBody();
        // Offsets are counted from the end of the 24-byte header, so the first record is at 0.
        Placed place{static_cast<uint32_t>(file.size() - 24), 0, static_cast<uint32_t>(body.size())};
        if (mCompressed)
        {
            std::string packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(body.size()))), '\0');
            const int size = LZ4_compress_default(body.data(), packed.data(), static_cast<int>(body.size()),
                                                  static_cast<int>(packed.size()));
            packed.resize(size > 0 ? static_cast<size_t>(size) : 0);
            file += packed;
            // An LZ4 block does not carry its unpacked size, which is why the index gets both
            // stored and real.
            place.stored = static_cast<uint32_t>(packed.size());
        }
        else
        {
            file += body;
            place.stored = static_cast<uint32_t>(body.size());
        }
        placed.push_back(place);
    }

    const uint32_t indexOffset = static_cast<uint32_t>(file.size());
    for (size_t i = 0; i < mRecords.size(); ++i)
    {
        const Record& record = *mRecords[i];
        // The record name is a table index but the type name is written in place behind its
        // length, so entries vary in size and have to be walked in order.
        AppendU32(file, mStringIndex.at(record.mName));
        AppendU32(file, static_cast<uint32_t>(record.mTypeName.size()));
        file += record.mTypeName;
        AppendU32(file, placed[i].offset);
        AppendU32(file, placed[i].stored);
        AppendU32(file, placed[i].real);
        AppendU32(file, 0);
        AppendU32(file, 0);
    }
    const uint32_t indexSize = static_cast<uint32_t>(file.size()) - indexOffset;

    const uint32_t tableOffset = static_cast<uint32_t>(file.size());
    // The table is complete by now, because strings are interned while fields are added and Build
    // adds none.
    AppendU32(file, static_cast<uint32_t>(mStrings.size()));
    for (const std::string& text : mStrings)
    {
        AppendU32(file, static_cast<uint32_t>(text.size()));
        file += text;
    }
    const uint32_t tableSize = static_cast<uint32_t>(file.size()) - tableOffset;

    // Version 3 with compression and checksums both on gives 0x00030003. Version bits above the
    // low 16 are cut off so they cannot reach the flags.
    uint32_t word0 = mVersion & 0xFFFF;
    word0 |= mCompressed ? (1u << 16) : 0u;
    word0 |= mChecksum ? (1u << 17) : 0u;
    PutU32(file, 0, word0);
    PutU32(file, 4, indexOffset);
    PutU32(file, 8, indexSize);
    PutU32(file, 12, static_cast<uint32_t>(mRecords.size()));
    PutU32(file, 16, tableOffset);
    PutU32(file, 20, tableSize);

    if (mChecksum)
    {
        // All four sums are taken before any is appended, and after the header is filled in, so
        // the first covers everything up to the trailer but not the trailer itself. The order
        // after it is strings, bodies, index, which differs from their order in the file.
        const uint32_t whole = Adler(file, 0, file.size());
        const uint32_t strings = Adler(file, tableOffset, tableSize);
        const uint32_t data = Adler(file, 24, indexOffset - 24);
        const uint32_t index = Adler(file, indexOffset, indexSize);
        AppendU32(file, whole);
        AppendU32(file, strings);
        AppendU32(file, data);
        AppendU32(file, index);
    }
    return file;
}

bool DatabaseWriter::WriteFile(const std::string& path) const
{
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
    {
        // The error is not looked at here: if the directory is missing, opening the file fails and
        // the stream reports it.
        std::filesystem::create_directories(parent, error);
    }
    const std::string bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Stream errors stick, so this one test covers a failed open, write or close.
    return static_cast<bool>(out);
}

} // namespace GAME
