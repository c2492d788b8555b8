/*
 * Runs the hosting side of a network game: it opens the control sockets, answers queries and
 * pings, and turns connect requests into hosts. A request starts a resolver; one that comes over
 * UDP is promised a waiting link, and its client's verify is weighed there before the host may
 * take a player place. Update drives all of this in a fixed order, once per frame. mResolvers owns
 * the resolvers, while mHandshakes, mPlaces, mPlatformResolvers, mNewlyQueued and mPromiseAsks
 * hold plain pointers to them, which have to be gone before a resolver is freed.
 */
#include "net/connectionmanager.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "engine/uncategorisedlog.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/directserveraddressresolver.h"
#include "net/linkpackets.h"
#include "net/loopbacknetworkconnection.h"
#include "net/networkconnection.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/networkevents.h"
#include "net/networkpacketcreatorbase.h"
#include "net/packettype.h"
#include "net/serverannouncepacket.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/steamserveraddressresolver.h"
#include "net/steamsocket.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "online/routerservices.h"
#include "online/serverlistinglist.h"
#include "platform/datagramsocket.h"
#include "platform/networkadapters.h"
#include "platform/securerandom.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace GAME
{

// Both tables hash with a random seed of their own, so a sender that picks its tags or ports
// cannot work out which of them share a bucket.
ServerConnectionManager::ServerConnectionManager()
    : mHandshakes(0, HandshakeKeyHash{Draw()}), mAnswered(0, DestinationHash{Draw()})
{
    SetEntityList(new ServerEntityList);
    mTimer.Reset();
}

// The lists of plain pointers are emptied before mResolvers frees what they point to. Keep that
// order when adding another such list; Shutdown follows it too.
ServerConnectionManager::~ServerConnectionManager()
{
    mNewlyQueued.clear();
    mHandshakes.clear();
    mPlaces.clear();
    mPlatformResolvers.clear();
    mResolvers.clear();
    mListingList.reset();
    // The router is asked to drop only a mapping that MapPort reported as made. mListeningPort is
    // kept in network byte order and the router takes host order: on a little-endian machine port
    // 5000 (0x1388) is held as 0x8813.
    if (mListeningPort != 0 && mPortMapped)
    {
        Singleton<RouterServices>::Get()->UnmapPort(UPnP::kProtocolUDP, ntohs(mListeningPort));
    }
    mClientTags.clear();
}

// 64-bit FNV-1a over the tag's four bytes, lowest first: 0x01020304 is mixed as 04, 03, 02, 01 on
// a machine of either byte order. The tag is made unsigned first so that shifting a negative one
// brings in zeros.
size_t ServerConnectionManager::TagHash::operator()(int32_t tag) const
{
    uint64_t hash = 14695981039346656037ull;
    const uint32_t bits = uint32_t(tag);
    for (int shift = 0; shift < 32; shift += 8)
    {
        hash ^= (bits >> shift) & 0xFF;
        hash *= 1099511628211ull;
    }
    return size_t(hash);
}

// Starts the server in the given mode and then joins its own player to it. A failed loopback join
// is logged and reported to the game, but the server is left initialized.
void ServerConnectionManager::Initialize(NetworkMode mode)
{
    mClientTags.clear();
    mClientTags.rehash(8);
    ConnectionManager::Initialize(mode);
    // Seeds of their own for each start, once the last start's handshakes are gone.
    mHandshakes = decltype(mHandshakes)(0, HandshakeKeyHash{Draw()});
    mAnswered = decltype(mAnswered)(0, DestinationHash{Draw()});
    // Platform tickets are used in Internet games only. In the other modes a start creates neither
    // object, which is why Update tests mSteamAuthProvider for null.
    if (mode == kNetworkModeInternet)
    {
        mSteamAuthRequester = std::make_unique<SteamAuthRequester>();
        mSteamAuthProvider = std::make_unique<SteamAuthProvider>(*this);
        mSteamAuthRequester->RequestTicket();
    }
    // The server speaks as host 0. ConnectToLoopback below relies on the same number and gives up
    // if the host table hands its link another.
    mLocalHostId = 0;
    LogRelease(kLogNormal, "Initializing Server on Host %s (%s)", FindLocalHostName().c_str(),
               mLocalAddress.ToString().c_str());
    if (ConnectToLoopback())
    {
        LogRelease(kLogNormal, "Connected loopback to local server %s", mLocalAddress.ToString().c_str());
    }
    else
    {
        LogRelease(kLogError, "Error connecting loopback to local server\n");
        SendNetworkProblem("NetworkProblem", false, "Play");
    }
}

// Opens a UDP control socket on the given address and keeps it in mControlSockets; the pointer
// returned is for use, not for deletion. A socket that could not be bound is kept and returned as
// well, so a non-null result does not mean that it listens: mListeningPort, then 0, tells.
UdpSocket* ServerConnectionManager::CreateControlSocket(const IPVNetworkAddress& bindAddress)
{
    auto socket = std::make_unique<UdpSocket>(kAddressIPv4, kControlSocketMTU);
    socket->SetPacketsPerDatagram(Socket::kControlPacketsPerDatagram);
    // No address reuse: a second game on the machine sharing the port would take every unicast
    // request and verify meant for this one. It binds a port of its own instead, as a client does.
    mListeningPort = 0;
    // The second attempt asks for port 0, which lets the system pick a free one. The port really
    // bound is therefore read back from the socket below and not assumed to be kControlPort.
    if (!socket->Bind(IPVNetworkAddress(bindAddress, htons(kControlPort))) &&
        !socket->Bind(IPVNetworkAddress(bindAddress, 0)))
    {
        // No one can find or join the game: the game is told, as when its own player cannot join.
        LogRelease(kLogError, "ConnectionManager: Failed to bind control socket");
        SendNetworkProblem("NetworkProblem", false, "Play");
    }
    else
    {
        const IPVNetworkAddress& bound = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
        mListeningPort = bound.GetAddressType() != kAddressNone ? bound.GetPort() : 0;
        // A router mapping is wanted only when players come from outside the local network. Its
        // outcome is remembered for the destructor, which removes the mapping again.
        if (mNetworkMode == kNetworkModeInternet && mListeningPort != 0)
        {
            mPortMapped =
                Singleton<RouterServices>::Get()->MapPort(UPnP::kProtocolUDP, ntohs(mListeningPort));
        }
        LogRelease(kLogNormal, "Bound control socket (handle %d), on %s", int(socket->GetSocketHandle()),
                   bound.ToString().c_str());
        // Anyone may send here: a flood that fills the system's buffer between updates would
        // keep the players' requests out however seldom they come.
        socket->ReadBesideUpdates();
    }
    UdpSocket* made = socket.get();
    mControlSockets.push_back(std::move(socket));
    return made;
}

// Opens the control sockets the mode calls for. An Internet game listens on the platform's
// transport and on UDP; a LAN game on UDP alone. Any other mode ends in a logged error with no
// socket added here.
void ServerConnectionManager::InitializeControlSocket()
{
    ConnectionManager::InitializeControlSocket();
    if (mNetworkMode == kNetworkModeInternet)
    {
        auto steam = std::make_unique<SteamSocket>();
        steam->Bind(SteamNetworkAddress(0, 0));
        mControlSockets.push_back(std::move(steam));
        IPVNetworkAddress adapter;
        GetRecommendedNetworkAdapterAddress(adapter);
        // With no recommended adapter an Internet game listens on every local address, unlike a
        // LAN game, which falls back to loopback below.
        CreateControlSocket(adapter.IsValid() ? adapter : IPVNetworkAddress::Any(kAddressIPv4, 0));
    }
    else if (mNetworkMode == kNetworkModeLAN)
    {
        IPVNetworkAddress adapter;
        GetRecommendedNetworkAdapterAddress(adapter);
        if (!adapter.IsValid())
        {
            // An offline machine still hosts the players on it: the game is announced, and its
            // host reached, at the loopback address.
            adapter = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0);
            LogRelease(
                kLogWarning,
                "ConnectionManager: no network adapter: the LAN server listens on the loopback address "
                "%s, where only players on this machine can join.",
                adapter.ToString().c_str());
        }
        // The game is announced at the address its control socket listens on, also once the
        // machine has an adapter again.
        mLocalAddress = adapter;
        CreateControlSocket(adapter);
    }
    else
    {
        LogUncategorised(kLogError,
                         "NetworkConnectionManager: Attempt to initialize control socket with invalid "
                         "network configuration.");
    }
}

