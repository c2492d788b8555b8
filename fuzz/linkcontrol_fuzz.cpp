// Link-control packets at a hosting server over loopback, around a client that joins it. Each
// input gets a server of its own on 127.0.83.1 (a control socket and the links its handshakes
// bind) and a client on 127.0.84.1 whose control port sends a genuine connect request; then the
// shots of the input (see linkcontrolshots.h) come from the client's ports and from a stranger
// on 127.0.85.1: heartbeats, their answers, resend requests, acknowledgements, disconnects,
// fragments, packed by the hundred and renumbered or replayed, unsigned or signed with the
// built-in key or the key the handshake agreed. The client's link verifies between the shots
// that come before its verify and those after it, and the server then sends its player a
// transmit store's worth of game packets for resend requests to draw on.
//
// Every party's socket counts what reaches it, per update:
//  - an address that has not verified never gets more bytes from the server's links than it
//    sent the server (what the control port answers, the handshake's own acknowledgement among
//    it, is held to one answer of a kind an update by servercontrol_fuzz);
//  - the address a link verified from gets no more in an update than a link sends again in one
//    (64 KB and the packet that crosses it) and its control packets, on top of what the game sent;
//  - the genuine verify joins the client whatever came before it, unless the input itself sent
//    connect requests or packets under the agreed key before it;
//  - the links' stores keep their bounds and the lines of each kind theirs.
// Every socket is bound to a loopback address: nothing the server answers can leave the machine.
#include "fixtures/hostedgame.h"
#include "linkcontrolshots.h"
#include "linkstore.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/enginepacketcreator.h"
#include "net/hosttable.h"
#include "net/netpacket.h"
#include "net/networkconnection.h"
#include "net/serveraddressresolver.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "netmanagers.h"
#include "platform/datagramsocket.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
namespace shot = GAME::fuzz::shot;

namespace
{

constexpr char kServerIP[] = "127.0.83.1";
constexpr char kClientIP[] = "127.0.84.1";
constexpr char kStrangerIP[] = "127.0.85.1";
constexpr int32_t kClientTag = 77;
constexpr size_t kMaxShots = 64;
constexpr size_t kMaxHandshakeUpdates = 50;
constexpr unsigned kWaitMs = 20;
// Half the time a server keeps a handshake that has not verified.
constexpr auto kHandshakeTime = std::chrono::milliseconds(ServerAddressResolver::kUnverifiedLifetime / 2);

class FuzzCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override { return CreateEnginePacket(type); }
};

// A LAN server whose control socket is bound to a loopback address on any port, the server's
// own host a link that sends nowhere; its handshakes bind their links beside it.
class LinkServer : public ServerConnectionManager
{
public:
    LinkServer()
    {
        mNetworkMode = kNetworkModeLAN;
        mLocalAddress = IPVNetworkAddress(kAddressIPv4, kServerIP, 0);
        auto* own = new fuzz::FeedConnection(IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0x1111), 0);
        mHostTable.Insert(own, true, 0);
        mHostTable.SetLinkState(0, kLinkStateEnabled);
        auto socket = std::make_unique<UdpSocket>(kAddressIPv4, kControlSocketMTU);
        if (socket->Bind(mLocalAddress))
        {
            control = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
            mListeningPort = control.GetPort();
        }
        mControlSockets.push_back(std::move(socket));
    }
    // Skips what shutting a hosted game down would send.
    ~LinkServer() override { mNetworkMode = kNetworkModeNotInitialized; }

    IPVNetworkAddress control;
};

// A socket of one party: it sends raw datagrams and counts what comes back.
struct Party
{
    Party(const char* ip, const char* role) : socket(kAddressIPv4, Socket::kSendQueueSize - 1), name(role)
    {
        if (socket.Bind(IPVNetworkAddress(kAddressIPv4, ip, 0)))
        {
            address = IPVNetworkAddress::FromNetworkAddress(socket.GetLocalAddress());
            // Room for what a faulty server floods it with, so that little of it is lost uncounted.
            SetDatagramBufferSize(socket.GetSocketHandle(), false, 4 << 20);
        }
    }

    UdpSocket socket;
    IPVNetworkAddress address;
    const char* name;
    // Bytes it sent the server; bytes the server's links sent it, in all and since the last update.
    uint64_t sent = 0;
    uint64_t back = 0;
    uint64_t window = 0;
    bool verified = false;
};

[[noreturn]] void Trap(const char* format, const Party& party, unsigned long long a, unsigned long long b)
{
    std::fprintf(stderr, format, party.name, party.address.ToString().c_str(), a, b);
    std::fputc('\n', stderr);
    std::abort();
}

