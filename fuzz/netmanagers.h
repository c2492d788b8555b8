#pragma once
// What the network targets share, so that what they parse is acted on as a frame acts on it: an
// engine that counts the "Release" lines each input causes, a transport that hands out the
// packets a target gives it and records what is sent back, and a hosting server and a client
// whose control socket and links are such transports. A host's and the client's links take
// packets signed with the built-in key, as a peer that knows it signs them, so they pass the
// signature check and reach the managers, the game's controller and the handshakes.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/engine.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "net/fragmentassembler.h"
#include "net/hosttable.h"
#include "net/netpacket.h"
#include "net/networkaddress.h"
#include "net/networkconnection.h"
#include "net/networkcontrollerbase.h"
#include "net/networkpacketcreatorbase.h"
#include "net/serveraddressresolver.h"
#include "net/socket.h"
#include "net/udpsocket.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME::fuzz
{

// Counts the lines of each kind: a line's text without its numbers and addresses, cut short.
class CountingEngine : public Engine
{
public:
    void Log(LogPriority, unsigned int, const char* format, ...) const override
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        ++mKinds[KindOf(line)];
    }
    void Log(LogPriority, const char*, ...) const override {}

    void ClearLines() { mKinds.clear(); }
    // Every kind of line an input caused stays within what its limits let through: a burst and
    // a summary for each object that keeps a limit of its own (a socket, a link, a manager).
    void CheckLineLimits() const
    {
        for (const auto& [kind, count] : mKinds)
        {
            // These refusals are limited per format, but several formats quote the same peer name,
            // so a key of the first characters adds up lines of different limits; the packet and
            // chat readers' own flood tests hold each format to its limit.
            if (kind.rfind("Replicated ", 0) == 0 || kind.rfind("Chat packet", 0) == 0 ||
                kind.rfind("Error creating entity", 0) == 0)
            {
                continue;
            }
            if (count > 3 * (RateLimitedLog::kBurst + 1))
            {
                std::fprintf(stderr, "%u lines of the kind \"%s\"\n", count, kind.c_str());
                std::abort();
            }
        }
    }

private:
    static std::string KindOf(const char* line)
    {
        std::string kind;
        for (const char* c = line; *c != '\0' && kind.size() < 28; ++c)
        {
            if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != ':')
            {
                kind += *c;
            }
        }
        return kind;
    }

    mutable std::map<std::string, uint32_t> mKinds;
};

// The engine a network target runs under: made once for the run, published in gEngine with the
// target's packet creator and with the "Release" category on.
inline CountingEngine& NetEngine(NetworkPacketCreatorBase& creator)
{
    static CountingEngine* engine = [&creator]
    {
        auto* made = new CountingEngine();
        gEngine = made;
        gLogRelease = 4;
        made->SetNetPacketCreator(&creator);
        // A server in internet mode would map its links' ports, looking for a router beyond this
        // machine.
        made->GetOptions()->SetBool(Options::kUPnPEnable, false);
        return made;
    }();
    return *engine;
}

// Hands out the packets it is given, within a drain's bound; records the kind and destination of
// each datagram sent (answers and link traffic are single packets here, sent uncompressed).
class FeedSocket : public Socket
{
public:
    FeedSocket() : Socket(kUdp) {}
    ~FeedSocket() override
    {
        for (NetPacket* packet : mQueue)
        {
            delete packet;
        }
    }
    int32_t Transmit(const void* data, int32_t length, uint32_t, bool) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sent.emplace_back(length > 2 ? int(bytes[2]) : -1, mTo.ToString());
        return length;
    }
    bool Connect(const NetworkAddress& address) override
    {
        mTo = address.GetNetworkIT() == kNetworkIP ? IPVNetworkAddress::FromNetworkAddress(address)
                                                   : IPVNetworkAddress();
        return true;
    }
    bool Bind(const NetworkAddress&) override { return true; }
    const NetworkAddress& GetLocalAddress() const override { return mLocal; }
    const NetworkAddress& GetRemoteAddress() const override { return mTo; }
    NetPacket* Receive() override { return HandOutDrainPacket(mQueue); }
    void Disconnect() override {}

    void Give(NetPacket* packet) { mQueue.push_back(packet); }
    // At most one answer of a kind went to an address since the last call.
    void CheckOneAnswerOfAKindPerAddress()
    {
        std::set<std::pair<int, std::string>> seen;
        for (const auto& answer : sent)
        {
            if ((answer.first == kPingPacket || answer.first == kServerAnnouncePacket ||
                 answer.first == kServerConnectRejectPacket || answer.first == kServerConnectAckPacket) &&
                !seen.insert(answer).second)
            {
                std::fprintf(stderr, "two answers of kind %d to %s in one update\n", answer.first,
                             answer.second.c_str());
                std::abort();
            }
        }
        sent.clear();
    }

    std::vector<std::pair<int, std::string>> sent;