// Lists the game on both infrastructures and succeeds if either takes it. The control socket has
// to be open by now, since its port is part of the address listed.
bool ServerConnectionManager::StartInternet()
{
    mListingList = std::make_unique<ServerListingList>();
    const IPVNetworkAddress gameAddress(mLocalAddress, mListeningPort);
    // Both calls are made before the results are combined: written inside the condition, a
    // successful first listing would short-circuit the second away.
    const bool platform = mListingList->AddListing(kNetworkSteam, gameAddress);
    const bool matchmaking = mListingList->AddListing(kNetworkIP, gameAddress);
    if (platform || matchmaking)
    {
        return true;
    }
    LogRelease(kLogError, "Server initialization failed!");
    SendNetworkProblem("InternetUnknownError", false, "Play");
    return false;
}

// A listing exists only after StartInternet, so in a LAN game this does no more than set the flag.
void ServerConnectionManager::GlobalEnableNetwork()
{
    mNetworkEnabled = true;
    if (mListingList != nullptr)
    {
        mListingList->SetActive(true);
        mListingList->Publish();
    }
}

// Joins the hosting player to its own server without a socket address. The link must become host
// 0, the id that SendPacketToServer writes and SendPacketExcluding leaves out. If the table gives
// another id, the link is closed and whatever was inserted is taken out again.
bool ServerConnectionManager::ConnectToLoopback()
{
    if (mConnectedToServer)
    {
        DisconnectFromServer();
    }
    NetworkConnection* connection = ResetServerConnection(kNetworkLoopback);
    const int32_t id = mHostTable.Insert(connection, false, 0);
    if (id != 0 || mHostTable.FindById(0) == nullptr)
    {
        LogRelease(kLogError, "Loopback connection failed.");
        connection->Disconnect();
        // An id of -1 means that the insert itself failed, so there is no entry to remove.
        if (id != -1)
        {
            mHostTable.Remove(id);
        }
        return false;
    }
    connection->Connect(LoopbackNetworkAddress());
    LogRelease(kLogNormal, "Accepted local connection from loopback");
    mConnectedToServer = true;
    // The local link skips the ready packet a remote client sends: it is enabled at once, so
    // packets of every class pass ReceiveHostPackets from the start.
    mHostTable.SetLinkState(0, kLinkStateEnabled);
    return true;
}

// Remembers where the next search for a free port starts: one past the port just bound, or back at
// the first of the range when none was free. Successive links so spread over the range and do not
// all retry the ports already taken.
void ServerConnectionManager::SetLastEphemeralPortAfter(uint16_t bound)
{
    mLastEphemeralPort =
        bound == NetworkConnection::kNoPort ? kFirstEphemeralPort : GetNextEphemeralPort(bound);
}

// Both arguments are ignored, because the server to join is this one. The link is bound to a free
// port on the local address and then connected to that same address and port. As with the
// loopback, it has to become host 0 or it is undone.
bool ServerConnectionManager::ConnectToLANServer(const IPVNetworkAddress&, unsigned short)
{
    if (mConnectedToServer)
    {
        DisconnectFromServer();
    }
    NetworkConnection* connection = ResetServerConnection(kNetworkIP);
    const uint16_t port = connection->BindToFreePort(mLocalAddress, false, mLastEphemeralPort);
    int32_t id = -1;
    bool connected = false;
    if (port != NetworkConnection::kNoPort)
    {
        id = mHostTable.Insert(connection, false, 0);
        if (id == 0 && mHostTable.FindById(0) != nullptr)
        {
            connected = connection->Connect(IPVNetworkAddress(mLocalAddress, htons(port)));
            LogRelease(kLogNormal, "Accepted local connection from: %s",
                       connection->GetRemoteAddress().ToString().c_str());
        }
    }
    // Done whether or not the join succeeded, so that a retry starts at another port.
    SetLastEphemeralPortAfter(port);
    if (!connected)
    {
        LogRelease(kLogError, "LAN Network connection failed.");
        connection->Disconnect();
        if (id != -1)
        {
            mHostTable.Remove(id);
        }
        return false;
    }
    mConnectedToServer = true;
    mHostTable.SetLinkState(0, kLinkStateEnabled);
    return true;
}

// Does nothing when the local player is not connected, so it can be called at any time, as
// Shutdown does. Otherwise it switches the network off too, until GlobalEnableNetwork is called
// again.
void ServerConnectionManager::DisconnectFromServer()
{
    if (mConnectedToServer)
    {
        if (mServerConnection != nullptr)
        {
            mServerConnection->Disconnect();
        }
        mConnectedToServer = false;
        mNetworkEnabled = false;
    }
}

// Makes the resolver for a request, or returns null when the mode has none for it: platform
// requests are served in Internet games only. The caller takes ownership, which StartResolver
// hands to mResolvers.
NetworkAddressResolver*
ServerConnectionManager::CreateAddressResolver(NetworkInfrastructureType infrastructure, NetworkMode mode)
{
    if (infrastructure == kNetworkIP)
    {
        return new DirectServerAddressResolver(*this);
    }
    if (infrastructure == kNetworkSteam && mode == kNetworkModeInternet)
    {
        return new SteamServerAddressResolver(*this);
    }
    return nullptr;
}

// Binds and connects a link and enters it as a new host, returning its id or -1. Without a local
// address a free port is searched for; without a remote one the link stays unconnected, as
// PromiseWaitingHost needs it. After -1 the caller still has to dispose of the connection.
int ServerConnectionManager::CreateNewConnection(NetworkConnection* connection, const NetworkAddress* local,
                                                 const NetworkAddress* remote, int tag)
{
    if (local == nullptr)
    {
        const uint16_t port = connection->BindToFreePort(mLocalAddress, false, mLastEphemeralPort);
        SetLastEphemeralPortAfter(port);
        if (port == NetworkConnection::kNoPort)
        {
            return -1;
        }
    }
    else if (!connection->Bind(*local))
    {
        return -1;
    }
    if (remote != nullptr)
    {
        connection->Connect(*remote);
    }
    if (connection->GetSocket() != nullptr)
    {
        connection->GetSocket()->SetNetworkLogging(mNetworkLogging);
    }
    connection->SetNetworkStats(mStatisticsGathering);
    const int32_t id = mHostTable.Insert(connection, true, uint32_t(tag));
    if (id == -1)
    {
        return -1;
    }
    // Connected, not enabled: until its ready packet arrives, ReceiveHostPackets lets only system
    // packets of this host through.
    mHostTable.SetLinkState(id, kLinkStateConnected);
    ++mHostChanges;
    // Anyone can send a request: the host holds a player place only once its client verifies.
    mHostTable.FindById(id)->awaitingVerify = true;
    return id;
}

// Turns a verified host into one that counts as a player, or returns false when the game is full.
// A host that already has its place gets true again. With a limit of 4 and 3 places taken the host
// gets in, and the count, now 4, triggers the listing update; with 4 taken it stays unverified.
bool ServerConnectionManager::TakePlace(HostRecord& record)
{
    if (!record.awaitingVerify)
    {
        return true;
    }
    if (mHostTable.CountPlaces() >= mHostTable.GetHostLimit())
    {
        return false;
    }
    record.awaitingVerify = false;
    ++mHostChanges;
    // The listing shows the game as full at once when this host filled it.
    if (mListingList != nullptr && mHostTable.CountPlaces() >= mHostTable.GetHostLimit())
    {
        mListingList->ForceUpdate();
    }
    return true;
}

void ServerConnectionManager::ForgetClientTag(int tag)
{
    mClientTags.erase(int32_t(tag));
}

// emplace does not overwrite: a key recorded for a tag stays until ForgetClientTag removes it, and
// a later key for the same tag is not taken up before that.
void ServerConnectionManager::SetClientTagHasAuthKey(int tag, const mem::vector<unsigned char>& key)
{
    mClientTags.emplace(int32_t(tag), key);
}

// An unknown tag empties the caller's key, so one left from an earlier lookup cannot be mistaken
// for the answer.
bool ServerConnectionManager::GetClientTagHasAuthKey(int tag, mem::vector<unsigned char>& key) const
{
    const auto found = mClientTags.find(int32_t(tag));
    if (found == mClientTags.end())
    {
        key.clear();
        return false;
    }
    key = found->second;
    return true;
}

// Compares pointers without looking inside the record, so it may be asked about one that has been
// freed already. That is what lets Update and ReceiveHostPackets hold on to records across packet
// handling.
bool ServerConnectionManager::IsHeld(const HostRecord* record) const
{
    const mem::vector<std::unique_ptr<HostRecord>>& records = mHostTable.GetRecords();
    return std::any_of(records.begin(), records.end(),
                       [record](const std::unique_ptr<HostRecord>& held) { return held.get() == record; });
}

