/*
 * Shared machinery for talking to other machines, on which the hosting, joining and offline
 * managers build. Initialize ends an earlier session, records the mode, then makes the control
 * sockets and a first server connection before passing on to the start of internet or LAN play.
 * Each Update drives those objects and the entity list, and rebuilds the control sockets after a
 * fatal error. Packets for a host pass the link state kept in the host table before they reach
 * that host's connection, while control packets go straight out on a socket chosen by address
 * type. Several steps go through virtual methods whose bodies here do nothing or return false, so
 * what a session really opens or sends depends on the derived manager.
 */
#include "net/connectionmanager.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "engine/uncategorisedlog.h"
#include "io/options.h"
#include "net/linkpackets.h"
#include "net/loopbacknetworkconnection.h"
#include "net/networkconnection.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/packettype.h"
#include "net/socket.h"
#include "net/steamnetworkconnection.h"
#include "net/udpnetworkconnection.h"
#include "online/routerservices.h"
#include "platform/clock.h"
#include "platform/datagramsocket.h"
#include "platform/networkadapters.h"
#include "platform/socketerrors.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamuser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

// The socket type that carries an address of the infrastructure. Infrastructures 4 and 8 (socket
// types 3 and 4) belong to transports other builds of the protocol add; none is made here.
Socket::Type ControlSocketTypeFor(int32_t infrastructure)
{
    switch (infrastructure)
    {
    case 2:
        return Socket::Type(2);
    case 4:
        return Socket::Type(3);
    case 8:
        return Socket::Type(4);
    // Infrastructure 1 and any value not listed above share socket type 1.
    default:
        return Socket::Type(1);
    }
}

// A counter that fell since the last total (its host left and took its counts along) gives no
// traffic for the frame rather than a wrapped-around figure.
template <class T> T FrameDelta(T now, T before)
{
    // The comparison has to come before the subtraction because the counters are unsigned: 3 - 5
    // in a uint32_t would give 4294967294, where this gives 0.
    return now >= before ? now - before : T(0);
}

// Without an engine every option reads as off, so callers need no null check of their own.
bool IsOptionOn(Options::BoolName name)
{
    Engine* engine = gEngine;
    return engine != nullptr && engine->GetOptions()->GetBool(name);
}

} // namespace

ConnectionManager::ConnectionManager()
{
    if (StartupDatagramSockets() != 0)
    {
        LogRelease(kLogError, "WSAStartup call failed.  Network initialization failed.");
    }
    else
    {
        // Remembered so that the destructor undoes only a startup that succeeded.
        mSocketsStarted = true;
    }
    FindLocalIP();
}

ConnectionManager::~ConnectionManager()
{
    if (mSocketsStarted)
    {
        CleanupDatagramSockets();
    }
    if (mNetworkMode != kNetworkModeNotInitialized)
    {
        for (const std::unique_ptr<Socket>& socket : mControlSockets)
        {
            socket->Disconnect();
        }
    }
    mControlSockets.clear();
    mControlDrainCursor = 0;
    mServerConnection.reset();
    mEntityList.reset();
    mHostTable.Clear();
}

// Everything is updated first and errors are looked at afterwards, so an error raised by this
// frame's own update is handled in the same frame.
void ConnectionManager::Update(int frameTime)
{
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        socket->Update();
    }
    // The mode is tested as well as the pointer because Shutdown leaves the server connection
    // object in place; after it the connection must no longer be driven.
    if (mNetworkMode != kNetworkModeNotInitialized && mServerConnection != nullptr)
    {
        mServerConnection->Update();
    }
    if (NetworkEntityList* list = GetNetworkEntityList())
    {
        list->Update(frameTime);
    }
    bool reset = false;
    mem::vector<int> errors;
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        if (socket->GetErrorCount() > 0)
        {
            socket->GetErrors(errors);
            // One fatal code on one socket is enough to rebuild them all, but the loop goes on so
            // that the errors of the remaining sockets are fetched too.
            reset = reset || IsSocketErrorFatal(errors);
        }
    }
    if (reset)
    {
        LogRelease(kLogWarning, "Resetting control sockets due to socket errors.");
        for (const std::unique_ptr<Socket>& socket : mControlSockets)
        {
            socket->Disconnect();
        }
        // Virtual: a listening manager opens its sockets again here, while the base version only
        // empties the list.
        InitializeControlSocket();
    }
}

