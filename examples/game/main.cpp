// An example game built against the installed engine package alone, its data made by the
// package's tools (CMakeLists.txt). It streams one region of its world from a camera and an
// interest sphere, spawns walkers from records and sends them across the region through the
// crowd, rings a bell every few frames, runs a Lua script that calls the game, draws a line of
// text, plays a LAN game with a second copy of itself and saves how the walkers did. Each part
// says on standard output what it did; the exit status is 0 only when every part happened.
//
//   game --data DIR --out DIR [--server | --client] [--frames N]
//   game --data DIR --out DIR --make-levels      writes the world's two levels into DIR/levels
#include "audio/soundmanager.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/sphere.h"
#include "engine/worldfrustum.h"
#include "io/filesystem.h"
#include "io/savemanager.h"
#include "nav/navmanager.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkcontrollerbase.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "script/luaglue.h"
#include "script/luamanager.h"
#include "ui/displaywidget.h"
#include "ui/graphicscanvas.h"
#include "ui/winwindow.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The engine sends most of its messages to the uncategorised log, which writes nothing. A game
// that overrides it sees what it discards: "Unable to open database archive", script errors,
// "Couldn't load" lines.
class GameEngine : public GAME::Engine
{
public:
    using GAME::Engine::Log;
    void Log(GAME::LogPriority priority, const char* format, ...) const override
    {
        if (priority != GAME::kLogError && priority != GAME::kLogScriptError)
        {
            return;
        }
        char line[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        line[std::strcspn(line, "\n")] = '\0';
        std::fprintf(stderr, "game: engine: %s\n", line);
    }
};

// The game's own packet, a line of text between players, of a kind the engine leaves to games.
class GreetingPacket : public GAME::NetPacket
{
public:
    GreetingPacket() : NetPacket(GAME::kRemoteMessagePacket) {}
    uint32_t PrepareOutBuffer() override
    {
        GAME::NetPacketOutBuffer out(*this);
        out.AddRaw(text);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        GAME::NetPacketInBuffer in(GetHeader(), bytes, length);
        in.RemoveRaw(text);
        return !in.HasFailed() && in.GetRemaining() == 0;
    }
    std::string text;
};

// Without a packet creator the engine drops its own handshake packets too ("Invalid Packet
// Received"): the game makes its own kinds and leaves every other kind to the engine.
class GamePacketCreator : public GAME::NetworkPacketCreatorBase
{
public:
    GAME::NetPacket* CreatePacket(GAME::PACKET_TYPE type) override
    {
        return type == GAME::kRemoteMessagePacket ? new GreetingPacket : GAME::CreateEnginePacket(type);
    }
};

// What arrives from other players and who leaves: the engine hands both to the game's controller.
class GameNetwork : public GAME::NetworkControllerBase
{
public:
    void ProcessPacket(GAME::NetPacket& packet) override
    {
        if (const auto* greeting = dynamic_cast<GreetingPacket*>(&packet))
        {
            std::printf("game: host %d says \"%s\"\n", int(packet.GetHeader().senderHostId),
                        greeting->text.c_str());
            greetedBy.push_back(packet.GetHeader().senderHostId);
        }
    }
    void OnHostDisconnected(int hostId) override { departed.push_back(hostId); }
    void AddEntityToClient(int, GAME::Entity*) override {}
    void RemoveEntitiesFromClient(int, const mem::vector<GAME::Entity*>&) override {}
    void OnGameHook5() override {}
    void OnGameHook6() override {}
    void OnGameHook7() override {}
    void OnEntityAdded(GAME::Entity*, bool) override {}
    void OnEntityRemoved(uint32_t) override {}
    void OnGameHook10() override {}
    uint32_t GetNetworkFrameCounter() const override { return 0; }

    std::vector<int> greetedBy;
    std::vector<int> departed;
};

} // namespace

