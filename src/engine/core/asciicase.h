#pragma once
// Comparing names without regard to letter case, ASCII letters only: the same answer under every
// locale, so that a name registered on one machine matches the same name on another.
#include <string_view>

namespace GAME
{

constexpr char AsciiToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Negative, zero or positive as a sorts before, equal to or after b once both are lower case.
constexpr int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
    {
        const unsigned char x = static_cast<unsigned char>(AsciiToLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiToLower(b[i]));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

} // namespace GAME