private:
    std::deque<NetPacket*> mQueue;
    IPVNetworkAddress mLocal;
    IPVNetworkAddress mTo;
};

// A link over a feed socket whose peer is the address given (none: a joining client's link
// before the server's acknowledgement).
class FeedConnection : public NetworkConnection
{
public:
    FeedConnection(const IPVNetworkAddress& peer, int32_t peerHostId)
        : NetworkConnection(kNetworkModeLAN, kNetworkIP)
    {
        auto socket = std::make_unique<FeedSocket>();
        feed = socket.get();
        mSocket = std::move(socket);
        mBound = true;
        mConnected = peer.IsValid();
        mRemoteAddress = peer;
        SetPeerHostID(peerHostId);
    }
    const NetworkAddress& GetInvalidAddress() const override { return mInvalid; }

    FeedSocket* feed;

private:
    IPVNetworkAddress mInvalid;
};

// A link keeps no more ahead of a gap than its store's bounds (the next packet in order, at
// most a whole packet, may come on top of the bytes).
inline void CheckStoreBound(const NetworkConnection& link)
{
    if (link.GetReceiveStoreSize() > NetworkConnection::kReceiveWindow ||
        link.GetReceiveStoreBytes() >
            NetworkConnection::kMaxReceiveStoreBytes + FragmentAssembler::kMaxPacketSize)
    {
        std::fprintf(stderr, "a link stores %zu packets, %zu bytes\n", link.GetReceiveStoreSize(),
                     link.GetReceiveStoreBytes());
        std::abort();
    }
}

// Every packet the bytes yield on a socket that reads as from `peerHostId` (-1: a control
// socket), drain after drain, each with its own copy of its bytes.
inline std::vector<std::unique_ptr<NetPacket>> Split(const uint8_t* datagram, uint32_t length,
                                                     const IPVNetworkAddress& sender, int32_t peerHostId)
{
    UdpSocket socket(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
    socket.SetPeerHostID(peerHostId);
    socket.AcceptDatagram(datagram, length, sender);
    std::vector<std::unique_ptr<NetPacket>> packets;
    for (size_t before = size_t(-1); before != packets.size();)
    {
        before = packets.size();
        while (NetPacket* packet = socket.Receive())
        {
            packets.emplace_back(packet);
        }
    }
    return packets;
}

// The datagram after a target's mode byte: with bit 4 of the mode set, the input's own bytes, so
// that the decompression itself is fuzzed; clear, the bytes compressed as the sockets compress
// them, so that mutations reach the packet readers. False for an input that cannot be one.
inline bool ModeDatagram(const uint8_t* data, size_t size, std::vector<uint8_t>& datagram)
{
    if (size < 1 || size - 1 > Socket::kReceiveBufferSize)
    {
        return false;
    }
    datagram.assign(data + 1, data + size);
    if ((data[0] & 0x10) != 0)
    {
        return true;
    }
    UdpSocket packer(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
    uint32_t length = uint32_t(datagram.size());
    const uint8_t* packed = packer.Compress(datagram.data(), length);
    if (packed == nullptr)
    {
        return false;
    }
    datagram.assign(packed, packed + length);
    return true;
}

// Signs the packet's bytes as its peer would, with the key every engine holds.
inline void SignAsPeer(NetPacket& packet)
{
    static FeedConnection signer(IPVNetworkAddress(), -1);
    if (packet.GetReceiveBuffer() != nullptr)
    {
        signer.SignPacket(packet.GetReceiveBuffer(), packet.GetReceiveBufferSize());
    }
}

// The game's controller: takes what the managers accept and checks who sent it.
class CheckingController : public NetworkControllerBase
{
public:
    void ProcessPacket(NetPacket& packet) override
    {
        // The managers tell the sender: a host's link is that host, the client's is the server.
        if (expectedSender != kAny && packet.GetHeader().senderHostId != expectedSender)
        {
            std::abort();
        }
        ++processed;
    }
    void OnHostDisconnected(int) override {}
    void AddEntityToClient(int, Entity*) override {}
    void RemoveEntitiesFromClient(int, const mem::vector<Entity*>&) override {}
    void OnGameHook5() override {}
    void OnGameHook6() override {}
    void OnGameHook7() override {}
    void OnEntityAdded(Entity*, bool) override {}
    void OnEntityRemoved(uint32_t) override {}
    void OnGameHook10() override {}
    uint32_t GetNetworkFrameCounter() const override { return 0; }

    static constexpr int32_t kAny = -2;
    int32_t expectedSender = kAny;
    uint32_t processed = 0;
};

// A hosting server with a feed socket for its control socket and host 1 joined over a feed link
// from `client`, in the link state given; nothing it sends leaves the process.
class FuzzServer : public ServerConnectionManager
{
public:
    FuzzServer(NetworkMode mode, const IPVNetworkAddress& client, uint32_t linkState)
    {
        mNetworkMode = mode;
        mLocalAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0);
        auto socket = std::make_unique<FeedSocket>();
        control = socket.get();
        mControlSockets.push_back(std::move(socket));
        auto* own = new FeedConnection(IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0x1111), 0);
        mHostTable.Insert(own, true, 0);
        mHostTable.SetLinkState(0, kLinkStateEnabled);
        auto* joined = new FeedConnection(client, 1);
        host = joined->feed;
        mHostTable.Insert(joined, true, 7);
        mHostTable.SetLinkState(1, linkState);
    }
    // Skips what shutting a hosted game down would send and unmap.
    ~FuzzServer() override { mNetworkMode = kNetworkModeNotInitialized; }

    // One frame's update, with the bounds a frame must keep: one answer of a kind to an address,
    // the unverified handshakes within their limit, every link's store within its bounds, and every
    // host that holds a place (its handshake verified) signing with one key alone.
    void CheckedUpdate()
    {
        Update(0);
        control->CheckOneAnswerOfAKindPerAddress();
        const auto& resolvers = GetAddressResolvers();
        const auto live =
            std::count_if(resolvers.begin(), resolvers.end(),
                          [](const auto& resolver)
                          {
                              const auto* server = dynamic_cast<const ServerAddressResolver*>(resolver.get());
                              return server != nullptr && !server->IsDone() && !server->IsVerified();
                          });
        if (uint32_t(live) > GetResolverLimit())
        {
            std::abort();
        }
        for (const std::unique_ptr<HostRecord>& record : GetHostTable().GetRecords())
        {
            if (record->connection == nullptr)
            {
                continue;
            }
            CheckStoreBound(*record->connection);
            if (!record->removed && !record->awaitingVerify && record->connection->GetKeyList().size() != 1)
            {
                std::fprintf(stderr, "host %d holds a place with %zu keys\n", int(record->hostId),
                             record->connection->GetKeyList().size());
                std::abort();
            }
        }
    }

    FeedSocket* control;
    FeedSocket* host;
};