// A walker, made from its record ("Class,GameWalker"). The crowd moves an entity only through
// these calls: it asks where the agent starts and how it walks, then tells it where it went, in
// world positions (the region's offset plus the position in the region), and the walker puts
// itself there.
class GameWalker : public GAME::Entity
{
    GAME_RTTI_DECLARE(GameWalker)

public:
    void CrowdAgentCreated(GAME::Vec3& position, GAME::Vec3&, CROWD::CrowdAgentParams& params) override
    {
        position = GetCoords().origin.GetWorldPosition();
        params.radius = 0.5f;
        params.height = 2.0f;
        params.maxSpeed = 4.0f;
        params.acceleration = 8.0f;
        params.groups = 1;
        params.collideWith = 1;
        params.arrivalDistance = 0.3f;
        params.separationWeight = 1.0f;
        params.flags = CROWD::FollowPath | CROWD::AvoidAgents | CROWD::Separate | CROWD::SmoothCorners;
    }
    void CrowdAgentMoved(int, const CROWD::CrowdAgentData& data) override
    {
        GAME::WorldCoords coords = GetCoords();
        // In the region whose box holds the position: a walker taken over a region's edge changes
        // region.
        coords.origin.SetFromWorldPosition(data.position, coords.GetRegion());
        GAME::gEngine->GetWorld()->SetCoords(this, coords);
    }
    void CrowdAgentReachedGoal(const CROWD::CrowdAgentData&) override { arrived = true; }
    // Said once: an agent off the mesh is told again every frame.
    void CrowdAgentError(const CROWD::CrowdAgentData&, CROWD::CrowdError error) override
    {
        if (error != failure)
        {
            std::printf("game: a walker stopped: %s\n", CROWD::GetCrowdErrorName(error));
        }
        failure = error;
    }

    bool sent = false;
    bool arrived = false;
    CROWD::CrowdError failure = CROWD::CrowdErrorNone;
};
GAME_RTTI_DEFINE(GameWalker, GAME::Entity)

namespace
{

constexpr int kWalkers = 4;
constexpr const char* kWalkerRecord = "records/creatures/walker.dbr";
constexpr const char* kTextStyle = "records/default/defaultfontstyle.dbr";

// The world: two fields side by side, each a level of flat ground 64 units across with the
// navigation the engine builds from it. A region takes its box from its level's ground, so the
// fields meet at x = 64 without overlapping.
struct Field
{
    const char* level;
    GAME::IntVec3 offset;
};
const Field kFields[] = {{"levels/west.lvl", GAME::IntVec3(0, 0, 0)},
                         {"levels/east.lvl", GAME::IntVec3(64, 0, 0)}};
constexpr unsigned kFieldSize = 64;

void AddFields(GAME::World& world)
{
    const float half = float(kFieldSize) * 0.5f;
    for (const Field& field : kFields)
    {
        world.AddRegion(field.level, field.offset,
                        GAME::ABBox(GAME::Vec3(half, 0.0f, half), GAME::Vec3(half, 10.0f, half)),
                        GAME::RegionId());
    }
}

// The levels are made with the engine's own calls: the package has no level editor.
bool MakeLevels(GAME::World& world, const std::filesystem::path& dataDir)
{
    std::error_code error;
    std::filesystem::create_directories(dataDir / "levels", error);
    AddFields(world);
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        GAME::Region* region = world.GetRegion(i);
        auto* level = new GAME::Level(region);
        region->SetLevel(level);
        level->NewTerrain(kFieldSize, kFieldSize);
        region->UpdateBoundingBox();
    }
    bool made = !error;
    for (int i = 0; i < world.GetNumRegions(); ++i)
    {
        GAME::Level* level = world.GetRegion(i)->GetLevelPtr();
        const std::string path = (dataDir / kFields[i].level).string();
        const bool saved = level->CreatePathMesh() && level->GetNavigationData() != nullptr &&
                           level->Save(path.c_str(), true);
        std::printf("game: level %s %s\n", path.c_str(), saved ? "written" : "NOT written");
        made = made && saved;
    }
    world.Unload();
    return made;
}