// One frame of the server. The order matters: control packets first, then the resolvers they may
// have started, then the hosts' links, then the verifies those links gathered. Links that have
// gone silent or faulty are closed before removed records are purged and finished resolvers
// completed.
void ServerConnectionManager::Update(int frameTime)
{
    // A new update, a new allowance: TakeAnswer refuses a second answer to the same destination
    // only while the first is in this set.
    mAnswered.clear();
    AllowSecrets();
    ConnectionManager::Update(frameTime);
    Socket* from = nullptr;
    while (NetPacket* received = ReceiveControlPacket(from))
    {
        std::unique_ptr<NetPacket> packet(received);
        // No host delivered it, whatever its header claims.
        packet->GetHeader().senderHostId = -1;
        packet->FinishObjectProcessing();
        // The manager handles the packet before the resolvers do, so a platform resolver started
        // by a request is already listed when that same request is handed round.
        HandleControlSocketPacket(from, packet.get());
        HandResolversPacket(*packet);
    }
    // Every resolver's update. The handshakes over UDP are walked among their places from the
    // last, so that one that ends (its place taken by the last) is passed by no other; the
    // platform's, which start none while they update, by index.
    const int32_t now = GetSystemTime();
    for (size_t i = mPlaces.size(); i > 0; --i)
    {
        // An update may shorten mPlaces by more than one entry. If the list fell from 10 to 7
        // while i was 10, then 9 and 8 lie past the end and are skipped, and the walk goes on at
        // 7.
        if (i <= mPlaces.size())
        {
            mPlaces[i - 1]->UpdateAt(now);
        }
    }
    // Comes after the walk over the places so that the handshakes which asked for a promise during
    // it are in one draw together.
    DrawPromises();
    for (size_t i = 0; i < mPlatformResolvers.size(); ++i)
    {
        mPlatformResolvers[i]->Update();
    }
    // Handling a packet can add hosts (and purge removed ones): walk a snapshot and check that
    // each record is still held before touching it.
    mem::vector<HostRecord*> records;
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        records.push_back(record.get());
    }
    for (HostRecord* record : records)
    {
        if (IsHeld(record) && record->connection != nullptr)
        {
            record->connection->Update();
            ReceiveHostPackets(*record);
        }
    }
    // Once every link has read what came: the verifies of this update wait behind the older ones.
    WeighQueuedVerifies();
    if (mHeartbeat)
    {
        // Walked by index with the size read afresh each turn, because disconnecting a host runs
        // code that may change the table.
        for (size_t i = 0; i < mHostTable.GetRecords().size(); ++i)
        {
            const HostRecord& record = *mHostTable.GetRecords()[i];
            if (!record.removed && record.connection != nullptr && record.connection->IsLinkSilent())
            {
                LogRelease(kLogError, "Lost Connection to Host %4d.  Disconnecting Host.",
                           int(record.hostId));
                DisconnectHost(record.hostId, nullptr);
            }
        }
    }
    mem::vector<int> errors;
    for (size_t i = 0; i < mHostTable.GetRecords().size(); ++i)
    {
        const HostRecord& record = *mHostTable.GetRecords()[i];
        if (record.removed || record.connection == nullptr)
        {
            continue;
        }
        const Socket* socket = record.connection->GetSocket();
        if (socket != nullptr && socket->GetErrorCount() > 0)
        {
            socket->GetErrors(errors);
            if (IsSocketErrorFatal(errors))
            {
                LogRelease(kLogError, "Fatal socket error on host %d.", int(record.hostId));
                DisconnectFaultyHost(record.hostId);
            }
        }
    }
    if (mSteamAuthProvider != nullptr)
    {
        mSteamAuthProvider->Update();
    }
    if (mListingList != nullptr)
    {
        mListingList->Update(frameTime);
    }
    mHostTable.Purge();
    CompleteDoneResolvers();
    // Before the links are told whom to sample: a host dropped here is marked removed, and the
    // next call passes it over.
    DropUnpromisedHosts();
    TellWaitingLinksWhomTheySample();
    UpdateFrameStats(true);
}

// Reads a host's link until it is empty, dropping what the host may not send yet. Whether the
// record is still held is asked before each packet, since handling the last one can disconnect the
// host and free its record; the id is copied at the start for the same reason.
void ServerConnectionManager::ReceiveHostPackets(HostRecord& record)
{
    const int32_t hostId = record.hostId;
    while (IsHeld(&record) && record.connectionActive && record.connection != nullptr)
    {
        std::unique_ptr<NetPacket> packet(record.connection->GetNextPacket());
        if (!packet)
        {
            return;
        }
        NetPacketHeader& header = packet->GetHeader();
        header.senderHostId = hostId;
        // The header's id is the sender's own claim: a host may speak only as itself.
        if (header.hostId != hostId)
        {
            mRemoteLog.Write(kLogError,
                             "Dropped packet of type %s on host %d's link: its header names host %d.",
                             GetPacketTypeAsText(packet->GetType()).c_str(), int(hostId), int(header.hostId));
            continue;
        }
        const HostRecord* owner = nullptr;
        for (const std::unique_ptr<HostRecord>& candidate : mHostTable.GetRecords())
        {
            if (candidate->hostId == hostId)
            {
                owner = candidate.get();
                break;
            }
        }
        // An enabled host may send anything, a connected one only system packets. A game packet
        // that overtakes the client's ready packet is therefore dropped, not kept for later.
        if (owner == nullptr ||
            !(owner->linkState == kLinkStateEnabled ||
              (owner->linkState == kLinkStateConnected && packet->GetPacketClass() == kPacketClassSystem)))
        {
            continue;
        }
        // Until its client verifies, a host's link carries the built-in key and hears any port of
        // the client's address: only the verify itself is acted on.
        if (owner->awaitingVerify && packet->GetType() != kConnectionVerifyPacket)
        {
            mRemoteLog.Write(kLogWarning,
                             "Dropped packet of type %s on host %d's link: its client has not verified.",
                             GetPacketTypeAsText(packet->GetType()).c_str(), int(hostId));
            continue;
        }
        // Only now are the objects the packet carries made for good: a packet dropped above
        // takes the ones it read along at once.
        packet->FinishObjectProcessing();
        // The manager goes first, then the game's controller, then the resolvers. All three see
        // the same packet object, which is freed at the end of the turn, so none of them may keep
        // a pointer to it.
        HandlePacket(packet.get());
        Engine* engine = gEngine;
        if (engine != nullptr && engine->GetNetworkController() != nullptr)
        {
            engine->GetNetworkController()->ProcessPacket(*packet);
        }
        HandResolversPacket(*packet);
    }
}

// Host 0 is the local player's own link, so losing it also ends the game for the person at this
// machine, who is shown an error. For another host the disconnect is enough.
void ServerConnectionManager::DisconnectFaultyHost(int hostId)
{
    DisconnectHost(hostId, nullptr);
    if (hostId == 0)
    {
        SendNetworkError("tagMenuError14");
    }
}

namespace
{

// Where a packet came from, for a log line: its address, or on the platform transport its user.
std::string SenderText(const NetPacket& packet)
{
    const NetPacketHeader& header = packet.GetHeader();
    return header.address.IsValid() ? header.address.ToString()
                                    : SteamNetworkAddress(header.senderSteamId, -1).ToString();
}

} // namespace

// Accepts a request with no platform user as one that came by UDP. Otherwise the user it names
// must be the one the transport delivered it from, and the channel must be positive: 0 and
// negative numbers are refused. Without the first check a request could start a handshake in
// another user's name.
bool ServerConnectionManager::IsRequestUsable(const NetPacket& packet)
{
    const auto& request = static_cast<const ServerConnectRequestPacket&>(packet);
    if (request.steamId == 0)
    {
        return true;
    }
    if (request.steamId != packet.GetHeader().senderSteamId)
    {
        mRemoteLog.Write(
            kLogError, "Dropped connect request (tag=%u) naming platform user %llu: it came from user %llu.",
            unsigned(request.clientTag), static_cast<unsigned long long>(request.steamId),
            static_cast<unsigned long long>(packet.GetHeader().senderSteamId));
        return false;
    }
    if (request.steamChannel <= 0)
    {
        mRemoteLog.Write(kLogError,
                         "Dropped connect request (tag=%u) from platform user %llu: its channel %d is no "
                         "link's own.",
                         unsigned(request.clientTag), static_cast<unsigned long long>(request.steamId),
                         int(request.steamChannel));
        return false;
    }
    return true;
}

