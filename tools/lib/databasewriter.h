#pragma once
// Writes ".arz" record databases the engine's DatabaseArchive reads: the 24-byte header, the
// record bodies (LZ4 blocks when compressed), the record index, the string table and, when
// asked, the checksum trailer. Record names are stored normalised (lower case, '/'), the form
// the table depot looks them up by.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME
{

class DatabaseWriter
{
public:
    class Record
    {
    public:
        Record& AddInts(const std::string& field, const std::vector<int32_t>& values);
        Record& AddFloats(const std::string& field, const std::vector<float>& values);
        Record& AddStrings(const std::string& field, const std::vector<std::string>& values);
        Record& AddBools(const std::string& field, const std::vector<bool>& values);
        Record& AddInt(const std::string& field, int32_t value) { return AddInts(field, {value}); }
        Record& AddFloat(const std::string& field, float value) { return AddFloats(field, {value}); }
        Record& AddString(const std::string& field, const std::string& value)
        {
            return AddStrings(field, {value});
        }
        Record& AddBool(const std::string& field, bool value) { return AddBools(field, {value}); }
        // Words appended to the body as they are (for bodies no well-formed record has).
        Record& AddRawWords(const std::vector<uint32_t>& words);

        const std::string& GetName() const { return mName; }
        const std::string& GetBody() const { return mBody; }

    private:
        friend class DatabaseWriter;
        Record(DatabaseWriter& owner, std::string name, std::string typeName);
        void AddBlock(uint32_t type, const std::string& field, const std::vector<uint32_t>& words);

        DatabaseWriter& mOwner;
        std::string mName;
        std::string mTypeName;
        std::string mBody;
    };

    DatabaseWriter();
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    void SetCompressed(bool compressed) { mCompressed = compressed; }
    void SetChecksum(bool checksum) { mChecksum = checksum; }
    void SetVersion(uint32_t version) { mVersion = version; }

    // A new record; its name is normalised.
    Record& AddRecord(const std::string& name, const std::string& typeName = std::string());
    // A record from its text form ("name,value," fields, ';' between array elements). A value
    // whose elements are all integers is an integer field, all numbers a float field, all
    // "true"/"false" a boolean field, anything else a string field; an empty value is a string
    // field without elements. The "Class" field also gives the type name. A name given twice
    // keeps its first value, as the text form reads.
    Record& AddTextRecord(const std::string& name, const std::string& text);

    // The index of a text in this file's string table, added when new.
    uint32_t InternString(const std::string& text);
    size_t GetRecordCount() const { return mRecords.size(); }

    // The whole file.
    std::string Build() const;
    // Writes Build() to a plain disk path, creating its directories.
    bool WriteFile(const std::string& path) const;

private:
    bool mCompressed = true;
    bool mChecksum = true;
    uint32_t mVersion = 3;
    std::vector<std::unique_ptr<Record>> mRecords;
    std::vector<std::string> mStrings;
    std::unordered_map<std::string, uint32_t> mStringIndex;
};

} // namespace GAME
