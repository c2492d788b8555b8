#pragma once
// Hashing and comparing file names as NormalizeFileName would leave them ('\' as '/', ASCII upper
// case as lower) without making the normalised copy, so that a cache keyed by normalised names
// finds a name as the caller wrote it. Both work on eight bytes at a time.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace GAME
{

namespace filename_detail
{

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The word with each of its bytes normalised.
inline uint64_t NormalizeWord(uint64_t word)
{
    // Bytes 'A'..'Z' get their 0x20 bit: the two sums carry into the high bit exactly for bytes
    // at or above 'A' and at or above 'Z' + 1; bytes with the high bit set are left alone.
    const uint64_t low = word & ~kHighBits;
    const uint64_t upper =
        ((low + (0x80 - 'A') * kOnes) ^ (low + (0x80 - 'Z' - 1) * kOnes)) & ~word & kHighBits;
    word |= upper >> 2;
    // Bytes equal to '\' become '/': a zero byte of word ^ '\'s marks them.
    const uint64_t diff = word ^ ('\\' * kOnes);
    const uint64_t backslash = ~(((diff & ~kHighBits) + ~kHighBits) | diff | ~kHighBits);
    return word ^ (backslash >> 7) * ('\\' ^ '/');
}

inline uint64_t LoadWord(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The last one to eight bytes of a name of `size` bytes, starting at p, zero above them.
inline uint64_t TailWord(const char* p, size_t left, size_t size)
{
    if (size >= 8)
    {
        // The eight bytes ending the name, shifted so that only the unvisited ones remain: no
        // branch on the tail's length.
        return LoadWord(p + left - 8) >> (8 * (8 - left));
    }
    uint64_t word = 0;
    for (size_t i = 0; i < left; ++i)
    {
        word |= uint64_t(uint8_t(p[i])) << (8 * i);
    }
    return word;
}

} // namespace filename_detail

struct FileNameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const
    {
        using namespace filename_detail;
        uint64_t hash = name.size() * 0x9E3779B97F4A7C15ull;
        const auto mix = [&hash](uint64_t word)
        {
            hash = (hash ^ NormalizeWord(word)) * 0xBF58476D1CE4E5B9ull;
            hash ^= hash >> 31;
        };
        const char* p = name.data();
        size_t left = name.size();
        for (; left > 8; p += 8, left -= 8)
        {
            mix(LoadWord(p));
        }
        mix(TailWord(p, left, name.size()));
        return size_t(hash);
    }
};

struct FileNameEqual
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        using namespace filename_detail;
        if (a.size() != b.size())
        {
            return false;
        }
        // Callers mostly pass names already normalised, as the keys are.
        if (a == b)
        {
            return true;
        }
        const char* p = a.data();
        const char* q = b.data();
        size_t left = a.size();
        for (; left > 8; p += 8, q += 8, left -= 8)
        {
            if (NormalizeWord(LoadWord(p)) != NormalizeWord(LoadWord(q)))
            {
                return false;
            }
        }
        return NormalizeWord(TailWord(p, left, a.size())) == NormalizeWord(TailWord(q, left, b.size()));
    }
};

} // namespace GAME
