#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/name.h"
#include "io/basictextparser.h"

#include <cstdio>
#include <string>

namespace GAME
{

class BinaryReader;
class EffectResource;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Object;

// A record: named fields whose values are text, read through typed getters that each take a
// default. Objects load from a `LoadTable const&` and never learn where the record came from;
// LoadTableBinary answers the same getters from a database record.
//
// Text form: fields of `name,value,`; the name is one parser token (a word or a quoted string),
// the value is the raw text between the two commas (it cannot hold a comma). Array elements are
// separated by ';'. White space, comments and directive lines between fields are skipped.
//
// Every std::string form of a getter hands its characters to the char const* form through the
// virtual call, so a subclass is reached by both.
class LoadTable
{
public:
    LoadTable() = default;
    virtual ~LoadTable();
    LoadTable(const LoadTable&) = delete;
    LoadTable& operator=(const LoadTable&) = delete;

    // The binary record body; the text table reads none.
    virtual void Deserialize(BinaryReader& reader);
    // Reads fields until the parser's end; a name given twice keeps its first value. Fields
    // already in the table stay.
    virtual void Deserialize(BasicTextParser<char>& parser);
    // Writes every field as "name,value," on its own line, in byte order of the names.
    virtual void Serialize(FILE* file) const;

    // The value's text, or `def` when the field is absent or its value empty. The pointer lives
    // as long as the table is neither changed nor destroyed.
    virtual const char* GetValue(const std::string& name, const char* def) const;
    virtual const char* GetValue(const char* name, const char* def) const;
    // The value scanned as one integer; `def` when absent or not a number.
    virtual int GetInt(const std::string& name, int def) const;
    virtual int GetInt(const char* name, int def) const;
    virtual float GetFloat(const std::string& name, float def) const;
    virtual float GetFloat(const char* name, float def) const;
    // An integer value other than 0; `def` when absent or not a number ("true" is not a number).
    virtual bool GetBool(const std::string& name, bool def) const;
    virtual bool GetBool(const char* name, bool def) const;
    // Every element that scans as an integer; a lone 0 leaves `out` empty.
    virtual void GetArrayInt(const std::string& name, mem::vector<int>& out) const;
    virtual void GetArrayInt(const char* name, mem::vector<int>& out) const;
    // Element `index`, the last element when `index` is past the end; `def` when there is none.
    virtual int GetArrayInt(const std::string& name, unsigned index, int def) const;
    virtual int GetArrayInt(const char* name, unsigned index, int def) const;
    // Every element that scans as a float; a lone 0.0 leaves `out` empty.
    virtual void GetArrayFloat(const std::string& name, mem::vector<float>& out) const;
    virtual void GetArrayFloat(const char* name, mem::vector<float>& out) const;
    virtual float GetArrayFloat(const std::string& name, unsigned index, float def) const;
    virtual float GetArrayFloat(const char* name, unsigned index, float def) const;
    // Every element, empty ones included.
    virtual void GetArrayValue(const std::string& name, mem::vector<std::string>& out) const;
    virtual void GetArrayValue(const char* name, mem::vector<std::string>& out) const;
    virtual std::string GetArrayValue(const std::string& name, unsigned index, const char* def) const;
    virtual std::string GetArrayValue(const char* name, unsigned index, const char* def) const;
    // 1 plus the ';' in the raw value (a trailing ';' counts); 0 when absent.
    virtual unsigned GetNumElementsForField(const std::string& name) const;
    virtual unsigned GetNumElementsForField(const char* name) const;

    // The resource of the file named by element `index` of the field, from the engine's manager
    // of that kind (one more reference); null for an empty element or a missing manager.
    const EffectResource* LoadResourceEffect(const std::string& name, unsigned index) const;
    const GraphicsTexture* LoadTexture(const std::string& name, unsigned index) const;
    const GraphicsMesh* LoadMesh(const std::string& name, unsigned index) const;
    const GraphicsShader2* LoadShader2(const std::string& name, unsigned index) const;
    const GraphicsAnim* LoadAnimation(const std::string& name, unsigned index) const;
    // Null for a null or empty name.
    const GraphicsAnim* LoadAnimationFromFile(const char* file) const;
    // The object of the record the field names, made by the object manager; null when empty.
    Object* CreateObjectFromProperty(const std::string& name) const;
    // The object of that record file, made by the object manager.
    Object* CreateObjectFromFile(const char* file) const;
    // The Name of the field's text (the name of the empty text when absent).
    Name CreateName(const std::string& name) const;

    // Splits an array value at ';': adjacent separators make empty elements, a trailing one none.
    // Writers of record files split the same way, so that what they store reads back alike.
    static void MakeTokens(const std::string& value, mem::vector<std::string>& out);

protected:
    CriticalSection& GetLock() const { return mLock; }

private:
    // The text stored under `name`; null when the name is null or absent.
    const std::string* FindEntry(const char* name) const;
    // The element `index` chooses (the last one past the end); false when there is none.
    bool PickElement(const char* name, unsigned index, std::string& element) const;
    // The array's elements that scan as numbers; none for a lone 0.
    template <class T, class Scan> void ScanArray(const char* name, Scan scan, mem::vector<T>& out) const;
    // The element `index` chooses as a number; `def` when there is none or it does not scan.
    template <class T, class Scan> T ScanElement(const char* name, unsigned index, T def, Scan scan) const;

    mem::map<std::string, std::string> mEntries;
    mutable CriticalSection mLock;
};

} // namespace GAME