// One input's server, client and stranger.
class Exchange
{
public:
    explicit Exchange(fuzz::CountingEngine& engine) : mEngine(engine) {}

    // The client's request answered: its link's address and host id known, its key agreed.
    bool Start()
    {
        for (const Party* party : mParties)
        {
            if (!party->address.IsValid())
            {
                return false;
            }
        }
        if (!mServer.control.IsValid() || Keys() == nullptr)
        {
            return false;
        }
        ServerConnectRequestPacket request;
        request.clientAddress = mControl.address;
        request.clientControlPort = mControl.address.GetPort();
        request.clientTag = kClientTag;
        request.networkVersion = ServerAddressResolver::kNetworkVersion;
        Keys()->AppendKeyParams(request.keyParams);
        Keys()->AppendPublicKey(request.key);
        request.modName = L"main";
        request.mapName = L"caves";
        request.playerLevel = 3;
        std::vector<uint8_t> image = Image(request);
        Send(mControl, mServer.control, image);
        for (size_t update = 0; update < kMaxHandshakeUpdates && !mAcknowledged; ++update)
        {
            Update(0);
            if (!mAcknowledged)
            {
                WaitSocketReadable(mControl.socket.GetSocketHandle(), kWaitMs);
            }
        }
        return mAcknowledged;
    }

    void Shoot(uint8_t how, uint32_t copies, const uint8_t* run, size_t length, bool hold)
    {
        if ((how & shot::kAgreedKey) != 0 && (how & shot::kSigned) != 0 && !mVerifySent)
        {
            mJoinMayFail = true;
        }
        const uint8_t target = (how >> 2) & 3;
        if (target == shot::kControlPort && !mVerifySent)
        {
            mJoinMayFail = true;
        }
        std::vector<uint8_t> datagram;
        for (uint32_t copy = 0; copy < copies && datagram.size() + length <= Socket::kReceiveBufferSize;
             ++copy)
        {
            const size_t at = datagram.size();
            datagram.insert(datagram.end(), run, run + length);
            Prepare(datagram.data() + at, length, how, copy);
        }
        Party& from = *mParties[how & 3];
        if (!datagram.empty())
        {
            Send(from, Target(target), datagram);
            // What the server's drains may have to take before anything sent after it.
            mBacklog += 1 + datagram.size() / NetPacketHeader::Size();
        }
        if (!hold)
        {
            Update(0);
        }
    }

    // The client's link verifies on the port it speaks from, as a client does at once after
    // the acknowledgement.
    void Verify()
    {
        // What is still queued goes first, so that the verify finds room in the link's socket.
        Update(0);
        mVerifySent = true;
        // A server drops a handshake that has not verified two request intervals after its
        // acknowledgement: an input that took longer than one (a loaded machine, a sanitizer)
        // cannot tell a lost join from a late one.
        if (std::chrono::steady_clock::now() - mAcknowledgedAt > kHandshakeTime)
        {
            mJoinMayFail = true;
        }
        ConnectionVerifyPacket verify;
        verify.clientTag = kClientTag;
        verify.SetHostID(mHostId);
        verify.GetHeader().sequence = 1;
        std::vector<uint8_t> image = Image(verify);
        mAgreed.SignPacket(image.data(), uint32_t(image.size()));
        Send(mLink, mHostLink, image);
        // Every packet that came before it is read first, a drain's worth an update; once the
        // link's socket has twice had nothing left to read, the verify was read.
        const size_t updates = kMaxHandshakeUpdates + mBacklog / Socket::kMaxDrainPackets;
        for (size_t update = 0, idle = 0; update < updates && !mLink.verified && idle < 2; ++update)
        {
            Update(0);
            if (!mLink.verified && !WaitForServer(mHostLink))
            {
                ++idle;
            }
        }
        if (!mJoinMayFail && !mLink.verified)
        {
            std::fprintf(stderr, "the client's verify did not join it after what others sent its link\n");
            std::abort();
        }
        // The player's store, for what follows to ask for again.
        HostRecord* host = mServer.GetHostTable().FindById(mHostId);
        if (!mLink.verified || host == nullptr || host->connection == nullptr)
        {
            return;
        }
        const size_t sent = fuzz::FillTransmitStore(*host->connection, 0);
        Update(sent);
    }

