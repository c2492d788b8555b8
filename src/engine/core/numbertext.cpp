/*
 * Formats numbers with snprintf and converts between UTF-8 and wide or UTF-16 text. The UTF-16
 * forms go through wide text, and each conversion replaces the caller's output string.
 */
#include "engine/core/numbertext.h"

#include "engine/core/widetext.h"

#include <cstdio>

namespace GAME
{

std::string IntToString(int value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminating zero.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string FloatToString(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", double(value));
    return text;
}

int ToUTF8(const std::wstring& text, std::string& out)
{
    out = WideToUtf8(text);
    return int(out.size());
}

int ToUTF8(const std::u16string& units, std::string& out)
{
    out = WideToUtf8(Utf16ToWide(units));
    return int(out.size());
}

int FromUTF8(const std::string& text, std::wstring& out)
{
    out = Utf8ToWide(text);
    return int(out.size());
}

// The result counts code units, so one character outside the basic plane adds 2.
int FromUTF8(const std::string& text, std::u16string& out)
{
    out = WideToUtf16(Utf8ToWide(text));
    return int(out.size());
}

} // namespace GAME