void ConnectionManager::HandlePacket(NetPacket*) {}

// The order matters: the mode is stored before the control sockets are made, the sockets and
// server connection exist before the flags are spread to them, and StartInternet or StartLAN runs
// last, on a manager that is otherwise set up.
void ConnectionManager::Initialize(NetworkMode mode)
{
    if (mNetworkMode != kNetworkModeNotInitialized)
    {
        // Must run while mNetworkMode still holds the old mode, since Shutdown decides by it
        // whether there are platform logins to end.
        Shutdown();
    }
    RouterServices& router = *Singleton<RouterServices>::Get();
    if (mode == kNetworkModeInternet)
    {
        // The router is looked for only when a game goes on the internet; with "UPnPEnable" off
        // nothing is sent.
        router.Initialize(false);
    }
    const bool available = router.ServicesEnabled();
    LogRelease(kLogNormal, available ? "UPnP services available." : "UPnP services not available.");
    LogRelease(kLogNormal, available && IsOptionOn(Options::kUPnPEnable) ? "UPnP services enabled."
                                                                         : "UPnP services not enabled.");
    mNetworkMode = mode;
    mLastEphemeralPort = kFirstEphemeralPort;
    mPublicAddress = router.GetPublicAddress();
    LogRelease(kLogWarning, "Public IP (RouterServices): %s", mPublicAddress.ToString().c_str());
    // The clock folded into 1..2^31-1: channel 0 is the control socket's, and the platform
    // refuses negative channels, which the clock gives for half of every 49.7 days.
    const uint32_t channel = Platform::MultimediaTime() & 0x7FFFFFFFu;
    // A clock of 0x80000005 gives channel 5; 0x80000000 folds to 0, which is taken, and becomes 1.
    mChannelNumber = channel == 0 ? 1 : static_cast<int32_t>(channel);
    InitializeControlSocket();
    // Until a game is hosted or joined, the server connection is the platform's peer-to-peer one.
    mServerConnection = std::make_unique<SteamNetworkConnection>();
    // Both calls come after the sockets and the server connection are made, because they reach
    // only objects that exist at that moment.
    SetNetworkLogging(false);
    SetNetworkStatisticsGathering(false);
    if (mode == kNetworkModeInternet)
    {
        StartInternet();
    }
    else if (mode == kNetworkModeLAN)
    {
        StartLAN();
    }
    // Without a signed-in platform user there is no id to report.
    if (SteamUser* user = SteamUser::Get())
    {
        const CSteamID id = user->GetSteamID();
        LogUncategorised(kLogNormal, "Steam user id: %llu",
                         static_cast<unsigned long long>(id.ConvertToUint64()));
        LogUncategorised(kLogNormal, "Steam account id: %d", static_cast<int>(id.GetAccountID()));
    }
}

// Ends the session but keeps the objects: the control sockets are disconnected and stay in the
// list until InitializeControlSocket clears it, and the server connection stays until it is
// replaced. The mode set here is what stops Update and GetPing from using that connection.
bool ConnectionManager::Shutdown()
{
    if (mNetworkMode == kNetworkModeInternet)
    {
        if (mSteamAuthRequester != nullptr)
        {
            // The ticket is cancelled before its requester is destroyed, as nothing else here
            // could reach it afterwards; the provider below ends its checks first for the same
            // reason.
            mSteamAuthRequester->CancelTicket();
            mSteamAuthRequester.reset();
        }
        if (mSteamAuthProvider != nullptr)
        {
            mSteamAuthProvider->EndAll();
            mSteamAuthProvider.reset();
        }
    }
    mInternetBlocked = false;
    mNetworkEnabled = false;
    mNetworkMode = kNetworkModeNotInitialized;
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        socket->Disconnect();
    }
    mLocalHostId = -1;
    mLastEphemeralPort = kFirstEphemeralPort;
    return true;
}

void ConnectionManager::GlobalEnableNetwork()
{
    mNetworkEnabled = true;
}

void ConnectionManager::DisconnectFromServer() {}

bool ConnectionManager::IsReadyForGameLoad()
{
    return mConnectedToServer && mNetworkEnabled;
}

