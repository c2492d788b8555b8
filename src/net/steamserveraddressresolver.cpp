/*
 * Answers one client's Steam handshake on the server. Start records the client and tag, and
 * HandlePacket then routes the three packets of a join: the request makes a host, agrees a key and
 * is acknowledged, the verify takes up the host's place, and the ticket goes to the auth provider.
 * Each packet must come from the recorded user as the transport saw it, and a request or verify
 * must also state that id. Once mDone is set, further packets are ignored.
 */
#include "net/steamserveraddressresolver.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/hosttable.h"
#include "net/networkconnection.h"
#include "net/steamauthpackets.h"
#include "net/steamauthprovider.h"
#include "net/steamnetworkconnection.h"

#include <memory>

namespace GAME
{

SteamServerAddressResolver::SteamServerAddressResolver(ServerConnectionManager& manager)
    : ConnectedServerAddressResolver(manager)
{
}

void SteamServerAddressResolver::Start(const NetworkAddress& address, unsigned tag)
{
    // Another kind of address leaves mClient as it was, and while its id is 0 IsFromClient accepts
    // no packet.
    if (address.GetNetworkIT() == kNetworkSteam)
    {
        mClient = static_cast<const SteamNetworkAddress&>(address);
    }
    mTag = tag;
    mTimer.Reset();
    StartClocks();
    mActive = true;
}

bool SteamServerAddressResolver::IsFromClient(const NetPacket& packet) const
{
    return mClient.GetSteamID() != 0 && packet.GetHeader().senderSteamId == mClient.GetSteamID();
}

bool SteamServerAddressResolver::Matches(NetPacket* packet) const
{
    if (packet == nullptr || !IsFromClient(*packet))
    {
        return false;
    }
    if (const auto* request = dynamic_cast<const ServerConnectRequestPacket*>(packet))
    {
        // The tag separates this attempt from another one by the same user. The packet holds it
        // signed, so the cast compares bit patterns: -1 in the packet matches a tag of 4294967295.
        return request->steamId == mClient.GetSteamID() && uint32_t(request->clientTag) == mTag;
    }
    if (const auto* verify = dynamic_cast<const ConnectionVerifyPacket*>(packet))
    {
        return verify->steamId == mClient.GetSteamID() && uint32_t(verify->clientTag) == mTag;
    }
    return false;
}

HostRecord* SteamServerAddressResolver::FindConnection(NetPacket* packet)
{
    const auto* request = dynamic_cast<const ServerConnectRequestPacket*>(packet);
    // The lookup uses the id the packet states, which is only known to be the sender's after
    // Matches has compared the two, as HandlePacket does before HandleRequest.
    return request != nullptr ? GetServer().GetHostTable().FindBySteamId(request->steamId) : nullptr;
}

int SteamServerAddressResolver::CreateConnection()
{
    auto connection = std::make_unique<SteamNetworkConnection>();
    // Stored so that EndServerAuthentication can still name the user once the socket has forgotten
    // its remote address.
    connection->SetPeerSteamID(CSteamID(mClient.GetSteamID()));
    const int id = RegisterConnection(connection.get(), &mClient, &mClient);
    if (id != -1)
    {
        // A registered connection belongs to the host from here on. With an id of -1 nobody took
        // it, and the unique_ptr deletes it.
        connection.release();
    }
    return id;
}

void SteamServerAddressResolver::HandlePacket(NetPacket* packet)
{
    if (mDone || packet == nullptr)
    {
        return;
    }
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
    {
        if (Matches(packet))
        {
            HandleRequest(*request);
        }
    }
    else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
    {
        // The tag is left out here, unlike in Matches, so that HandleVerify can tell a dead tag
        // from an unknown one and log each.
        if (IsFromClient(*packet) && verify->steamId == mClient.GetSteamID())
        {
            HandleVerify(*verify);
        }
    }
    else if (auto* ticket = dynamic_cast<SteamAuthRequestPacket*>(packet))
    {
        SteamAuthProvider* provider = GetServer().GetSteamAuthProvider();
        if (provider != nullptr && IsFromClient(*packet))
        {
            provider->HandleAuthRequest(*ticket);
            // The resolver's part ends with the ticket, whatever the provider answers: from here
            // the provider reports the player as authorized or disconnects it.
            mDone = true;
        }
    }
}

void SteamServerAddressResolver::HandleRequest(ServerConnectRequestPacket& request)
{
    ServerConnectionManager& server = GetServer();
    HostRecord* host = FindOrCreateConnection(request);
    if (host == nullptr || mKeyAgreement == nullptr || host->connection == nullptr)
    {
        server.GetRemoteLog().Write(
            kLogWarning, "Error processing ServerConnectReqestPacket, host %d, keyGen %d.",
            host != nullptr ? int(host->hostId) : 0, mKeyAgreement != nullptr ? 1 : 0);
        // mDone stays false, so a later request from the client is still handled.
        return;
    }
    if (const char* reason = GetRejectReason(request, server.GetHostTable(), mClient))
    {
        ServerConnectRejectPacket reject;
        reject.clientTag = int32_t(mTag);
        reject.reason = reason;
        // The reject is sent through the host made above, so it has to go out before that host is
        // disconnected.
        server.SendPacketToHost(reject, host->hostId);
        server.GetRemoteLog().Write(kLogWarning, "Rejecting connection.");
        LogUncategorised(kLogNormal, "Rejecting connection from steam user %s", mClient.ToString().c_str());
        server.DisconnectHost(host->hostId, nullptr);
        mDone = true;
        return;
    }
    // The offer is checked before a secret is derived from it. A refused offer drops the host
    // without a reject packet.
    if (!IsKeyOfferAcceptable(request))
    {
        server.GetRemoteLog().Write(
            kLogError,
            "Dropping connect request (tag=%u) from %s: its key group is not the built-in one or its "
            "public value is out of range.",
            mTag, mClient.ToString().c_str());
        server.DisconnectHost(host->hostId, nullptr);
        mDone = true;
        return;
    }
    mem::vector<uint8_t> secret;
    if (!ComputeAgreedKey(request.key, secret))
    {
        return;
    }
    // The key must be in place before the ack leaves, because the ack's public key lets the client
    // derive the same secret and start using it.
    host->connection->AddKey(secret);
    ServerConnectAckPacket ack;
    ack.clientHostId = host->hostId;
    ack.serverAddress = server.GetLocalIP();
    ack.clientTag = int32_t(mTag);
    mKeyAgreement->AppendPublicKey(ack.key);
    if (SteamAuthProvider* provider = server.GetSteamAuthProvider())
    {
        // Also done before the ack: BeginAuthorization refuses a player who has no entry, so the
        // entry must exist before a ticket can arrive. A repeated request adds no second one.
        provider->ExpectUser(CSteamID(mClient.GetSteamID()));
    }
    server.SendControlPackets(SteamNetworkAddress(mClient.GetSteamID(), 0), ack);
    TakeRequest();
    LogRelease(kLogNormal, "Sending Connection Ack packet to steam user %s",
               host->connection->GetRemoteAddress().ToString().c_str());
    LogUncategorised(kLogNormal, "User: %d", int(CSteamID(mClient.GetSteamID()).GetAccountID()));
}

void SteamServerAddressResolver::HandleVerify(ConnectionVerifyPacket& verify)
{
    const uint32_t tag = uint32_t(verify.clientTag);
    if (IsDeadTag(tag))
    {
        GetServer().GetRemoteLog().Write(
            kLogError, "Received connection verify packet from dead connection with tag %d.", int(tag));
        return;
    }
    // A tag of 0 never finds a host, so a verify without a tag cannot match a resolver whose own
    // tag is 0.
    HostRecord* host = tag != 0 && tag == mTag ? OwnHost() : nullptr;
    if (host == nullptr)
    {
        GetServer().GetRemoteLog().Write(kLogWarning,
                                         "Connection verify failure: host with tag %d not found.", int(tag));
        return;
    }
    if (!TakePlace(*host))
    {
        return;
    }
    if (host->connection != nullptr)
    {
        AnswerVerify(*host->connection);
    }
    LogRelease(kLogNormal, "Connected to steam user.  Waiting for authorization request.");
    LogUncategorised(kLogNormal, "Connected to steam user %s", mClient.ToString().c_str());
    // The wait for the ticket is timed from here, not from the start of the handshake.
    mTimer.Reset();
}

} // namespace GAME
