/*
 * Decides whether each joining player may stay, by having the Steam game server check the player's
 * ticket. An id moves through the states kept in mEntries: ExpectUser adds it, BeginAuthorization
 * starts the check, and OnTicketValidated settles it when Steam's answer arrives later through the
 * registered callback. Success is passed to the connection manager; a refusal or a timeout found
 * by Update disconnects the player's host. ExpectUser has to come first, because a request from an
 * id without an entry is refused, and EndAuthorization removes the entry again.
 */
#include "net/steamauthprovider.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/connectionmanager.h"
#include "net/steamauthpackets.h"
#include "net/steamauthrequester.h"
#include "platform/clock.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamuser.h"

#include <algorithm>

namespace GAME
{

namespace
{

int AccountOf(CSteamID steamId)
{
    // For log lines only: an account above 2147483647 prints as negative, so 3000000000 shows as
    // -1294967296.
    return int(steamId.GetAccountID());
}

} // namespace

void SteamAuthProvider::TicketCallback::Run(const void* param, size_t size)
{
    // A payload of another size is ignored, since the cast below relies on the exact structure.
    if (param != nullptr && size == sizeof(ValidateAuthTicketResponse))
    {
        mOwner.OnTicketValidated(*static_cast<const ValidateAuthTicketResponse*>(param));
    }
}

SteamAuthProvider::SteamAuthProvider(ConnectionManager& manager) : mManager(manager), mCallback(*this)
{
    // Set before registering, so that the callback is registered as the game server's and receives
    // the answers to its sessions rather than the client's.
    mCallback.SetGameServer(true);
    SteamAPI_RegisterCallback(&mCallback, ValidateAuthTicketResponse::kCallbackId);
}

SteamAuthProvider::~SteamAuthProvider()
{
    SteamAPI_UnregisterCallback(&mCallback);
}

void SteamAuthProvider::ExpectUser(CSteamID steamId)
{
    // An id has one entry at a time, whatever its state: expecting a rejected user again neither
    // resets the state nor restarts the clock until EndAuthorization has removed the old entry.
    if (Find(steamId) == nullptr)
    {
        mEntries.push_back(Entry{steamId.ConvertToUint64(), kExpected, Platform::MultimediaTime()});
    }
}

bool SteamAuthProvider::BeginAuthorization(const mem::vector<unsigned char>& ticket, CSteamID steamId)
{
    Entry* entry = Find(steamId);
    if (entry == nullptr)
    {
        return false;
    }
    if (entry->state == kValidating)
    {
        // A repeated request during the check succeeds without opening a second Steam session.
        return true;
    }
    if (entry->state != kExpected)
    {
        return false;
    }
    SteamGameServer* server = SteamGameServer::Get();
    // Without a game server the ticket counts as invalid, so the entry ends up refused instead of
    // waiting for an answer that cannot come.
    const EBeginAuthSessionResult result =
        server != nullptr ? server->BeginAuthSession(ticket.data(), int(ticket.size()), steamId)
                          : k_EBeginAuthSessionResultInvalidTicket;
    if (result != k_EBeginAuthSessionResultOK)
    {
        entry->state = kBeginRefused;
        return false;
    }
    // The clock restarts here: the wait for Steam's answer gets the full timeout, however long the
    // player took to send the ticket.
    entry->time = Platform::MultimediaTime();
    // OnTicketValidated drops answers for an entry still in kExpected, so the state has to change
    // once the session has begun.
    entry->state = kValidating;
    return true;
}

void SteamAuthProvider::EndAuthorization(CSteamID steamId)
{
    const auto entry = std::find_if(mEntries.rbegin(), mEntries.rend(),
                                    [&](const Entry& e) { return e.steamId == steamId.ConvertToUint64(); });
    if (entry == mEntries.rend())
    {
        return;
    }
    EndSession(steamId);
    // A reverse iterator's base is one element further on, so it is advanced first: for a match at
    // index 1 of three, entry.base() is index 2 and std::next(entry).base() is index 1.
    mEntries.erase(std::next(entry).base());
}

void SteamAuthProvider::EndAll()
{
    for (const Entry& entry : mEntries)
    {
        // An expected user has not reached BeginAuthSession, so there is no session to end.
        if (entry.state != kExpected)
        {
            EndSession(CSteamID(entry.steamId));
        }
    }
    mEntries.clear();
}

void SteamAuthProvider::OnTicketValidated(const ValidateAuthTicketResponse& response)
{
    const CSteamID steamId = response.steamId;
    LogRelease(kLogNormal, "SteamAuthProvider: Received Authorization response from steam.");
    LogUncategorised(kLogNormal, "SteamAuthProvider: User: %d", AccountOf(steamId));
    Entry* entry = Find(steamId);
    // Only a check in progress is decided; a confirmed player can still lose it (a ticket
    // cancelled later), but nothing brings back a refused one.
    if (entry == nullptr || (entry->state != kValidating && entry->state != kAuthorized))
    {
        return;
    }
    if (response.authSessionResponse != k_EAuthSessionResponseOK)
    {
        LogRelease(kLogWarning, "SteamAuthProvider: Steam refused the ticket of user %d (response %d).",
                   AccountOf(steamId), int(response.authSessionResponse));
        EndSession(steamId);
        // Set before Disconnect, which can remove the entry; the pointer must not be used after
        // that call.
        entry->state = kRejected;
        Disconnect(steamId);
        return;
    }
    if (entry->state == kAuthorized)
    {
        // A further approval of an authorized player changes nothing, so CompleteSteamAuth runs
        // once per entry.
        return;
    }
    // Set first, so that IsAuthorized already answers true while the connection manager completes
    // the login.
    entry->state = kAuthorized;
    mManager.CompleteSteamAuth(steamId);
}

bool SteamAuthProvider::HandleAuthRequest(const SteamAuthRequestPacket& packet)
{
    // The id in the packet is the sender's own claim; the transport's is the one that counts.
    const CSteamID sender(packet.GetHeader().senderSteamId);
    // The validity test matters on its own: a packet with sender id 0 and claimed id 0 would pass
    // the comparison.
    if (!sender.IsValid() || packet.steamId != sender.ConvertToUint64())
    {
        LogRelease(kLogError,
                   "SteamAuthProvider: Authorization request for user %d dropped: it came from user %d.",
                   AccountOf(CSteamID(packet.steamId)), AccountOf(sender));
        return false;
    }
    if (BeginAuthorization(packet.ticket, sender))
    {
        LogRelease(kLogNormal, "Initiating authorization session.");
        LogUncategorised(kLogNormal, "For steam user %d.", AccountOf(sender));
        return true;
    }
    const HostRecord* host = mManager.GetHostTable().FindBySteamId(sender.ConvertToUint64());
    if (host != nullptr)
    {
        LogRelease(kLogWarning, "Authorization failed.");
        LogUncategorised(kLogNormal, "For steam user %d.", AccountOf(sender));
        SteamAuthResponsePacket refusal;
        refusal.result = false;
        refusal.reason = kDisconnectReason;
        refusal.steamId = 0;
        // The refusal goes out before Disconnect, while the host still has a connection to carry
        // it.
        mManager.SendPacketToHost(refusal, host->hostId);
        Disconnect(sender);
    }
    return false;
}

void SteamAuthProvider::Update()
{
    const uint32_t now = Platform::MultimediaTime();
    mem::vector<CSteamID> late;
    for (Entry& entry : mEntries)
    {
        // Unsigned subtraction stays right when the millisecond clock wraps: a start of 4294967291
        // and a now of 5 give 10 ms elapsed.
        if ((entry.state == kExpected || entry.state == kValidating) &&
            now - entry.time >= kAuthorizationTimeoutMs)
        {
            if (entry.state == kValidating)
            {
                EndSession(CSteamID(entry.steamId));
            }
            // Rejecting the entry here also makes OnTicketValidated ignore an approval that
            // arrives after the timeout.
            entry.state = kRejected;
            late.push_back(CSteamID(entry.steamId));
        }
    }
    // Disconnecting ends the players' entries: the walk above is over by then.
    for (const CSteamID steamId : late)
    {
        LogRelease(kLogWarning, "SteamAuthProvider: User %d was not authorized in time.", AccountOf(steamId));
        Disconnect(steamId);
    }
}

// For an unknown id `state` is left untouched, so the return value must be checked before it is
// read.
bool SteamAuthProvider::GetState(CSteamID steamId, uint32_t& state) const
{
    const Entry* entry = Find(steamId);
    if (entry != nullptr)
    {
        state = entry->state;
    }
    return entry != nullptr;
}

bool SteamAuthProvider::IsAuthorized(CSteamID steamId) const
{
    const Entry* entry = Find(steamId);
    return entry != nullptr && entry->state == kAuthorized;
}

// The pointer leads into mEntries and holds only until an entry is added or removed.
SteamAuthProvider::Entry* SteamAuthProvider::Find(CSteamID steamId)
{
    return const_cast<Entry*>(static_cast<const SteamAuthProvider*>(this)->Find(steamId));
}

const SteamAuthProvider::Entry* SteamAuthProvider::Find(CSteamID steamId) const
{
    for (auto entry = mEntries.rbegin(); entry != mEntries.rend(); ++entry)
    {
        if (entry->steamId == steamId.ConvertToUint64())
        {
            return &*entry;
        }
    }
    return nullptr;
}

void SteamAuthProvider::EndSession(CSteamID steamId)
{
    if (SteamGameServer* server = SteamGameServer::Get())
    {
        server->EndAuthSession(steamId);
    }
}

void SteamAuthProvider::Disconnect(CSteamID steamId)
{
    const HostRecord* host = mManager.GetHostTable().FindBySteamId(steamId.ConvertToUint64());
    // Host 0 is never disconnected from here, nor is an id without a host record; their entries
    // still keep the rejected state.
    if (host != nullptr && host->hostId != 0)
    {
        mManager.DisconnectHost(host->hostId, kDisconnectReason);
    }
}

// The hosting player logs in through its own server, as its clients do.
void ConnectionManager::AuthorizeMe()
{
    SteamUser* user = SteamUser::Get();
    if (mSteamAuthRequester == nullptr || mSteamAuthProvider == nullptr || user == nullptr)
    {
        return;
    }
    const CSteamID steamId = user->GetSteamID();
    // BeginAuthorization refuses an id without an entry, so the player is expected first. The
    // ticket is handed over directly, without a request packet, and the answer comes through
    // OnTicketValidated as for other players.
    mSteamAuthProvider->ExpectUser(steamId);
    mSteamAuthProvider->BeginAuthorization(mSteamAuthRequester->GetTicket(), steamId);
}

} // namespace GAME