// The steps run from those that need a live host to those that end it. The notice, its flush and
// the ban all look the host up and need its link state, so they come before the state is set to
// none and the record is marked removed. Host 0 skips the notice, the ban and the game's
// callbacks, but its removal is still announced and its record still marked.
void ConnectionManager::DisconnectHost(int hostId, const char* reason)
{
    if (hostId != 0)
    {
        DisconnectClientPacket notice;
        notice.reason = reason != nullptr ? reason : "";
        SendPacketToHost(notice, hostId);
        // Runs the connection now, because once the record is marked removed this lookup no longer
        // finds the host and the notice would get no further push from here.
        FlushConnection(hostId);
        // The match is exact and case-sensitive: "Ban" or "banned" disconnects the host without
        // banning it. A null reason is sent as empty text and bans nobody.
        if (reason != nullptr && std::strcmp(reason, "ban") == 0)
        {
            if (const HostRecord* record = mHostTable.FindById(hostId))
            {
                mHostTable.Ban(*record);
            }
        }
        Engine* engine = gEngine;
        if (engine != nullptr && engine->GetNetworkController() != nullptr)
        {
            engine->GetNetworkController()->OnHostDisconnected(hostId);
        }
        if (engine != nullptr && engine->GetNetworkEntityList() != nullptr)
        {
            // This is the entity list the engine reports, which is not necessarily the one this
            // manager owns.
            engine->GetNetworkEntityList()->RemoveClient(hostId);
        }
    }
    RemoveClientPacket removal;
    removal.clientHostId = hostId;
    // Goes through the virtual SendPacket, so who hears of the removal is decided by the derived
    // manager; the base version sends nothing.
    SendPacket(removal);
    mHostTable.SetLinkState(hostId, kLinkStateNone);
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->hostId == hostId)
        {
            // The record is only marked, not erased, so the walk over the table stays valid. The
            // loop does not stop at the first match, so every record with this id is marked.
            record->removed = true;
        }
    }
}

void ConnectionManager::CompleteSteamAuth(CSteamID) {}

// Looks the host up, filters by link state, then hands the packet to the host's connection. Both
// filtered and sent packets are logged only when logging is on and their type is not excluded from
// the log.
bool ConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    // Set before any check, so the packet's host id is changed even when the send is refused.
    packet.SetHostID(0);
    const HostRecord* record = mHostTable.FindById(hostId);
    if (record == nullptr)
    {
        return false;
    }
    const bool log = mNetworkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetType());
    if (!IsSendOk(hostId, packet.GetPacketClass()))
    {
        if (log)
        {
            LogUncategorised(
                kLogNormal,
                "^rFiltered Packet of Type: %s due to link state.  Link state: %d, packet class: %d",
                GetPacketTypeAsText(packet.GetType()).c_str(), static_cast<int>(record->linkState),
                static_cast<int>(packet.GetPacketClass()));
        }
        return false;
    }
    NetworkConnection* connection = record->connection;
    // The connection reports a refused send as 0 bytes.
    if (connection != nullptr && connection->GetSocket() != nullptr && connection->SendPacket(packet) <= 0)
    {
        return false;
    }
    if (log)
    {
        LogUncategorised(kLogNormal, "^ySending Packet of Type: %s to host %d (%s)",
                         GetPacketTypeAsText(packet.GetType()).c_str(), hostId,
                         connection != nullptr ? connection->GetRemoteAddress().ToString().c_str() : "");
    }
    return true;
}

void ConnectionManager::FlushConnection(int hostId)
{
    const HostRecord* record = mHostTable.FindById(hostId);
    if (record != nullptr && record->connection != nullptr)
    {
        record->connection->Update();
    }
}

// The base has no rule for whom a broadcast reaches, so this and the three senders after it refuse
// everything and leave the routing to derived managers.
bool ConnectionManager::SendPacket(NetPacket&)
{
    return false;
}

bool ConnectionManager::SendPacketToServer(NetPacket&)
{
    return false;
}

bool ConnectionManager::SendPacketToGroup(NetPacket&, const mem::vector<unsigned int>&)
{
    return false;
}

bool ConnectionManager::SendPacketExcluding(int, NetPacket&)
{
    return false;
}

