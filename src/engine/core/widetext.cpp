/*
 * Converts text between wide strings, UTF-16, UTF-8 and Windows-1252, one character at a time. The
 * encoders from wide text first pass every wchar_t through ScalarOf, so they write no invalid code
 * point. EncodeUtf16 and DecodeUtf16 hold the surrogate arithmetic once; their callers supply a
 * callback that stores or fetches one unit. The byte-to-byte conversions go through wide text in
 * between. The functions share only constants, so calls need no order.
 */
#include "engine/core/widetext.h"

#include <cstdint>

namespace GAME
{
namespace
{

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// A wchar_t that cannot stand for a Unicode scalar value is stored as U+FFFD.
char32_t ScalarOf(wchar_t w)
{
    const char32_t c = static_cast<char32_t>(static_cast<uint32_t>(w));
    return (c > kMaxCodePoint || IsSurrogate(c)) ? char32_t(kReplacementCharacter) : c;
}

template <class Emit> void EncodeUtf16(std::wstring_view text, Emit&& emit)
{
    for (wchar_t w : text)
    {
        const char32_t c = ScalarOf(w);
        if (c < 0x10000)
        {
            emit(static_cast<char16_t>(c));
        }
        else
        {
            // U+1F600 leaves v = 0xF600: the upper bits, 0x3D, give 0xD83D and the lower ten,
            // 0x200, give 0xDE00. ScalarOf's upper bound keeps v within 20 bits, so neither half
            // leaves its surrogate range.
            const char32_t v = c - 0x10000;
            emit(static_cast<char16_t>(0xD800 + (v >> 10)));
            emit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
}

// unitAt is called only with indexes below count. A pair shrinks to one character and every other
// unit yields one, so the reserve is enough.
template <class UnitAt> std::wstring DecodeUtf16(size_t count, UnitAt&& unitAt)
{
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count)
        {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        // A high surrogate without its partner also ends up here. Only that unit is replaced and
        // the next is examined afresh, so D83D 0041 gives U+FFFD and 'A'.
        out.push_back(IsSurrogate(u) ? kReplacementCharacter : static_cast<wchar_t>(u));
    }
    return out;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, which map to U+0081 etc.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char AnsiOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    {
        return static_cast<char>(c);
    }
    if (c < 0xA0 && kCp1252High[c - 0x80] == 0)
    {
        return static_cast<char>(c); // the five unassigned bytes round-trip as C1 controls
    }
    // The table is searched backwards, from character to byte: U+2122 sits at index 25 and returns
    // 0x99. U+0080, whose byte holds another character, is not found and becomes '?'.
    for (int i = 0; i < 32; ++i)
    {
        if (kCp1252High[i] != 0 && kCp1252High[i] == c)
        {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

} // namespace

std::u16string WideToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    EncodeUtf16(text, [&](char16_t u) { out.push_back(u); });
    return out;
}

std::wstring Utf16ToWide(std::u16string_view units)
{
    return DecodeUtf16(units.size(), [&](size_t i) { return units[i]; });
}

std::string WideToUtf16LE(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    EncodeUtf16(text,
                [&](char16_t u)
                {
                    out.push_back(static_cast<char>(u & 0xFF));
                    out.push_back(static_cast<char>(u >> 8));
                });
    return out;
}

std::wstring Utf16LEToWide(const void* bytes, size_t byteCount)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Building each unit from two unsigned bytes works at any address and in either host byte
    // order. The halved count keeps 2 * i + 1 inside the buffer.
    return DecodeUtf16(byteCount / 2,
                       [&](size_t i) { return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)); });
}

// Counts as EncodeUtf16 emits, with an invalid wchar_t taken as one unit; double it for the size
// of WideToUtf16LE's result.
size_t Utf16Length(std::wstring_view text)
{
    size_t n = 0;
    for (wchar_t w : text)
    {
        n += ScalarOf(w) >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
    {
        const char32_t c = ScalarOf(w);
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n)
    {
        const unsigned char b = p[i];
        if (b < 0x80)
        {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t c = 0;
        // The smallest code point this length may carry; it refuses overlong forms such as C0 80,
        // which decodes to 0 but needs at least 0x80.
        char32_t minimum = 0;
        if ((b & 0xE0) == 0xC0)
        {
            length = 2, c = b & 0x1F, minimum = 0x80;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            length = 3, c = b & 0x0F, minimum = 0x800;
        }
        else if ((b & 0xF8) == 0xF0)
        {
            length = 4, c = b & 0x07, minimum = 0x10000;
        }
        // The length test comes before any continuation byte is read. A stray continuation byte or
        // a lead of F8 and above leaves length at 0 and fails too.
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k)
        {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (valid && c >= minimum && c <= kMaxCodePoint && !IsSurrogate(c))
        {
            out.push_back(static_cast<wchar_t>(c));
            i += length;
        }
        else
        {
            out.push_back(kReplacementCharacter);
            // Moves one byte, not the claimed length, so good text after a cut sequence survives:
            // E2 82 41 gives two U+FFFD and 'A'.
            ++i;
        }
    }
    return out;
}

std::string WideToAnsi(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
    {
        out.push_back(AnsiOf(ScalarOf(w)));
    }
    return out;
}

std::wstring AnsiToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text)
    {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0)
        {
            const char16_t mapped = kCp1252High[b - 0x80];
            out.push_back(static_cast<wchar_t>(mapped ? mapped : b));
        }
        else
        {
            out.push_back(static_cast<wchar_t>(b));
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view text)
{
    return WideToUtf8(AnsiToWide(text));
}

std::string Utf8ToAnsi(std::string_view text)
{
    // Malformed bytes arrive here as U+FFFD, which has no code, so they end up as '?'.
    return WideToAnsi(Utf8ToWide(text));
}

} // namespace GAME
