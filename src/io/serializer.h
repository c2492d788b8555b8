#pragma once
// Saves the registered variables of a game object that differ from its database record, and
// restores them. Two stored forms, little-endian throughout:
//   fast:    per changed variable its u16 registration index and its value; then u16 0xDEAD.
//   verbose: per changed variable its name (u32 byte count, bytes), the u32 size of its value
//            and the value; then the name "XXDoneXX" (u32 8 and the eight bytes).
// Values: strings as a u32 byte count and the bytes, int, unsigned and float as 32 bits,
// bool as a u32 1 or 0. The verbose form survives variables being added, removed or reordered:
// a name the reader does not know is skipped by its stored size.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class LoadTable;

// One registered variable, bound by reference; the variable must outlive the serializer.
class Property
{
public:
    Property(const std::string& name, void* value) : mName(name), mValue(value) {}
    virtual ~Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual void Write(BinaryWriter* writer) = 0;
    // A value the data cannot hold whole leaves the variable as it was.
    virtual void Read(BinaryReader* reader) = 0;
    // The bytes Write produces.
    virtual unsigned int GetSize() = 0;
    // The variable equals the record's field of the same name.
    virtual bool MatchesRecord(const LoadTable& record) = 0;

    const std::string& GetName() const { return mName; }

protected:
    std::string mName;
    void* mValue;
};

class StringProperty : public Property
{
public:
    StringProperty(const std::string& name, std::string& value) : Property(name, &value) {}
    void Write(BinaryWriter* writer) override;
    void Read(BinaryReader* reader) override;
    unsigned int GetSize() override;
    bool MatchesRecord(const LoadTable& record) override;
};

// int and unsigned int alike: the same 32 bits.
class IntProperty : public Property
{
public:
    IntProperty(const std::string& name, int& value) : Property(name, &value) {}
    IntProperty(const std::string& name, unsigned int& value) : Property(name, &value) {}
    void Write(BinaryWriter* writer) override;
    void Read(BinaryReader* reader) override;
    unsigned int GetSize() override { return 4; }
    bool MatchesRecord(const LoadTable& record) override;
};

class FloatProperty : public Property
{
public:
    FloatProperty(const std::string& name, float& value) : Property(name, &value) {}
    void Write(BinaryWriter* writer) override;
    void Read(BinaryReader* reader) override;
    unsigned int GetSize() override { return 4; }
    // A NaN on either side counts as equal.
    bool MatchesRecord(const LoadTable& record) override;
};

class BoolProperty : public Property
{
public:
    BoolProperty(const std::string& name, bool& value) : Property(name, &value) {}
    void Write(BinaryWriter* writer) override;
    void Read(BinaryReader* reader) override;
    unsigned int GetSize() override { return 4; }
    bool MatchesRecord(const LoadTable& record) override;
};

class Serializer
{
public:
    Serializer() = default;
    ~Serializer();
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // Binds a variable under a name; the registration order is its fast index. A name given
    // twice is found by name as the later variable.
    void Register(const std::string& name, std::string& variable);
    void Register(const std::string& name, int& variable);
    void Register(const std::string& name, unsigned int& variable);
    void Register(const std::string& name, float& variable);
    void Register(const std::string& name, bool& variable);

    // Writes the variables that differ from the record, in registration order, and the end.
    void Serialize(const LoadTable& record, BinaryWriter* writer, bool fast) const;
    // Reads stored values into the variables until the end (or the end of the data).
    void Deserialize(BinaryReader* reader, bool fast);
    bool IsReading() const { return mReader != nullptr; }

    // One bare value, in the direction of the last Serialize or Deserialize.
    Serializer& operator<<(std::string& value);
    Serializer& operator<<(int& value);
    Serializer& operator<<(unsigned int& value);
    Serializer& operator<<(float& value);
    Serializer& operator<<(bool& value);

private:
    static constexpr uint16_t kFastTerminator = 0xDEAD;
    static constexpr const char* kVerboseTerminator = "XXDoneXX";

    void Add(Property* property);
    void WritePropertyID(bool fast, unsigned int index, const std::string& name, unsigned int size) const;
    void WriteTerminator(bool fast) const;
    void FastWritePropertyID(unsigned int index) const;
    void FastWriteTerminator() const;
    void VerboseWritePropertyID(const std::string& name, unsigned int size) const;
    void VerboseWriteTerminator() const;
    // The next stored property; null with `end` clear for a value passed over.
    Property* FastGetProperty(bool& end);
    Property* VerboseGetProperty(bool& end);
    Property* GetProperty(bool fast, bool& end);

    std::vector<Property*> mProperties;
    std::map<std::string, Property*> mByName;
    // Both are set by Serialize or Deserialize; Serialize stays const for its callers.
    mutable BinaryWriter* mWriter = nullptr;
    mutable BinaryReader* mReader = nullptr;
};

} // namespace GAME