// A client joining (its link has no peer yet) or joined (the link's peer is `server`), on a feed
// link; nothing it sends leaves the process.
class FuzzClient : public ClientConnectionManager
{
public:
    FuzzClient(const IPVNetworkAddress& server, bool joined)
    {
        mNetworkMode = kNetworkModeLAN;
        auto* connection = new FeedConnection(joined ? server : IPVNetworkAddress(), 0);
        link = connection->feed;
        mServerConnection.reset(connection);
        mConnectedToServer = joined;
        mLocalHostId = joined ? 1 : -1;
    }

    FeedSocket* link;
};

// The datagram as it arrives from `sender` at a hosting server's control socket, at host 1's
// link and at the client's link, and what each yields handed on by the managers' updates, as
// frames hand it on: to the server's answers and handshakes, to both managers' own handling,
// to the game's controller and to a connect attempt. `how`: bits 0-1 the server's mode, bit 2
// the client has joined, bit 3 host 1 has reported ready.
inline void DeliverEverywhere(CountingEngine& engine, const uint8_t* datagram, uint32_t length, uint8_t how)
{
    static CheckingController controller;
    engine.ClearLines();
    engine.SetNetworkController(&controller);
    const IPVNetworkAddress sender(kAddressIPv4, "127.0.0.1", 0x3412);
    const bool joined = (how & 4) != 0;
    FuzzServer server(NetworkMode((how & 3) % 3), sender,
                      (how & 8) != 0 ? kLinkStateEnabled : kLinkStateConnected);
    FuzzClient client(sender, joined);
    size_t packets = 0;
    for (std::unique_ptr<NetPacket>& packet : Split(datagram, length, sender, -1))
    {
        server.control->Give(packet.release());
        ++packets;
    }
    for (std::unique_ptr<NetPacket>& packet : Split(datagram, length, sender, 1))
    {
        SignAsPeer(*packet);
        server.host->Give(packet.release());
    }
    for (std::unique_ptr<NetPacket>& packet : Split(datagram, length, sender, 0))
    {
        SignAsPeer(*packet);
        client.link->Give(packet.release());
    }
    // Enough updates for the drains to take every packet.
    const size_t updates = 2 + packets / Socket::kMaxDrainPackets;
    controller.expectedSender = 1;
    for (size_t i = 0; i < updates; ++i)
    {
        server.CheckedUpdate();
    }
    controller.expectedSender = 0;
    controller.processed = 0;
    for (size_t i = 0; i < updates; ++i)
    {
        client.Update(0);
        CheckStoreBound(*client.GetServerConnection());
    }
    // A joining client's link has no peer yet: it hears nobody.
    if (!joined && controller.processed != 0)
    {
        std::abort();
    }
    controller.expectedSender = CheckingController::kAny;
    engine.SetNetworkController(nullptr);
    engine.CheckLineLimits();
}

} // namespace GAME::fuzz
