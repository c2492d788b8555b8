/*
 * Runs the client's side of a network session: it opens the control sockets, searches for servers,
 * starts connect attempts and carries packets over the single server connection. A connect call
 * makes that connection first, then the resolver that performs the handshake through it. Update
 * drives both, hands them the packets that arrive and completes an attempt once it is done. The
 * resolver sets mConnectedToServer on the server's acknowledgement; disconnecting depends on it,
 * and on a LAN so does sending. A replaced or ended attempt is kept until the next Update, so one
 * ended during its own call is not destroyed under it.
 */
#include "net/connectionmanager.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/connectpackets.h"
#include "net/directclientaddressresolver.h"
#include "net/linkpackets.h"
#include "net/networkconnection.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/networkevents.h"
#include "net/packettype.h"
#include "net/serverannouncepacket.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/steamclientaddressresolver.h"
#include "net/steamsocket.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "platform/datagramsocket.h"
#include "platform/steam/steamuser.h"

#include <arpa/inet.h>

#include <string>

namespace GAME
{

namespace
{

// Also serves as the mark of an unchanged setting: FindLANServer compares mLANQueryAddress with it
// before it turns a search to the loopback. The port is in network byte order, as in the other
// addresses built here.
const IPVNetworkAddress kBroadcastQueryAddress(kAddressIPv4, "255.255.255.255",
                                               htons(ClientConnectionManager::kServerControlPort));

} // namespace

ClientConnectionManager::ClientConnectionManager() : mLANQueryAddress(kBroadcastQueryAddress)
{
    SetEntityList(new ClientEntityList);
}

// The resolvers hold a reference to this manager, so the running and the ended ones are destroyed
// here while its members still exist. A ticket handle of 0 means that there is no ticket to
// cancel.
ClientConnectionManager::~ClientConnectionManager()
{
    DisconnectFromServer();
    mServerBrowser.ClearServerList();
    mConnectAttempt.reset();
    mEndedAttempts.clear();
    if (mTicketHandle != 0)
    {
        if (SteamUser* user = SteamUser::Get())
        {
            user->CancelAuthTicket(mTicketHandle);
        }
        mTicketHandle = 0;
    }
}

void ClientConnectionManager::Initialize(NetworkMode mode)
{
    ConnectionManager::Initialize(mode);
    if (mode == kNetworkModeInternet)
    {
        // The ticket is asked for at start, before any server is chosen; a LAN client asks for
        // none.
        mSteamAuthRequester = std::make_unique<SteamAuthRequester>();
        mSteamAuthRequester->RequestTicket();
        mDisconnectHold = 0;
    }
    LogRelease(kLogNormal, "Initializing Client on Host %s (%s)\n", FindLocalHostName().c_str(),
               mLocalAddress.ToString().c_str());
    mServerBrowser.InitializeLANBrowser();
}

// Binds to the given address but not to its port: kControlPort is tried first, then port 0, which
// lets the system pick a free one. The socket joins mControlSockets whatever the outcome.
void ClientConnectionManager::CreateControlSocket(NetworkAddressType type,
                                                  const IPVNetworkAddress& bindAddress, bool broadcast)
{
    // No address reuse: two games on one machine would share the port, and the system hands each
    // answer to one of them. A game whose port is taken binds another, which the server answers
    // as it answers every request, at its source.
    auto socket = std::make_unique<UdpSocket>(type, kControlSocketMTU);
    socket->SetPacketsPerDatagram(Socket::kControlPacketsPerDatagram);
    if (broadcast)
    {
        // A datagram socket may not send to a broadcast address until this option is on, so the
        // search in FindLANServer depends on it.
        SetDatagramBroadcast(socket->GetSocketHandle(), true);
    }
    const NetworkAddressType bindType = bindAddress.GetAddressType();
    const bool hasPort = bindType == kAddressIPv4 || bindType == kAddressIPv6;
    // Stays 0 when both binds fail or when the bound address is neither IPv4 nor IPv6.
    mListeningPort = 0;
    if (!socket->Bind(IPVNetworkAddress(bindAddress, hasPort ? htons(kControlPort) : 0)) &&
        !socket->Bind(IPVNetworkAddress(bindAddress, 0)))
    {
        LogRelease(kLogError, "ConnectionManager: Failed to bind control socket");
    }
    else
    {
        // The port is read back from the socket because the second bind leaves the choice to the
        // system. It is kept in network byte order and goes unchanged into the address a LAN query
        // carries.
        const IPVNetworkAddress& bound = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
        const NetworkAddressType boundType = bound.GetAddressType();
        mListeningPort = boundType == kAddressIPv4 || boundType == kAddressIPv6 ? bound.GetPort() : 0;
        LogRelease(kLogNormal, "Bound control socket (handle %d), on %s", int(socket->GetSocketHandle()),
                   bound.ToString().c_str());
    }
    mControlSockets.push_back(std::move(socket));
}

// An Internet client gets two control sockets, one for the platform transport and one for UDP
// without broadcast. A LAN client gets a single UDP socket that may broadcast.
void ClientConnectionManager::InitializeControlSocket()
{
    ConnectionManager::InitializeControlSocket();
    IPVNetworkAddress adapter;
    GetRecommendedNetworkAdapterAddress(adapter);
    if (mNetworkMode == kNetworkModeInternet)
    {
        auto steam = std::make_unique<SteamSocket>();
        steam->Bind(SteamNetworkAddress(0, 0));
        mControlSockets.push_back(std::move(steam));
        // Without a usable adapter the Internet socket listens on any local IPv4 address, whereas
        // the LAN branch falls back to the loopback.
        CreateControlSocket(kAddressIPv4,
                            adapter.IsValid() ? adapter : IPVNetworkAddress::Any(kAddressIPv4, 0), false);
    }
    else if (mNetworkMode == kNetworkModeLAN)
    {
        if (!adapter.IsValid())
        {
            // An offline machine still joins the games hosted on it, which listen on the loopback.
            adapter = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0);
            LogRelease(kLogWarning,
                       "ConnectionManager: no network adapter: the LAN client searches and joins on the "
                       "loopback address %s, where only games on this machine can be found.",
                       adapter.ToString().c_str());
        }
        // The client's link and its queries use the address its control socket is bound to, also
        // once the machine has an adapter again.
        mLocalAddress = adapter;
        const NetworkAddressType type = adapter.GetAddressType();
        CreateControlSocket(type == kAddressIPv4 || type == kAddressIPv6 ? type : kAddressNone, adapter,
                            true);
    }
}