void ConnectionManager::DumpHostTable() {}

void ConnectionManager::DumpStats() {}

void ConnectionManager::DumpStatsToString(std::string&) {}

// The pointer stays owned by the manager and dies with the next SetEntityList or with the manager
// itself. It is null until a list has been set, which Update allows for.
NetworkEntityList* ConnectionManager::GetNetworkEntityList()
{
    return mEntityList.get();
}

void ConnectionManager::RemoveEntity(int, unsigned int) {}

bool ConnectionManager::StartInternet()
{
    return false;
}

bool ConnectionManager::StartLAN()
{
    return false;
}

void ConnectionManager::InitializeControlSocket()
{
    mControlSockets.clear();
    // The cursor is an index into the list just cleared, so it has to start again with it;
    // otherwise the next drain could begin past the first new sockets.
    mControlDrainCursor = 0;
}

// Takes ownership, so the list must come from new and belong to nobody else. Passing the list
// already held would delete it and keep a dangling pointer.
void ConnectionManager::SetEntityList(NetworkEntityList* list)
{
    mEntityList.reset(list);
}

// Sets the flag on the sockets that exist at the time of the call: control sockets, the server
// connection's and those of the hosts. Connections without a socket are passed over.
void ConnectionManager::SetNetworkLogging(bool logging)
{
    mNetworkLogging = logging;
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        socket->SetNetworkLogging(logging);
    }
    if (mServerConnection != nullptr && mServerConnection->GetSocket() != nullptr)
    {
        mServerConnection->GetSocket()->SetNetworkLogging(logging);
    }
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->connection != nullptr && record->connection->GetSocket() != nullptr)
        {
            record->connection->GetSocket()->SetNetworkLogging(logging);
        }
    }
}

void ConnectionManager::SetNetworkStatisticsGathering(bool gathering)
{
    mStatisticsGathering = gathering;
    if (mServerConnection != nullptr)
    {
        mServerConnection->SetNetworkStats(gathering);
    }
    for (const std::unique_ptr<HostRecord>& record : mHostTable.GetRecords())
    {
        if (record->connection != nullptr)
        {
            record->connection->SetNetworkStats(gathering);
        }
    }
}

bool ConnectionManager::IsSendOk(int hostId, PACKET_CLASS packetClass) const
{
    const HostRecord* record = mHostTable.FindById(hostId);
    if (record == nullptr)
    {
        return false;
    }
    // The state DisconnectHost sets, kLinkStateNone, meets neither test, so from then on even
    // system packets are held back.
    return record->linkState == kLinkStateEnabled ||
           (record->linkState == kLinkStateConnected && packetClass == kPacketClassSystem);
}

int ConnectionManager::GetPing() const
{
    if (mNetworkMode == kNetworkModeNotInitialized || mServerConnection == nullptr)
    {
        return 0;
    }
    return mServerConnection->GetPing();
}

int ConnectionManager::GetPingForHost(int hostId) const
{
    const HostRecord* record = mHostTable.FindById(hostId);
    return record != nullptr && record->connection != nullptr ? record->connection->GetPing() : 0;
}

// The old connection is destroyed before the new one is made, so pointers to it obtained earlier
// are invalid after this call. The returned pointer is not the caller's to delete, and is null for
// an unlisted type.
NetworkConnection* ConnectionManager::ResetServerConnection(NetworkInfrastructureType type)
{
    mServerConnection.reset();
    switch (type)
    {
    case kNetworkLoopback:
        mServerConnection = std::make_unique<LoopbackNetworkConnection>();
        break;
    case kNetworkIP:
        // The mode is read at construction, so Initialize must have set it before a UDP connection
        // is asked for.
        mServerConnection = std::make_unique<UdpNetworkConnection>(mNetworkMode);
        break;
    case kNetworkSteam:
        mServerConnection = std::make_unique<SteamNetworkConnection>();
        break;
    default:
        break;
    }
    if (mServerConnection != nullptr)
    {
        // The peer at the other end of this connection is the server, which is host 0.
        mServerConnection->SetPeerHostID(0);
    }
    return mServerConnection.get();
}

