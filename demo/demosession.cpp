/*
 * Plays host and player of one network game in a single thread and checks that what one side sends
 * reaches the other. RunDemoSession opens a small database, claims an address pair, installs a
 * SessionController in the engine and sets up both connection managers; PlaySession then sends
 * packets step by step. After each step RunUntil updates host and player in turn until the
 * controller's counters show the arrival. Both sides share the controller, the world and the
 * object table, so the hostFrame flag tells whose packet is being handled, and an object must be
 * gone from the host before the player makes it again.
 */
#include "demosession.h"

#include "demodatabase.h"
#include "demoserver.h"
#include "demowaits.h"

#include "audio/soundmanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/networkcontrollerbase.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/udpsocket.h"
#include "net/voicechatpacket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "platform/networkadapters.h"
#include "world/region.h"
#include "world/world.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The mixer's capture gives twenty milliseconds a call: fifty make a second.
constexpr int kVoiceBlocks = 50;
// The format the host plays the voice bytes in: one channel at 8000 samples a second, so a block
// of twenty milliseconds is 160 samples.
constexpr int kVoiceChannels = 1;
constexpr int kVoiceRate = 8000;

// The two objects PlaySession creates by file name: the ogre that is spawned on the player and the
// amulet that is linked to a chat message. A name changed here must be changed there too.
const DemoRecord kSessionRecords[] = {
    {"records/session/ogre.dbr", "Class,Entity,\n"},
    {"records/session/amulet.dbr", "Class,Entity,\n"},
};

// Makes the given address the machine's only adapter. The callback captures nothing and reads the
// static string when it runs, so a later call changes the address for everyone who asks
// afterwards. That is why each manager's FindLocalIP has to follow its own UseAdapter call
// directly.
void UseAdapter(const char* ip)
{
    static std::string address;
    address = ip;
    GAME::SetSystemAdapterSource(
        [](std::vector<GAME::SystemAdapter>& adapters)
        {
            GAME::SystemAdapter adapter{"session0", {{AF_INET, {}}}};
            inet_pton(AF_INET, address.c_str(), adapter.unicast[0].bytes);
            adapters = {adapter};
            return true;
        });
}

// The session's host and player addresses, 127.3.a.b and 127.4.a.b for the first pair no other
// demo run holds. A run holds its pair by a socket bound without address reuse to the host
// address at the players' control port, which no host binds: another run fails to bind it too
// and moves on to the next pair, so two runs' sessions never share an address. The managers'
// own ports on the pair are then free to them alone, however they bind them.
class SessionAddresses
{
public:
    static constexpr int kPairs = 64;

    SessionAddresses() : mClaim(GAME::kAddressIPv4, 1400) {}

    // False when every pair is held by other runs.
    bool Claim()
    {
        for (int pair = 1; pair <= kPairs; ++pair)
        {
            mHost = "127.3.0." + std::to_string(pair);
            mPlayer = "127.4.0." + std::to_string(pair);
            if (ClaimDemoPort(mClaim, mHost.c_str(), GAME::ClientConnectionManager::kControlPort))
            {
                return true;
            }
        }
        return false;
    }
    const char* GetHost() const { return mHost.c_str(); }
    const char* GetPlayer() const { return mPlayer.c_str(); }

private:
    // Holds the pair for as long as this object lives. RunDemoSession therefore keeps it until it
    // returns, after both managers have shut down.
    GAME::UdpSocket mClaim;
    std::string mHost;
    std::string mPlayer;
};

// Converts character by character, which is enough for the plain ASCII names and messages sent
// here.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The game program's side of the session: what each side does with what arrives. Both
// managers hand their packets to the one controller, so it is told whose frame is running.
class SessionController : public GAME::NetworkControllerBase
{
public:
    // Switches on a flag inherited from the base class before a manager can hand over its first
    // packet.
    SessionController() { mCommunicationsEnabled = true; }