// Functions the script calls, in a "Game" table bound into each new Lua state.
int gScriptCalls = 0;
void ScriptSay(std::string text)
{
    ++gScriptCalls;
    std::printf("game: the script says: %s\n", text.c_str());
}
int32_t ScriptWalkerCount()
{
    ++gScriptCalls;
    return kWalkers;
}

class GameScript : public GAME::LuaProvider
{
public:
    void RegisterBindings(GAME::LuaManager& manager) override
    {
        lua_State* state = manager.GetLuaState();
        const LUAGLUE::LuaApi& lua = LUAGLUE::LuaGlue::Api();
        lua.createtable(state, 0, 2);
        const int table = lua.gettop(state);
        LUAGLUE::LuaGlue::BindFunction(state, "Game.Say", table, &ScriptSay);
        LUAGLUE::LuaGlue::BindFunction(state, "Game.WalkerCount", table, &ScriptWalkerCount);
        lua.setglobal(state, "Game");
    }
};

// A line of text over the frame, in the style record the engine uses for its own overlays.
class Hud : public GAME::DisplayWidget
{
public:
    void Render(GAME::GraphicsCanvas& canvas) const override
    {
        GAME::RenderDevice* device = canvas.GetRenderDevice();
        const unsigned int before = device->GetNumFacesRendered();
        canvas.RenderText2d(16, 16, text, kTextStyle, 1.0f, GAME::kGraphicsXAlignLeft,
                            GAME::kGraphicsYAlignTop, GAME::kFontLayoutDefault);
        framesWithText += device->GetNumFacesRendered() > before ? 1 : 0;
    }
    std::wstring text = L"Walkers home: 0";
    mutable int framesWithText = 0;
};

// The walkers stand at the south edge of the region and are sent 24 units north, to their
// homes, once the crowd takes them.
std::vector<GameWalker*> SpawnWalkers(GAME::World& world, GAME::Region* region)
{
    std::vector<GameWalker*> walkers;
    for (int i = 0; i < kWalkers; ++i)
    {
        auto* walker = GAME::ObjectManager::Get()->CreateObjectFromFile<GameWalker>(kWalkerRecord);
        GAME::WorldCoords at(region);
        at.origin.position = GAME::Vec3(8.0f + 12.0f * float(i), 0.0f, 8.0f);
        if (walker != nullptr && world.AddEntity(walker, at, false))
        {
            GAME::Singleton<GAME::NavManager>::Get()->AddObject(walker);
            walkers.push_back(walker);
        }
    }
    return walkers;
}

// How many walkers are home.
int SendWalkersHome(const std::vector<GameWalker*>& walkers)
{
    int home = 0;
    for (GameWalker* walker : walkers)
    {
        const GAME::Vec3 target =
            walker->GetCoords().origin.GetWorldPosition() + GAME::Vec3(0.0f, 0.0f, 24.0f);
        walker->sent = walker->sent || GAME::Singleton<GAME::NavManager>::Get()->MoveObject(walker, target);
        home += walker->arrived ? 1 : 0;
    }
    return home;
}

void RemoveWalkers(GAME::World& world, const std::vector<GameWalker*>& walkers)
{
    for (GameWalker* walker : walkers)
    {
        GAME::Singleton<GAME::NavManager>::Get()->RemoveObject(walker);
        world.RemoveEntity(walker, false);
        GAME::ObjectManager::Get()->DestroyObject(walker);
    }
}

// The LAN game: the client searches, joins, greets the server and leaves once greeted back; the
// server greets back whoever greets it and is done once that player has left.
enum class Lan
{
    kAlone,
    kWaiting,
    kGreeted,
    kDone,
    kFailed,
};

void HostLanGame(GAME::Engine& engine, GAME::ServerConnectionManager& server)
{
    engine.GetGameInfo()->SetGameNameFromStr("Example game");
    engine.GetGameInfo()->SetMaxPlayers(4);
    engine.SetAsNetworkServer(true);
    server.Initialize(GAME::kNetworkModeLAN);
    server.GlobalEnableNetwork();
}