// A blocked client gets false without a message; a browser that fails to start is also reported to
// the game.
bool ClientConnectionManager::StartInternet()
{
    if (mInternetBlocked)
    {
        return false;
    }
    if (mServerBrowser.InitializeInternetBrowser())
    {
        LogUncategorised(kLogNormal, "Internet Server Browser Initialized.");
        return true;
    }
    SendNetworkProblem("InternetUnknownError", false, "Play");
    LogUncategorised(kLogError, "Error initializing Internet Server Browser");
    return false;
}

// Completes a started attempt, then moves it aside instead of destroying it, because the call can
// come from a handler the resolver itself has set off. Update frees it at the start of its next
// round. With no attempt this does nothing.
void ClientConnectionManager::EndConnectAttempt()
{
    if (mConnectAttempt != nullptr && mConnectAttempt->IsStarted())
    {
        mConnectAttempt->Complete();
    }
    if (mConnectAttempt != nullptr)
    {
        mEndedAttempts.push_back(std::move(mConnectAttempt));
    }
}

bool ClientConnectionManager::Shutdown()
{
    if (mNetworkMode == kNetworkModeNotInitialized)
    {
        return true;
    }
    EndConnectAttempt();
    // A hold above 0 would make the disconnect below return at once, and the server would get no
    // notice.
    mDisconnectHold = 0;
    DisconnectFromServer();
    if (mNetworkMode == kNetworkModeInternet)
    {
        mServerBrowser.ShutdownInternetBrowser();
    }
    return ConnectionManager::Shutdown();
}

