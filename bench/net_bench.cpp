// A packet built and parsed through the serialisers (texts, a wide text and object references)
// beside a bare writer and reader doing the same fields, and a LAN announcement of four players
// against a budget (a memcpy of each one's bytes runs as the floor); datagram
// compression through the socket beside raw compress2/uncompress of the same bytes, so the ratio shows the
// socket's overhead. The server's replication countdown over four clients of 2,000 entities each
// beside a plain std::map walk decrementing the same counters. A hosting server's frame with
// three hosts sending 100 packets each over the loopback interface, beside the same host
// connections updated and drained directly, so the difference is the manager's own work. A
// character action sent through the network shim with its packet records on, beside the same
// packet sent straight to the server, so the difference is the shim's asking and recording. A
// hosting server's update under 2,000 forged connect requests a second, alone and each followed
// by its forged verify, against a budget of 10 ms.
#include "engine/engine.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/enginepacketcreator.h"
#include "net/gameinfo.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkentitylist.h"
#include "net/networkshim.h"
#include "net/serverannouncepacket.h"
#include "net/sessionpackets.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "objects/characteraction.h"
#include "objects/entity.h"
#include "objects/smartobjectid.h"
#include "platform/clock.h"
#include "platform/datagramsocket.h"
#include "platform/networkadapters.h"

#include "beside.h"
#include "headlessengine.h"
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

using namespace GAME;

namespace
{

// A game packet of a typical size: two texts, a wide text, numbers and eight references
// (their entities unknown here, so each is its id and a zero presence byte).
class BenchPacket : public NetPacket
{
public:
    BenchPacket() : NetPacket(kChatPacket), ids(nullptr)
    {
        for (uint32_t i = 1; i <= 8; ++i)
        {
            ids.AddId(0x10000000u + i);
        }
    }
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.AddRaw(name);
        out.AddFileName(record);
        out.Add(line);
        out.Add(number);
        out.Add(position);
        out.Add(ids);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.RemoveRaw(name);
        in.RemoveRaw(record);
        in.Remove(&line);
        in.Remove(&number);
        in.Remove(&position);
        SmartObjectIdList read(nullptr);
        in.Remove(read);
        return !in.HasFailed();
    }

    std::string name = "Adventurer of the North";
    std::string record = "records/creatures/monster/ogre/ogre_01.dbr";
    std::wstring line = L"Well met, traveller; the road east is closed tonight.";
    int32_t number = 42;
    Vec3 position{1.0f, 2.0f, 3.0f};
    SmartObjectIdList ids;
};

void PacketBuildAndParse(benchmark::State& state)
{
    Beside(state, "BarePacketWriteAndRead");
    BenchPacket packet;
    BenchPacket target;
    for (auto _ : state)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        benchmark::DoNotOptimize(target.CopyInbound(packet.GetOutBuffer(), int32_t(size)));
    }
}
BENCHMARK(PacketBuildAndParse);