bool ConnectionManager::SendControlPackets(const NetworkAddress& address, NetPacket& packet)
{
    const Socket::Type wanted = ControlSocketTypeFor(address.GetNetworkIT());
    for (const std::unique_ptr<Socket>& socket : mControlSockets)
    {
        if (socket->GetSocketType() == wanted)
        {
            // The first socket of the fitting type decides the result: if its send fails, no later
            // socket is tried.
            return SendControlPacket(socket.get(), address, packet);
        }
    }
    return false;
}

// The checks run in turn: a usable socket, a packet that can be built, the fixed size limit, then
// the link's MTU. With an MTU of 65507, a packet of 65520 bytes passes the limit of 65536 and is
// refused by the MTU check, while one of 70000 is refused by the limit.
bool ConnectionManager::SendControlPacket(Socket* socket, const NetworkAddress& address, NetPacket& packet)
{
    if (socket == nullptr || socket->IsShutdown())
    {
        LogUncategorised(
            kLogError, "NetworkConnectionManager: Attempt to send control packet on invalid controlSocket.");
        return false;
    }
    // Set anew for every packet, because one control socket serves all addresses of its type.
    socket->Connect(address);
    // Builds the packet's bytes and must precede GetOutBuffer below; a size of 0 means there is
    // nothing to send.
    const uint32_t size = packet.PrepareOutBuffer();
    if (size == 0)
    {
        LogRelease(kLogError, "NetworkConnectionManager: control packet of type %s could not be built.",
                   GetPacketTypeAsText(packet.GetType()).c_str());
        return false;
    }
    if (size > kMaxControlPacketSize)
    {
        LogRelease(kLogError, "Socket::Send() - tried to send more than SEND_QUEUE_SIZE.");
        return false;
    }
    if (size > socket->GetMTU())
    {
        LogRelease(kLogError,
                   "Socket::Send() - attempt to send a packet larger (%d) than the mtu of this link (%d).",
                   static_cast<int>(size), static_cast<int>(socket->GetMTU()));
        return false;
    }
    // Only a transmit of the full size counts as success; a short count or an error code gives
    // false.
    return socket->Transmit(packet.GetOutBuffer(), static_cast<int32_t>(size), 0, false) ==
           static_cast<int32_t>(size);
}

// Meant to be called until it returns null. With two packets on socket 0 and one on socket 1, four
// calls give socket 0, socket 0, socket 1 and null; the cursor stays on a socket while it delivers
// and moves on only when that socket has no more.
NetPacket* ConnectionManager::ReceiveControlPacket(Socket*& from)
{
    // A socket whose drain ended (it returned null) is not asked again before the next drain
    // of all of them: asking it again would start it a new drain, and a flood through one
    // socket could then hold the frame for as long as another socket had packets.
    for (; mControlDrainCursor < mControlSockets.size(); ++mControlDrainCursor)
    {
        Socket* socket = mControlSockets[mControlDrainCursor].get();
        if (NetPacket* packet = socket->Receive())
        {
            from = socket;
            return packet;
        }
    }
    // The null result closes the round, and the next call begins with socket 0 again.
    mControlDrainCursor = 0;
    from = nullptr;
    return nullptr;
}

bool ConnectionManager::IsSocketErrorFatal(const mem::vector<int>& errors)
{
    // An empty list is not fatal; among several codes, a single one that is not harmless makes the
    // whole list fatal.
    return std::any_of(errors.begin(), errors.end(), [](int code) { return !IsHarmlessSocketError(code); });
}

// Both outputs are emptied first, so they are still empty when an early return reports that one
// source is unavailable. The router is asked afresh rather than through mPublicAddress, which
// dates from Initialize.
PublicIPCheckState ConnectionManager::CheckPublicIP(IPVNetworkAddress& router, IPVNetworkAddress& steam)
{
    router = IPVNetworkAddress();
    steam = IPVNetworkAddress();
    RouterServices& services = *Singleton<RouterServices>::Get();
    if (!services.ServicesEnabled() || !IsOptionOn(Options::kUPnPEnable))
    {
        return kPublicIPUPnPUnavailable;
    }
    SteamGameServer* server = SteamGameServer::Get();
    if (server == nullptr || !server->BLoggedOn())
    {
        return kPublicIPSteamNotLoggedOn;
    }
    router = services.GetPublicAddress();
    steam = IPVNetworkAddress(htonl(server->GetPublicIP()), 0);
    // Validity is tested before equality, so two empty addresses do not count as a match; an
    // invalid address on either side is reported as a mismatch.
    return router.IsValid() && steam.IsValid() && router.IsIPAddressEqual(steam) ? kPublicIPMatch
                                                                                 : kPublicIPMismatch;
}