// Sends one query from the first control socket of the matching type and then stops. The browser
// is given the same timestamp the query carries.
void ClientConnectionManager::FindLANServer()
{
    if (mNetworkMode != kNetworkModeLAN)
    {
        return;
    }
    ClientServerQueryPacket query;
    // The port actually bound goes into the query, since it differs from kControlPort when another
    // game on the machine holds that one.
    query.clientAddress = IPVNetworkAddress(mLocalAddress, mListeningPort);
    query.SetHostID(0);
    query.timestamp = GetMachineTime();
    Engine* engine = gEngine;
    query.pvp = engine != nullptr && engine->GetGameInfo()->GetPvP();
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        if (socket->GetSocketType() == Socket::Type(1))
        {
            // A socket on the loopback reaches no broadcast address: its search asks the servers
            // on this machine.
            IPVNetworkAddress destination = mLANQueryAddress;
            const IPVNetworkAddress local = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
            if (destination == kBroadcastQueryAddress && local.GetAddressType() == kAddressIPv4 &&
                local.GetAddressAsSockAddr()->bytes[4] == 127)
            {
                destination = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(kServerControlPort));
            }
            SendControlPacket(socket.get(), destination, query);
            LogRelease(kLogNormal, "Sending Server Query Packet from %s to %s",
                       query.clientAddress.ToString().c_str(), destination.ToString().c_str());
            mServerBrowser.RecordLANQuery(query.timestamp);
            return;
        }
    }
}

void ClientConnectionManager::PingServer(const IPVNetworkAddress& server)
{
    if (mNetworkMode == kNetworkModeNotInitialized || !server.IsValid())
    {
        return;
    }
    PingPacket ping;
    ping.timestamp = GetMachineTime();
    SendControlPackets(server, ping);
}

// Needs mServerConnection to be set. The caller's name is used for the log alone.
bool ClientConnectionManager::BindServerConnection(const char* caller)
{
    const uint16_t port = mServerConnection->BindToFreePort(mLocalAddress, false, mLastEphemeralPort);
    // The next bind is given the port after the one just taken, so a new link does not begin with
    // the port of the last. When no port was free, it begins again at kFirstEphemeralPort.
    mLastEphemeralPort =
        port == NetworkConnection::kNoPort ? kFirstEphemeralPort : GetNextEphemeralPort(port);
    if (port == NetworkConnection::kNoPort)
    {
        LogRelease(kLogError, "%s: local bind of server connection failed.", caller);
        return false;
    }
    if (mServerConnection->GetSocket() != nullptr)
    {
        mServerConnection->GetSocket()->SetNetworkLogging(mNetworkLogging);
    }
    mServerConnection->SetNetworkStats(mStatisticsGathering);
    return true;
}

// Its result is always false, so a connect method can report the failure to the game and return in
// one statement.
bool ClientConnectionManager::FailConnect()
{
    LogRelease(kLogWarning, "Server connect failed.");
    SendNetworkProblem("NetworkProblem", false, "");
    return false;
}

// Replaces any current connection and attempt with new ones. True means that the attempt was
// started, not that the server has answered: the outcome shows in later calls of Update.
bool ClientConnectionManager::ConnectToLANServer(const IPVNetworkAddress& server,
                                                 const std::wstring& password)
{
    if (mConnectedToServer)
    {
        DisconnectFromServer();
    }
    mServerConnection = std::make_unique<UdpNetworkConnection>(mNetworkMode);
    // Host id 0 is the server's; clients are given 1 to 15.
    mServerConnection->SetPeerHostID(0);
    // A login refusal is obeyed only if this link has sent a login, so the flag must not carry
    // over from the last join.
    mPlatformLoginSent = false;
    // Comes after the disconnect: once mConnectedToServer is false, the old attempt's Complete
    // leaves the keys and heartbeats of the new connection alone.
    EndConnectAttempt();
    if (!BindServerConnection("ConnectToLANServer"))
    {
        return FailConnect();
    }
    const Socket* socket = mServerConnection->GetSocket();
    LogRelease(kLogNormal, "Bound connection to %s",
               (socket != nullptr ? socket->GetLocalAddress() : mServerConnection->GetInvalidAddress())
                   .ToString()
                   .c_str());
    mConnectAttempt.reset(
        CreateAddressResolver(mServerConnection->GetInfrastructure(), mNetworkMode, password));
    if (mConnectAttempt == nullptr)
    {
        return FailConnect();
    }
    mConnectAttempt->Start(server, 0);
    // The list is cleared after Start has read the address, since the caller's reference may
    // belong to one of its entries.
    mServerBrowser.ClearServerList();
    return true;
}

