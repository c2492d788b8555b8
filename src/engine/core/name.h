#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace GAME
{

// A string reduced to a 32-bit digest, compared and stored as a number. The text is not kept;
// two texts with the same digest are the same name. Digests are case-sensitive.
class Name
{
public:
    // The unset name (digest 0). It differs from the name of the empty text.
    static const Name noName;

    constexpr Name() = default;

    // The digest of the bytes before the terminating zero: FNV-1a, except that each byte is
    // sign-extended to 32 bits before it is combined (stored names and tables depend on this).
    // A null text is taken as the empty text.
    static constexpr Name Create(const char* text)
    {
        uint32_t digest = kOffsetBasis;
        if (text != nullptr)
        {
            for (; *text != '\0'; ++text)
            {
                const int32_t extended = static_cast<signed char>(*text);
                digest ^= static_cast<uint32_t>(extended);
                digest *= kPrime;
            }
        }
        Name name;
        name.mDigest = digest;
        return name;
    }

    constexpr bool operator==(const Name& other) const { return mDigest == other.mDigest; }
    constexpr bool operator!=(const Name& other) const { return mDigest != other.mDigest; }
    // Unsigned order of the digests: the order of maps and sets keyed by names.
    constexpr bool operator<(const Name& other) const { return mDigest < other.mDigest; }

    constexpr uint32_t GetDigest() const { return mDigest; }
    constexpr void SetDigest(uint32_t digest) { mDigest = digest; }
    constexpr explicit operator unsigned long long() const { return mDigest; }

private:
    static constexpr uint32_t kOffsetBasis = 0x811c9dc5u;
    static constexpr uint32_t kPrime = 0x01000193u;

    uint32_t mDigest = 0;
};

inline constexpr Name Name::noName{};

namespace Names
{
// The name of the empty text (the FNV offset basis, not 0).
inline constexpr Name empty = Name::Create("");
} // namespace Names

} // namespace GAME

template <> struct std::hash<GAME::Name>
{
    size_t operator()(const GAME::Name& name) const noexcept { return name.GetDigest(); }
};