Lan UpdateServer(GAME::ServerConnectionManager& server, const GameNetwork& network, Lan lan)
{
    if (lan == Lan::kWaiting && !network.greetedBy.empty())
    {
        GreetingPacket greeting;
        greeting.text = "welcome to the example game";
        return server.SendPacketToHost(greeting, network.greetedBy.front()) ? Lan::kGreeted : Lan::kFailed;
    }
    return lan == Lan::kGreeted && !network.departed.empty() ? Lan::kDone : lan;
}

void JoinLanGames(GAME::Engine& engine, GAME::ClientConnectionManager& client)
{
    engine.SetAsNetworkClient();
    client.Initialize(GAME::kNetworkModeLAN);
    client.GetServerBrowser().SetBrowsingMode(GAME::kBrowsingLAN);
}

// Searches once a second until a game answers, then joins it; the join's handshake runs in the
// frames' updates.
Lan UpdateClient(GAME::ClientConnectionManager& client, const GameNetwork& network, Lan lan, int frame)
{
    GAME::NetworkServerBrowser& browser = client.GetServerBrowser();
    const bool joining = client.GetConnectAttempt() != nullptr || client.IsConnectedToServer();
    if (lan == Lan::kWaiting && !joining && browser.GetTotalServerCount() > 0)
    {
        const GAME::ServerInfo& game = *browser.GetServer(0u);
        std::printf("game: found \"%s\" at %s\n", game.gameInfo.GetGameNameAsStr().c_str(),
                    game.ToString().c_str());
        return client.ConnectToLANServer(game, L"") ? lan : Lan::kFailed;
    }
    if (lan == Lan::kWaiting && !joining && frame % 250 == 0)
    {
        client.FindLANServer();
    }
    if (lan == Lan::kWaiting && client.GetConnectAttempt() == nullptr && client.IsConnectedToServer())
    {
        // Game packets go once the server knows the player is ready.
        GAME::ClientReadyPacket ready;
        GreetingPacket greeting;
        greeting.text = "hello from a player";
        return client.SendPacketToServer(ready) && client.SendPacketToServer(greeting) ? Lan::kGreeted
                                                                                       : Lan::kFailed;
    }
    if (lan == Lan::kGreeted && !network.greetedBy.empty())
    {
        client.DisconnectFromServer();
        return Lan::kDone;
    }
    return lan;
}

struct Arguments
{
    std::string data;
    std::string out;
    bool makeLevels = false;
    bool server = false;
    bool client = false;
    int frames = 2000;
};

bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool valued = i + 1 < argc;
        if (argument == "--data" && valued)
        {
            arguments.data = argv[++i];
        }
        else if (argument == "--out" && valued)
        {
            arguments.out = argv[++i];
        }
        else if (argument == "--frames" && valued)
        {
            arguments.frames = std::atoi(argv[++i]);
        }
        else if (argument == "--make-levels" || argument == "--server" || argument == "--client")
        {
            (argument == "--make-levels" ? arguments.makeLevels
             : argument == "--server"    ? arguments.server
                                         : arguments.client) = true;
        }
        else
        {
            return false;
        }
    }
    return arguments.frames > 0 && !arguments.data.empty() && !arguments.out.empty() &&
           int(arguments.makeLevels) + int(arguments.server) + int(arguments.client) <= 1;
}

// Every check the run makes, printed as it is decided; the exit status counts the failed ones.
int gFailures = 0;
void Check(bool ok, const char* what)
{
    std::printf("game: %s: %s\n", what, ok ? "yes" : "NO");
    gFailures += ok ? 0 : 1;
}