    void ProcessPacket(GAME::NetPacket& packet) override
    {
        const char* side = hostFrame ? "host" : "player";
        if (auto* chat = dynamic_cast<GAME::ChatPacket*>(&packet))
        {
            // The entity taken from the packet is the receiver's to destroy. It is kept in
            // linkedItems, which RunDemoSession empties into DestroyObject once the managers are
            // gone.
            GAME::Entity* item = chat->TakeLinkedEntity();
            std::printf("demo: session: the %s hears %s: \"%s\"%s%s\n", side,
                        Narrow(chat->playerName).c_str(), Narrow(chat->message).c_str(),
                        item != nullptr ? ", with a copy of " : "",
                        item != nullptr ? item->GetObjectName() : "");
            if (item != nullptr)
            {
                linkedItems.push_back(item);
            }
            ++chats;
        }
        else if (auto* spawn = dynamic_cast<GAME::SpawnActorPacket*>(&packet))
        {
            // The packet's actor is looked up by id in the shared object table and counts as
            // spawned only when it is in the world. PlaySession compares the stored id with the
            // ogre's, so another actor would not satisfy its wait.
            GAME::Entity* actor = GAME::ObjectManager::Get()->GetObject<GAME::Entity>(spawn->actor.GetId());
            if (actor != nullptr && actor->IsInWorld())
            {
                const GAME::Vec3& at = actor->GetCoords().origin.position;
                std::printf("demo: session: the player now has %s (id %u) at (%.0f, %.0f, %.0f) in %s\n",
                            actor->GetObjectName(), actor->GetObjectId(), at.x, at.y, at.z,
                            actor->GetRegion() != nullptr ? actor->GetRegion()->GetName().c_str()
                                                          : "no region");
                spawned = actor->GetObjectId();
            }
        }
        else if (auto* removal = dynamic_cast<GAME::RemoveEntityPacket*>(&packet))
        {
            for (uint32_t id : removal->entityIds)
            {
                // An id that is no longer in the table is passed over and not counted. A found
                // entity leaves the world first and is destroyed second, so the world does not
                // keep a pointer to a dead object.
                GAME::Entity* actor = GAME::ObjectManager::Get()->GetObject<GAME::Entity>(id);
                if (actor != nullptr)
                {
                    GAME::gEngine->GetWorld()->RemoveEntity(actor, false);
                    GAME::ObjectManager::Get()->DestroyObject(actor);
                    std::printf("demo: session: the player removed entity %u as the host asked\n", id);
                    ++removed;
                }
            }
        }
        else if (auto* debug = dynamic_cast<GAME::DebugMessagePacket*>(&packet))
        {
            std::printf("demo: session: the %s got a debug message: \"%s\"\n", side, debug->message.c_str());
            ++debugMessages;
        }
        else if (auto* voice = dynamic_cast<GAME::VoiceChatPacket*>(&packet))
        {
            const auto& targets = voice->targetIds;
            // Target 0 is the host. Voice is played and counted only in the host's frame, when the
            // host is among the targets and a sound manager has been set.
            if (hostFrame && std::find(targets.begin(), targets.end(), 0u) != targets.end() &&
                sound != nullptr)
            {
                sound->PlayExternalStream(GAME::SoundManager::kExtStreamVoice, voice->voiceData.data(),
                                          unsigned(voice->voiceData.size()), kVoiceChannels, kVoiceRate);
                std::printf(
                    "demo: session: the host plays %zu bytes of host %d's voice on source %d (%u stream)\n",
                    voice->voiceData.size(), int(voice->hostId), int(GAME::SoundManager::kExtStreamVoice),
                    sound->GetNumExternalStreams());
                ++voices;
            }
        }
    }
    void OnHostDisconnected(int hostId) override
    {
        std::printf("demo: session: host %d left the game\n", hostId);
    }
    void AddEntityToClient(int, GAME::Entity*) override {}
    void RemoveEntitiesFromClient(int, const mem::vector<GAME::Entity*>&) override {}
    void OnGameHook5() override {}
    void OnGameHook6() override {}
    void OnGameHook7() override {}
    void OnEntityAdded(GAME::Entity*, bool) override {}
    void OnEntityRemoved(uint32_t) override {}
    void OnGameHook10() override {}
    uint32_t GetNetworkFrameCounter() const override { return 0; }

    // Set by RunUntil before each manager's update. Code that updates a manager by another route
    // must set it too, or packets are credited to the wrong side and voice for the host may be
    // dropped.
    bool hostFrame = false;
    GAME::SoundManager* sound = nullptr;
    std::vector<GAME::Entity*> linkedItems;
    // This and the counters below only grow during a session. PlaySession waits for exact totals,
    // for example chats at 1 after the greeting and at 2 after the reply, so an extra message
    // would leave a wait unmet.
    int chats = 0;
    uint32_t spawned = 0;
    int removed = 0;
    int debugMessages = 0;
    int voices = 0;
};