uint32_t ServerConnectionManager::GetResolverLimit() const
{
    return kHandshakePlaces;
}

// Builds the lookup key from the tag and the address bytes, which start at offset 4 in an IPv4
// socket address and at 8 in an IPv6 one. The port is left out on purpose: handshakes from one
// machine with the same tag fall under one key, and callers that care about the port compare the
// whole source address afterwards.
ServerConnectionManager::HandshakeKey ServerConnectionManager::KeyOf(uint32_t tag,
                                                                     const IPVNetworkAddress& from)
{
    HandshakeKey key;
    key.tag = tag;
    const uint8_t* bytes = from.GetAddressAsSockAddr()->bytes;
    if (from.GetAddressType() == kAddressIPv4)
    {
        key.family = 4;
        std::memcpy(key.address, bytes + 4, 4);
    }
    else if (from.GetAddressType() == kAddressIPv6)
    {
        key.family = 6;
        std::memcpy(key.address, bytes + 8, 16);
    }
    return key;
}

namespace
{

// A hash of a seed, a word and a 16-byte address: each mixed in with the finaliser of a 64-bit
// hash in turn.
size_t SeededHash(uint64_t seed, uint64_t word, const uint8_t (&address)[16], uint64_t last)
{
    const auto mix = [](uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    };
    uint64_t words[2] = {};
    std::memcpy(words, address, sizeof words);
    // Each round feeds its result into the next, so the order of the inputs counts: the same two
    // address halves the other way round give another hash. The result depends on the machine's
    // byte order, which does no harm as it stays within the process.
    uint64_t h = mix(seed ^ word);
    h = mix(h ^ words[0]);
    h = mix(h ^ words[1]);
    return size_t(mix(h ^ last));
}

} // namespace

size_t ServerConnectionManager::HandshakeKeyHash::operator()(const HandshakeKey& key) const
{
    // The tag sits above the low 16 bits and the family inside them, so the two cannot overlap:
    // tag 0x12345678 with family 4 gives 0x123456780004.
    return SeededHash(seed, uint64_t(key.tag) << 16 | key.family, key.address, 0);
}

// Finds a link on which a handshake's client may verify, and returns its host id or -1. A fresh
// link is opened while the table has an id to give; when that is not possible, one of the links
// already waiting is picked at random and shared. The candidates are gathered before the new link
// is made, so they are older links only.
int ServerConnectionManager::PromiseWaitingHost()
{
    mem::vector<int32_t> waiting;
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (!record->removed && record->awaitingVerify && record->connection != nullptr &&
            record->connection->IsAwaitingAnyVerify())
        {
            waiting.push_back(record->hostId);
        }
    }
    // Ids run from 0 to kMaxHostId, so kMaxHostId + 1 records use them up. Even then a record
    // marked removed counts as free, as its id is about to be given back.
    const bool idFree =
        mHostTable.GetRecords().size() <= size_t(HostTable::kMaxHostId) ||
        std::any_of(mHostTable.GetRecords().begin(), mHostTable.GetRecords().end(),
                    [](const std::unique_ptr<HostRecord>& record) { return record->removed; });
    if (idFree)
    {
        auto connection = std::make_unique<UdpNetworkConnection>(mNetworkMode);
        const int id = CreateNewConnection(connection.get(), nullptr, nullptr, 0);
        if (id != -1)
        {
            // Nobody is sampled until a handshake is promised the link.
            if (auto* socket = dynamic_cast<UdpSocket*>(connection->GetSocket()))
            {
                socket->SampleOnlyFrom({});
            }
            // The unique_ptr lets go only here, once the host exists; on every failure above it
            // still frees the connection. namedIn lives inside the callback, so each link
            // remembers for itself the last datagram from which it took a verify.
            connection.release()->AwaitAnyVerify(
                [this, id, namedIn = uint32_t(0)](const NetPacket& verify) mutable
                { return FindVerifyKey(id, verify, namedIn); });
            return id;
        }
    }
    // Draws a number only if there is a choice to make, which spares the random pool when a single
    // link waits.
    return waiting.empty() ? -1 : waiting[waiting.size() > 1 ? Draw() % waiting.size() : 0];
}

// Only notes the wish. DrawPromises grants some of them later in the same update and empties the
// list, so the plain pointers do not outlive the update in which they were added.
void ServerConnectionManager::AskPromise(DirectServerAddressResolver& handshake)
{
    mPromiseAsks.push_back(&handshake);
}

void ServerConnectionManager::DrawPromises()
{
    // Where a handshake stands among the places says when it came: each that asked has the same
    // chance, whatever its place.
    const size_t drawn = std::min<size_t>(mPromiseAsks.size(), kPromisesPerUpdate);
    for (size_t i = 0; i < drawn; ++i)
    {
        // A partial shuffle: place i receives a random one of those not drawn yet. With five
        // asking and two to draw, the first comes from all five and the second from the other
        // four. Those left over are forgotten and have to ask again.
        std::swap(mPromiseAsks[i], mPromiseAsks[i + size_t(Draw() % (mPromiseAsks.size() - i))]);
        mPromiseAsks[i]->PromiseAgain();
    }
    mPromiseAsks.clear();
}

void ServerConnectionManager::AddPromise(int32_t hostId, uint64_t serial, const IPVNetworkAddress& from)
{
    if (hostId < 0 || hostId > HostTable::kMaxHostId)
    {
        return;
    }
    // At once: the client's verify may come before this update ends.
    const HostRecord* host = mHostTable.FindById(hostId);
    if (host != nullptr && host->connection != nullptr)
    {
        if (auto* socket = dynamic_cast<UdpSocket*>(host->connection->GetSocket()))
        {
            socket->SampleAlsoFrom(from);
        }
    }
    // The serial tells apart hosts that had the same id one after the other. If id 3 held two
    // promises under serial 40 and is now used by serial 41, the old count is thrown away and this
    // promise makes it 1.
    Promised& promised = mPromised[hostId];
    if (promised.serial != serial)
    {
        promised = Promised{serial, 0};
    }
    ++promised.count;
}

// Takes back one promise if the id still belongs to the same host. A late call with the serial of
// an earlier host changes nothing, and the count cannot fall below 0, where an unsigned number
// would wrap.
void ServerConnectionManager::RemovePromise(int32_t hostId, uint64_t serial)
{
    if (hostId >= 0 && hostId <= HostTable::kMaxHostId && mPromised[hostId].serial == serial &&
        mPromised[hostId].count > 0)
    {
        --mPromised[hostId].count;
    }
}

// Closes waiting links that no handshake is promised any longer, which frees their ids for others.
// A count kept under another serial belongs to an earlier host and is treated as no promise. The
// ids are gathered first because DisconnectHost works on the table being walked.
void ServerConnectionManager::DropUnpromisedHosts()
{
    mem::vector<int32_t> unpromised;
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->removed || !record->awaitingVerify || record->hostId <= 0 ||
            record->hostId > HostTable::kMaxHostId || record->connection == nullptr ||
            !record->connection->IsAwaitingAnyVerify())
        {
            continue;
        }
        const Promised& promised = mPromised[record->hostId];
        if (promised.serial != record->serial || promised.count == 0)
        {
            unpromised.push_back(record->hostId);
        }
    }
    for (const int32_t id : unpromised)
    {
        DisconnectHost(id, nullptr);
    }
}

// Builds the list of promised source addresses per host from the present handshakes and replaces
// what each waiting link had. AddPromise only ever adds addresses in between; this is where those
// of ended handshakes drop out. A link with no handshake gets an empty list and samples nobody.
void ServerConnectionManager::TellWaitingLinksWhomTheySample()
{
    std::vector<IPVNetworkAddress> promised[HostTable::kMaxHostId + 1];
    for (const DirectServerAddressResolver* handshake : mPlaces)
    {
        const HostRecord* host = handshake->OwnHost();
        if (host != nullptr && host->hostId >= 0 && host->hostId <= HostTable::kMaxHostId)
        {
            promised[host->hostId].push_back(handshake->GetSourceAddress());
        }
    }
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->removed || record->hostId <= 0 || record->hostId > HostTable::kMaxHostId ||
            record->connection == nullptr || !record->connection->IsAwaitingAnyVerify())
        {
            continue;
        }
        if (auto* socket = dynamic_cast<UdpSocket*>(record->connection->GetSocket()))
        {
            socket->SampleOnlyFrom(promised[record->hostId]);
        }
    }
}

