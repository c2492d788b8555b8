#pragma once
#include "engine/core/criticalsection.h"
#include "io/basictextparser.h"

#include <string>
#include <unordered_map>

namespace GAME
{

// A file of "key = value" lines read into a map with typed getters. Tokens are words, quoted
// strings (read without their quotes; two quotes side by side inside one stand for a quote) or
// single punctuation characters, a number with its exponent's sign ("1e+06") being one word; a
// value of two tokens is the two joined by one space. Lines of another shape are ignored, and the
// first line that gives a key wins. Initialise once before sharing: value pointers are used
// outside the lock.
class ConfigFile
{
public:
    using Map = std::unordered_map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    ConfigFile() = default;
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    // Reads a plain disk path (not the virtual file system); false when it cannot be read.
    bool Initialize(const char* path);
    // Reads pairs until the parser's end.
    bool Initialize(BasicTextParser<char>& parser);

    // The value, or null when the key is absent; valid while this object lives unchanged.
    const char* GetValue(const char* key);
    bool GetValueAsInt(const char* key, int& out);
    // True only when the value holds two integers.
    bool GetValueAsInt2(const char* key, int& a, int& b);
    // Present values give true; out is true only for the exact text "true".
    bool GetValueAsBool(const char* key, bool& out);
    bool GetValueAsStr(const char* key, std::string& out);
    bool GetValueAsfloat(const char* key, float& out);

    // The pairs in the map's own order, not the file's.
    const_iterator Begin() const { return mValues.begin(); }
    const_iterator End() const { return mValues.end(); }

private:
    Map mValues;
    CriticalSection mLock;
};

} // namespace GAME