    // Quiet updates, for whatever is queued to leave.
    void Settle()
    {
        for (int update = 0; update < 3; ++update)
        {
            Update(0);
        }
        mEngine.CheckLineLimits();
    }

private:
    static DiffieHellman* Keys()
    {
        static const std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
        return keys.get();
    }

    static std::vector<uint8_t> Image(NetPacket& packet)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    }

    // The link of the newest handshake another sender began; the client's without one.
    IPVNetworkAddress Target(uint8_t target) const
    {
        if (target == shot::kControlPort)
        {
            return mServer.control;
        }
        if (target == shot::kOtherHostLink)
        {
            const HostRecord* newest = nullptr;
            for (const std::unique_ptr<HostRecord>& record : mServer.GetHostTable().GetRecords())
            {
                if (!record->removed && record->hostId != 0 && record->hostId != mHostId &&
                    record->connection != nullptr && record->connection->GetSocket() != nullptr)
                {
                    newest = record.get();
                }
            }
            if (newest != nullptr)
            {
                return IPVNetworkAddress::FromNetworkAddress(
                    newest->connection->GetSocket()->GetLocalAddress());
            }
        }
        return mHostLink;
    }

    // Numbers and signs each whole packet of the run's copy as the shot asks.
    void Prepare(uint8_t* run, size_t length, uint8_t how, uint32_t copy) const
    {
        for (size_t at = 0; at + NetPacketHeader::Size() <= length;)
        {
            uint8_t* packet = run + at;
            const size_t size = size_t(packet[0]) | size_t(packet[1]) << 8;
            if (size < NetPacketHeader::Size() || size > length - at)
            {
                return;
            }
            if ((how & shot::kNumberedOn) != 0)
            {
                uint32_t sequence = 0;
                std::memcpy(&sequence, packet + 4, 4);
                sequence += copy;
                std::memcpy(packet + 4, &sequence, 4);
            }
            if ((how & shot::kSigned) != 0)
            {
                ((how & shot::kAgreedKey) != 0 ? mAgreed : mBuiltIn).SignPacket(packet, uint32_t(size));
            }
            at += size;
        }
    }

    // Compressed as a peer's socket sends it, from the party to the address.
    void Send(Party& from, const IPVNetworkAddress& to, const std::vector<uint8_t>& bytes)
    {
        uint32_t length = uint32_t(bytes.size());
        const uint8_t* packed = from.socket.Compress(bytes.data(), length);
        if (packed == nullptr || !to.IsValid())
        {
            return;
        }
        if (SendDatagram(from.socket.GetSocketHandle(), packed, int(length), 0,
                         to.GetAddressAsSockAddr()->bytes) == int(length))
        {
            from.sent += length;
            WaitForServer(to);
        }
    }

    // Loopback delivers before the send returns unless the machine defers it; then the server
    // reads it an update later. Whether the server's link at the address has bytes to read.
    bool WaitForServer(const IPVNetworkAddress& to) const
    {
        const HostRecord* record = FindLinkAt(to);
        const auto* socket =
            record != nullptr ? dynamic_cast<const NetworkSocket*>(record->connection->GetSocket()) : nullptr;
        return socket != nullptr && WaitSocketReadable(socket->GetSocketHandle(), kWaitMs) == 1;
    }

    const HostRecord* FindLinkAt(const IPVNetworkAddress& local) const
    {
        for (const std::unique_ptr<HostRecord>& record : mServer.GetHostTable().GetRecords())
        {
            if (!record->removed && record->connection != nullptr &&
                record->connection->GetSocket() != nullptr &&
                IPVNetworkAddress::FromNetworkAddress(record->connection->GetSocket()->GetLocalAddress()) ==
                    local)
            {
                return record.get();
            }
        }
        return nullptr;
    }

    // One server update, then what reached every party, held to its bound. `game`: bytes the
    // game sent its player in the update, beyond what the link's control may add.
    void Update(size_t game)
    {
        mServer.Update(0);
        for (const std::unique_ptr<HostRecord>& record : mServer.GetHostTable().GetRecords())
        {
            if (record->connection != nullptr)
            {
                fuzz::CheckStoreBound(*record->connection);
            }
        }
        for (Party* party : mParties)
        {
            Drain(*party);
        }
        // An address is verified once a link that took its verify speaks to it.
        for (const std::unique_ptr<HostRecord>& record : mServer.GetHostTable().GetRecords())
        {
            if (record->hostId <= 0 || record->removed || record->awaitingVerify ||
                record->connection == nullptr)
            {
                continue;
            }
            const IPVNetworkAddress& peer =
                IPVNetworkAddress::FromNetworkAddress(record->connection->GetRemoteAddress());
            for (Party* party : mParties)
            {
                party->verified = party->verified || party->address == peer;
            }
        }
        const size_t bound = game + fuzz::kLinkBytesPerUpdate;
        for (Party* party : mParties)
        {
            if (party->verified && party->window > bound)
            {
                Trap("%s (%s) verified and then got %llu bytes from the server's links in one update, more "
                     "than "
                     "%llu",
                     *party, party->window, bound);
            }
            if (!party->verified && party->back > party->sent)
            {
                Trap("%s (%s) has not verified and got %llu bytes from the server's links after sending it "
                     "%llu",
                     *party, party->back, party->sent);
            }
            party->window = 0;
        }
    }

    void Drain(Party& party)
    {
        static uint8_t buffer[65536];
        for (;;)
        {
            IPVNetworkAddress::ipv_storage wire{};
            const int length =
                ReceiveDatagram(party.socket.GetSocketHandle(), buffer, int(sizeof buffer), wire.bytes);
            if (length < 0)
            {
                return;
            }
            const IPVNetworkAddress sender(wire);
            if (sender != mServer.control)
            {
                party.back += uint32_t(length);
                party.window += uint32_t(length);
                continue;
            }
            if (&party != &mControl || mAcknowledged)
            {
                continue;
            }
            for (const std::unique_ptr<NetPacket>& packet : fuzz::Split(buffer, uint32_t(length), sender, -1))
            {
                const auto* ack = dynamic_cast<const ServerConnectAckPacket*>(packet.get());
                mem::vector<uint8_t> secret;
                if (ack != nullptr && ack->clientTag == kClientTag &&
                    DiffieHellman::ComputeSharedSecretFromBlob(*Keys(), ack->key.data(), ack->key.size(),
                                                               secret))
                {
                    mAcknowledged = true;
                    mAcknowledgedAt = std::chrono::steady_clock::now();
                    mHostId = ack->clientHostId;
                    mHostLink = ack->serverAddress;
                    mAgreed.AddKey(secret);
                }
            }
        }
    }

    fuzz::CountingEngine& mEngine;
    LinkServer mServer;
    Party mLink{kClientIP, "the client's link port"};
    Party mOther{kClientIP, "another port of the client's address"};
    Party mControl{kClientIP, "the client's control port"};
    Party mStranger{kStrangerIP, "a stranger"};
    // In the order of shot::Sender.
    std::array<Party*, 4> mParties{&mLink, &mOther, &mControl, &mStranger};
    // Signers: a link's key list starts with the built-in key; the agreed key is added to the
    // second once the acknowledgement brings it.
    UdpNetworkConnection mBuiltIn{kNetworkModeLAN};
    UdpNetworkConnection mAgreed{kNetworkModeLAN};
    bool mAcknowledged = false;
    int32_t mHostId = -1;
    IPVNetworkAddress mHostLink;
    std::chrono::steady_clock::time_point mAcknowledgedAt;
    size_t mBacklog = 0;
    bool mVerifySent = false;
    // The input sent connect requests or used the agreed key before the verify, or the verify
    // came late: the handshake may then rightly end without a join.
    bool mJoinMayFail = false;
};