void ConnectionManager::FindLocalIP()
{
    GetRecommendedNetworkAdapterAddress(mLocalAddress);
}

std::string ConnectionManager::FindLocalHostName()
{
    std::string name;
    int error = 0;
    if (!GetSystemHostName(name, error))
    {
        LogRelease(kLogError, "%s", GetErrorAsText(error).c_str());
        return std::string();
    }
    return name;
}

const mem::vector<NetworkAdapter>& ConnectionManager::GetNetworkAdapters(int& recommended)
{
    // One list is shared by all callers, so the returned reference shows new contents after the
    // next call; copy whatever must outlast it.
    static mem::vector<NetworkAdapter> adapters;
    adapters.clear();
    recommended = -1;
    Engine* engine = gEngine;
    const std::string wanted =
        engine != nullptr ? engine->GetOptions()->GetString(Options::kNetworkAdapter) : "";
    std::vector<SystemAdapter> system;
    if (!ListSystemAdapters(system))
    {
        // A failed listing looks the same to the caller as a machine without adapters: an empty
        // list and -1.
        return adapters;
    }
    for (const SystemAdapter& adapter : system)
    {
        for (const SystemAdapterAddress& address : adapter.unicast)
        {
            if (address.family == AF_INET && ((address.bytes[0] == 169 && address.bytes[1] == 254) ||
                                              (address.bytes[0] == 127 && address.bytes[1] == 0)))
            {
                // Leaves the inner loop only: this adapter is given up and the walk goes on with
                // the next one.
                break;
            }
            if (address.family != AF_INET)
            {
                continue;
            }
            in_addr in{};
            // The bytes are copied as they stand, first octet first, which is the network order
            // in_addr holds.
            std::memcpy(&in, address.bytes, sizeof in);
            adapters.push_back(NetworkAdapter{IPVNetworkAddress(in, 0), adapter.name, adapter.name});
            // The first listed adapter is the fallback and a name match replaces it. If the third
            // of three has the wanted name, the index goes from 0 to 2; if none has it, it stays
            // 0.
            if (adapters.size() == 1 || adapter.name == wanted)
            {
                recommended = static_cast<int>(adapters.size() - 1);
            }
            break;
        }
    }
    return adapters;
}

void ConnectionManager::GetRecommendedNetworkAdapterAddress(IPVNetworkAddress& address)
{
    address = IPVNetworkAddress();
    int recommended = -1;
    const mem::vector<NetworkAdapter>& adapters = GetNetworkAdapters(recommended);
    // The -1 must be caught before the cast to size_t, which would turn it into a huge index.
    if (recommended != -1)
    {
        address = adapters[static_cast<size_t>(recommended)].address;
    }
}

uint16_t ConnectionManager::GetNextEphemeralPort(int32_t last)
{
    // A last port outside the range (not one this manager handed out) starts it again rather
    // than handing out a port below it.
    const uint16_t next = static_cast<uint16_t>(last + 1);
    // Both ends of the range are included: 42852 gives 42853, 42871 gives 42872, and 42872 goes
    // back to 42852. A last port of 65535 wraps to 0 in the cast and is caught by the lower bound.
    return last == -1 || next < kFirstEphemeralPort || next > kLastEphemeralPort ? kFirstEphemeralPort : next;
}

