// Packets built and parsed through the two serialisers (texts, a wide text and object
// references) and a LAN announcement of four players, each beside a memcpy of the same bytes; datagram
// compression through the socket beside raw compress2/uncompress of the same bytes, so the ratio shows the
// socket's overhead. The server's replication countdown over four clients of 2,000 entities each
// beside a plain std::map walk decrementing the same counters. A hosting server's frame with
// three hosts sending 100 packets each over the loopback interface, beside the same host
// connections updated and drained directly, so the difference is the manager's own work. A
// character action sent through the network shim with its packet records on, beside the same
// packet sent straight to the server, so the difference is the shim's asking and recording.
#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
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

#include "beside.h"
#include "headlessengine.h"
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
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
    // Building and parsing checks and converts every field; a byte copy is not the same work.
    Budget(state, 2e-6, "packet");
    BenchPacket packet;
    BenchPacket target;
    for (auto _ : state)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        benchmark::DoNotOptimize(target.CopyInbound(packet.GetOutBuffer(), int32_t(size)));
    }
}
BENCHMARK(PacketBuildAndParse);

// The peer of each build-and-parse case: the same bytes copied.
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

constexpr int kFrameHosts = 3;
constexpr int kFramePacketsPerHost = 100;

// Three clients linked to three host connections of a server over the loopback interface.
// Received packets are made by the engine's creator, so an engine is published for the run.
struct HostingRig
{
    HostingRig()
    {
        static EnginePacketCreator creator;
        static Engine* engine = []
        {
            auto* made = new Engine();
            gEngine = made;
            made->SetNetPacketCreator(&creator);
            return made;
        }();
        (void)engine;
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
