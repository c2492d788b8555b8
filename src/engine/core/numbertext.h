#pragma once
// Number text for statistics and packet descriptions, and the UTF-8 forms of wide text
// exchanged with servers and listings. The conversions are named doors onto widetext.h.
#include <string>

namespace GAME
{

// Decimal, with a leading '-' for negative values.
std::string IntToString(int value);
// At most six significant digits, fixed notation where the exponent allows, else exponent form.
std::string FloatToString(float value);

// Wide text to UTF-8, using the string's length (embedded zeros are converted too).
// Returns the bytes written; an empty input leaves an empty output and returns 0.
// Unpaired surrogates become U+FFFD.
int ToUTF8(const std::wstring& text, std::string& out);
int ToUTF8(const std::u16string& units, std::string& out);
// UTF-8 to wide text: returns the characters written (one wchar_t per character in memory).
// Malformed sequences become U+FFFD.
int FromUTF8(const std::string& text, std::wstring& out);
// UTF-8 to UTF-16 code units: a character outside the basic plane gives a surrogate pair.
int FromUTF8(const std::string& text, std::u16string& out);

} // namespace GAME