bool ClientConnectionManager::ConnectToInternetHost(ServerInfo* server, const std::wstring& password)
{
    if (server == nullptr)
    {
        return FailConnect();
    }
    // The entry may be the browser's own, which a successful start clears.
    const uint64_t steamId = server->steamId;
    const IPVNetworkAddress address = *server;
    // A failed start returns before the list is cleared, so the player can still choose from it.
    if (!ConnectToInternetServer(steamId, address, password))
    {
        return false;
    }
    mServerBrowser.ClearServerList();
    return true;
}

// A steamId other than 0 selects the platform transport and leaves the address unused; 0 selects a
// direct UDP link to the address. As on a LAN, true means only that the attempt was started.
bool ClientConnectionManager::ConnectToInternetServer(uint64_t steamId, const IPVNetworkAddress& address,
                                                      const std::wstring& password)
{
    if (mConnectedToServer)
    {
        DisconnectFromServer();
    }
    const NetworkInfrastructureType infrastructure = steamId != 0 ? kNetworkSteam : kNetworkIP;
    ResetServerConnection(infrastructure);
    mPlatformLoginSent = false;
    EndConnectAttempt();
    // Checked after the old attempt has ended, so a call in the wrong mode still gives up the
    // previous join. The connection is tested as well because ResetServerConnection may leave
    // none.
    if (mNetworkMode != kNetworkModeInternet || mServerConnection == nullptr)
    {
        return FailConnect();
    }
    if (infrastructure == kNetworkSteam)
    {
        SteamUser* user = SteamUser::Get();
        const uint64_t self = user != nullptr ? user->GetSteamID().ConvertToUint64() : 0;
        // Both ends are given the same channel number, and no port search is needed as on the
        // direct path.
        const SteamNetworkAddress local(self, mChannelNumber);
        const SteamNetworkAddress remote(steamId, mChannelNumber);
        mServerConnection->Bind(local);
        mServerConnection->Connect(remote);
        LogRelease(kLogWarning, "Bound connection to %s", local.ToString().c_str());
        LogRelease(kLogNormal, "Creating connection to remote address %s", remote.ToString().c_str());
        mConnectAttempt.reset(CreateAddressResolver(kNetworkSteam, mNetworkMode, password));
        if (mConnectAttempt == nullptr)
        {
            return FailConnect();
        }
        mConnectAttempt->Start(remote, 0);
        return true;
    }
    if (!BindServerConnection("ConnectToInternetHost"))
    {
        return FailConnect();
    }
    const Socket* socket = mServerConnection->GetSocket();
    LogRelease(kLogWarning, "Bound connection to %s",
               (socket != nullptr ? socket->GetLocalAddress() : mServerConnection->GetInvalidAddress())
                   .ToString()
                   .c_str());
    // The link is pointed at the server before the handshake begins, while the LAN path leaves
    // that to the resolver.
    mServerConnection->Connect(address);
    mConnectAttempt.reset(CreateAddressResolver(kNetworkIP, mNetworkMode, password));
    if (mConnectAttempt == nullptr)
    {
        return FailConnect();
    }
    mConnectAttempt->Start(address, 0);
    LogRelease(kLogNormal, "Creating connection to remote address %s", address.ToString().c_str());
    return true;
}

// The caller owns the result and keeps it in mConnectAttempt. Null means that no resolver fits, as
// for the platform transport outside Internet mode, and the connect methods treat it as a failed
// start.
NetworkAddressResolver*
ClientConnectionManager::CreateAddressResolver(NetworkInfrastructureType infrastructure, NetworkMode mode,
                                               const std::wstring& password)
{
    if (infrastructure == kNetworkIP)
    {
        return new DirectClientAddressResolver(*this, password);
    }
    if (infrastructure == kNetworkSteam && mode == kNetworkModeInternet)
    {
        return new SteamClientAddressResolver(*this, password);
    }
    return nullptr;
}

