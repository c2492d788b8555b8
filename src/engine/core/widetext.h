#pragma once
// Conversions between the engine's in-memory wide text (wchar_t, one code point each) and
// the forms it stores or sends: UTF-16LE code units, UTF-8 and Windows-1252 ("ANSI").
// Every decoder takes outside bytes: malformed input becomes U+FFFD, never a fault.
#include <cstddef>
#include <string>
#include <string_view>

namespace GAME
{

inline constexpr wchar_t kReplacementCharacter = 0xFFFD;

// UTF-16 code units; characters outside the basic plane become surrogate pairs.
std::u16string WideToUtf16(std::wstring_view text);
// Unpaired surrogates become U+FFFD.
std::wstring Utf16ToWide(std::u16string_view units);

// The stored form: 2 bytes per UTF-16 code unit, low byte first.
std::string WideToUtf16LE(std::wstring_view text);
// Decodes `byteCount` bytes of UTF-16LE; an odd last byte is ignored.
std::wstring Utf16LEToWide(const void* bytes, size_t byteCount);
// Number of UTF-16 code units `text` takes when stored.
size_t Utf16Length(std::wstring_view text);

std::string WideToUtf8(std::wstring_view text);
// Each byte of a malformed, overlong or surrogate sequence becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

// Windows-1252. Characters without a code become '?'.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

} // namespace GAME