// Computes the server's exponent from the tag, the client's value and a secret, where a random one
// would have to be stored. A client that repeats its request gets the same exponent for as long as
// the secret is in use; once the secret is drawn again, the same request yields a different one.
void ServerConnectionManager::DeriveHandshakeExponent(uint32_t tag, const UInt1024& clientValue,
                                                      DiffieHellman::ServerExponent& exponent)
{
    if (!mExponentSecretDrawn || mExponentSecretTimer.GetTotalElapsedTime() >= kServerKeyPeriod)
    {
        uint8_t secret[SHA1::kDigestSize * 2];
        if (!GetSecureRandomBytes(secret, sizeof secret))
        {
            // Another draw at the next request; until then the secret in use stays.
            LogRelease(kLogError,
                       "ServerConnectionManager: the system's random source failed; the handshakes' "
                       "secret was not drawn again.");
        }
        else
        {
            mExponentSecret.Set(secret, sizeof secret);
            mExponentSecretDrawn = true;
            mExponentSecretTimer.Reset();
        }
    }
    uint8_t attempt[4 + UInt1024::kSize];
    for (int i = 0; i < 4; ++i)
    {
        // Written byte by byte, lowest first, so that the digest's input is laid out the same on
        // any machine: tag 0x01020304 becomes 04 03 02 01.
        attempt[i] = uint8_t(tag >> (8 * i));
    }
    std::memcpy(attempt + 4, clientValue.bytes, UInt1024::kSize);
    uint8_t digest[SHA1::kDigestSize];
    mExponentSecret.Compute(attempt, sizeof attempt, digest);
    // The copy below reads exponent.size() bytes from the digest. A longer exponent would run past
    // its end, so a change of either size has to stop the build.
    static_assert(sizeof digest == DiffieHellman::kServerExponentBytes);
    std::memcpy(exponent.data(), digest, exponent.size());
}

// Returns the key to weigh a verify with on this host's link, or null if it names no handshake
// promised that link. namedIn is set only once a handshake is found: after a match in datagram 7,
// further verifies of datagram 7 get null and one in datagram 8 is looked at again. Datagram
// number 0 is exempt from this.
const mem::vector<uint8_t>* ServerConnectionManager::FindVerifyKey(int32_t hostId, const NetPacket& verify,
                                                                   uint32_t& namedIn)
{
    // A link awaiting its verify takes several packets a datagram, and a stranger's tags are as
    // many as it asks for: were each verify of a datagram weighed, one datagram would enter as
    // many handshakes in the draw as it packs. An honest client's datagram holds its one verify,
    // first; what follows it is read once the link hears the client.
    const uint32_t datagram = verify.GetHeader().datagram;
    if (datagram != 0 && datagram == namedIn)
    {
        return nullptr;
    }
    // The tag is read unauthenticated, only to find the handshakes the verify may be weighed for:
    // those of its address that name it. A verify naming none costs nothing.
    ConnectionVerifyPacket claim;
    if (verify.GetReceiveBuffer() == nullptr ||
        !claim.CopyInbound(verify.GetReceiveBuffer(), int32_t(verify.GetReceiveBufferSize())) ||
        claim.clientTag == 0)
    {
        return nullptr;
    }
    const auto [first, last] =
        mHandshakes.equal_range(KeyOf(uint32_t(claim.clientTag), verify.GetHeader().address));
    for (auto found = first; found != last; ++found)
    {
        if (const HostRecord* host = found->second->OwnHost(); host != nullptr && host->hostId == hostId)
        {
            namedIn = datagram;
            return found->second->FindVerifyKey(hostId, verify);
        }
    }
    return nullptr;
}

// Sets how many secrets this update may compute, in proportion to the time passed, and carries the
// remainder over. If kSecretsPerSecond were 100, 16 ms would give 1600 thousandths: 1 secret, 600
// carried. The next 16 ms give 2200: 2 secrets, 200 carried.
void ServerConnectionManager::AllowSecrets()
{
    const int32_t now = GetSystemTime();
    // The first call counts as no time at all. A clock that went back gives 0 rather than a huge
    // unsigned number, and a long pause counts as one second at most.
    const int32_t elapsed = mSecretsTimed ? std::clamp(now - mSecretsTime, 0, 1000) : 0;
    mSecretsTime = now;
    mSecretsTimed = true;
    const uint32_t thousandths = mSecretCarry + uint32_t(elapsed) * kSecretsPerSecond;
    const uint32_t whole = thousandths / 1000;
    mSecretCarry = thousandths % 1000;
    // At least one, so that handshakes advance even when frames are very short, and at most a
    // tenth of a second's worth, so that one slow frame does not bring a burst. kSecretsPerSecond
    // must stay at 10 or more, since std::clamp needs its lower bound not to exceed the upper.
    mSecretsLeft = std::clamp(whole, 1u, kSecretsPerSecond / 10);
}

// The flag keeps a handshake to a single entry however many verifies it receives, so repeating a
// verify does not raise its chance in the draw.
void ServerConnectionManager::QueueForWeighing(DirectServerAddressResolver& handshake)
{
    if (!handshake.IsQueued())
    {
        handshake.SetQueued(true);
        mNewlyQueued.push_back(&handshake);
    }
}

void ServerConnectionManager::WeighQueuedVerifies()
{
    // Nothing tells one verify of the update from another, whenever it came, whichever link
    // read it first and however many copies its sender sent: the handshakes that had one are
    // drawn at random, as many as the update's secrets, and the others drop theirs for their
    // client to repeat (every ClientAddressResolver::kVerifyInterval). Nothing waits from one
    // update to the next, so a sender's share of the secrets is its share of the handshakes
    // verifying in that update, not of those it keeps alive.
    mem::vector<DirectServerAddressResolver*> drawn;
    // Takes the whole list away first: reading a host's packets further down can queue handshakes
    // again, and those then go into a fresh list instead of the one being walked.
    drawn.swap(mNewlyQueued);
    size_t next = 0;
    for (; next < drawn.size() && mSecretsLeft > 0; ++next)
    {
        std::swap(drawn[next], drawn[next + size_t(Draw() % (drawn.size() - next))]);
        DirectServerAddressResolver* handshake = drawn[next];
        std::unique_ptr<NetPacket> verify;
        int32_t hostId = -1;
        // A handshake that turns out to need no weighing costs nothing, and the secret goes to the
        // next one drawn.
        if (!handshake->Weigh(verify, hostId))
        {
            continue;
        }
        --mSecretsLeft;
        HostRecord* record = verify != nullptr ? mHostTable.FindById(hostId) : nullptr;
        if (record != nullptr && record->connection != nullptr)
        {
            // The verify goes back to the link it came by and is read there at once, so a client
            // that passes becomes a host's player in this update and not in the next.
            record->connection->OfferVerify(std::move(verify));
            ReceiveHostPackets(*record);
        }
    }
    for (; next < drawn.size(); ++next)
    {
        drawn[next]->DropKeptVerify();
    }
    drawn.clear();
    // Swapped only if nothing was queued meanwhile; otherwise the new entries would be exchanged
    // for the empty list and lost.
    if (mNewlyQueued.empty())
    {
        // Kept for the next update's entries, so that a draw allocates nothing.
        mNewlyQueued.swap(drawn);
    }
}

// Enters a handshake into the table and the list of places, then makes room if there are too many.
// GiveWay has to lead to the chosen one leaving mPlaces, by way of ForgetHandshake, or the loop
// would not end.
void ServerConnectionManager::TakeHandshakePlace(DirectServerAddressResolver& handshake)
{
    mHandshakes.emplace(KeyOf(handshake.GetTag(), handshake.GetSourceAddress()), &handshake);
    handshake.SetPlace(int32_t(mPlaces.size()));
    mPlaces.push_back(&handshake);
    while (mPlaces.size() > kHandshakePlaces)
    {
        // The newcomer stands last and the modulus leaves the last place out, so it cannot be the
        // one to give way. If the limit were 100, the 101 handshakes would be drawn from places 0
        // to 99.
        DirectServerAddressResolver* giving = mPlaces[size_t(Draw() % (mPlaces.size() - 1))];
        giving->GiveWay();
    }
}

