#pragma once
#include "io/inthashtable.h"
#include "io/loadtable.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class DatabaseArchive;

// A database record decoded into typed stores, answering LoadTable's getters so that a caller
// cannot tell it from a text record. Field names and text values are indexes into the string
// table of the archive the table was made over.
//
// A record body is a sequence of blocks filling it to its end, all words u32 little-endian:
//   word 0: low 16 bits the type (0 integer, 1 float, 2 string index, 3 boolean), high 16 bits
//           the element count n
//   word 1: the field name's string index
//   n words: the elements (booleans: any non-zero word is true)
// A block of another type is passed over by its two header words only. When two blocks share a
// name, the later one answers.
class LoadTableBinary : public LoadTable
{
public:
    enum FieldType : uint32_t
    {
        kFieldInt = 0,
        kFieldFloat = 1,
        kFieldString = 2,
        kFieldBool = 3
    };

    // Without an archive every getter gives its default.
    explicit LoadTableBinary(DatabaseArchive* archive);
    ~LoadTableBinary() override;

    using LoadTable::Deserialize;
    // Decodes the body from the reader's position to its end; the reader is left at the end and
    // nothing points into its memory afterwards.
    void Deserialize(BinaryReader& reader) override;
    // The text form, fields in index order.
    void Serialize(FILE* file) const override;

    // A string field's first text (the empty text stays empty); null for a string index the
    // table does not have.
    const char* GetValue(const std::string& name, const char* def) const override;
    const char* GetValue(const char* name, const char* def) const override;
    int GetInt(const std::string& name, int def) const override;
    int GetInt(const char* name, int def) const override;
    float GetFloat(const std::string& name, float def) const override;
    float GetFloat(const char* name, float def) const override;
    bool GetBool(const std::string& name, bool def) const override;
    bool GetBool(const char* name, bool def) const override;
    // All elements of an integer field (a lone 0 stays).
    void GetArrayInt(const std::string& name, mem::vector<int>& out) const override;
    void GetArrayInt(const char* name, mem::vector<int>& out) const override;
    int GetArrayInt(const std::string& name, unsigned index, int def) const override;
    int GetArrayInt(const char* name, unsigned index, int def) const override;
    void GetArrayFloat(const std::string& name, mem::vector<float>& out) const override;
    void GetArrayFloat(const char* name, mem::vector<float>& out) const override;
    float GetArrayFloat(const std::string& name, unsigned index, float def) const override;
    float GetArrayFloat(const char* name, unsigned index, float def) const override;
    void GetArrayValue(const std::string& name, mem::vector<std::string>& out) const override;
    void GetArrayValue(const char* name, mem::vector<std::string>& out) const override;
    std::string GetArrayValue(const std::string& name, unsigned index, const char* def) const override;
    std::string GetArrayValue(const char* name, unsigned index, const char* def) const override;
    unsigned GetNumElementsForField(const std::string& name) const override;
    unsigned GetNumElementsForField(const char* name) const override;

private:
    struct Field
    {
        uint32_t type;
        uint32_t first;
        uint32_t count;
    };

    int NameIndex(const char* name) const;
    int NameIndex(const std::string& name) const;
    const Field* FindField(int nameIndex) const;
    const char* StringOf(int stringIndex) const;

    const char* GetValue(int nameIndex, const char* def) const;
    bool GetBool(int nameIndex, bool def) const;
    int GetArrayInt(int nameIndex, unsigned index, int def) const;
    void GetArrayInt(int nameIndex, mem::vector<int>& out) const;
    float GetArrayFloat(int nameIndex, unsigned index, float def) const;
    void GetArrayFloat(int nameIndex, mem::vector<float>& out) const;
    const char* GetArrayValue(int nameIndex, unsigned index, const char* def) const;
    void GetArrayValue(int nameIndex, mem::vector<std::string>& out) const;
    unsigned GetNumElementsForField(int nameIndex) const;

    std::vector<int> mIntegers;
    std::vector<float> mFloats;
    std::vector<int> mStrings;
    std::vector<bool> mBooleans;
    std::vector<Field> mFields;
    // Name index -> position in mFields.
    IntHashTable mIndex;
    DatabaseArchive* mArchive;
};

} // namespace GAME