// Runs frames of both sides until `done` holds; false after `seconds`, by default only when the
// step hung.
bool RunUntil(GAME::ServerConnectionManager& host, GAME::ClientConnectionManager& player,
              SessionController& controller, const std::function<bool()>& done,
              int seconds = kDemoHangSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the first frame and again before the deadline, so a step
    // already complete runs no frame, and one completed by the last frame still counts.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        // The system clock the connections' timers read moves once per frame.
        GAME::UpdateTime();
        // The host runs first, then the player, with the flag switched in between because both
        // managers call the same controller.
        controller.hostFrame = true;
        host.Update(0);
        controller.hostFrame = false;
        player.Update(0);
    }
    return true;
}

// The caller owns the returned packet and must delete it. Sending takes it by reference, and
// PlaySession holds it in a unique_ptr.
GAME::ChatPacket* NewChat(const wchar_t* name, const wchar_t* message)
{
    auto* chat = new GAME::ChatPacket();
    chat->playerName = name;
    chat->message = message;
    return chat;
}

// The session once both sides are up; false at the first step that did not complete.
bool PlaySession(GAME::Engine& engine, const char* hostAddress, GAME::ServerConnectionManager& host,
                 GAME::ClientConnectionManager& player, SessionController& controller, GAME::World& world,
                 GAME::Region& region)
{
    const auto until = [&](const std::function<bool()>& done, int seconds = kDemoHangSeconds)
    { return RunUntil(host, player, controller, done, seconds); };

    // The player joins at the host's control port (no LAN search is broadcast); its first
    // connect request waits four seconds.
    const GAME::IPVNetworkAddress control(GAME::kAddressIPv4, hostAddress, host.GetListeningPort());
    // Being connected is not enough: the wait also lasts until the connect attempt is gone, so
    // later steps do not start while joining is still under way.
    if (!player.ConnectToLANServer(control, L"") ||
        !until([&] { return player.IsConnectedToServer() && player.GetConnectAttempt() == nullptr; }))
    {
        std::printf("demo: session: the player could not join\n");
        return false;
    }
    std::printf("demo: session: the player joined as host %d\n", int(player.GetLocalHostID()));
    GAME::ClientReadyPacket ready;
    player.SendPacketToServer(ready);
    std::unique_ptr<GAME::ChatPacket> hello(NewChat(L"Player", L"Hello, host!"));
    player.SendPacketToServer(*hello);
    if (!until([&] { return controller.chats == 1; }))
    {
        return false;
    }

    // The host answers with its amulet linked to the message, and spawns its ogre on the player.
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    GAME::Entity* amulet = objects->CreateObjectFromFile<GAME::Entity>("records/session/amulet.dbr");
    GAME::Entity* ogre = objects->CreateObjectFromFile<GAME::Entity>("records/session/ogre.dbr");
    // If one object is missing or the ogre cannot enter the world, whatever was made is destroyed
    // here, since nothing else would free it. The coordinates are three unit axes and the position
    // (12, 0, 20) in the session's region.
    if (amulet == nullptr || ogre == nullptr ||
        !world.AddEntity(ogre,
                         GAME::WorldCoords(&region, GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                                                                 GAME::Vec3(0, 0, 1), GAME::Vec3(12, 0, 20))),
                         true))
    {
        for (GAME::Entity* made : {amulet, ogre})
        {
            if (made != nullptr)
            {
                objects->DestroyObject(made);
            }
        }
        return false;
    }
    // Only the amulet's id is put in the message. The host's amulet is destroyed right after the
    // send, so the item the player later takes from the packet is a separate object with its own
    // owner.
    std::unique_ptr<GAME::ChatPacket> answer(NewChat(L"Host", L"Welcome! Take this amulet."));
    answer->linkedEntityId = int32_t(amulet->GetObjectId());
    host.SendPacketToHost(*answer, 1);
    objects->DestroyObject(amulet);
    // The spawn packet is made and sent while the ogre still exists. Its id is saved before the
    // ogre is destroyed, because the next waits and the removal need it.
    std::unique_ptr<GAME::NetPacket> spawn(ogre->CreateSpawnNetPacket());
    host.SendPacketToHost(*spawn, 1);
    // Host and player share this process's object table: the host hands its ogre over before
    // the player reads the spawn, which makes it again under the same id.
    const uint32_t ogreId = ogre->GetObjectId();
    world.RemoveEntity(ogre, false);
    objects->DestroyObject(ogre);
    std::printf("demo: session: the host sent its ogre (id %u) to the player\n", ogreId);
    // Chat and spawn are awaited together, so their order of arrival does not matter.
    if (!until([&] { return controller.chats == 2 && controller.spawned == ogreId; }))
    {
        return false;
    }

    // The id now names the player's ogre, the host's own being gone already. The controller
    // removes that one from the world and destroys it.
    GAME::RemoveEntityPacket removal;
    removal.entityIds.push_back(ogreId);
    host.SendPacketToHost(removal, 1);
    GAME::DebugMessagePacket debug;
    debug.message = "host frame " + std::to_string(engine.GetFrameCount());
    host.SendPacketToHost(debug, 1);
    if (!until([&] { return controller.removed == 1 && controller.debugMessages == 1; }))
    {
        return false;
    }

    // A second of the player's voice from the sound module's capture, for the host alone.
    GAME::SoundManager* sound = engine.GetSoundManager();
    controller.sound = sound;
    GAME::VoiceChatPacket voice;
    // The packet names the player as speaker and 0, the host, as its one target.
    voice.hostId = player.GetLocalHostID();
    voice.targetIds.push_back(0);
    if (sound != nullptr)
    {
        // Capture is on only while the blocks are read. Each call returns how many bytes it wrote,
        // and just that many are appended, so a short or empty block adds no stale buffer
        // contents.
        sound->SetCaptureEnabled(true);
        unsigned char block[4096];
        for (int i = 0; i < kVoiceBlocks; ++i)
        {
            const unsigned captured = sound->GetCapturedAudioData(block);
            voice.voiceData.insert(voice.voiceData.end(), block, block + captured);
        }
        sound->SetCaptureEnabled(false);
    }
    std::printf("demo: session: the player captured %zu bytes of voice and sends them to the host\n",
                voice.voiceData.size());
    player.SendPacketToServer(voice);
    // The result is kept so that the voice stream is stopped whether or not the packet arrived.
    const bool heard = until([&] { return controller.voices == 1; });
    if (sound != nullptr)
    {
        sound->StopExternalStream(GAME::SoundManager::kExtStreamVoice);
    }
    return heard;
}

} // namespace