// Takes a handshake out of both tables in little time by moving the last place into the gap: of
// five, forgetting place 1 moves place 4 there and tells that handshake its new number. The check
// at the top makes a second call harmless, because the place is -1 by then.
void ServerConnectionManager::ForgetHandshake(DirectServerAddressResolver& handshake)
{
    const int32_t place = handshake.GetPlace();
    if (place < 0 || size_t(place) >= mPlaces.size() || mPlaces[size_t(place)] != &handshake)
    {
        return;
    }
    mPlaces[size_t(place)] = mPlaces.back();
    mPlaces[size_t(place)]->SetPlace(place);
    mPlaces.pop_back();
    // Has to follow the move: a handshake that was itself the last has just been given its old
    // place again.
    handshake.SetPlace(-1);
    // Several handshakes can share a key, so the entry is found by its pointer; erasing by key
    // would take the others along.
    const auto [first, last] =
        mHandshakes.equal_range(KeyOf(handshake.GetTag(), handshake.GetSourceAddress()));
    for (auto found = first; found != last; ++found)
    {
        if (found->second == &handshake)
        {
            mHandshakes.erase(found);
            break;
        }
    }
}

// Ends the other handshakes from the address that has just verified. They are gathered first
// because ending one can move entries about in mPlaces while it is being walked.
void ServerConnectionManager::EndOtherAttempts(const DirectServerAddressResolver& verified)
{
    mem::vector<DirectServerAddressResolver*> others;
    for (DirectServerAddressResolver* handshake : mPlaces)
    {
        if (handshake != &verified && handshake->GetSourceAddress() == verified.GetSourceAddress())
        {
            others.push_back(handshake);
        }
    }
    for (DirectServerAddressResolver* other : others)
    {
        other->EndForNewerAttempt();
    }
}

// Hands out random numbers from a batch, since asking the system for each would be slow. If the
// source fails the result is 0 and the next call tries to refill; callers that take it modulo a
// count still get a valid index.
uint64_t ServerConnectionManager::Draw()
{
    if (mDrawnLeft == 0)
    {
        if (!GetSecureRandomBytes(mDrawn, sizeof mDrawn))
        {
            return 0;
        }
        mDrawnLeft = std::size(mDrawn);
    }
    return mDrawn[--mDrawnLeft];
}

// Routes a connect request to the handshake it belongs to, or starts one. A client repeats its
// request until it is answered, so a repeat must find the first one's resolver and not create a
// second.
void ServerConnectionManager::StartAddressResolver(NetPacket& packet, const NetworkAddress& start,
                                                   bool fromHost)
{
    auto& request = static_cast<ServerConnectRequestPacket&>(packet);
    if (!IsRequestUsable(packet))
    {
        return;
    }
    if (request.steamId != 0)
    {
        for (const NetworkAddressResolver* resolver : mPlatformResolvers)
        {
            if (resolver->Matches(&packet))
            {
                return;
            }
        }
        // The request is not handed to the new resolver here: both callers pass the packet to
        // HandResolversPacket next, which reaches every platform resolver. Handshakes over UDP get
        // only verifies from there, which is why theirs is handed over below.
        StartResolver(request, start, fromHost);
        return;
    }
    const IPVNetworkAddress& from = packet.GetHeader().address;
    const auto [first, last] = mHandshakes.equal_range(KeyOf(uint32_t(request.clientTag), from));
    uint32_t sameTag = 0;
    for (auto found = first; found != last; ++found)
    {
        if (found->second->GetSourceAddress() == from)
        {
            found->second->HandlePacket(&packet);
            return;
        }
        // Counts handshakes of the same tag and machine whose source address differs. At
        // kHandshakesPerTag the next request is dropped, which also bounds how many entries a
        // lookup under one key has to walk.
        ++sameTag;
    }
    if (sameTag >= kHandshakesPerTag)
    {
        mRemoteLog.Write(
            kLogWarning,
            "Dropped connect request (tag=%u) from %s: %u handshakes from that address name that "
            "tag.",
            unsigned(request.clientTag), SenderText(packet).c_str(), sameTag);
        return;
    }
    if (NetworkAddressResolver* resolver = StartResolver(request, start, fromHost))
    {
        resolver->HandlePacket(&packet);
        // A handshake that ended while handling its own first request takes no place, so it does
        // not push out one that is still running.
        if (auto* handshake = dynamic_cast<DirectServerAddressResolver*>(resolver);
            handshake != nullptr && !handshake->IsDone())
        {
            TakeHandshakePlace(*handshake);
        }
    }
}

// Creates and starts a resolver and gives it to mResolvers, its owner. The pointer returned is
// good until CompleteDoneResolvers finds the resolver done. Null means that the mode offers none
// for this request, which is logged only if it came over a host's link.
NetworkAddressResolver* ServerConnectionManager::StartResolver(ServerConnectRequestPacket& request,
                                                               const NetworkAddress& start, bool fromHost)
{
    NetworkAddressResolver* resolver =
        CreateAddressResolver(request.steamId != 0 ? kNetworkSteam : kNetworkIP, mNetworkMode);
    if (resolver == nullptr)
    {
        if (fromHost)
        {
            mRemoteLog.Write(kLogError, "Unable to create address resolver for connect (tag=%u) to %s",
                             unsigned(request.clientTag), request.GetHeader().address.ToString().c_str());
        }
        return nullptr;
    }
    resolver->Start(start, unsigned(request.clientTag));
    mResolvers.emplace_back(resolver);
    if (dynamic_cast<DirectServerAddressResolver*>(resolver) == nullptr)
    {
        mPlatformResolvers.push_back(resolver);
    }
    return resolver;
}

void ServerConnectionManager::HandResolversPacket(NetPacket& packet)
{
    if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(&packet);
        verify != nullptr && verify->clientTag != 0)
    {
        // Copied out before any is called, as handling the verify may change mHandshakes and
        // invalidate the range. The pointers stay good meanwhile, because finished resolvers are
        // freed in CompleteDoneResolvers and not here.
        mem::vector<DirectServerAddressResolver*> named;
        const auto [first, last] =
            mHandshakes.equal_range(KeyOf(uint32_t(verify->clientTag), packet.GetHeader().address));
        for (auto found = first; found != last; ++found)
        {
            named.push_back(found->second);
        }
        for (DirectServerAddressResolver* handshake : named)
        {
            handshake->HandlePacket(&packet);
        }
    }
    // Handling a packet can start another resolver: those there now are handed it.
    const size_t count = mPlatformResolvers.size();
    for (size_t i = 0; i < count && i < mPlatformResolvers.size(); ++i)
    {
        mPlatformResolvers[i]->HandlePacket(&packet);
    }
}

void ServerConnectionManager::CompleteDoneResolvers()
{
    // One walk over the resolvers, which a flood makes many thousands: each done one is forgotten
    // and taken out, and none is completed before every done one is out of the tables.
    bool queuedEnded = false;
    mem::vector<std::unique_ptr<NetworkAddressResolver>> done;
    for (std::unique_ptr<NetworkAddressResolver>& resolver : mResolvers)
    {
        if (!resolver->IsDone())
        {
            continue;
        }
        if (auto* handshake = dynamic_cast<DirectServerAddressResolver*>(resolver.get()))
        {
            ForgetHandshake(*handshake);
            queuedEnded = queuedEnded || handshake->IsQueued();
        }
        // The move leaves a null behind in mResolvers, which the last erase_if looks for. Nothing
        // may read through those entries until it has run.
        done.push_back(std::move(resolver));
    }
    if (queuedEnded)
    {
        // The resolvers in done are freed when this function returns, so a pointer to one still
        // waiting to be weighed has to go now. The list is searched only if one of them was
        // queued.
        std::erase_if(mNewlyQueued,
                      [](const DirectServerAddressResolver* handshake) { return handshake->IsDone(); });
    }
    std::erase_if(mPlatformResolvers,
                  [](const NetworkAddressResolver* resolver) { return resolver->IsDone(); });
    std::erase_if(mResolvers, [](const std::unique_ptr<NetworkAddressResolver>& resolver)
                  { return resolver == nullptr; });
    for (std::unique_ptr<NetworkAddressResolver>& resolver : done)
    {
        resolver->Complete();
    }
}

// Decides what counts as the same destination for TakeAnswer. Echoes and announcements go by
// address or platform user alone; acknowledgements and rejects also by port and datagram. So two
// pings from ports 5000 and 5001 of one machine share one echo per update, while two requests in
// separate datagrams are each answered.
ServerConnectionManager::Destination ServerConnectionManager::DestinationOf(AnswerKind kind,
                                                                            const IPVNetworkAddress& address,
                                                                            uint64_t steamId,
                                                                            uint32_t datagram)
{
    Destination destination;
    const HandshakeKey key = KeyOf(0, address);
    destination.kind = uint8_t(kind);
    destination.family = key.family;
    std::memcpy(destination.address, key.address, sizeof destination.address);
    destination.steamId = steamId;
    // An answer that outweighs its question goes to an address once an update, whatever its port.
    if (kind == kAnswerAck || kind == kAnswerReject)
    {
        destination.port = key.family != 0 ? address.GetPort() : 0;
        destination.datagram = datagram;
    }
    return destination;
}