// A save of how the walkers did, written on the save manager's own thread and read back. The
// manager takes whole paths (a relative one starts from the working folder) into folders that
// exist: the engine keeps the save path for the game and makes no folder.
bool SaveAndReadBack(GAME::Engine& engine, int home)
{
    const std::filesystem::path folder = engine.GetSavePath();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string file = (folder / "progress.sav").string();
    const std::string progress = "walkers home " + std::to_string(home) + "\n";
    GAME::SaveManager& saves = engine.GetSaveManager();
    saves.AddJob(file, progress.data(), uint32_t(progress.size()), false, true);
    saves.WaitForCompletion();
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    const bool read = saves.DirectRead(file, bytes, size, true, false);
    const bool same = read && std::string(reinterpret_cast<const char*>(bytes), size) == progress;
    delete[] bytes;
    return same;
}

// The engine goes once the game's objects have gone, and before what the game lent it.
void StopEngine(GameEngine* engine)
{
    engine->Shutdown();
    engine->SetNetPacketCreator(nullptr);
    engine->SetNetworkController(nullptr);
    GAME::gEngine = nullptr;
    delete engine;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments))
    {
        std::fprintf(stderr,
                     "usage: game --data DIR --out DIR [--server | --client | --make-levels] [--frames N]\n");
        return 2;
    }
    const std::filesystem::path data = std::filesystem::absolute(arguments.data);
    const std::filesystem::path out = std::filesystem::absolute(arguments.out);

    GameEngine* engine = new GameEngine;
    GAME::gEngine = engine;
    GamePacketCreator packets;
    engine->SetNetPacketCreator(&packets);
    GameNetwork network;
    engine->SetNetworkController(&network);
    engine->SetLogPath((out / "game").string());
    // The record database comes from "database/database.arz" under this folder.
    engine->SetBaseUserPath(data.string());
    engine->SetDefaultSettingsPath((data / "settings_default.txt").string());
    engine->SetNormalSettingsPath((out / "settings.txt").string());
    engine->SetSavePath((out / "saves").string());

    // The data folder: its archives first, each file in one under the archive's base name
    // ("scripts.arc" holds "scripts/game.lua"), then its loose files.
    GAME::FileSystem files;
    files.AddSource(GAME::FileSystem::kPartitionMain, data.string(), nullptr, true, true, true);
    files.AddSource(GAME::FileSystem::kPartitionMain, data.string(), nullptr, true, false, false);

    // A window stand-in: without one the engine starts no sound and no input.
    GAME::WinWindow window;
    window.Initialize("Example game", 0, 0, 1280, 720, nullptr, GAME::EWindow::kStyleWindowed, nullptr);
    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    settings.width = 1280;
    settings.height = 720;
    engine->Initialize(&window, settings, false, &files, std::string(), false, true, "soundmixer", false,
                       false);
    GAME::World* world = engine->GetWorld();
    if (arguments.makeLevels)
    {
        const bool made = MakeLevels(*world, data);
        StopEngine(engine);
        return made ? 0 : 1;
    }
    Check(engine->GetDatabaseArchive() != nullptr, "the record database loaded");

    // No Lua library to link: the engine loads the system's when the game has none.
    GameScript script;
    GAME::LuaManager* lua = engine->GetLuaManager();
    lua->RegisterProvider(&script);
    Check(lua->Initialize() && lua->Load("scripts/game.lua") && gScriptCalls == 2,
          "the script ran and called the game");

    Hud hud;
    engine->AddWidget(&hud);

    GAME::ServerConnectionManager* server =
        dynamic_cast<GAME::ServerConnectionManager*>(engine->GetServerConnectionManager());
    GAME::ClientConnectionManager* client =
        dynamic_cast<GAME::ClientConnectionManager*>(engine->GetClientConnectionManager());
    if (arguments.server)
    {
        HostLanGame(*engine, *server);
    }
    if (arguments.client)
    {
        JoinLanGames(*engine, *client);
    }

    // The camera looks over the east field from its south edge; regions stream in where its view
    // and the interest sphere, in world coordinates, meet them.
    AddFields(*world);
    GAME::Region* east = world->GetRegion(1);
    GAME::Camera camera;
    camera.SetCoords(GAME::Coords(GAME::Vec3(1.0f, 0.0f, 0.0f), GAME::Vec3(0.0f, 0.8f, 0.6f),
                                  GAME::Vec3(0.0f, -0.6f, 0.8f), GAME::Vec3(32.0f, 30.0f, -20.0f)));
    const GAME::WorldFrustum view(east, camera.GetFrustum(GAME::Viewport(0, 0, 1280, 720), 200.0f));
    const GAME::Vec3 centre = GAME::WorldVec3(east, GAME::Vec3(32.0f, 0.0f, 32.0f)).GetWorldPosition();
    const GAME::Sphere interest(centre, 24.0f);

    GAME::SoundManager* sound = engine->GetSoundManager();
    GAME::SoundDescriptor bell;
    const bool bellLoaded = sound->Load("sounds/bell.wav", bell);
    int bellsRung = 0;
    int bellsMissed = 0;
    int mostPlaying = 0;

    std::vector<GameWalker*> walkers;
    int home = 0;
    bool westLoaded = false;
    Lan lan = arguments.server || arguments.client ? Lan::kWaiting : Lan::kAlone;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    int frame = 0;
    // At most a frame every 4 ms, as a game waits for its display, until every part is done; the
    // time limit only catches a hang.
    const auto busy = [&]
    { return frame < arguments.frames || home < kWalkers || lan == Lan::kWaiting || lan == Lan::kGreeted; };
    for (; busy() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120); ++frame)
    {
        next += std::chrono::milliseconds(4);
        std::this_thread::sleep_until(next);
        engine->Update(&interest, &view, true, nullptr);
        engine->Render();
        engine->PresentSurface();

        westLoaded = westLoaded || world->GetRegion(0)->IsLevelLoaded();
        if (walkers.empty() && east->IsLevelLoaded() &&
            GAME::Singleton<GAME::NavManager>::Get()->IsNavDataLoaded(east))
        {
            walkers = SpawnWalkers(*world, east);
        }
        home = SendWalkersHome(walkers);
        hud.text = L"Walkers home: " + std::to_wstring(home);

        // A bell every ten frames: each sound holds one of the sound manager's slots until it has played.
        if (frame % 10 == 0 && frame < arguments.frames)
        {
            (sound->Play2D(bell, true) ? bellsRung : bellsMissed) += 1;
            mostPlaying = std::max(mostPlaying, sound->GetNumPlaying());
        }

        lan = arguments.server ? UpdateServer(*server, network, lan) : lan;
        lan = arguments.client ? UpdateClient(*client, network, lan, frame) : lan;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("game: %d frames in %.1f s; %d bells rung, %d missed, at most %d sounds playing at once\n",
                frame, seconds, bellsRung, bellsMissed, mostPlaying);
    Check(east->IsLevelLoaded() && !westLoaded, "the region in view streamed in, and only that one");
    Check(int(walkers.size()) == kWalkers && home == kWalkers,
          "the walkers crossed the field through the crowd");
    Check(bellLoaded && bellsMissed == 0 && bellsRung * 10 >= arguments.frames &&
              mostPlaying < GAME::SoundManager::kMaxConcurrentSounds,
          "every bell rang without filling the sound slots");
    Check(hud.framesWithText > 0, "the text was drawn");
    if (lan != Lan::kAlone)
    {
        Check(lan == Lan::kDone, arguments.server ? "a player joined, greeted the game and left"
                                                  : "the game joined a LAN game, was greeted and left");
    }

    Check(SaveAndReadBack(*engine, home), "the save was written and read back");

    // The game's objects go before the engine.
    RemoveWalkers(*world, walkers);
    if (arguments.server)
    {
        server->Shutdown();
    }
    if (arguments.client)
    {
        client->Shutdown();
    }
    engine->SetAsNetworkStub();
    engine->RemoveWidget(&hud);
    StopEngine(engine);
    return gFailures == 0 ? 0 : 1;
}
