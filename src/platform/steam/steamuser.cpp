#include "platform/steam/steamuser.h"

#include "platform/securerandom.h"
#include "platform/steam/steamstate.h"

#include <cstring>
#include <map>
#include <mutex>

namespace GAME
{

// A ticket: the user's 64-bit id, the handle (u32) and 8 random bytes, little-endian. Only a
// ticket this process issued and has not cancelled proves its id.
namespace
{

struct Ticket
{
    uint64_t steamId;
    unsigned char bytes[SteamUser::kTicketSize];
};

struct UserState
{
    std::mutex lock;
    HAuthTicket nextHandle = 1;
    std::map<HAuthTicket, Ticket> tickets;
};

UserState& GetUserState()
{
    static UserState state;
    return state;
}

void PutLittleEndian(unsigned char* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t GetLittleEndian(const unsigned char* in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
    {
        value |= uint64_t(in[i]) << (8 * i);
    }
    return value;
}

} // namespace

SteamUser* SteamUser::Get()
{
    static SteamUser user;
    return SteamAPI_IsRunning() ? &user : nullptr;
}

bool SteamUser::BLoggedOn()
{
    SteamConfiguration configuration;
    return steamstate::Running(&configuration) && configuration.loggedOn;
}

CSteamID SteamUser::GetSteamID()
{
    SteamConfiguration configuration;
    return steamstate::Running(&configuration) ? CSteamID(configuration.steamId) : CSteamID();
}

HAuthTicket SteamUser::GetAuthSessionTicket(void* ticket, int maxSize, uint32_t* size)
{
    if (size)
    {
        *size = 0;
    }
    if (!ticket || !size || maxSize < int(kTicketSize) || !BLoggedOn())
    {
        return k_HAuthTicketInvalid;
    }
    Ticket issued{GetSteamID().ConvertToUint64(), {}};
    UserState& state = GetUserState();
    std::lock_guard<std::mutex> guard(state.lock);
    const HAuthTicket handle = state.nextHandle++;
    if (state.nextHandle == k_HAuthTicketInvalid)
    {
        state.nextHandle = 1;
    }
    PutLittleEndian(issued.bytes, issued.steamId, 8);
    PutLittleEndian(issued.bytes + 8, handle, 4);
    if (!GetSecureRandomBytes(issued.bytes + 12, 8))
    {
        return k_HAuthTicketInvalid;
    }
    state.tickets[handle] = issued;
    std::memcpy(ticket, issued.bytes, kTicketSize);
    *size = kTicketSize;
    return handle;
}

void SteamUser::CancelAuthTicket(HAuthTicket ticket)
{
    Ticket cancelled;
    {
        UserState& state = GetUserState();
        std::lock_guard<std::mutex> guard(state.lock);
        const auto it = state.tickets.find(ticket);
        if (it == state.tickets.end())
        {
            return;
        }
        cancelled = it->second;
        state.tickets.erase(it);
    }
    // The servers that checked the ticket learn that it no longer proves anything: those that
    // asked over the bus, and this process's own game server.
    steamstate::TicketCancelled(cancelled.bytes, kTicketSize);
    steamstate::TicketVerdict(cancelled.steamId, cancelled.bytes, kTicketSize, steamstate::kTicketCancelled);
}

CSteamID SteamUser::TicketOwner(const void* ticket, uint32_t size)
{
    if (!ticket || size != kTicketSize)
    {
        return CSteamID();
    }
    const auto* bytes = static_cast<const unsigned char*>(ticket);
    const HAuthTicket handle = HAuthTicket(GetLittleEndian(bytes + 8, 4));
    UserState& state = GetUserState();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.tickets.find(handle);
    if (it == state.tickets.end() || std::memcmp(it->second.bytes, bytes, kTicketSize) != 0)
    {
        return CSteamID();
    }
    return CSteamID(it->second.steamId);
}

namespace steamstate
{

void UserStarted() {}

// A ticket dies with the session that issued it.
void UserStopped()
{
    UserState& state = GetUserState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.tickets.clear();
}

} // namespace steamstate

} // namespace GAME
