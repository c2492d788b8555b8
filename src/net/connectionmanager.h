#pragma once
// The connection managers: hosting (server), joining (client) and playing alone (stub). The
// engine makes one of them current and updates it each frame while its mode is not 2. The base
// owns what every manager needs: the control sockets on which connect requests, LAN queries and
// other out-of-band packets arrive and leave, the host table and ban list, the connection to the
// server, the local and public addresses, the entity replication list and each frame's traffic.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/core/timer.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/hmacsha1.h"
#include "net/hosttable.h"
#include "net/netpacket.h"
#include "net/networkaddress.h"
#include "net/networkaddressresolver.h"
#include "net/networklinkstats.h"
#include "net/steamauthprovider.h"
#include "net/steamauthrequester.h"
#include "online/networkserverbrowser.h"
#include "platform/steam/steamid.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace GAME
{

class DirectServerAddressResolver;
class NetworkConnection;
class NetworkEntityList;
class ServerAddressResolver;
class Socket;
class UdpSocket;
class ServerListingList;
struct InterfaceAddress;

enum NetworkMode : int32_t
{
    kNetworkModeLAN = 0,
    kNetworkModeInternet = 1,
    kNetworkModeNotInitialized = 2,
};

enum PublicIPCheckState : int32_t
{
    kPublicIPSteamNotLoggedOn = 1,
    kPublicIPMatch = 2,
    kPublicIPMismatch = 3,
    kPublicIPUPnPUnavailable = 4,
};

// One frame's traffic, or the totals at the last update.
struct NetworkFrameStats
{
    uint64_t packetsSent = 0;
    uint64_t packetsReceived = 0;
    uint64_t bytesSent = 0;
    // What the connections' sockets put on and took off the wire; 0 without a socket.
    uint64_t compressedBytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t compressedBytesReceived = 0;
    uint32_t errors = 0;
    NetPacketCounterMap transmitTypes;
    NetPacketCounterMap receiveTypes;
};

struct NetworkAdapter
{
    // The adapter's first IPv4 unicast address, port 0.
    IPVNetworkAddress address;
    std::string friendlyName;
    // What the "networkAdapter" option names.
    std::string adapterName;
};

class ConnectionManager
{
public:
    // The range local ports are handed out from.
    static constexpr uint16_t kFirstEphemeralPort = 42852;
    static constexpr uint16_t kLastEphemeralPort = 42872;
    // The largest control packet a socket queue takes.
    static constexpr uint32_t kMaxControlPacketSize = 65536;

    // Local address from the recommended adapter; mode 2, nothing open.
    ConnectionManager();
    virtual ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Updates the control sockets, the server connection (while initialized) and the entity
    // list; rebuilds the control sockets when one reports a fatal error.
    virtual void Update(int frameTime);
    virtual void HandlePacket(NetPacket* packet);
    // Shuts down first when initialized; opens the control sockets and starts in the mode.
    virtual void Initialize(NetworkMode mode);
    // In internet mode cancels the player login's ticket and ends its checks, dropping both
    // objects; disconnects the control sockets; the mode returns to 2.
    virtual bool Shutdown();
    virtual void GlobalEnableNetwork();
    virtual void DisconnectFromServer();
    // Connected to a server and the network enabled.
    virtual bool IsReadyForGameLoad();
    // Tells a client (never host 0) why, bans it when the reason is exactly "ban", tells the
    // game's controller and the entity list; announces the removal to every host and marks the
    // record removed.
    virtual void DisconnectHost(int hostId, const char* reason);
    virtual void CompleteSteamAuth(CSteamID steamId);
    // Sends when the host's link state lets the packet's class pass; false for a missing,
    // removed or filtered host, or a failed send. A connection without a socket sends nothing.
    virtual bool SendPacketToHost(NetPacket& packet, int hostId);
    // Runs the host connection's update now; nothing for a missing or removed host.
    virtual void FlushConnection(int hostId);
    virtual bool SendPacket(NetPacket& packet);
    virtual bool SendPacketToServer(NetPacket& packet);
    virtual bool SendPacketToGroup(NetPacket& packet, const mem::vector<unsigned int>& hostIds);
    virtual bool SendPacketExcluding(int hostId, NetPacket& packet);
    virtual void DumpHostTable();
    virtual void DumpStats();
    virtual void DumpStatsToString(std::string& out);
    virtual NetworkEntityList* GetNetworkEntityList();
    virtual void RemoveEntity(int hostId, unsigned int entityId);
    virtual bool StartInternet();
    virtual bool StartLAN();

    // The hosting player logs in to the platform through its own server's provider, as its
    // clients do; nothing without both the requester and the provider.
    void AuthorizeMe();
    // The player logins of internet play: a requester on every manager, a provider on the
    // server's; null otherwise.
    SteamAuthRequester* GetSteamAuthRequester() const { return mSteamAuthRequester.get(); }
    SteamAuthProvider* GetSteamAuthProvider() const { return mSteamAuthProvider.get(); }

    bool IsConnectedToServer() const { return mConnectedToServer; }
    bool IsInitialized() const { return mNetworkMode != kNetworkModeNotInitialized; }
    NetworkMode GetNetworkMode() const { return mNetworkMode; }
    bool IsNetworkEnabled() const { return mNetworkEnabled; }
    // -1 until one is assigned.
    int32_t GetLocalHostID() const { return mLocalHostId; }
    // The host limit plus 1: the host part of ids made offline.
    int32_t GetOfflineHostID() const { return static_cast<int32_t>(mHostTable.GetHostLimit()) + 1; }
    // In network byte order, as addresses keep ports; 0 while the control socket is unbound.
    uint16_t GetListeningPort() const { return mListeningPort; }
    const IPVNetworkAddress& GetLocalIP() const { return mLocalAddress; }
    // The limits of the lines that remote datagrams cause, the manager's and its handshakes'.
    RateLimitedLogs& GetRemoteLog() { return mRemoteLog; }
    // The router's public address, copied at Initialize; empty without one.
    const IPVNetworkAddress& GetPublicIP() const { return mPublicAddress; }
    uint32_t GetGlobalMaxPlayers() const { return mGlobalMaxPlayers; }
    // The last frame's traffic, and the totals it was computed against.
    const NetworkFrameStats& GetNetworkFrameStats() const { return mFrameStats; }
    const NetworkFrameStats& GetNetworkTotalFrameStats() const { return mTotalStats; }
    // The millisecond clock at Initialize; names this machine's platform address.
    int32_t GetChannelNumber() const { return mChannelNumber; }
    NetworkConnection* GetServerConnection() const { return mServerConnection.get(); }
    const HostTable& GetHostTable() const { return mHostTable; }
    HostTable& GetHostTable() { return mHostTable; }

    void SetMaxHosts(unsigned int limit) { mHostTable.SetHostLimit(limit); }
    void EnableHeartbeat(bool enabled) { mHeartbeat = enabled; }
    bool IsHeartbeatEnabled() const { return mHeartbeat; }
    // The flag of the manager and of every socket it reaches.
    void SetNetworkLogging(bool logging);
    bool GetNetworkLogging() const { return mNetworkLogging; }
    // The flag of the manager, the server connection and every host connection.
    void SetNetworkStatisticsGathering(bool gathering);
    bool GetNetworkStatisticsGathering() const { return mStatisticsGathering; }

    // The host exists and its link state lets the packet class pass: 2 lets everything pass,
    // 1 only system packets.
    bool IsSendOk(int hostId, PACKET_CLASS packetClass) const;
    bool IsReceiveOk(int hostId, PACKET_CLASS packetClass) const { return IsSendOk(hostId, packetClass); }
    bool IsHostConnected(const int& hostId) const { return mHostTable.FindById(hostId) != nullptr; }
    // 0 while not initialized or without a server connection.
    int GetPing() const;
    // 0 for a missing or removed host.
    int GetPingForHost(int hostId) const;
    // The identity words are banned. Empty words never are.
    bool IsBanned(const mem::vector<unsigned int>& uniqueId) const { return mHostTable.IsBanned(uniqueId); }
    // The sender's address or platform id is banned.
    bool IsBanned(const NetworkAddress& from) const { return mHostTable.IsBanned(from); }

    // Replaces the server connection with a new one of the infrastructure (loopback, UDP in
    // the manager's mode, or the platform's); none for another type. Returns it.
    NetworkConnection* ResetServerConnection(NetworkInfrastructureType type);
    // Sends on the first control socket whose type fits the address; false without one.
    bool SendControlPackets(const NetworkAddress& address, NetPacket& packet);
    // Sends at once, bypassing the queue; refuses (and logs) a packet over 64 KB or the MTU.
    bool SendControlPacket(Socket* socket, const NetworkAddress& address, NetPacket& packet);
    // The next packet of the control sockets, owned by the caller, and its socket; null and null
    // when none has one. The sockets are drained in order, each to the end of its drain.
    NetPacket* ReceiveControlPacket(Socket*& from);
    // Some code in the list is neither would-block, in-progress, already, address family, no
    // buffer space nor try-again.
    static bool IsSocketErrorFatal(const mem::vector<int>& errors);
    // Compares the router's public address with the platform game server's.
    PublicIPCheckState CheckPublicIP(IPVNetworkAddress& router, IPVNetworkAddress& steam);
    void FindLocalIP();
    // Empty, with the failure logged, when the system gives none.
    std::string FindLocalHostName();
    // The adapters with an IPv4 address: the walk of an adapter's addresses stops at a
    // link-local (169.254) or loopback (127.0) one. `recommended` is the first adapter, or the
    // one the "networkAdapter" option names; -1 when there is none.
    static const mem::vector<NetworkAdapter>& GetNetworkAdapters(int& recommended);
    // The recommended adapter's address; empty when there is none.
    static void GetRecommendedNetworkAdapterAddress(IPVNetworkAddress& address);
    // The port after `last` within 42852-42872; 42852 after -1, 42872 or a port outside the range.
    static uint16_t GetNextEphemeralPort(int32_t last);

protected:
    // Deletes every control socket; the managers that listen open theirs after.
    virtual void InitializeControlSocket();
    // Deletes the current list and keeps the new one.
    void SetEntityList(NetworkEntityList* list);
    // The frame's traffic: the hosts' connections but the server's own (server), or the server
    // connection (client), against the totals of the last update.
    void UpdateFrameStats(bool server);
    // The per-type difference; types the old table lacks are copied whole.
    static void SubtractPacketCounts(const NetPacketCounterMap& now, const NetPacketCounterMap& before,
                                     NetPacketCounterMap& out);

    std::unique_ptr<NetworkEntityList> mEntityList;
    std::unique_ptr<SteamAuthRequester> mSteamAuthRequester;
    std::unique_ptr<SteamAuthProvider> mSteamAuthProvider;
    // The handshake's resolvers join here with the connect handshake.
    NetworkMode mNetworkMode = kNetworkModeNotInitialized;
    bool mInternetBlocked = false;
    bool mNetworkEnabled = false;
    HostTable mHostTable;
    uint32_t mGlobalMaxPlayers = 4;
    IPVNetworkAddress mLocalAddress;
    IPVNetworkAddress mPublicAddress;
    int32_t mLocalHostId = -1;
    uint16_t mLastEphemeralPort = kFirstEphemeralPort;
    uint16_t mListeningPort = 0;
    int32_t mChannelNumber = -1;
    mem::vector<std::unique_ptr<Socket>> mControlSockets;
    // The control socket ReceiveControlPacket drains; 0 between drains.
    size_t mControlDrainCursor = 0;
    bool mHeartbeat = true;
    std::unique_ptr<NetworkConnection> mServerConnection;
    bool mConnectedToServer = false;
    bool mNetworkLogging = false;
    bool mStatisticsGathering = false;
    NetworkFrameStats mFrameStats;
    NetworkFrameStats mTotalStats;
    RateLimitedLogs mRemoteLog;
    bool mSocketsStarted = false;
};

// Hosts a game: answers LAN queries and pings on its control sockets, runs one handshake per
// joining client, connects its own player as host 0, admits each host's packets by the host's
// link state and drops hosts whose link fell silent or failed. Packets that fail their signature
// only count on the link: anyone who can forge a player's address could send them, so they never
// end a host; a host that is gone ends by its silence.
class ServerConnectionManager : public ConnectionManager
{
public:
    static constexpr uint16_t kControlPort = 42805;
    static constexpr uint32_t kControlSocketMTU = 65507;
    static constexpr const char* kVersionText = "v1.1.9.3 (x64)";
    static constexpr uint32_t kReadyPingWindow = 6;
    // Unverified handshakes over UDP held at once, each a few hundred bytes: a request takes one
    // at once, and when all are held one chosen at random gives way (serveraddressresolver.h).
    static constexpr uint32_t kHandshakePlaces = 16384;
    // Unverified handshakes over UDP from one address that name one tag: the verify that names
    // the tag is weighed against each of them, and a client's tag is its own.
    static constexpr uint32_t kHandshakesPerTag = 4;
    // Verifies whose secret is computed in a second, at most, spread over the updates by the
    // time between them (one an update at least, a tenth of a second's worth at most): each an
    // exponentiation by a server exponent of DiffieHellman::kServerExponentBytes bytes. The
    // handshakes weighed are drawn at random among those that had a verify in the update, and
    // the others' verifies dropped for their clients to repeat: nothing waits ahead of a
    // player's verify from an earlier update.
    static constexpr uint32_t kSecretsPerSecond = 400;
    // Handshakes whose host went to another client that are promised another in one update,
    // drawn at random among them; the others may be drawn in a later update, or are promised
    // one at their next request.
    static constexpr uint32_t kPromisesPerUpdate = 64;
    // The secret the handshakes' exponents are derived under is drawn again this often.
    static constexpr int kServerKeyPeriod = 60000;

    // What the server sends back to where a datagram came from, before anyone is authenticated.
    enum AnswerKind : uint8_t
    {
        kAnswerEcho,
        kAnswerAnnouncement,
        kAnswerReject,
        kAnswerAck,
    };

    ServerConnectionManager();
    ~ServerConnectionManager() override;

    void Update(int frameTime) override;
    void HandlePacket(NetPacket* packet) override;
    void Initialize(NetworkMode mode) override;
    bool Shutdown() override;
    void GlobalEnableNetwork() override;
    void DisconnectFromServer() override;
    void DisconnectHost(int hostId, const char* reason) override;
    void CompleteSteamAuth(CSteamID steamId) override;
    // Sends nothing, and succeeds, when the packet may not go to that host.
    bool SendPacketToHost(NetPacket& packet, int hostId) override;
    // To every host but host 0.
    bool SendPacket(NetPacket& packet) override;
    // To host 0, the server's own player.
    bool SendPacketToServer(NetPacket& packet) override;
    // To the host that made each object (the id's top four bits), once per id; host 0's
    // objects are skipped. True when some id named a client.
    bool SendPacketToGroup(NetPacket& packet, const mem::vector<unsigned int>& objectIds) override;
    // To every host but host 0 and the one given.
    bool SendPacketExcluding(int hostId, NetPacket& packet) override;
    void DumpHostTable() override;
    void DumpStats() override;
    void DumpStatsToString(std::string& out) override;
    void RemoveEntity(int hostId, unsigned int entityId) override;
    bool StartInternet() override;

    // Connects host 0 through the in-process loopback.
    virtual bool ConnectToLoopback();
    // Connects host 0 over UDP to the server's own local address; the arguments are unused.
    virtual bool ConnectToLANServer(const IPVNetworkAddress& address, unsigned short port);

    // The public-key blob the server answered a handshake tag with; the first one recorded stays.
    void SetClientTagHasAuthKey(int tag, const mem::vector<unsigned char>& key);
    bool GetClientTagHasAuthKey(int tag, mem::vector<unsigned char>& key) const;

    // The handshakes in progress, and those ended in this update until its end.
    const mem::vector<std::unique_ptr<NetworkAddressResolver>>& GetAddressResolvers() const
    {
        return mResolvers;
    }
    // The most unverified handshakes over UDP held at once (kHandshakePlaces).
    uint32_t GetResolverLimit() const;
    // Whether an answer of the kind may go to where the question came from. An answer no larger
    // than its question (acknowledgement, rejection) answers one datagram of its source, its
    // address and port (or platform user): questions packed in one datagram draw one, and
    // whoever forges a source draws no more than it sent there, one for one, so that every
    // datagram of the source's own client is answered whatever else came from there. One larger
    // than its question (LAN answer, echo) goes to an address, whatever the port, once an update.
    // Neither can turn the server against a third party. A refusal is logged within limits.
    bool TakeAnswer(AnswerKind kind, const NetPacket& question);
    // A server answers LAN queries (whose answer outweighs the query) only from its own
    // networks, so it cannot be used to flood a third party: the loopback and `networks`, those
    // the machine reaches without a gateway (ListOnLinkNetworks: its addresses, its interfaces'
    // subnets and peers, its on-link routes), each an address and netmask in network order.
    static bool IsLocalQuerySender(const IPVNetworkAddress& sender,
                                   const std::vector<InterfaceAddress>& networks);

    // Kept for the game program; the engine reads neither.
    SystemTimer& GetTimer() { return mTimer; }
    uint32_t GetInterval() const { return mInterval; }
    void SetInterval(uint32_t interval) { mInterval = interval; }

protected:
    void InitializeControlSocket() override;
    // Direct for infrastructure 1; the platform's peer-to-peer one in internet mode; else null.
    virtual NetworkAddressResolver* CreateAddressResolver(NetworkInfrastructureType infrastructure,
                                                          NetworkMode mode);
    // The server's answer to a packet that arrived on the control socket (null: nothing).
    void HandleControlSocketPacket(Socket* socket, NetPacket* packet);

private:
    friend class ServerAddressResolver;
    friend class ConnectedServerAddressResolver;
    friend class DirectServerAddressResolver;

    struct TagHash
    {
        // 64-bit FNV-1a over the tag's four bytes, lowest first.
        size_t operator()(int32_t tag) const;
    };
    // An unverified handshake over UDP by what a verify names: its tag and the IP address its
    // request came from.
    struct HandshakeKey
    {
        uint32_t tag = 0;
        uint16_t family = 0;
        uint8_t address[16] = {};
        bool operator==(const HandshakeKey& other) const = default;
    };
    // Seeded at each start, so that no sender can choose keys that share a bucket.
    struct HandshakeKeyHash
    {
        size_t operator()(const HandshakeKey& key) const;
        uint64_t seed = 0;
    };
    static HandshakeKey KeyOf(uint32_t tag, const IPVNetworkAddress& from);
    // What an answer answers: a datagram from a source (address, port, platform user), the
    // server's own word to a source in an update, or anything from an address alone.
    struct Destination
    {
        uint8_t kind = 0;
        uint16_t family = 0;
        uint16_t port = 0;
        uint32_t datagram = 0;
        uint8_t address[16] = {};
        uint64_t steamId = 0;
        bool operator==(const Destination& other) const = default;
    };
    struct DestinationHash
    {
        size_t operator()(const Destination& destination) const;
        uint64_t seed = 0;
    };
    // What an answer of the kind counts against: the datagram of its source for an answer no
    // larger than its question, else the address (or platform user).
    static Destination DestinationOf(AnswerKind kind, const IPVNetworkAddress& address, uint64_t steamId,
                                     uint32_t datagram);

    void AnswerLANQuery(Socket* socket, NetPacket& query);
    // A platform request must state the id its transport saw it come from, and a channel of
    // its own (0 is the control socket's, and a link bound there would hear everyone).
    bool IsRequestUsable(const NetPacket& packet);
    // A request over UDP goes to the handshake of its source and tag, or makes one at once,
    // whatever the update has seen before it; a platform request no resolver claims starts
    // one.
    void StartAddressResolver(NetPacket& request, const NetworkAddress& start, bool fromHost);
    // A resolver for the request, started with the address (null when none can be made; a
    // request through a host's link that no resolver can take is logged).
    NetworkAddressResolver* StartResolver(ServerConnectRequestPacket& request, const NetworkAddress& start,
                                          bool fromHost);
    // The new handshake over UDP takes a place; when every place is held, one chosen at random
    // gives way.
    void TakeHandshakePlace(DirectServerAddressResolver& handshake);
    // The packet goes to the resolvers whose business it is: a verify to the handshakes over UDP
    // that its tag and address name, everything to the platform's resolvers.
    void HandResolversPacket(NetPacket& packet);
    // Completes and deletes the resolvers that are done.
    void CompleteDoneResolvers();
    // The handshake ended: it is no longer found by a verify, counted among the places or
    // weighed.
    void ForgetHandshake(DirectServerAddressResolver& handshake);
    // The client verified one attempt: its source's other attempts end.
    void EndOtherAttempts(const DirectServerAddressResolver& verified);
    // A number from the system's random source (0 when it fails), read a few dozen at a time:
    // places, promises and the order within an update's verifies are drawn so that no sender can
    // foresee them.
    uint64_t Draw();
    // The client verified: its host takes a player place, unless every place is held.
    bool TakePlace(HostRecord& record);
    // The id of a host whose link waits for the verify of any client promised it: a new one
    // while a host id is free, else one of those waiting, at random; -1 when there is none.
    int PromiseWaitingHost();
    // A handshake whose host went to another asks to be promised another in this update: after
    // every handshake's update kPromisesPerUpdate of those that asked are drawn at random.
    void AskPromise(DirectServerAddressResolver& handshake);
    void DrawPromises();
    // Ends the waiting hosts that no live handshake is promised any more.
    void DropUnpromisedHosts();
    // Each waiting link's sample keeps only the addresses its live handshakes' requests came from.
    void TellWaitingLinksWhomTheySample();
    // A live handshake whose request came from `from` is promised the host of that id and serial,
    // or no longer is.
    void AddPromise(int32_t hostId, uint64_t serial, const IPVNetworkAddress& from);
    void RemovePromise(int32_t hostId, uint64_t serial);
    // Changes whenever a host is made, taken by its client or dropped: a handshake looks for the
    // host it was promised only after a change.
    uint64_t GetHostChanges() const { return mHostChanges; }
    // The private exponent of a handshake's key pair in the built-in group: an HMAC of the
    // attempt (its tag and the client's public value) under the server's secret, drawn again
    // every kServerKeyPeriod.
    void DeriveHandshakeExponent(uint32_t tag, const UInt1024& clientValue,
                                 DiffieHellman::ServerExponent& exponent);
    // The secrets this update may compute, by the time since the last.
    void AllowSecrets();
    // The handshake had a verify in this update and enters its draw (once, however many came).
    void QueueForWeighing(DirectServerAddressResolver& handshake);
    // Spends the update's secrets on handshakes drawn at random among those that had a verify in
    // it, and drops the others' verifies; a verify found signed by its handshake's client is
    // taken by its link at once, and its host's packets read.
    void WeighQueuedVerifies();
    // The key that signs a verify that came on a waiting host's link: the handshake's its tag and
    // address name, when that handshake was promised this host and knows its key; null otherwise.
    // `namedIn` is the link's last datagram whose verify named a waiting handshake: the later
    // verifies of that datagram name none, so that a datagram enters one handshake in the draw.
    const mem::vector<uint8_t>* FindVerifyKey(int32_t hostId, const NetPacket& verify, uint32_t& namedIn);
    // Forgets the public-key blob recorded for a handshake tag.
    void ForgetClientTag(int tag);
    // Ends a host whose client has not verified, telling only its client, and only with a reason.
    void DropUnverifiedHost(HostRecord& record, const char* reason);
    int CreateNewConnection(NetworkConnection* connection, const NetworkAddress* local,
                            const NetworkAddress* remote, int tag);
    // Takes and hands on the packets of one host's connection.
    void ReceiveHostPackets(HostRecord& record);
    bool IsHeld(const HostRecord* record) const;
    // Drops host 0's connection when it failed, telling the game.
    void DisconnectFaultyHost(int hostId);
    UdpSocket* CreateControlSocket(const IPVNetworkAddress& bindAddress);
    void SetLastEphemeralPortAfter(uint16_t bound);

    // What Draw hands out next, first of all: the tables below are seeded with it.
    uint64_t mDrawn[32] = {};
    size_t mDrawnLeft = 0;
    // Made by StartInternet, deleted by Shutdown.
    std::unique_ptr<ServerListingList> mListingList;
    mem::hash_map<int32_t, mem::vector<unsigned char>, TagHash> mClientTags;
    mem::vector<std::unique_ptr<NetworkAddressResolver>> mResolvers;
    // The platform's resolvers among them, which see every packet they might want.
    mem::vector<NetworkAddressResolver*> mPlatformResolvers;
    // The live unverified handshakes over UDP: by what a verify names, and as the places, each
    // knowing its own.
    std::unordered_multimap<HandshakeKey, DirectServerAddressResolver*, HandshakeKeyHash> mHandshakes;
    mem::vector<DirectServerAddressResolver*> mPlaces;
    // The handshakes that had a verify in this update, for its draw.
    mem::vector<DirectServerAddressResolver*> mNewlyQueued;
    // The answers sent in this update, by kind and destination.
    std::unordered_set<Destination, DestinationHash> mAnswered;
    // The networks LAN query senders are checked against, read again this often: a machine
    // with thousands of interfaces and routes keeps them all.
    static constexpr uint32_t kQueryNetworksPeriodMs = 2000;
    static constexpr size_t kMaxQueryNetworks = 16384;
    std::vector<InterfaceAddress> mQueryNetworks;
    uint32_t mQueryNetworksTime = 0;
    bool mQueryNetworksRead = false;
    SystemTimer mTimer;
    uint32_t mInterval = 100;
    // The control port is unmapped on destruction only when it was mapped.
    bool mPortMapped = false;
    // The secret handshake exponents are derived under, and when it was drawn.
    HmacSha1Key mExponentSecret;
    bool mExponentSecretDrawn = false;
    SystemTimer mExponentSecretTimer;
    // The secrets the update may still compute, and the thousandths of one carried over, and
    // the system clock at the last update.
    uint32_t mSecretsLeft = 0;
    uint32_t mSecretCarry = 0;
    int32_t mSecretsTime = 0;
    bool mSecretsTimed = false;
    // The handshakes that asked for another promise in this update.
    mem::vector<DirectServerAddressResolver*> mPromiseAsks;
    // The live handshakes promised each host, by id, while the host of that serial holds the id.
    struct Promised
    {
        uint64_t serial = 0;
        uint32_t count = 0;
    };
    Promised mPromised[HostTable::kMaxHostId + 1] = {};
    uint64_t mHostChanges = 0;
};

// Joins a hosted game: searches the local network and pings servers on its control sockets,
// runs one connect attempt at a time, hands the server's packets to the game and tells the game
// when an attempt fails (event 58) or the server is lost (event 29).
class ClientConnectionManager : public ConnectionManager
{
public:
    static constexpr uint16_t kControlPort = 42804;
    // Where LAN queries go unless SetLANQueryAddress says otherwise: the server control port
    // at the IPv4 broadcast address.
    static constexpr uint16_t kServerControlPort = 42805;
    static constexpr uint32_t kControlSocketMTU = 65507;
    static constexpr uint32_t kSpawnPingWindow = 6;

    ClientConnectionManager();
    // Leaves the server and cancels a ticket the game stored.
    ~ClientConnectionManager() override;

    void Update(int frameTime) override;
    void HandlePacket(NetPacket* packet) override;
    // In internet mode the player's platform login ticket is asked for at once.
    void Initialize(NetworkMode mode) override;
    bool Shutdown() override;
    // Tells the server and drops the link; nothing while not connected or held.
    void DisconnectFromServer() override;
    // False before the server connection is connected, and in LAN mode before the handshake
    // gave a host id.
    bool SendPacket(NetPacket& packet) override;
    bool SendPacketToServer(NetPacket& packet) override;
    // The packet goes to the server whatever the list holds.
    bool SendPacketToGroup(NetPacket& packet, const mem::vector<unsigned int>& hostIds) override;
    void DumpHostTable() override;
    void DumpStats() override;
    void DumpStatsToString(std::string& out) override;
    bool StartInternet() override;

    // One LAN query (LAN mode only); the answers arrive as announcements in later updates.
    virtual void FindLANServer();
    // One ping to the address; nothing while not initialized or for an invalid address.
    virtual void PingServer(const IPVNetworkAddress& server);
    // Starts an attempt to join the server at its control address; true when it started.
    virtual bool ConnectToLANServer(const IPVNetworkAddress& server, const std::wstring& password);
    // Starts an attempt to join a listed internet server: over the platform's peer-to-peer
    // transport when the entry has a platform id, else over UDP. Internet mode only.
    virtual bool ConnectToInternetHost(ServerInfo* server, const std::wstring& password);
    // The attempt ended without a connection: the game is told why (empty for a time-out).
    virtual void ConnectionAttemptAborted(const std::string& reason);

    // Where LAN queries are sent (an IP address with its port in network byte order). The default
    // broadcasts; a game that knows its servers, or a test, names one address instead.
    void SetLANQueryAddress(const IPVNetworkAddress& address) { mLANQueryAddress = address; }
    const IPVNetworkAddress& GetLANQueryAddress() const { return mLANQueryAddress; }
    // The player's identity words, which every connect request carries and servers ban by.
    void SetPlayerIdentity(const mem::vector<uint32_t>& words) { mPlayerIdentity = words; }
    const mem::vector<uint32_t>& GetPlayerIdentity() const { return mPlayerIdentity; }
    // A platform ticket handle the game obtained itself; the destructor cancels it.
    void SetTicketHandle(uint32_t handle) { mTicketHandle = handle; }
    // While above 0, DisconnectFromServer does nothing.
    void SetDisconnectHold(int32_t hold) { mDisconnectHold = hold; }
    NetworkServerBrowser& GetServerBrowser() { return mServerBrowser; }
    // The attempt in progress; null when none.
    NetworkAddressResolver* GetConnectAttempt() const { return mConnectAttempt.get(); }

protected:
    void InitializeControlSocket() override;
    // Direct for infrastructure 1; the platform's peer-to-peer one in internet mode; else null.
    virtual NetworkAddressResolver* CreateAddressResolver(NetworkInfrastructureType infrastructure,
                                                          NetworkMode mode, const std::wstring& password);

private:
    friend class ClientAddressResolver;
    friend class DirectClientAddressResolver;
    friend class SteamClientAddressResolver;

    // A server announcement, or nothing for other packets.
    void HandleControlSocketPacket(Socket* socket, NetPacket* packet);
    // Completes (when started) and deletes the attempt in progress.
    void EndConnectAttempt();
    // ConnectToInternetHost for a server with the platform id (0: none) and game address.
    bool ConnectToInternetServer(uint64_t steamId, const IPVNetworkAddress& address,
                                 const std::wstring& password);
    // Binds the server connection in the game's port range; false (logged with `caller`) when
    // no port was free. The next bind starts after the port bound.
    bool BindServerConnection(const char* caller);
    // Logs the failure and tells the game; false.
    bool FailConnect();
    void CreateControlSocket(NetworkAddressType type, const IPVNetworkAddress& bindAddress, bool broadcast);
    // The server connection's link is silent or its socket failed for good.
    bool IsServerLost() const;

    NetworkServerBrowser mServerBrowser;
    std::unique_ptr<NetworkAddressResolver> mConnectAttempt;
    // Attempts ended while one of their own calls may still be running (the game can start a
    // new attempt from the event an abort sends); deleted by the next update.
    mem::vector<std::unique_ptr<NetworkAddressResolver>> mEndedAttempts;
    uint32_t mTicketHandle = 0;
    int32_t mDisconnectHold = 0;
    IPVNetworkAddress mLANQueryAddress;
    mem::vector<uint32_t> mPlayerIdentity;
    // The current server connection carried this player's platform login: only then can a
    // refusal of that login end the attempt or the connection.
    bool mPlatformLoginSent = false;
    // An MTU test went back to the server in this update.
    bool mMTUTestReturned = false;
};

// Play without a network: keeps the per-frame update and the entity list working while no
// socket, connection or handshake exists.
class StubConnectionManager : public ConnectionManager
{
public:
    StubConnectionManager();
    // Stays in mode 2 whatever the mode asked.
    void Initialize(NetworkMode mode) override;
    bool Shutdown() override;
    bool SendPacketToHost(NetPacket& packet, int hostId) override;
};

} // namespace GAME