// Little-endian words and length-counted fields in a plain byte vector, and a reader that checks
// every length against what is left, as a hand-written packet codec would.
struct BareWriter
{
    void Word(uint32_t value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        Put(at, value);
    }
    void Put(size_t at, uint32_t value)
    {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
        bytes[at + 2] = uint8_t(value >> 16);
        bytes[at + 3] = uint8_t(value >> 24);
    }
    void Text(const std::string& text)
    {
        Word(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    std::vector<uint8_t> bytes;
};

struct BareReader
{
    bool Word(uint32_t& value)
    {
        if (end - at < 4)
        {
            return false;
        }
        value = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return true;
    }
    bool Text(std::string& text)
    {
        uint32_t length = 0;
        if (!Word(length) || length > 65535 || length > size_t(end - at))
        {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(at), length);
        at += length;
        return true;
    }
    const uint8_t* at;
    const uint8_t* end;
};

// The bench packet's fields written straight into its layout: a 16-byte header, the texts, the
// wide text as UTF-16, the numbers and the eight absent references.
std::vector<uint8_t> BareWrite(const BenchPacket& packet)
{
    BareWriter out;
    for (uint32_t word : {uint32_t(kChatPacket), 0u, 0u, 0u})
    {
        out.Word(word);
    }
    out.Text(packet.name);
    std::string lower = packet.record;
    for (char& c : lower)
    {
        c = c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    out.Text(lower);
    std::string units;
    for (const wchar_t c : packet.line)
    {
        const uint32_t code = uint32_t(c);
        if (code > 0xFFFF)
        {
            const uint32_t high = 0xD800 + ((code - 0x10000) >> 10);
            const uint32_t low = 0xDC00 + ((code - 0x10000) & 0x3FF);
            units += {char(high), char(high >> 8), char(low), char(low >> 8)};
        }
        else
        {
            units += {char(code), char(code >> 8)};
        }
    }
    out.Word(uint32_t(units.size() / 2));
    out.bytes.insert(out.bytes.end(), units.begin(), units.end());
    out.Word(uint32_t(packet.number));
    for (const float f : {packet.position.x, packet.position.y, packet.position.z})
    {
        uint32_t word = 0;
        std::memcpy(&word, &f, 4);
        out.Word(word);
    }
    out.Word(uint32_t(packet.ids.Size()));
    for (size_t i = 0; i < packet.ids.Size(); ++i)
    {
        out.Word(packet.ids[i]->GetId());
        out.bytes.push_back(0);
    }
    out.Put(4, uint32_t(out.bytes.size()));
    return std::move(out.bytes);
}

// The bench packet written straight and read back with every length checked; its bytes after
// the header are the serialiser's.
void BarePacketWriteAndRead(benchmark::State& state)
{
    BenchPacket packet;
    const std::vector<uint8_t> bare = BareWrite(packet);
    const uint32_t size = packet.PrepareOutBuffer();
    if (bare.size() != size || std::memcmp(bare.data() + 16, packet.GetOutBuffer() + 16, size - 16) != 0)
    {
        state.SkipWithError("the bare bytes are not the serialiser's");
        return;
    }
    std::string name;
    std::string record;
    std::wstring line;
    std::vector<uint32_t> ids;
    for (auto _ : state)
    {
        const std::vector<uint8_t> bytes = BareWrite(packet);
        BareReader in{bytes.data(), bytes.data() + bytes.size()};
        bool ok = in.end - in.at >= 16;
        in.at += ok ? 16 : 0;
        ok = ok && in.Text(name) && in.Text(record);
        uint32_t count = 0;
        ok = ok && in.Word(count) && count <= 65535 && uint64_t(count) * 2 <= uint64_t(in.end - in.at);
        line.clear();
        for (uint32_t i = 0; ok && i < count; ++i, in.at += 2)
        {
            const uint32_t unit = uint32_t(in.at[0] | in.at[1] << 8);
            const uint32_t next = i + 1 < count ? uint32_t(in.at[2] | in.at[3] << 8) : 0;
            if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
            {
                line.push_back(wchar_t(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
                ++i;
                in.at += 2;
                continue;
            }
            line.push_back(wchar_t(unit));
        }
        uint32_t words[4] = {};
        for (uint32_t& word : words)
        {
            ok = ok && in.Word(word);
        }
        ok = ok && in.Word(count) && uint64_t(count) * 5 <= uint64_t(in.end - in.at);
        ids.clear();
        for (uint32_t i = 0; ok && i < count; ++i)
        {
            uint32_t id = 0;
            ok = in.Word(id) && in.at < in.end && *in.at++ == 0;
            ids.push_back(id);
        }
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(line.data());
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BarePacketWriteAndRead);

// The floor of each build-and-parse case: the same bytes copied.
void CopyPacketBytes(benchmark::State& state, NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    std::vector<uint8_t> bytes(size);
    for (auto _ : state)
    {
        memcpy(bytes.data(), packet.GetOutBuffer(), size);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
}

void PacketMemcpy(benchmark::State& state)
{
    BenchPacket packet;
    CopyPacketBytes(state, packet);
}
BENCHMARK(PacketMemcpy);

// A full game's answer to a LAN query: four players, each with numbers and two attached items.
void FillAnnouncement(ServerAnnouncePacket& packet)
{
    GameInfo& info = packet.gameInfo;
    info.SetGameName(L"Evening raid, all welcome");
    info.SetModName(std::string("custom quest"));
    info.SetLevelName("levels/world001.wrl");
    info.SetNumOfPlayers(4);
    info.SetMaxPlayers(4);
    GameInfoAttachedInventoryItem ring;
    ring.recordName = "records/items/rings/ring_of_the_north.dbr";
    ring.value = 3;
    GameInfoAttachedInventoryItem amulet;
    amulet.recordName = "records/items/amulets/amulet_of_embers.dbr";
    amulet.value = 9;
    for (const wchar_t* name : {L"Adventurer", L"Wanderer", L"Stormcaller", L"Warden"})
    {
        info.AddPlayer(name, "class text", {ring, amulet}, 42, "title text", "faction text", {4, 17, 0}, 7,
                       true, 2, "tagCinematic01");
    }
    packet.version = "v1.1.9.3 (x64)";
    packet.expansionId = "2";
    packet.timestamp = 123456;
}

void AnnouncementBuildAndParse(benchmark::State& state)
{
    Budget(state, 10e-6, "announcement");
    ServerAnnouncePacket packet;
    FillAnnouncement(packet);
    for (auto _ : state)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        ServerAnnouncePacket target;
        benchmark::DoNotOptimize(target.CopyInbound(packet.GetOutBuffer(), int32_t(size)));
    }
}
BENCHMARK(AnnouncementBuildAndParse);

void AnnouncementMemcpy(benchmark::State& state)
{
    ServerAnnouncePacket packet;
    FillAnnouncement(packet);
    CopyPacketBytes(state, packet);
}
BENCHMARK(AnnouncementMemcpy);

// A datagram of game packets: repeated packets with varying numbers, about the MTU.
std::vector<uint8_t> Datagram()
{
    std::vector<uint8_t> bytes;
    BenchPacket packet;
    while (bytes.size() < 1200)
    {
        ++packet.number;
        const uint32_t size = packet.PrepareOutBuffer();
        bytes.insert(bytes.end(), packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    }
    return bytes;
}

void SocketCompressDecompress(benchmark::State& state)
{
    Beside(state, "RawCompressUncompress");
    UdpSocket socket(kAddressIPv4, 1400);
    const std::vector<uint8_t> datagram = Datagram();
    std::vector<uint8_t> packed;
    for (auto _ : state)
    {
        uint32_t length = uint32_t(datagram.size());
        const uint8_t* out = socket.Compress(datagram.data(), length);
        packed.assign(out, out + length);
        benchmark::DoNotOptimize(socket.Decompress(packed.data(), length));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datagram.size()));
}
BENCHMARK(SocketCompressDecompress);

void RawCompressUncompress(benchmark::State& state)
{
    const std::vector<uint8_t> datagram = Datagram();
    std::vector<uint8_t> packed(65536);
    std::vector<uint8_t> unpacked(65536);
    std::vector<uint8_t> copy;
    for (auto _ : state)
    {
        uLongf packedSize = uLongf(packed.size());
        compress2(packed.data(), &packedSize, datagram.data(), uLong(datagram.size()), Z_DEFAULT_COMPRESSION);
        copy.assign(packed.data(), packed.data() + packedSize);
        uLongf unpackedSize = uLongf(unpacked.size());
        benchmark::DoNotOptimize(uncompress(unpacked.data(), &unpackedSize, copy.data(), uLong(copy.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datagram.size()));
}
BENCHMARK(RawCompressUncompress);

// Four clients of 2,000 entities each; one in four acknowledged, the rest counting down from far
// enough that no run of the benchmark lets one expire.
constexpr int kBenchClients = 4;
constexpr int kBenchEntitiesPerClient = 2000;
constexpr int32_t kFarTimeout = 1 << 30;

std::vector<std::unique_ptr<Entity>> BenchEntities()
{
    std::vector<std::unique_ptr<Entity>> entities;
    for (int i = 0; i < kBenchClients * kBenchEntitiesPerClient; ++i)
    {
        entities.push_back(std::make_unique<Entity>());
    }
    return entities;
}

int32_t BenchTimeout(int index)
{
    return index % 4 == 0 ? -1 : kFarTimeout;
}

void ServerEntityListUpdate(benchmark::State& state)
{
    Beside(state, "MapCountdown");
    const std::vector<std::unique_ptr<Entity>> entities = BenchEntities();
    ServerEntityList list;
    for (int client = 0; client < kBenchClients; ++client)
    {
        list.CreateNewClient(client + 1);
        for (int i = 0; i < kBenchEntitiesPerClient; ++i)
        {
            list.AddEntity(client + 1, entities[size_t(client * kBenchEntitiesPerClient + i)].get(),
                           BenchTimeout(i));
        }
    }
    for (auto _ : state)
    {
        list.Update(1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchClients * kBenchEntitiesPerClient);
}
BENCHMARK(ServerEntityListUpdate);

void MapCountdown(benchmark::State& state)
{
    const std::vector<std::unique_ptr<Entity>> entities = BenchEntities();
    std::vector<std::map<Entity*, int32_t>> clients(kBenchClients);
    for (int client = 0; client < kBenchClients; ++client)
    {
        for (int i = 0; i < kBenchEntitiesPerClient; ++i)
        {
            clients[size_t(client)][entities[size_t(client * kBenchEntitiesPerClient + i)].get()] =
                BenchTimeout(i);
        }
    }
    std::vector<Entity*> expired;
    for (auto _ : state)
    {
        for (std::map<Entity*, int32_t>& timeouts : clients)
        {
            expired.clear();
            for (auto& [entity, timeout] : timeouts)
            {
                if (timeout != -1 && (timeout -= 1) <= 0)
                {
                    expired.push_back(entity);
                }
            }
            benchmark::DoNotOptimize(expired.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchClients * kBenchEntitiesPerClient);
}
BENCHMARK(MapCountdown);

// An engine published for the run, whose creator makes received packets; made once.
Engine& PublishedEngine()
{
    static EnginePacketCreator creator;
    static Engine* engine = []
    {
        auto* made = new Engine();
        gEngine = made;
        made->SetNetPacketCreator(&creator);
        // Nothing a benchmark runs looks for a router beyond this machine.
        made->GetOptions()->SetBool(Options::kUPnPEnable, false);
        return made;
    }();
    return *engine;
}

constexpr int kFrameHosts = 3;
constexpr int kFramePacketsPerHost = 100;

// Three clients linked to three host connections of a server over the loopback interface.
// Received packets are made by the engine's creator, so an engine is published for the run.
struct HostingRig
{
    HostingRig()
    {
        PublishedEngine();
        server.SetMaxHosts(kFrameHosts + 1);
        const IPVNetworkAddress loopback(kAddressIPv4, "127.0.0.1", 0);
        // Host 0, the server's own player, sends nothing here.
        server.GetHostTable().Insert(nullptr, false, 0);
        for (int i = 0; i < kFrameHosts; ++i)
        {
            auto* host = new UdpNetworkConnection(kNetworkModeLAN);
            auto client = std::make_unique<UdpNetworkConnection>(kNetworkModeLAN);
            host->Bind(loopback);
            client->Bind(loopback);
            host->Connect(client->GetSocket()->GetLocalAddress());
            client->Connect(host->GetSocket()->GetLocalAddress());
            server.GetHostTable().Insert(host, true, uint32_t(i + 1));
            server.GetHostTable().SetLinkState(i + 1, kLinkStateEnabled);
            hosts.push_back(host);
            clients.push_back(std::move(client));
        }
    }
    // Each client sends its packets as its host id.
    void Send()
    {
        for (int i = 0; i < kFrameHosts; ++i)
        {
            for (int n = 0; n < kFramePacketsPerHost; ++n)
            {
                RemoveClientPacket packet;
                packet.clientHostId = n;
                packet.SetHostID(i + 1);
                clients[size_t(i)]->SendPacket(packet);
            }
            clients[size_t(i)]->GetSocket()->FlushSendQueue();
        }
        sent += kFramePacketsPerHost;
    }
    bool AllDelivered() const
    {
        for (const UdpNetworkConnection* host : hosts)
        {
            if (host->GetLastDeliveredSequence() < sent)
            {
                return false;
            }
        }
        return true;
    }

    ServerConnectionManager server;
    std::vector<UdpNetworkConnection*> hosts;
    std::vector<std::unique_ptr<UdpNetworkConnection>> clients;
    uint32_t sent = 0;
};

// Loopback datagrams are there at once; the deadline keeps a lost one from stalling the run.
template <class Frame> void RunUntilDelivered(HostingRig& rig, Frame frame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do
    {
        frame();
    } while (!rig.AllDelivered() && std::chrono::steady_clock::now() < deadline);
}

void ServerFrameThreeHosts(benchmark::State& state)
{
    Beside(state, "HostConnectionsUpdatedDirectly");
    HostingRig rig;
    for (auto _ : state)
    {
        rig.Send();
        RunUntilDelivered(rig, [&] { rig.server.Update(0); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrameHosts * kFramePacketsPerHost);
}
BENCHMARK(ServerFrameThreeHosts);

void HostConnectionsUpdatedDirectly(benchmark::State& state)
{
    HostingRig rig;
    for (auto _ : state)
    {
        rig.Send();
        RunUntilDelivered(rig,
                          [&]
                          {
                              for (UdpNetworkConnection* host : rig.hosts)
                              {
                                  host->Update();
                                  while (NetPacket* packet = host->GetNextPacket())
                                  {
                                      benchmark::DoNotOptimize(packet->GetType());
                                      delete packet;
                                  }
                              }
                          });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrameHosts * kFramePacketsPerHost);
}
BENCHMARK(HostConnectionsUpdatedDirectly);

// A hosting server's update while a flood arrives between its updates: 2,000 forged connect
// requests a second at 10 updates a second (200 an update), each from an address of its own, and,
// in the pairs' case, each followed by an unsigned verify aimed at the link its acknowledgement
// named, as an attacker that owns its addresses sends it. The flood runs ten seconds, longer
// than a handshake lives unverified, before the updates are measured, so the server holds every
// handshake and queued verify it holds under it for good; the server's clock is held and moves a
// tenth of a second an update. Only the update is timed, on the thread's processor clock. The
// counters: the secrets the server computed an update, and the exponentiations by more than a
// server's 160-bit exponent it made (none: a request costs none).
constexpr int kFloodPerUpdate = 200;
constexpr int kFloodTickMs = 100;
constexpr int kFloodAddresses = 8192;

std::atomic<uint64_t> gExponentiations{0};
std::atomic<uint64_t> gFullExponentiations{0};

void CountExponentiation(unsigned exponentBits)
{
    ++gExponentiations;
    if (exponentBits > 8 * DiffieHellman::kServerExponentBytes)
    {
        ++gFullExponentiations;
    }
}

struct FloodRig
{
    struct Sender
    {
        SocketHandle handle = kInvalidSocket;
        IPVNetworkAddress address;
    };

    explicit FloodRig(bool verifies) : verifies(verifies)
    {
        Engine& engine = PublishedEngine();
        GameInfo& game = *engine.GetGameInfo();
        game.SetMaxPlayers(16);
        game.SetNumOfPlayers(1);
        game.SetPlayerLevel(3);
        game.SetLevelRange(2);
        game.SetLevelName(std::string("caves"));
        game.SetModName(std::string("main"));
        SetSystemAdapterSource(
            [](std::vector<SystemAdapter>& adapters)
            {
                SystemAdapter adapter{"bench0", {{AF_INET, {}}}};
                inet_pton(AF_INET, "127.1.0.1", adapter.unicast[0].bytes);
                adapters = {adapter};
                return true;
            });
        Platform::HoldClock();
        UpdateTime();
        server = std::make_unique<ServerConnectionManager>();
        server->Initialize(kNetworkModeLAN);
        server->SetMaxHosts(16);
        control = IPVNetworkAddress(kAddressIPv4, "127.1.0.1", server->GetListeningPort());
        keys = DiffieHellman::CreateBuiltIn();
        for (int i = 0; i < kFloodAddresses; ++i)
        {
            const std::string ip = "127.20." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
            Sender sender;
            sender.handle = OpenDatagramSocket(false);
            const IPVNetworkAddress at(kAddressIPv4, ip, 0);
            uint32_t address = 0;
            uint16_t port = 0;
            if (sender.handle == kInvalidSocket ||
                !BindDatagramSocket(sender.handle, at.GetAddressAsSockAddr()->bytes) ||
                !GetSocketName(sender.handle, address, port))
            {
                continue;
            }
            SetSocketNonBlocking(sender.handle, true);
            sender.address = IPVNetworkAddress(kAddressIPv4, ip, port);
            senders.push_back(sender);
        }
    }
    ~FloodRig()
    {
        server.reset();
        for (Sender& sender : senders)
        {
            CloseSocket(sender.handle);
        }
        Platform::ReleaseClock();
        SetSystemAdapterSource(nullptr);
    }
    // The packet as an engine socket sends it, compressed, from the sender.
    void SendCompressed(const Sender& sender, const IPVNetworkAddress& to, NetPacket& packet)
    {
        uint32_t size = packet.PrepareOutBuffer();
        if (const uint8_t* packed = packer.Compress(packet.GetOutBuffer(), size))
        {
            SendDatagram(sender.handle, packed, int(size), 0, to.GetAddressAsSockAddr()->bytes);
        }
    }
    // The verifies for what the last update acknowledged, then this update's requests.
    void Flood()
    {
        for (size_t s : lastSenders)
        {
            uint8_t wire[128];
            int received = 0;
            while ((received =
                        ReceiveDatagram(senders[s].handle, datagram.data(), int(datagram.size()), wire)) > 0)
            {
                uLongf size = uLongf(inflated.size());
                ServerConnectAckPacket ack;
                if (uncompress(inflated.data(), &size, datagram.data(), uLong(received)) != Z_OK ||
                    size < NetPacketHeader::Size() || inflated[2] != kServerConnectAckPacket ||
                    !ack.CopyInbound(inflated.data(), int32_t(size)))
                {
                    continue;
                }
                ConnectionVerifyPacket verify;
                verify.clientTag = ack.clientTag;
                verify.SetHostID(ack.clientHostId);
                verify.GetHeader().sequence = 1;
                SendCompressed(senders[s],
                               IPVNetworkAddress(kAddressIPv4, "127.1.0.1", ack.serverAddress.GetPort()),
                               verify);
            }
        }
        lastSenders.clear();
        for (int i = 0; i < kFloodPerUpdate && !senders.empty(); ++i)
        {
            const size_t s = next++ % senders.size();
            ServerConnectRequestPacket request;
            request.clientAddress = senders[s].address;
            request.clientControlPort = request.clientAddress.GetPort();
            request.clientTag = tag++;
            request.networkVersion = 12;
            keys->AppendKeyParams(request.keyParams);
            keys->AppendPublicKey(request.key);
            request.modName = L"main";
            request.mapName = L"caves";
            request.playerLevel = 3;
            SendCompressed(senders[s], control, request);
            if (verifies)
            {
                lastSenders.push_back(s);
            }
        }
    }
    // One update of the server, timed on this thread's processor clock (a machine busy with
    // other work does not stretch it), and the clock's tenth of a second.
    double Update()
    {
        const double start = ThreadSeconds();
        server->Update(0);
        const double seconds = ThreadSeconds() - start;
        Platform::AdvanceHeldClock(kFloodTickMs);
        UpdateTime();
        return seconds;
    }
    static double ThreadSeconds()
    {
        timespec now = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    bool verifies;
    std::unique_ptr<ServerConnectionManager> server;
    IPVNetworkAddress control;
    std::unique_ptr<DiffieHellman> keys;
    std::vector<Sender> senders;
    std::vector<size_t> lastSenders;
    size_t next = 0;
    int32_t tag = 1000;
    UdpSocket packer{kAddressIPv4, 1400};
    std::vector<uint8_t> datagram = std::vector<uint8_t>(65536);
    std::vector<uint8_t> inflated = std::vector<uint8_t>(65536);
};

void HostUpdateUnderFlood(benchmark::State& state, bool verifies)
{
    Budget(state, 0.010, "update");
    FloodRig rig(verifies);
    for (int warm = 0; warm < 10000 / kFloodTickMs; ++warm)
    {
        rig.Flood();
        rig.Update();
    }
    SetPowModObserver(&CountExponentiation);
    gExponentiations = 0;
    gFullExponentiations = 0;
    for (auto _ : state)
    {
        rig.Flood();
        state.SetIterationTime(rig.Update());
    }
    SetPowModObserver(nullptr);
    state.counters["secrets_per_update"] = benchmark::Counter(
        double(gExponentiations.load()) / double(std::max<int64_t>(1, state.iterations())));
    state.counters["full_exponentiations"] = double(gFullExponentiations.load());
}

void HostUpdateUnderForgedRequests(benchmark::State& state)
{
    HostUpdateUnderFlood(state, false);
}
BENCHMARK(HostUpdateUnderForgedRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void HostUpdateUnderForgedPairs(benchmark::State& state)
{
    HostUpdateUnderFlood(state, true);
}
BENCHMARK(HostUpdateUnderForgedPairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// A move with a position and a target of its own.
class MovePacket : public CharacterActionPacket
{
public:
    MovePacket() : CharacterActionPacket(kLookAtActionPacket) {}
    void Serialize(NetPacketOutBuffer& out) override { out.Add(target); }
    void Deserialize(NetPacketInBuffer& in) override { in.Remove(&target); }

    int32_t target = 0;
};

MovePacket* NewMove()
{
    auto* packet = new MovePacket();
    packet->hasPosition = true;
    packet->argument1 = 3;
    packet->target = 0x10000007;
    return packet;
}

class MoveAction : public CharacterAction
{
public:
    CharacterActionPacket* GetNetPacket() override { return NewMove(); }
    uint32_t GetActorId() const override { return 0x10000005u; }
    CharacterActionPermission QueryActionPermission(const CharacterAction&) const override
    {
        return CharacterActionPermission(0);
    }
};

// A started hosting engine whose own player is the loopback host 0: what is sent to the server
// comes back to its server manager, which drops it every 256 packets.
struct ShimRig
{
    ShimRig()
    {
        engine.SetAsNetworkServer(false);
        server = static_cast<ServerConnectionManager*>(engine.GetNetworkConnectionManager());
        server->ConnectToLoopback();
        engine.SetNetworkStats(true);
    }
    void Drain(int64_t sent)
    {
        if ((sent & 255) == 0)
        {
            server->Update(0);
        }
    }

    HeadlessEngine started{"net_bench"};
    Engine& engine = started.engine;
    ServerConnectionManager* server = nullptr;
};

void ShimSendsLoggedAction(benchmark::State& state)
{
    Beside(state, "ActionPacketSentStraight");
    ShimRig rig;
    MoveAction action;
    int64_t sent = 0;
    for (auto _ : state)
    {
        rig.engine.GetNetworkShim()->SendCharacterAction(&action);
        rig.Drain(++sent);
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(ShimSendsLoggedAction);

void ActionPacketSentStraight(benchmark::State& state)
{
    ShimRig rig;
    int64_t sent = 0;
    for (auto _ : state)
    {
        std::unique_ptr<MovePacket> packet(NewMove());
        rig.server->SendPacketToServer(*packet);
        rig.Drain(++sent);
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(ActionPacketSentStraight);

} // namespace