size_t ServerConnectionManager::DestinationHash::operator()(const Destination& destination) const
{
    // The fields fill the 64 bits without overlap: kind in the top 8, family in the next 8, port
    // in 16 and datagram in the low 32. Equal destinations hash alike because fields that do not
    // apply keep their defaults.
    return SeededHash(seed,
                      uint64_t(destination.kind) << 56 | uint64_t(destination.family) << 48 |
                          uint64_t(destination.port) << 32 | destination.datagram,
                      destination.address, destination.steamId);
}

namespace
{

// Indexed by AnswerKind, so the texts must stay in the order of that enumeration's values.
const char* const kAnswerKinds[] = {"ping echo", "LAN answer", "connect reject", "connect acknowledgement"};

} // namespace

// Returns true the first time a destination is asked about in an update. The insert is both test
// and record: a true uses up the allowance even if the caller then sends nothing, so other reasons
// for not answering are best checked first where they cost little.
bool ServerConnectionManager::TakeAnswer(AnswerKind kind, const NetPacket& question)
{
    const NetPacketHeader& header = question.GetHeader();
    if (mAnswered.insert(DestinationOf(kind, header.address, header.senderSteamId, header.datagram)).second)
    {
        return true;
    }
    if (kind == kAnswerAck || kind == kAnswerReject)
    {
        mRemoteLog.Write(kLogWarning, "Dropped %s to %s: one answered its datagram.", kAnswerKinds[kind],
                         SenderText(question).c_str());
    }
    else
    {
        mRemoteLog.Write(kLogWarning, "Dropped %s to %s: one went there this frame.", kAnswerKinds[kind],
                         SenderText(question).c_str());
    }
    return false;
}

// Handles packets that came over a host's link. The host is taken from senderHostId, which
// ReceiveHostPackets sets itself, so a client can enable or disconnect no one but itself.
void ServerConnectionManager::HandlePacket(NetPacket* packet)
{
    if (packet == nullptr)
    {
        return;
    }
    const NetPacketHeader& header = packet->GetHeader();
    const int hostId = header.senderHostId;
    switch (packet->GetType())
    {
    case kServerConnectRequestPacket:
        if (dynamic_cast<ServerConnectRequestPacket*>(packet) != nullptr)
        {
            StartAddressResolver(*packet, header.address, true);
        }
        break;
    case kClientReadyPacket:
    {
        // Read before the state is set, or every ready packet would look like a repeat.
        const bool repeated = mHostTable.GetLinkState(hostId) == kLinkStateEnabled;
        mHostTable.SetLinkState(hostId, kLinkStateEnabled);
        if (HostRecord* record = mHostTable.FindById(hostId);
            record != nullptr && record->connection != nullptr)
        {
            record->connection->SetReadyPingWindow(kReadyPingWindow);
        }
        // Every host that becomes ready is told of; a host that repeats itself, within limits.
        if (repeated)
        {
            mRemoteLog.Write(kLogNormal, "Enabled Host %4d", hostId);
        }
        else
        {
            LogRelease(kLogNormal, "Enabled Host %4d", hostId);
        }
        break;
    }
    case kClientDisconnectPacket:
        DisconnectHost(hostId, nullptr);
        LogRelease(kLogNormal, "Disconnecting Host %4d (Disconnect requested by client).", hostId);
        break;
    case kLinkMTUTestPacket:
        mRemoteLog.Write(kLogWarning, "Received MTU test packet (payload size %d) from host %d.",
                         int(header.size) - int(NetPacketHeader::Size()), hostId);
        break;
    default:
        break;
    }
}

// Tells whether a sender is on this machine or on a network it is directly attached to. For IPv4
// that is a first byte of 127, one of our own addresses, or one that agrees with ours under the
// netmask: with a 24-bit mask the first three bytes decide. For IPv6 only the loopback address
// counts.
bool ServerConnectionManager::IsLocalQuerySender(const IPVNetworkAddress& sender,
                                                 const std::vector<InterfaceAddress>& networks)
{
    const uint8_t* bytes = sender.GetAddressAsSockAddr()->bytes;
    if (sender.GetAddressType() == kAddressIPv6)
    {
        static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(bytes + 8, kLoopback6, sizeof kLoopback6) == 0;
    }
    if (sender.GetAddressType() != kAddressIPv4)
    {
        return false;
    }
    uint32_t address = 0;
    std::memcpy(&address, bytes + 4, sizeof address);
    if (bytes[4] == 127)
    {
        return true;
    }
    return std::any_of(networks.begin(), networks.end(),
                       [address](const InterfaceAddress& entry)
                       {
                           return address == entry.address ||
                                  (entry.netmask != 0 &&
                                   (address & entry.netmask) == (entry.address & entry.netmask));
                       });
}

// Answers a search for games with this session's data, at most once per address and update. The
// sender must be on a local network, in an Internet game as well.
void ServerConnectionManager::AnswerLANQuery(Socket* socket, NetPacket& query)
{
    const auto* question = dynamic_cast<ClientServerQueryPacket*>(&query);
    const NetPacketHeader& header = query.GetHeader();
    if (question == nullptr || (mNetworkMode != kNetworkModeLAN && mNetworkMode != kNetworkModeInternet))
    {
        return;
    }
    // A sender off our networks uses up only its own address's answer.
    if (!TakeAnswer(kAnswerAnnouncement, query))
    {
        return;
    }
    const uint32_t now = uint32_t(GetMachineTime());
    // The list of networks is read again once it is old enough, not at each query. The unsigned
    // difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    if (!mQueryNetworksRead || now - mQueryNetworksTime >= kQueryNetworksPeriodMs)
    {
        ListOnLinkNetworks(mQueryNetworks, kMaxQueryNetworks);
        mQueryNetworksRead = true;
        mQueryNetworksTime = now;
    }
    if (!IsLocalQuerySender(header.address, mQueryNetworks))
    {
        mRemoteLog.Write(kLogWarning, "Ignored LAN Query from %s: not on this machine's networks.",
                         header.address.ToString().c_str());
        return;
    }
    ServerAnnouncePacket answer;
    answer.SetHostID(mLocalHostId);
    Engine* engine = gEngine;
    if (engine != nullptr)
    {
        answer.gameInfo = *engine->GetGameInfo();
    }
    answer.serverAddress = IPVNetworkAddress(mLocalAddress, mListeningPort);
    answer.version = kVersionText;
    // The second expansion is asked about first, so a game with both loaded announces "2".
    answer.expansionId = engine != nullptr && engine->IsExpansion2Loaded()   ? "2"
                         : engine != nullptr && engine->IsExpansion1Loaded() ? "1"
                                                                             : "0";
    answer.timestamp = question->timestamp;
    SendControlPacket(socket, header.address, answer);
    mRemoteLog.Write(kLogNormal, "Sent Server Response Packet to %s.", header.address.ToString().c_str());
}

// Handles packets from the control sockets, whose senders are not hosts yet. Only queries, connect
// requests and pings have an effect here.
void ServerConnectionManager::HandleControlSocketPacket(Socket* socket, NetPacket* packet)
{
    if (packet == nullptr)
    {
        return;
    }
    const NetPacketHeader& header = packet->GetHeader();
    switch (packet->GetType())
    {
    case kClientServerQueryPacket:
        mRemoteLog.Write(kLogNormal, "Received LAN Query (%4d bytes) From %s", int(header.size),
                         header.address.ToString().c_str());
        AnswerLANQuery(socket, *packet);
        break;
    case kServerConnectRequestPacket:
        if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
        {
            // The platform address is built from what the request claims; StartAddressResolver
            // compares the claim with the real sender before it uses it. For a UDP request the
            // user is 0.
            StartAddressResolver(*packet, SteamNetworkAddress(request->steamId, request->steamChannel),
                                 false);
        }
        break;
    // Listed so that announcements from other servers are passed over quietly and not logged as
    // unknown packets.
    case kServerAnnouncePacket:
        break;
    case kPingPacket:
        // The cast is tested first, so a packet that only claims to be a ping does not use up its
        // sender's echo.
        if (auto* ping = dynamic_cast<PingPacket*>(packet);
            ping != nullptr && TakeAnswer(kAnswerEcho, *packet))
        {
            PingPacket echo;
            echo.timestamp = ping->timestamp;
            SendControlPacket(socket, header.address, echo);
        }
        break;
    default:
        LogUncategorised(kLogError, "Server received unknown packet of type %u from %s",
                         unsigned(packet->GetType()), header.address.ToString().c_str());
        break;
    }
}