// The resolver calls this before it disconnects. The reason is empty when the attempt ran out of
// time or could not draw its tag or key pair; otherwise it is the server's text or, for a refused
// login, "SteamAuth".
void ClientConnectionManager::ConnectionAttemptAborted(const std::string& reason)
{
    SendNetworkProblem(reason.c_str(), true, "");
}

// Does nothing unless connected, so it can be called again freely, and nothing while a hold is in
// force. The connection object itself stays, which lets the packet loop in Update go on after a
// handler has disconnected.
void ClientConnectionManager::DisconnectFromServer()
{
    if (!mConnectedToServer || mDisconnectHold > 0)
    {
        return;
    }
    if (mServerConnection != nullptr)
    {
        // The order matters: SendPacket refuses the notice once the link is down or, on a LAN,
        // once mConnectedToServer is false. The notice therefore goes first, and the link gets an
        // Update before it is closed.
        mServerConnection->EndClientAuthentication(*this);
        ClientDisconnectPacket notice;
        SendPacket(notice);
        mServerConnection->Update();
        mServerConnection->Disconnect();
    }
    Engine* engine = gEngine;
    if (engine != nullptr && engine->GetNetworkEntityList() != nullptr)
    {
        engine->GetNetworkEntityList()->RemoveAllClients();
    }
    mConnectedToServer = false;
    mNetworkEnabled = false;
    mPlatformLoginSent = false;
}

// Looks for two signs: a silent link, which counts only with heartbeats on and the server
// connected, and a fatal socket error, which counts at any time while a connection exists.
bool ClientConnectionManager::IsServerLost() const
{
    if (mServerConnection == nullptr)
    {
        return false;
    }
    if (mHeartbeat && mConnectedToServer && mServerConnection->IsLinkSilent())
    {
        return true;
    }
    const Socket* socket = mServerConnection->GetSocket();
    if (socket == nullptr || socket->GetErrorCount() <= 0)
    {
        return false;
    }
    mem::vector<int> errors;
    socket->GetErrors(errors);
    return IsSocketErrorFatal(errors);
}

// One round of the client: the link and the browser are updated, the attempt advances, then the
// link's packets and the control sockets' packets are handed out, and last the link is judged.
void ClientConnectionManager::Update(int frameTime)
{
    // No resolver is in the middle of a call here, so those ended since the last round can be
    // destroyed.
    mEndedAttempts.clear();
    mMTUTestReturned = false;
    ConnectionManager::Update(frameTime);
    if (mServerConnection != nullptr)
    {
        mServerConnection->Update();
    }
    mServerBrowser.Update(frameTime);
    if (mConnectAttempt != nullptr)
    {
        mConnectAttempt->Update();
        // Tested again because Update may abort the attempt, and the game's reaction to that may
        // have ended it. An attempt is done after success and abort alike; Complete looks at
        // IsConnectedToServer before it finishes the link.
        if (mConnectAttempt != nullptr && mConnectAttempt->IsDone())
        {
            mConnectAttempt->Complete();
            mConnectAttempt.reset();
        }
    }
    // The controller or a handler may end the connection or the attempt while a packet is
    // handed on: both are looked up again for every packet.
    while (mServerConnection != nullptr)
    {
        std::unique_ptr<NetPacket> packet(mServerConnection->GetNextPacket());
        if (!packet)
        {
            break;
        }
        packet->FinishObjectProcessing();
        // This manager sees the packet first, then the controller, then the attempt. The packet is
        // destroyed at the end of the pass, so a handler must not keep a pointer to it.
        HandlePacket(packet.get());
        Engine* engine = gEngine;
        if (engine != nullptr && engine->GetNetworkController() != nullptr)
        {
            engine->GetNetworkController()->ProcessPacket(*packet);
        }
        if (mConnectAttempt != nullptr)
        {
            mConnectAttempt->HandlePacket(packet.get());
        }
    }
    Socket* from = nullptr;
    while (NetPacket* received = ReceiveControlPacket(from))
    {
        std::unique_ptr<NetPacket> packet(received);
        // No host delivered it, whatever its header claims.
        packet->GetHeader().senderHostId = -1;
        packet->FinishObjectProcessing();
        // Control packets are not passed to the controller: they go to the handler for server
        // announcements and to the attempt, which checks their source and tag itself.
        HandleControlSocketPacket(from, packet.get());
        if (mConnectAttempt != nullptr)
        {
            mConnectAttempt->HandlePacket(packet.get());
        }
    }
    // Judged after both queues are drained, so a reason the server sent just before the link went
    // down still reaches the game.
    if (IsServerLost())
    {
        LogRelease(kLogError, "Lost Connection with Server, Disconnecting.");
        DisconnectFromServer();
        SendNetworkError("tagMenuError15");
    }
    UpdateFrameStats(false);
}

