#pragma once
#include <cstdint>

namespace GAME
{

// A platform account id: the account number in the low 32 bits, then a 20-bit instance, a
// 4-bit account type and an 8-bit universe.
class CSteamID
{
public:
    enum : uint32_t
    {
        kTypeInvalid = 0,
        kTypeIndividual = 1,
        kTypeGameServer = 3,
        kTypeAnonGameServer = 4,
        kTypeMax = 11,
        kUniverseInvalid = 0,
        kUniverseMax = 5,
    };

    constexpr CSteamID() = default;
    constexpr explicit CSteamID(uint64_t id) : mId(id) {}

    constexpr uint64_t ConvertToUint64() const { return mId; }
    constexpr uint32_t GetAccountID() const { return uint32_t(mId); }
    constexpr uint32_t GetUnAccountInstance() const { return uint32_t(mId >> 32) & 0xFFFFF; }
    constexpr uint32_t GetEAccountType() const { return uint32_t(mId >> 52) & 0xF; }
    constexpr uint32_t GetEUniverse() const { return uint32_t(mId >> 56); }

    // A known type in a known universe; a person's id also needs an account number, and a
    // persistent server's too.
    constexpr bool IsValid() const
    {
        const uint32_t type = GetEAccountType();
        const uint32_t universe = GetEUniverse();
        if (type == kTypeInvalid || type >= kTypeMax || universe == kUniverseInvalid ||
            universe >= kUniverseMax)
        {
            return false;
        }
        if ((type == kTypeIndividual || type == kTypeGameServer) && GetAccountID() == 0)
        {
            return false;
        }
        return true;
    }

    constexpr bool operator==(const CSteamID& other) const { return mId == other.mId; }
    constexpr bool operator!=(const CSteamID& other) const { return mId != other.mId; }

private:
    uint64_t mId = 0;
};

} // namespace GAME