// Tells a client that its platform ticket was accepted. The answer can arrive after the player has
// left, and then there is nobody to tell.
void ServerConnectionManager::CompleteSteamAuth(CSteamID steamId)
{
    LogRelease(kLogNormal, "ServerConnectionManager: Completing steam authorization.");
    LogUncategorised(kLogNormal, "For user %d.", int(steamId.GetAccountID()));
    const HostRecord* host = mHostTable.FindBySteamId(steamId.ConvertToUint64());
    if (host == nullptr)
    {
        return;
    }
    SteamAuthResponsePacket response;
    response.result = true;
    response.steamId = steamId.ConvertToUint64();
    SendPacketToHost(response, host->hostId);
}

// Removes a host in one of two ways: an unverified one is dropped silently, any other goes through
// the base class, and the listing is refreshed. An id that is not in the table still reaches the
// base class.
void ServerConnectionManager::DisconnectHost(int hostId, const char* reason)
{
    ++mHostChanges;
    HostRecord* record = mHostTable.FindById(hostId);
    if (mNetworkMode == kNetworkModeInternet && record != nullptr && record->connection != nullptr)
    {
        // Before either way of removal, while the record still has the connection whose
        // authentication is to end.
        record->connection->EndServerAuthentication(*this);
    }
    if (record != nullptr && record->awaitingVerify)
    {
        DropUnverifiedHost(*record, reason);
        return;
    }
    // The key its verify recorded goes with the host: a player that keeps rejoining leaves
    // nothing behind.
    if (record != nullptr && record->tag != 0)
    {
        ForgetClientTag(int(record->tag));
    }
    ConnectionManager::DisconnectHost(hostId, reason);
    if (mListingList != nullptr)
    {
        mListingList->ForceUpdate();
    }
}

void ServerConnectionManager::DropUnverifiedHost(HostRecord& record, const char* reason)
{
    // Nobody was told of a host whose client never verified: neither the game, nor its entity
    // list, nor the other players hear of its going. Its sender, unproven, is answered only with
    // a reason it earned by verifying; a forged request draws nothing more than its
    // acknowledgement, from us or from the players.
    if (reason != nullptr)
    {
        DisconnectClientPacket notice;
        notice.reason = reason;
        SendPacketToHost(notice, record.hostId);
        // Sent out at once, because the next lines take the link down and the notice would
        // otherwise be left in its queue.
        FlushConnection(record.hostId);
    }
    mHostTable.SetLinkState(record.hostId, kLinkStateNone);
    // Only marks the record, so loops over the table and references into it stay valid;
    // HostTable's Purge removes it later.
    record.removed = true;
}

void ServerConnectionManager::RemoveEntity(int hostId, unsigned int entityId)
{
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->hostId == hostId)
        {
            record->removedEntities.push_back(entityId);
            return;
        }
    }
}

// A packet whose objects do not pass the check for this host is withheld, and that is reported as
// true: it is not a failed send, and a caller must not retry it.
bool ServerConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    if (!packet.CheckObjects(hostId))
    {
        return true;
    }
    return ConnectionManager::SendPacketToHost(packet, hostId);
}

bool ServerConnectionManager::SendPacket(NetPacket& packet)
{
    return SendPacketExcluding(0, packet);
}

// Sends to every host but the local one and the one named, so SendPacket passes 0 to exclude
// nobody further. The result is true whatever the single sends return.
bool ServerConnectionManager::SendPacketExcluding(int hostId, NetPacket& packet)
{
    // Sending can add or drop records; the ids are taken first.
    mem::vector<int32_t> ids;
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->hostId != 0 && record->hostId != hostId)
        {
            ids.push_back(record->hostId);
        }
    }
    for (int32_t id : ids)
    {
        SendPacketToHost(packet, id);
    }
    return true;
}

// The top four bits of an object id name its host: 0x30000005 >> 28 is 3. Ids below 0x10000000
// belong to host 0 and are skipped. A host gets the packet once per id, so twice if two of its
// objects are listed, and the result tells whether an id named a remote host, not whether a send
// worked.
bool ServerConnectionManager::SendPacketToGroup(NetPacket& packet, const mem::vector<unsigned int>& objectIds)
{
    bool any = false;
    for (unsigned int id : objectIds)
    {
        if (id >= 0x10000000u)
        {
            SendPacketToHost(packet, int(id >> 28));
            any = true;
        }
    }
    return any;
}

bool ServerConnectionManager::SendPacketToServer(NetPacket& packet)
{
    if (!mConnectedToServer)
    {
        return false;
    }
    packet.SetHostID(0);
    // A link refuses a send with 0 as well as -1.
    if (mServerConnection != nullptr && mServerConnection->GetSocket() != nullptr &&
        mServerConnection->SendPacket(packet) <= 0)
    {
        return false;
    }
    if (mNetworkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetType()))
    {
        LogUncategorised(kLogNormal, "^ySending Packet of Type: %s",
                         GetPacketTypeAsText(packet.GetType()).c_str());
    }
    return true;
}

// Logs the host table, after a check meant for developers: one packet of each type from 0 to 220
// is created and freed again, and those without a text for the log are listed. Types the creator
// does not make are passed over.
void ServerConnectionManager::DumpHostTable()
{
    Engine* engine = gEngine;
    NetworkPacketCreatorBase* creator = engine != nullptr ? engine->GetNetPacketCreator() : nullptr;
    for (int kind = 0; creator != nullptr && kind <= 220; ++kind)
    {
        std::unique_ptr<NetPacket> made(creator->CreatePacket(PACKET_TYPE(kind)));
        if (made && GetPacketTypeAsText(made->GetType()) == "Unknown Packet Type")
        {
            LogUncategorised(kLogError, "Packet Type Text missing for type %d", kind);
        }
    }
    LogUncategorised(kLogNormal, "+-------------- Server Host Table -------------------------");
    LogUncategorised(kLogNormal, "| HostID\tAddress\t\t\t\t\tPing");
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        const NetworkConnection* connection = record->connection;
        LogUncategorised(kLogNormal, "| %4d\t\t\t%s\t\t\t\t%4d", int(record->hostId),
                         connection != nullptr ? connection->GetRemoteAddress().ToString().c_str() : "",
                         connection != nullptr ? connection->GetPing() : 0);
        LogUncategorised(kLogNormal, "|");
        LogUncategorised(kLogNormal, "| Link Stats:");
        if (connection != nullptr && connection->GetSocket() != nullptr)
        {
            connection->GetSocket()->DumpInterfaceInfo("| ");
        }
        LogUncategorised(kLogNormal, "|");
    }
    LogUncategorised(kLogNormal, "+----------------------------------------------------------");
}

namespace
{

std::string HostLinkName(int32_t hostId)
{
    return "host " + std::to_string(hostId) + (hostId == 0 ? " (Server)" : "");
}

} // namespace

void ServerConnectionManager::DumpStats()
{
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->connection != nullptr)
        {
            record->connection->GetLinkStats().DumpStats(HostLinkName(record->hostId));
        }
    }
}

void ServerConnectionManager::DumpStatsToString(std::string& out)
{
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->connection != nullptr)
        {
            record->connection->GetLinkStats().DumpStatsToString(HostLinkName(record->hostId), out);
        }
    }
}

// Disconnects every host, stops the network and frees the handshakes. The part after the mode
// check runs even if the manager was never initialized, and a second call finds the lists empty.
bool ServerConnectionManager::Shutdown()
{
    if (mNetworkMode != kNetworkModeNotInitialized)
    {
        // The ids are copied first, since disconnecting a host may change the records being
        // walked.
        mem::vector<int32_t> ids;
        for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
        {
            ids.push_back(record->hostId);
        }
        for (int32_t id : ids)
        {
            DisconnectHost(id, nullptr);
        }
        ConnectionManager::Shutdown();
        if (mListingList != nullptr)
        {
            mListingList->SetActive(false);
            mListingList.reset();
        }
    }
    DisconnectFromServer();
    // As in the destructor, the plain pointers go before their owner mResolvers. The host table is
    // cleared last, so that it is still there while the resolvers, which refer to hosts in it, are
    // destroyed.
    mNewlyQueued.clear();
    mHandshakes.clear();
    mPlaces.clear();
    mPlatformResolvers.clear();
    mResolvers.clear();
    mHostTable.Clear();
    return true;
}

} // namespace GAME
