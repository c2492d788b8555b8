/*
 * Runs the client's side of a join over Steam. Start fixes the server's address, and the connect
 * request then tells that server which user and channel to answer. Replies are matched by the
 * sender id in the packet header, the ack supplies the local host id, and the login ticket goes
 * out through the manager. The ticket is only read here, so it must have been requested before
 * authorization starts.
 */
#include "net/steamclientaddressresolver.h"

#include "engine/core/log.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/steamauthpackets.h"
#include "net/steamauthrequester.h"
#include "platform/steam/steamuser.h"

namespace GAME
{

namespace
{

// The server's control socket listens on channel 0; the link the server makes for this client
// takes the channel the request names.
constexpr int32_t kControlChannel = 0;

// Returns 0 without a platform user, the id that the sender checks here treat as nobody.
uint64_t LocalSteamId()
{
    SteamUser* user = SteamUser::Get();
    return user != nullptr ? user->GetSteamID().ConvertToUint64() : 0;
}

} // namespace

SteamClientAddressResolver::SteamClientAddressResolver(ClientConnectionManager& manager,
                                                       const std::wstring& password)
    : ClientAddressResolver(manager, password)
{
}

void SteamClientAddressResolver::Start(const NetworkAddress& address, unsigned)
{
    mServerAddress = address.GetNetworkIT() == kNetworkSteam
                         ? static_cast<const SteamNetworkAddress&>(address)
                         : SteamNetworkAddress();
    if (StartAttempt())
    {
        LogRelease(kLogNormal, "Starting Address resolver for connection to %s",
                   mServerAddress.ToString().c_str());
    }
}

void SteamClientAddressResolver::SendConnectRequest()
{
    // A finished attempt must not start another handshake on the server, even if a resend is still
    // asked for.
    if (mDone)
    {
        return;
    }
    ServerConnectRequestPacket request;
    FillConnectRequest(request);
    request.steamId = LocalSteamId();
    request.steamChannel = mClient.GetChannelNumber();
    mClient.SendControlPackets(SteamNetworkAddress(mServerAddress.GetSteamID(), kControlChannel), request);
    LogRelease(kLogNormal, "Sending connect request from STEAM:%llu:%d to %s",
               static_cast<unsigned long long>(request.steamId), int(request.steamChannel),
               mServerAddress.ToString().c_str());
}

bool SteamClientAddressResolver::IsFromServer(const NetPacket& packet) const
{
    // Without the test for 0, an unset server address would match a packet whose sender id is 0 as
    // well.
    return mServerAddress.GetSteamID() != 0 &&
           packet.GetHeader().senderSteamId == mServerAddress.GetSteamID();
}

void SteamClientAddressResolver::AcceptAck(const ServerConnectAckPacket& ack)
{
    mClient.mLocalHostId = ack.clientHostId;
    LogRelease(kLogNormal, "Received Server Connect Ack Packet from %s", mServerAddress.ToString().c_str());
    LogRelease(kLogNormal, "Client is assigned hostID %d", int(ack.clientHostId));
}

uint64_t SteamClientAddressResolver::GetVerifySteamId() const
{
    return LocalSteamId();
}

bool SteamClientAddressResolver::RequestAuthorization()
{
    const SteamAuthRequester* requester = mClient.GetSteamAuthRequester();
    // A missing requester yields an empty ticket, so it fails in the same way as a ticket that was
    // never issued.
    const mem::vector<unsigned char> ticket =
        requester != nullptr ? requester->GetTicket() : mem::vector<unsigned char>();
    if (ticket.empty())
    {
        LogRelease(kLogError, "GetAuthTicket failed, not requesting authorization request from the server.");
        // The server would drop a player who sends no ticket only after its own timeout, so the
        // attempt ends at once.
        Abort("SteamAuth");
        return false;
    }
    SteamAuthRequestPacket login;
    login.ticket.assign(ticket.begin(), ticket.end());
    login.steamId = LocalSteamId();
    mClient.SendPacketToServer(login);
    return true;
}

} // namespace GAME
