#pragma once
// The hosting side of a player's platform login: each joining player is expected when its
// connect request is accepted, sends the ticket its platform issued, and is authorized once the
// platform's game server confirms the ticket (callback 143). A player whose ticket the platform
// refuses, will not begin to check, or has not confirmed within kAuthorizationTimeoutMs is
// disconnected with the reason "SteamAuth": the login is enforced, not only asked for.
#include "engine/core/containers.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamid.h"

#include <cstddef>
#include <cstdint>

namespace GAME
{

class ConnectionManager;
class SteamAuthRequestPacket;
struct ValidateAuthTicketResponse;

class SteamAuthProvider
{
public:
    enum EntryState : uint32_t
    {
        kExpected = 0,
        kValidating = 1,
        kAuthorized = 2,
        kBeginRefused = 3,
        kRejected = 4,
    };
    // As long as a connect handshake may take: a player not authorized by then is dropped.
    static constexpr uint32_t kAuthorizationTimeoutMs = 160000;
    // The reason a player who failed the login is disconnected with.
    static constexpr const char* kDisconnectReason = "SteamAuth";

    // Reports authorized players to `manager`'s CompleteSteamAuth and disconnects refused ones
    // from it. Registers for the game server's ticket verdicts.
    explicit SteamAuthProvider(ConnectionManager& manager);
    // Unregisters; the sessions begun are not ended (EndAll does that).
    ~SteamAuthProvider();
    SteamAuthProvider(const SteamAuthProvider&) = delete;
    SteamAuthProvider& operator=(const SteamAuthProvider&) = delete;

    // Adds the player, expected; nothing when it has an entry.
    void ExpectUser(CSteamID steamId);
    // Has the game server begin checking the expected player's ticket. False for a player never
    // expected, one refused before, or a ticket the game server will not check; true for one
    // being checked already (without asking again).
    bool BeginAuthorization(const mem::vector<unsigned char>& ticket, CSteamID steamId);
    // Ends the player's check with the game server and forgets the player.
    void EndAuthorization(CSteamID steamId);
    // Ends every check begun and forgets every player.
    void EndAll();
    // The game server's verdict: an authorized player is reported to the manager; a refused one
    // has its check ended and is disconnected. Verdicts on players not being checked are ignored.
    void OnTicketValidated(const ValidateAuthTicketResponse& response);

    // A player's ticket as the server receives it. The player is the user the peer-to-peer
    // transport saw the packet from: a packet naming another user is dropped (false). A ticket
    // the game server will not check is answered with result 0, reason "SteamAuth" and id 0
    // when a host has that id, and that host is disconnected. True when the check began.
    bool HandleAuthRequest(const SteamAuthRequestPacket& packet);
    // Disconnects the players not authorized within kAuthorizationTimeoutMs of being expected
    // or of their check beginning. Once a frame.
    void Update();

    // The player's state (the last entry with its id); false for a player without one.
    bool GetState(CSteamID steamId, uint32_t& state) const;
    bool IsAuthorized(CSteamID steamId) const;

private:
    struct Entry
    {
        uint64_t steamId = 0;
        uint32_t state = kExpected;
        // The millisecond clock when the entry was made or its check began.
        uint32_t time = 0;
    };

    class TicketCallback : public CCallbackBase
    {
    public:
        explicit TicketCallback(SteamAuthProvider& owner) : mOwner(owner) {}
        void Run(const void* param, size_t size) override;

    private:
        SteamAuthProvider& mOwner;
    };

    Entry* Find(CSteamID steamId);
    const Entry* Find(CSteamID steamId) const;
    // Ends the game server's check of the player, when a game server runs.
    static void EndSession(CSteamID steamId);
    // Disconnects the host playing as the player (never the hosting player's own host 0).
    void Disconnect(CSteamID steamId);

    ConnectionManager& mManager;
    TicketCallback mCallback;
    mem::vector<Entry> mEntries;
};

} // namespace GAME