// Sums the running counters of the connections alive now, subtracts the previous sums for the
// frame's figures, then keeps the new sums as the next baseline. With 1000 bytes before and 1300
// now, the frame shows 300; if a host then leaves and the sum falls to 500, that frame shows 0 and
// the next is measured from 500.
void ConnectionManager::UpdateFrameStats(bool server)
{
    NetworkFrameStats totals;
    auto add = [&totals](const NetworkConnection& connection)
    {
        const NetworkLinkStats& stats = connection.GetLinkStats();
        totals.packetsSent += stats.GetTransmitPacketCount();
        totals.packetsReceived += stats.GetReceivePacketCount();
        totals.bytesSent += stats.GetTransmitByteCount();
        totals.bytesReceived += stats.GetReceiveByteCount();
        totals.errors += stats.GetNumberOfErrors();
        if (const Socket* socket = connection.GetSocket())
        {
            totals.compressedBytesSent += socket->GetBytesSentCompressed();
            totals.compressedBytesReceived += socket->GetBytesRecvCompressed();
        }
        stats.AddTransmitPacketCounts(totals.transmitTypes);
        stats.AddReceivePacketCounts(totals.receiveTypes);
    };
    if (server)
    {
        const mem::vector<std::unique_ptr<HostRecord>>& records = mHostTable.GetRecords();
        // Starts at 1 to leave out the server's own player, so it relies on that record holding
        // the first slot of the table.
        for (size_t i = 1; i < records.size(); ++i)
        {
            if (records[i]->connection != nullptr)
            {
                add(*records[i]->connection);
            }
        }
    }
    else if (mServerConnection != nullptr)
    {
        add(*mServerConnection);
    }
    // Without any connection the sums are all 0, so the frame's figures and the new baseline
    // become 0 as well.
    mFrameStats.packetsSent = FrameDelta(totals.packetsSent, mTotalStats.packetsSent);
    mFrameStats.packetsReceived = FrameDelta(totals.packetsReceived, mTotalStats.packetsReceived);
    mFrameStats.bytesSent = FrameDelta(totals.bytesSent, mTotalStats.bytesSent);
    mFrameStats.compressedBytesSent = FrameDelta(totals.compressedBytesSent, mTotalStats.compressedBytesSent);
    mFrameStats.bytesReceived = FrameDelta(totals.bytesReceived, mTotalStats.bytesReceived);
    mFrameStats.compressedBytesReceived =
        FrameDelta(totals.compressedBytesReceived, mTotalStats.compressedBytesReceived);
    mFrameStats.errors = FrameDelta(totals.errors, mTotalStats.errors);
    SubtractPacketCounts(totals.transmitTypes, mTotalStats.transmitTypes, mFrameStats.transmitTypes);
    SubtractPacketCounts(totals.receiveTypes, mTotalStats.receiveTypes, mFrameStats.receiveTypes);
    // Has to be last: the subtractions above need the old baseline, and the move empties the
    // counter maps of the new sums.
    mTotalStats = std::move(totals);
}

// Walks only the types present now, so a type found just in the old table does not appear in the
// result, while an unchanged type appears with a count of 0. The output must be a different map
// from both inputs, because it is cleared first.
void ConnectionManager::SubtractPacketCounts(const NetPacketCounterMap& now,
                                             const NetPacketCounterMap& before, NetPacketCounterMap& out)
{
    out.clear();
    for (const auto& [type, entry] : now)
    {
        const auto old = before.find(type);
        if (old == before.end())
        {
            out[type] = entry;
            continue;
        }
        NetPacketCounterEntry& difference = out[type];
        // The whole entry is copied before two fields are overwritten, so its other fields keep
        // their present values instead of a difference.
        difference = entry;
        difference.count = FrameDelta(entry.count, old->second.count);
        difference.totalBytes = FrameDelta(entry.totalBytes, old->second.totalBytes);
    }
}

// Offline play never runs the base Initialize, so what it needs is set up here: an entity list for
// Update to drive, owned by the manager, and the network-enabled flag.
StubConnectionManager::StubConnectionManager()
{
    SetEntityList(new NetworkEntityList);
    mNetworkEnabled = true;
}

// Skips the base version, so no router search, control socket or server connection results. With
// the mode left uninitialized, IsInitialized stays false and GetPing gives 0.
void StubConnectionManager::Initialize(NetworkMode)
{
    mNetworkMode = kNetworkModeNotInitialized;
}

// The base version would clear mNetworkEnabled, which only the constructor sets here; doing
// nothing keeps the manager usable afterwards.
bool StubConnectionManager::Shutdown()
{
    return true;
}

// Refuses before any lookup and leaves the packet untouched, unlike the base version, which resets
// its host id.
bool StubConnectionManager::SendPacketToHost(NetPacket&, int)
{
    return false;
}

} // namespace GAME