// Deals with the few packets that concern the link itself; others pass through untouched to the
// controller and the attempt. Each cast is tested, since the type number alone does not prove the
// packet's class.
void ClientConnectionManager::HandlePacket(NetPacket* packet)
{
    if (packet == nullptr)
    {
        return;
    }
    const NetPacketHeader& header = packet->GetHeader();
    switch (packet->GetType())
    {
    case kDisconnectClientPacket:
        // Only the reason "ban" has its own message; any other gives the same one as a lost
        // connection.
        if (const auto* notice = dynamic_cast<const DisconnectClientPacket*>(packet);
            notice != nullptr && notice->reason == "ban")
        {
            mRemoteLog.Write(kLogNormal, "Server disconnected this client.  Reason: Banned");
            SendNetworkError("tagMenuError16");
        }
        else
        {
            SendNetworkError("tagMenuError15");
        }
        break;
    case kLinkMTUTestPacket:
        // What the server sends costs it no more than what comes back: one test returned an
        // update, the lines within limits.
        if (mMTUTestReturned)
        {
            mRemoteLog.Write(kLogWarning,
                             "Dropped MTU test packet (payload size %d) from host %d: one was returned this "
                             "update.",
                             int(header.size) - int(NetPacketHeader::Size()), int(header.senderHostId));
            break;
        }
        mRemoteLog.Write(kLogWarning,
                         "Received MTU test packet (payload size %d) from host %d, returning it.",
                         int(header.size) - int(NetPacketHeader::Size()), int(header.senderHostId));
        mMTUTestReturned = true;
        // The received packet itself goes back, marked with this client's host id in place of the
        // sender's.
        packet->SetHostID(mLocalHostId);
        SendPacketToServer(*packet);
        break;
    case kServerSpawnCompletePacket:
        if (mServerConnection != nullptr)
        {
            mServerConnection->SetReadyPingWindow(kSpawnPingWindow);
        }
        break;
    case kSteamAuthResponsePacket:
        // A refused login ends the attempt or the connection that sent it; an accepted one
        // changes nothing. A join that asked no login has nothing a refusal could answer.
        if (const auto* response = dynamic_cast<const SteamAuthResponsePacket*>(packet);
            response != nullptr && !response->result && mPlatformLoginSent)
        {
            LogRelease(kLogWarning, "The server refused this player's platform login.  Reason: %s",
                       RateLimitedLog::Quote(response->reason).c_str());
            // The attempt has to end before the game is told: left in place, it would run on until
            // its time-out and report a second failure for the same join.
            EndConnectAttempt();
            ConnectionAttemptAborted("SteamAuth");
            DisconnectFromServer();
        }
        break;
    default:
        break;
    }
}

