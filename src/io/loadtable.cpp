/*
 * Keeps a record as plain text in a map from field name to value and converts a value anew at each
 * call, so nothing is typed or checked while reading. The getters look the text up with FindEntry,
 * then either scan it whole or split it at ';' through MakeTokens. FindEntry and PickElement take
 * no lock themselves: the public getters, or ScanArray and ScanElement on their behalf, hold mLock
 * across the lookup and the use of the text.
 */
#include "io/loadtable.h"

#include <cstdio>

namespace GAME
{

namespace
{

// Leading white space is skipped and whatever follows the number is ignored: "12abc" gives 12 and
// "3.7" gives 3. Empty text makes sscanf return EOF rather than 1, so it counts as no number.
bool ScanInt(const char* text, int& out)
{
    return std::sscanf(text, " %d", &out) == 1;
}

bool ScanFloat(const char* text, float& out)
{
    return std::sscanf(text, " %f", &out) == 1;
}

} // namespace

LoadTable::~LoadTable() = default;

void LoadTable::Deserialize(BinaryReader&) {}

void LoadTable::Deserialize(BasicTextParser<char>& parser)
{
    CriticalSectionLock lock(mLock);
    while (!parser.IsAtEnd())
    {
        const uint32_t before = parser.GetPosition();
        std::string name = parser.GetToken();
        std::string value = parser.GetDelimitedToken(',', ',', true);
        // emplace leaves an existing key alone, which is what makes the first value of a repeated
        // name win; assigning through the key would let the last one win.
        mEntries.emplace(std::move(name), std::move(value));
        if (parser.GetPosition() == before)
        {
            // A parser that does not skip white space stands still on it: nothing more to read.
            break;
        }
    }
}

void LoadTable::Serialize(FILE* file) const
{
    CriticalSectionLock lock(mLock);
    if (file == nullptr)
    {
        return;
    }
    for (const auto& [name, value] : mEntries)
    {
        std::fprintf(file, "%s,%s,\n", name.c_str(), value.c_str());
    }
}

// Appends to `out` without clearing it, so callers pass an empty vector. "a;;b;" gives "a", "" and
// "b", and ";" alone gives one empty element.
void LoadTable::MakeTokens(const std::string& value, mem::vector<std::string>& out)
{
    if (value.empty())
    {
        return;
    }
    std::string current;
    for (const char c : value)
    {
        if (c == ';')
        {
            out.push_back(current);
            current.clear();
        }
        else
        {
            current.push_back(c);
        }
    }
    // Text after the last separator has no ';' to push it, so it is added here; an empty rest
    // means the value ended in ';' and adds nothing.
    if (!current.empty())
    {
        out.push_back(current);
    }
}

// The result points at the string inside the map, not at a copy, so the caller must hold the lock
// while reading it.
const std::string* LoadTable::FindEntry(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    const auto it = mEntries.find(std::string(name));
    return it == mEntries.end() ? nullptr : &it->second;
}

bool LoadTable::PickElement(const char* name, unsigned index, std::string& element) const
{
    const std::string* value = FindEntry(name);
    if (value == nullptr)
    {
        return false;
    }
    mem::vector<std::string> elements;
    MakeTokens(*value, elements);
    if (elements.empty())
    {
        return false;
    }
    // With three elements, index 7 picks element 2. The empty case has returned above, so size() -
    // 1 cannot wrap.
    element = elements[index < elements.size() ? index : elements.size() - 1];
    return true;
}

// Elements that do not scan are dropped and the later ones move up: "1;x;3" gives {1, 3}. A
// position in `out` is therefore not always the index ScanElement takes. The lone 0 test looks at
// what is left after dropping, so "x;0" also ends up empty while "0;0" keeps both.
template <class T, class Scan>
void LoadTable::ScanArray(const char* name, Scan scan, mem::vector<T>& out) const
{
    CriticalSectionLock lock(mLock);
    out.clear();
    const std::string* text = FindEntry(name);
    if (text == nullptr)
    {
        return;
    }
    mem::vector<std::string> elements;
    MakeTokens(*text, elements);
    for (const std::string& element : elements)
    {
        T value = T(0);
        if (scan(element.c_str(), value))
        {
            out.push_back(value);
        }
    }
    // A lone 0 is how an unset array is written.
    if (out.size() == 1 && out[0] == T(0))
    {
        out.clear();
    }
}

// The index counts the elements as written, unreadable ones included: in "1;;3" index 1 gives
// `def` and index 2 gives 3. An element that reads as 0 is returned as 0, not replaced by `def`.
template <class T, class Scan>
T LoadTable::ScanElement(const char* name, unsigned index, T def, Scan scan) const
{
    CriticalSectionLock lock(mLock);
    std::string element;
    T value = T(0);
    if (!PickElement(name, index, element) || !scan(element.c_str(), value))
    {
        return def;
    }
    return value;
}

const char* LoadTable::GetValue(const std::string& name, const char* def) const
{
    return GetValue(name.c_str(), def);
}

const char* LoadTable::GetValue(const char* name, const char* def) const
{
    CriticalSectionLock lock(mLock);
    const std::string* value = FindEntry(name);
    if (value == nullptr || value->empty())
    {
        return def;
    }
    return value->c_str();
}

int LoadTable::GetInt(const std::string& name, int def) const
{
    return GetInt(name.c_str(), def);
}

// The value is not split first, but the scan stops at the ';', so "5;6" gives 5. An empty first
// element, as in ";6", gives `def`.
int LoadTable::GetInt(const char* name, int def) const
{
    CriticalSectionLock lock(mLock);
    const std::string* text = FindEntry(name);
    int value = 0;
    if (text == nullptr || !ScanInt(text->c_str(), value))
    {
        return def;
    }
    return value;
}

float LoadTable::GetFloat(const std::string& name, float def) const
{
    return GetFloat(name.c_str(), def);
}

float LoadTable::GetFloat(const char* name, float def) const
{
    CriticalSectionLock lock(mLock);
    const std::string* text = FindEntry(name);
    float value = 0.0f;
    if (text == nullptr || !ScanFloat(text->c_str(), value))
    {
        return def;
    }
    return value;
}

bool LoadTable::GetBool(const std::string& name, bool def) const
{
    return GetBool(name.c_str(), def);
}

// Goes through the integer scan, so "2" is true while "0.5" stops at the point, reads as 0 and is
// false.
bool LoadTable::GetBool(const char* name, bool def) const
{
    CriticalSectionLock lock(mLock);
    const std::string* text = FindEntry(name);
    int value = 0;
    if (text == nullptr || !ScanInt(text->c_str(), value))
    {
        return def;
    }
    return value != 0;
}

void LoadTable::GetArrayInt(const std::string& name, mem::vector<int>& out) const
{
    GetArrayInt(name.c_str(), out);
}

void LoadTable::GetArrayInt(const char* name, mem::vector<int>& out) const
{
    // No lock is taken here because ScanArray takes it around the lookup and the scan.
    ScanArray(name, ScanInt, out);
}

int LoadTable::GetArrayInt(const std::string& name, unsigned index, int def) const
{
    return GetArrayInt(name.c_str(), index, def);
}

int LoadTable::GetArrayInt(const char* name, unsigned index, int def) const
{
    return ScanElement(name, index, def, ScanInt);
}

void LoadTable::GetArrayFloat(const std::string& name, mem::vector<float>& out) const
{
    GetArrayFloat(name.c_str(), out);
}

void LoadTable::GetArrayFloat(const char* name, mem::vector<float>& out) const
{
    ScanArray(name, ScanFloat, out);
}

float LoadTable::GetArrayFloat(const std::string& name, unsigned index, float def) const
{
    return GetArrayFloat(name.c_str(), index, def);
}

float LoadTable::GetArrayFloat(const char* name, unsigned index, float def) const
{
    return ScanElement(name, index, def, ScanFloat);
}

void LoadTable::GetArrayValue(const std::string& name, mem::vector<std::string>& out) const
{
    GetArrayValue(name.c_str(), out);
}

void LoadTable::GetArrayValue(const char* name, mem::vector<std::string>& out) const
{
    CriticalSectionLock lock(mLock);
    // MakeTokens appends, so old contents must go first; this also leaves `out` empty for an
    // absent field.
    out.clear();
    if (const std::string* text = FindEntry(name))
    {
        MakeTokens(*text, out);
    }
}

std::string LoadTable::GetArrayValue(const std::string& name, unsigned index, const char* def) const
{
    return GetArrayValue(name.c_str(), index, def);
}

std::string LoadTable::GetArrayValue(const char* name, unsigned index, const char* def) const
{
    CriticalSectionLock lock(mLock);
    std::string element;
    if (!PickElement(name, index, element))
    {
        // Building a std::string from a null pointer is undefined, so a null `def` becomes empty
        // text. An element that exists but is empty is returned as it is: index 1 of "a;;b" gives
        // "", not `def`.
        return def == nullptr ? std::string() : std::string(def);
    }
    return element;
}

unsigned LoadTable::GetNumElementsForField(const std::string& name) const
{
    return GetNumElementsForField(name.c_str());
}

unsigned LoadTable::GetNumElementsForField(const char* name) const
{
    CriticalSectionLock lock(mLock);
    const std::string* text = FindEntry(name);
    if (text == nullptr)
    {
        return 0;
    }
    // Counts separators instead of splitting, so "a;b;" gives 3 where MakeTokens makes two
    // elements, and a present but empty value gives 1.
    unsigned count = 1;
    for (const char c : *text)
    {
        count += c == ';' ? 1u : 0u;
    }
    return count;
}

} // namespace GAME