struct Shot
{
    uint8_t how;
    uint32_t copies;
    bool hold;
    const uint8_t* run;
    size_t length;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Shot> shots;
    for (size_t at = 0; at + 4 <= size && shots.size() < kMaxShots;)
    {
        const size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
        if (length > size - at - 4)
        {
            break;
        }
        shots.push_back(Shot{data[at], uint32_t(data[at + 1] & 0x7F) + 1,
                             (data[at + 1] & shot::kHoldUpdate) != 0, data + at + 4, length});
        at += 4 + length;
    }
    static FuzzCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    static const bool hosting = [&engine]
    {
        test::HostTheTestGame(*engine.GetGameInfo());
        return true;
    }();
    (void)hosting;
    engine.ClearLines();
    static fuzz::CheckingController controller;
    engine.SetNetworkController(&controller);
    {
        Exchange exchange(engine);
        if (exchange.Start())
        {
            for (const bool after : {false, true})
            {
                if (after)
                {
                    exchange.Verify();
                }
                for (const Shot& next : shots)
                {
                    if (((next.how & shot::kAfterVerify) != 0) == after)
                    {
                        exchange.Shoot(next.how, next.copies, next.run, next.length, next.hold);
                    }
                }
            }
            exchange.Settle();
        }
    }
    engine.SetNetworkController(nullptr);
    return 0;
}
