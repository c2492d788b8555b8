#pragma once
#include "io/loadtable.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class DatabaseArchive;

// A database record decoded into an element store and a name index, answering LoadTable's getters so that a
// caller cannot tell it from a text record. Field names and text values are indexes into the string table of
// the archive the table was made over.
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
        uint32_t first; // position of the first element in the word store
        uint32_t count;
    };

    // An index entry is four words of the store: the name's string index, the position of the
    // first element, the type in the high half and the count in the low half (a block's count
    // is its head word's high half, so 16 bits hold it), and the next entry of its chain.
    static constexpr uint32_t kEntryWords = 4;
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

    int NameIndex(const char* name) const;
    int NameIndex(const std::string& name) const;
    // False for an unknown name or a table without an archive.
    bool FindField(int nameIndex, Field& field) const;
    // The field of that name when it has the type and at least one element.
    bool FindTyped(int nameIndex, FieldType type, Field& field) const;
    const char* StringOf(int stringIndex) const;
    int IntAt(uint32_t position) const { return static_cast<int>(mStore[position]); }
    float FloatAt(uint32_t position) const;

    const char* GetValue(int nameIndex, const char* def) const;
    bool GetBool(int nameIndex, bool def) const;
    int GetArrayInt(int nameIndex, unsigned index, int def) const;
    void GetArrayInt(int nameIndex, mem::vector<int>& out) const;
    float GetArrayFloat(int nameIndex, unsigned index, float def) const;
    void GetArrayFloat(int nameIndex, mem::vector<float>& out) const;
    const char* GetArrayValue(int nameIndex, unsigned index, const char* def) const;
    void GetArrayValue(int nameIndex, mem::vector<std::string>& out) const;
    unsigned GetNumElementsForField(int nameIndex) const;

    const uint32_t* Buckets() const { return mStore.get() + mWordCount; }
    const uint32_t* Entry(uint32_t entry) const
    {
        return mStore.get() + mWordCount + mBucketCount + size_t(entry) * kEntryWords;
    }

    // One allocation per record holds the body's words as stored (block headers included; each
    // getter reads its field's run as the field's type), then the name index's chain heads,
    // then its entries. Chains are bucketed and ordered as IntHashTable would, so that the text
    // form lists the fields in the same order.
    std::unique_ptr<uint32_t[]> mStore;
    uint32_t mWordCount = 0;
    // 0 before the first body.
    uint32_t mBucketCount = 0;
    uint32_t mEntryCount = 0;
    DatabaseArchive* mArchive;
};

} // namespace GAME