bool RunDemoSession(GAME::Engine& engine, const std::string& dataDir)
{
    GAME::World* world = engine.GetWorld();
    if (world == nullptr)
    {
        return false;
    }
    // Lives until the function returns, so the records stay open while objects made from them are
    // created and destroyed.
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/session/session.arz", kSessionRecords))
    {
        return false;
    }
    SessionAddresses addresses;
    if (!addresses.Claim())
    {
        std::printf("demo: session: every one of the %d address pairs is held by another demo run\n",
                    SessionAddresses::kPairs);
        return false;
    }
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo session", 4000);

    SessionController controller;
    // The engine's own controller is remembered and put back after the session, since the one
    // installed here is a local that dies with this call.
    GAME::NetworkControllerBase* previous = engine.GetNetworkController();
    engine.SetNetworkController(&controller);
    bool played = false;
    {
        // The braces end both managers before the adapter source and the controller are put back,
        // so no manager is left that could call a controller about to go.
        GAME::ServerConnectionManager host;
        GAME::ClientConnectionManager player;
        UseAdapter(addresses.GetHost());
        host.FindLocalIP();
        host.Initialize(GAME::kNetworkModeLAN);
        UseAdapter(addresses.GetPlayer());
        player.FindLocalIP();
        player.Initialize(GAME::kNetworkModeLAN);
        std::printf("demo: session: hosting on %s port %u, the player on %s\n",
                    host.GetLocalIP().ToString().c_str(), unsigned(ntohs(host.GetListeningPort())),
                    player.GetLocalIP().ToString().c_str());
        played = PlaySession(engine, addresses.GetHost(), host, player, controller, *world, *region);
        player.DisconnectFromServer();
        // Gives the host up to two seconds of frames to drop the player, host 1, from its table.
        // The result is ignored: shutdown follows either way.
        RunUntil(
            host, player, controller, [&] { return host.GetHostTable().FindById(1) == nullptr; }, 2);
        player.Shutdown();
        host.Shutdown();
    }
    GAME::SetSystemAdapterSource(nullptr);
    engine.SetNetworkController(previous);
    for (GAME::Entity* item : controller.linkedItems)
    {
        GAME::ObjectManager::Get()->DestroyObject(item);
    }
    // Pending destructions are carried out now, while the session's database is still open.
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    std::printf("demo: session: %s\n", played ? "chat, spawn, removal, debug message and voice all arrived"
                                              : "the session did not complete");
    return played;
}
