/*
 * Stores the registered variables that differ from a database record and reads them back by index
 * or by name. Register wraps a variable in a typed Property; Serialize asks it whether it matches
 * the record and, if not, writes an identifier and the value, then a terminator. Deserialize runs
 * the other way, with GetProperty finding the target of the next value until the end. Matching
 * variables are not stored, so they must already hold the record's values before Deserialize runs.
 * mReader and mWriter also choose the direction of the << operators, and they stay set after the
 * call.
 */
#include "io/serializer.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/loadtable.h"

#include <cmath>
#include <cstring>

namespace GAME
{

namespace
{

// Fixed-size values are read into a copy and kept only when the data held them whole.
template <class T> void ReadWhole(BinaryReader* reader, T& variable)
{
    const T value = reader->Read<T>();
    if (!reader->HasFailed())
    {
        variable = value;
    }
}

// A bool takes a whole 32-bit word, the 4 bytes its GetSize reports, and any non-zero word reads
// as true.
void ReadBool(BinaryReader* reader, bool& variable)
{
    const uint32_t word = reader->ReadUInt32();
    if (!reader->HasFailed())
    {
        variable = word != 0;
    }
}

} // namespace

void StringProperty::Write(BinaryWriter* writer)
{
    writer->WriteString(*static_cast<std::string*>(mValue));
}

void StringProperty::Read(BinaryReader* reader)
{
    reader->ReadString(*static_cast<std::string*>(mValue));
}

unsigned int StringProperty::GetSize()
{
    // The 4 is the byte count stored ahead of the text: "abc" takes 7 bytes. It must agree with
    // Write, or a reader that skips this value lands in the wrong place.
    return unsigned(static_cast<std::string*>(mValue)->size()) + 4;
}

bool StringProperty::MatchesRecord(const LoadTable& record)
{
    // A field missing from the record compares as the default given here, so an empty string is
    // then not stored. The other types do the same with 0, 0.0 and false.
    return *static_cast<std::string*>(mValue) == record.GetValue(mName, "");
}

void IntProperty::Write(BinaryWriter* writer)
{
    // An unsigned variable passes through as its signed bit pattern: 4294967295 is written as -1
    // and reads back unchanged.
    writer->WriteInt32(*static_cast<int*>(mValue));
}

void IntProperty::Read(BinaryReader* reader)
{
    ReadWhole(reader, *static_cast<int*>(mValue));
}

bool IntProperty::MatchesRecord(const LoadTable& record)
{
    return *static_cast<int*>(mValue) == record.GetInt(mName, 0);
}

void FloatProperty::Write(BinaryWriter* writer)
{
    writer->WriteFloat(*static_cast<float*>(mValue));
}

void FloatProperty::Read(BinaryReader* reader)
{
    ReadWhole(reader, *static_cast<float*>(mValue));
}

bool FloatProperty::MatchesRecord(const LoadTable& record)
{
    const float value = *static_cast<float*>(mValue);
    const float stored = record.GetFloat(mName, 0.0f);
    // Since matching values are skipped, a NaN is never written, nor is anything stored over a NaN
    // field.
    return std::isnan(value) || std::isnan(stored) || value == stored;
}

void BoolProperty::Write(BinaryWriter* writer)
{
    writer->WriteBool(*static_cast<bool*>(mValue));
}

void BoolProperty::Read(BinaryReader* reader)
{
    ReadBool(reader, *static_cast<bool*>(mValue));
}

bool BoolProperty::MatchesRecord(const LoadTable& record)
{
    return *static_cast<bool*>(mValue) == record.GetBool(mName, false);
}

Serializer::~Serializer()
{
    // Deletes through the vector, not the map: a name registered twice has two properties in the
    // vector but only the later one in the map.
    for (Property* property : mProperties)
    {
        delete property;
    }
}

void Serializer::Add(Property* property)
{
    // The position in this vector is the identifier of the fast form, so inserting or reordering
    // registrations changes what existing fast data means.
    mProperties.push_back(property);
    mByName[property->GetName()] = property;
}

void Serializer::Register(const std::string& name, std::string& variable)
{
    Add(new StringProperty(name, variable));
}

void Serializer::Register(const std::string& name, int& variable)
{
    Add(new IntProperty(name, variable));
}

void Serializer::Register(const std::string& name, unsigned int& variable)
{
    Add(new IntProperty(name, variable));
}

void Serializer::Register(const std::string& name, float& variable)
{
    Add(new FloatProperty(name, variable));
}

void Serializer::Register(const std::string& name, bool& variable)
{
    Add(new BoolProperty(name, variable));
}

void Serializer::Serialize(const LoadTable& record, BinaryWriter* writer, bool fast) const
{
    // Clearing the other pointer matters because the << operators test mReader first. The writer
    // must stay alive for as long as << is used after this call.
    mWriter = writer;
    mReader = nullptr;
    for (unsigned int index = 0; index < mProperties.size(); ++index)
    {
        Property* property = mProperties[index];
        if (property->MatchesRecord(record))
        {
            continue;
        }
        WritePropertyID(fast, index, property->GetName(), property->GetSize());
        property->Write(mWriter);
    }
    // Written even when nothing differed: such an object takes 2 bytes in the fast form and 12 in
    // the verbose one, 4 for the count and 8 for the text.
    WriteTerminator(fast);
}

void Serializer::Deserialize(BinaryReader* reader, bool fast)
{
    mReader = reader;
    mWriter = nullptr;
    bool end = false;
    Property* property = GetProperty(fast, end);
    while (!end)
    {
        if (property != nullptr)
        {
            property->Read(mReader);
        }
        property = GetProperty(fast, end);
    }
}

void Serializer::WritePropertyID(bool fast, unsigned int index, const std::string& name,
                                 unsigned int size) const
{
    if (fast)
    {
        FastWritePropertyID(index);
    }
    else
    {
        VerboseWritePropertyID(name, size);
    }
}

void Serializer::WriteTerminator(bool fast) const
{
    if (fast)
    {
        FastWriteTerminator();
    }
    else
    {
        VerboseWriteTerminator();
    }
}

void Serializer::FastWritePropertyID(unsigned int index) const
{
    // Indexes must stay below 57005, which is 0xDEAD, the terminator. The two bytes go out as they
    // lie in memory, little-endian on a little-endian machine.
    const uint16_t id = uint16_t(index);
    mWriter->WriteBytes(&id, 2);
}

void Serializer::FastWriteTerminator() const
{
    FastWritePropertyID(kFastTerminator);
}

void Serializer::VerboseWritePropertyID(const std::string& name, unsigned int size) const
{
    mWriter->WriteString(name);
    mWriter->WriteUInt32(size);
}

void Serializer::VerboseWriteTerminator() const
{
    mWriter->WriteString(kVerboseTerminator);
}

Property* Serializer::FastGetProperty(bool& end)
{
    const uint16_t index = mReader->ReadUInt16();
    // The fast form stores no sizes, so an unknown index cannot be skipped and ends the read: with
    // 3 properties registered, index 3 stops here.
    end = mReader->HasFailed() || index == kFastTerminator || index >= mProperties.size();
    return end ? nullptr : mProperties[index];
}

Property* Serializer::VerboseGetProperty(bool& end)
{
    std::string name;
    mReader->ReadString(name);
    // The terminator is read as a name like the others, so no variable may be registered under it.
    if (mReader->HasFailed() || name == kVerboseTerminator)
    {
        end = true;
        return nullptr;
    }
    // Used only to skip unknown names. A known property reads its own width, so a name must keep
    // its type between saves.
    const uint32_t size = mReader->ReadUInt32();
    if (mReader->HasFailed())
    {
        end = true;
        return nullptr;
    }
    end = false;
    const auto found = mByName.find(name);
    if (found == mByName.end())
    {
        // Passed over by its stored size, never beyond the data that is left.
        mReader->Skip(std::min(size, mReader->GetRemaining()));
        return nullptr;
    }
    return found->second;
}

Property* Serializer::GetProperty(bool fast, bool& end)
{
    // Without data (or past its end) there is nothing more to read.
    if (mReader == nullptr)
    {
        end = true;
        return nullptr;
    }
    return fast ? FastGetProperty(end) : VerboseGetProperty(end);
}

// Bare values carry no name, index or size, so they must be read in the order and with the types
// they were written. With neither pointer set, as after Deserialize with a null reader, the value
// is left alone.
Serializer& Serializer::operator<<(std::string& value)
{
    if (mReader != nullptr)
    {
        mReader->ReadString(value);
    }
    else if (mWriter != nullptr)
    {
        mWriter->WriteString(value);
    }
    return *this;
}

Serializer& Serializer::operator<<(int& value)
{
    if (mReader != nullptr)
    {
        ReadWhole(mReader, value);
    }
    else if (mWriter != nullptr)
    {
        mWriter->WriteInt32(value);
    }
    return *this;
}

Serializer& Serializer::operator<<(unsigned int& value)
{
    if (mReader != nullptr)
    {
        ReadWhole(mReader, value);
    }
    else if (mWriter != nullptr)
    {
        mWriter->WriteUInt32(value);
    }
    return *this;
}

Serializer& Serializer::operator<<(float& value)
{
    if (mReader != nullptr)
    {
        ReadWhole(mReader, value);
    }
    else if (mWriter != nullptr)
    {
        mWriter->WriteFloat(value);
    }
    return *this;
}

Serializer& Serializer::operator<<(bool& value)
{
    if (mReader != nullptr)
    {
        ReadBool(mReader, value);
    }
    else if (mWriter != nullptr)
    {
        mWriter->WriteBool(value);
    }
    return *this;
}

} // namespace GAME