// Anything but an announcement is ignored here; answers to a connect request reach the attempt
// through Update.
void ClientConnectionManager::HandleControlSocketPacket(Socket*, NetPacket* packet)
{
    const auto* announcement = dynamic_cast<const ServerAnnouncePacket*>(packet);
    if (announcement == nullptr)
    {
        return;
    }
    const NetworkAddressType type = announcement->serverAddress.GetAddressType();
    mRemoteLog.Write(kLogNormal, "Received response from: %s, connect on port %u\n",
                     announcement->serverAddress.ToString().c_str(),
                     type == kAddressIPv4 || type == kAddressIPv6
                         ? unsigned(ntohs(announcement->serverAddress.GetPort()))
                         : 0u);
    mRemoteLog.Write(kLogNormal, "Game Name: %s\n",
                     RateLimitedLog::Quote(announcement->gameInfo.GetGameNameAsStr()).c_str());
    // The list the server is filed under follows from this client's mode, not from anything in the
    // announcement.
    const uint32_t listType = mNetworkMode == kNetworkModeLAN        ? 1u
                              : mNetworkMode == kNetworkModeInternet ? 2u
                                                                     : 0u;
    // The packet's source address goes along with the announcement, whose own serverAddress is
    // merely what the sender wrote into it.
    mServerBrowser.HandleServerAnnouncement(*announcement, announcement->GetHeader().address, listType);
}

// Stamps the packet with this client's host id and puts it on the server link. False means that it
// was refused; true is also returned when the link has no socket to send on.
bool ClientConnectionManager::SendPacket(NetPacket& packet)
{
    if (mServerConnection == nullptr || !mServerConnection->IsConnected())
    {
        return false;
    }
    // On a LAN nothing may leave before the acknowledgement has given this client its host id. The
    // resolver takes the id and sets mConnectedToServer before it sends its verify, which would
    // otherwise be refused here.
    if (mNetworkMode == kNetworkModeLAN && (!mConnectedToServer || mLocalHostId == -1))
    {
        return false;
    }
    packet.SetHostID(mLocalHostId);
    if (mServerConnection->GetSocket() != nullptr)
    {
        mServerConnection->SendPacket(packet);
    }
    // Once set, the flag holds until the next connect or disconnect. HandlePacket needs it to tell
    // whether a refused login answers one this client sent.
    mPlatformLoginSent = mPlatformLoginSent || packet.GetType() == kSteamAuthRequestPacket;
    if (mNetworkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetType()))
    {
        LogUncategorised(kLogNormal, "^ySending Packet of Type: %s",
                         GetPacketTypeAsText(packet.GetType()).c_str());
    }
    return true;
}

bool ClientConnectionManager::SendPacketToServer(NetPacket& packet)
{
    return SendPacket(packet);
}

// A client has no link but the one to the server, so the list of group members is ignored.
bool ClientConnectionManager::SendPacketToGroup(NetPacket& packet, const mem::vector<unsigned int>&)
{
    return SendPacket(packet);
}

// The row sets this client's own host id beside the server's address and ping. When not connected,
// just the frame and headings are printed.
void ClientConnectionManager::DumpHostTable()
{
    LogUncategorised(kLogNormal, "+-------------- Client Host Table -------------------------");
    LogUncategorised(kLogNormal, "| HostID\tAddress\t\t\t\t\tPing");
    if (mConnectedToServer && mServerConnection != nullptr)
    {
        LogUncategorised(kLogNormal, "| %4d\t\t\t%s\t\t\t\t%4d", int(mLocalHostId),
                         mServerConnection->GetRemoteAddress().ToString().c_str(),
                         mServerConnection->GetPing());
        LogUncategorised(kLogNormal, "|");
        LogUncategorised(kLogNormal, "| Link Stats:");
        if (mServerConnection->GetSocket() != nullptr)
        {
            mServerConnection->GetSocket()->DumpInterfaceInfo("| ");
        }
        LogUncategorised(kLogNormal, "|");
    }
    LogUncategorised(kLogNormal, "+----------------------------------------------------------");
}

void ClientConnectionManager::DumpStats()
{
    // The connection object outlasts a disconnect, so the figures of the last link can still be
    // read until the next join replaces it.
    if (mServerConnection != nullptr)
    {
        mServerConnection->GetLinkStats().DumpStats("Server Connection");
    }
}

// Without a server connection, out is left as it was.
void ClientConnectionManager::DumpStatsToString(std::string& out)
{
    if (mServerConnection != nullptr)
    {
        mServerConnection->GetLinkStats().DumpStatsToString("Server Connection", out);
    }
}

} // namespace GAME
