#include "online/routerservices.h"

#include "engine/core/random.h"
#include "engine/core/singleton.h"
#include "fixtures/enginefixture.h"
#include "fixtures/fakegateway.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/tempfolder.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "platform/clock.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace GAME;
using test::FakeGateway;

namespace
{

// Moved by the tests, and by the fake router's thread when a test has its answers take time.
std::atomic<uint32_t> gTimerMs{0};
uint32_t FixedTimer()
{
    return gTimerMs;
}

// A started engine that keeps its log lines, with a fake router on the private network and the
// millisecond timer held still (timing lines read 0 ms; the random port's seed is the timer).
class RouterRig
{
public:
    // `upnpEnabled` sets the option; without it the engine's own setting stands.
    explicit RouterRig(int serviceVersion = 1, std::optional<bool> upnpEnabled = true)
        : mGateway(serviceVersion)
    {
        Platform::SetMultimediaTimeSource(&FixedTimer);
        std::string error;
        mStarted = mGateway.Start(error);
        EXPECT_TRUE(mStarted) << error;
        mEngine.SetLogPath(mFolder / "game");
        mEngine.SetBaseUserPath(mFolder.Path());
        if (upnpEnabled.has_value())
        {
            mEngine.GetOptions()->SetBool(Options::kUPnPEnable, *upnpEnabled);
        }
        mEngine.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                           "nosound", false, false);
        mEngine.Clear();
    }
    ~RouterRig()
    {
        Stop();
        Platform::SetMultimediaTimeSource(nullptr);
    }

    // Shuts the engine down, which ends the router services.
    void Stop()
    {
        if (!mStopped)
        {
            mEngine.Shutdown();
            mStopped = true;
        }
    }

    RouterServices& Router() { return *Singleton<RouterServices>::Get(); }
    FakeGateway& Gateway() { return mGateway; }
    test::CapturingEngine& Engine() { return mEngine; }
    bool Started() const { return mStarted; }

    // The uncategorised lines at the priority, in order.
    std::vector<std::string> Lines(LogPriority priority) const
    {
        std::vector<std::string> lines;
        for (const test::CapturingEngine::Record& record : mEngine.Records())
        {
            if (record.mCategory == test::CapturingEngine::kUncategorised && record.mPriority == priority)
            {
                lines.push_back(record.mText);
            }
        }
        return lines;
    }

private:
    // The private network has loopback only, which no adapter choice takes: the machine's
    // address for the router's mappings comes from a stand-in adapter.
    test::OneAdapter mAdapter{"10.20.30.40"};
    test::ScratchFolder mFolder{"routerservices"};
    FakeGateway mGateway;
    test::CapturingEngine mEngine;
    bool mStarted = false;
    bool mStopped = false;
};

FakeGateway::Mapping Foreign(const char* port, const char* protocol, const char* client,
                             const char* description)
{
    return FakeGateway::Mapping{port, protocol, client, port, description, "1", "0"};
}

std::vector<std::string> PortsAndProtocols(const std::vector<FakeGateway::Mapping>& mappings)
{
    std::vector<std::string> found;
    for (const FakeGateway::Mapping& mapping : mappings)
    {
        found.push_back(mapping.externalPort + " " + mapping.protocol + " " + mapping.internalClient + ":" +
                        mapping.internalPort + " " + mapping.description + " lease " + mapping.leaseDuration);
    }
    return found;
}

} // namespace

// ---- Mapping against a router ----

TEST(RouterServices, MapsListsAndRemovesOnlyItsOwnMappings)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Both forms of the router's connection service: version 2 lists its mappings in one call,
    // version 1 entry by entry.
    for (int version : {1, 2})
    {
        SCOPED_TRACE(version);
        RouterRig rig(version);
        ASSERT_TRUE(rig.Started());
        // Another machine's mapping under our description, and ours under another description.
        rig.Gateway().AddMapping(Foreign("6000", "UDP", "192.168.1.77", "KORVANTH"));
        rig.Gateway().AddMapping(Foreign("6001", "TCP", "127.0.0.1", "other game"));
        RouterServices& router = rig.Router();

        EXPECT_TRUE(router.MapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_TRUE(router.ServicesEnabled());
        EXPECT_EQ(router.GetPublicAddress().ToString(), "1.2.3.4");
        EXPECT_EQ(router.GetLocalAddress().ToString(), "10.20.30.40");
        EXPECT_TRUE(router.MapPort(UPnP::kProtocolUDP, 42853));
        EXPECT_EQ(PortsAndProtocols(rig.Gateway().Mappings()),
                  (std::vector<std::string>{"6000 UDP 192.168.1.77:6000 KORVANTH lease 0",
                                            "6001 TCP 127.0.0.1:6001 other game lease 0",
                                            "42852 TCP 10.20.30.40:42852 KORVANTH lease 0",
                                            "42852 UDP 10.20.30.40:42852 KORVANTH lease 0",
                                            "42853 UDP 10.20.30.40:42853 KORVANTH lease 0"}));

        rig.Engine().Clear();
        router.LogMappingsToConsole();
        std::vector<std::string> listed = rig.Lines(kLogWarning);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(
            listed,
            (std::vector<std::string>{
                "Map: exIP 1.2.3.4, exPort 42852. inIP 10.20.30.40, inPort 42852, proto TCP, enabled 1, "
                "descr "
                "'KORVANTH'",
                "Map: exIP 1.2.3.4, exPort 42852. inIP 10.20.30.40, inPort 42852, proto UDP, enabled 1, "
                "descr "
                "'KORVANTH'",
                "Map: exIP 1.2.3.4, exPort 42853. inIP 10.20.30.40, inPort 42853, proto UDP, enabled 1, "
                "descr "
                "'KORVANTH'",
                "Map: exIP 1.2.3.4, exPort 6000. inIP 192.168.1.77, inPort 6000, proto UDP, enabled 1, descr "
                "'KORVANTH'",
                "Map: exIP 1.2.3.4, exPort 6001. inIP 127.0.0.1, inPort 6001, proto TCP, enabled 1, descr "
                "'other game'",
            }));

        // Unmapping both protocols removes UDP first; a second time nothing is left to remove.
        rig.Gateway().ClearActions();
        rig.Engine().Clear();
        EXPECT_TRUE(router.UnmapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_FALSE(router.UnmapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_EQ(rig.Gateway().Actions(),
                  (std::vector<std::string>{"DeletePortMapping 42852 UDP", "DeletePortMapping 42852 TCP",
                                            "DeletePortMapping 42852 UDP", "DeletePortMapping 42852 TCP"}));
        EXPECT_EQ(rig.Lines(kLogNormal),
                  (std::vector<std::string>{"RouterServices::UnmapPort completed in 0ms.",
                                            "RouterServices::UnmapPort completed in 0ms."}));

        // Shutting down removes what is left of ours, and nothing of anyone else's.
        rig.Stop();
        EXPECT_EQ(PortsAndProtocols(rig.Gateway().Mappings()),
                  (std::vector<std::string>{"6000 UDP 192.168.1.77:6000 KORVANTH lease 0",
                                            "6001 TCP 127.0.0.1:6001 other game lease 0"}));
    }
}

// A device on the network that answers as the router and never errs: the listing that shutting
// down and the console run stops at a bound of its own, within a time limit, keeping a bounded
// list, and what of ours it reached is still removed.
TEST(RouterServices, ADeviceThatNeverErrsCannotHoldTheListingOrItsMemory)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* what;
        int version;
        // How long each answer takes, on the held timer.
        uint32_t answerMs;
        // The entries the listing keeps, the one-by-one reads it asks at most, and how many of our
        // two mappings, listed first, shutting down removes.
        size_t listed;
        size_t reads;
        size_t oursRemoved;
    };
    const size_t bound = RouterServices::kMaxListedMappings;
    const uint32_t limit = RouterServices::kListingTimeLimitMs;
    const Case cases[] = {
        {"an instant device, one by one", 1, 0, bound, bound, 2},
        // Each entry costs two answers: the entry, and the external address asked again for it.
        {"a slow device, one by one", 1, 250, limit / 500 + 1, limit / 500 + 1, 2},
        // A thousand entries a protocol, as asked.
        {"an instant device that lists more than it was asked for", 2, 0, 2000, 0, 2},
        // The time runs out within the first protocol's entries.
        {"a slow device that lists more than it was asked for", 2, 250, limit / 250, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gTimerMs = 0;
        RouterRig rig(c.version);
        ASSERT_TRUE(rig.Started());
        RouterServices& router = rig.Router();
        ASSERT_TRUE(router.MapPort(UPnP::kProtocolBoth, 42852));
        rig.Gateway().SetEndless(true);
        // A listing with no bound of its own would never end here: past four bounds' worth of
        // reads, the device runs out of entries after all, and the test fails on what was read.
        std::atomic<size_t> reads{0};
        FakeGateway& gateway = rig.Gateway();
        gateway.SetActionHook(
            [&](const std::string& action)
            {
                gTimerMs += c.answerMs;
                if (action == "GetGenericPortMappingEntry" && ++reads > 4 * bound)
                {
                    gateway.SetEndless(false);
                }
            });
        rig.Gateway().ClearActions();
        rig.Engine().Clear();

        router.LogMappingsToConsole();
        EXPECT_LE(router.GetMappings().size(), c.listed);
        EXPECT_GE(router.GetMappings().size(), c.answerMs == 0 ? c.listed : c.listed - 2);
        EXPECT_LE(rig.Gateway().CountActions("GetGenericPortMappingEntry"), c.reads);
        EXPECT_LE(rig.Gateway().CountActions("GetListOfPortMappings"), 2u);
        EXPECT_EQ(rig.Lines(kLogWarning).size(), router.GetMappings().size());
        EXPECT_TRUE(rig.Engine().LoggedAnywhere(c.version == 2 && c.answerMs == 0 ? "the first 1000 are kept"
                                                                                  : "the rest are not read"));

        // Ours comes first on this device: shutting down still removes it, within the same bounds.
        // An instant device's bound was read above: past ours it now answers as a router does.
        if (c.answerMs == 0)
        {
            gateway.SetEndless(false);
        }
        rig.Gateway().ClearActions();
        rig.Stop();
        EXPECT_LE(rig.Gateway().CountActions("GetGenericPortMappingEntry"), c.reads);
        EXPECT_EQ(rig.Gateway().CountActions("DeletePortMapping 42852"), c.oursRemoved);
        EXPECT_EQ(rig.Gateway().Mappings().size(), 2 - c.oursRemoved);
    }
    gTimerMs = 0;
}

TEST(RouterServices, MappingSucceedsOnlyWhenEveryProtocolWasMapped)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    RouterRig rig;
    ASSERT_TRUE(rig.Started());
    rig.Gateway().RefuseMapping("7000", "UDP");
    rig.Gateway().RefuseMapping("7001", "TCP");
    RouterServices& router = rig.Router();

    struct Case
    {
        const char* what;
        int protocol;
        unsigned short port;
        bool mapped;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {"UDP refused: false, the TCP mapping stays",
         3,
         7000,
         false,
         {"AddPortMapping 7000 TCP", "AddPortMapping 7000 UDP"}},
        {"TCP refused: UDP is still asked",
         3,
         7001,
         false,
         {"AddPortMapping 7001 TCP", "AddPortMapping 7001 UDP"}},
        {"one protocol, refused", 2, 7000, false, {"AddPortMapping 7000 UDP"}},
        {"one protocol, mapped", 1, 7002, true, {"AddPortMapping 7002 TCP"}},
        {"no such protocol: the router is not asked", 4, 7003, false, {}},
        {"no protocol at all", 0, 7003, false, {}},
    };
    ASSERT_TRUE(router.MapPort(UPnP::kProtocolTCP, 6999)); // discovery done before the table
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        rig.Gateway().ClearActions();
        EXPECT_EQ(router.MapPort(UPnP::Protocol(test.protocol), test.port), test.mapped);
        EXPECT_EQ(rig.Gateway().Actions(), test.actions);
    }
    EXPECT_EQ(PortsAndProtocols(rig.Gateway().Mappings()),
              (std::vector<std::string>{"6999 TCP 10.20.30.40:6999 KORVANTH lease 0",
                                        "7000 TCP 10.20.30.40:7000 KORVANTH lease 0",
                                        "7001 UDP 10.20.30.40:7001 KORVANTH lease 0",
                                        "7002 TCP 10.20.30.40:7002 KORVANTH lease 0"}));
}

TEST(RouterServices, RandomPortsStayInRangeAndFailedTriesAreCleanedUp)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Seeds whose first draw is the generator's smallest and largest value: the ports at the two
    // ends of the range.
    const auto seedDrawing = [](int wanted)
    {
        for (uint32_t seed = 0;; ++seed)
        {
            SRand(seed);
            if (Rand() == wanted)
            {
                return seed;
            }
        }
    };
    RouterRig rig;
    ASSERT_TRUE(rig.Started());
    RouterServices& router = rig.Router();
    struct Case
    {
        uint32_t seed;
        unsigned short port;
    };
    for (const Case& test : {Case{seedDrawing(0), 5001}, Case{seedDrawing(kRandMax), 65535}})
    {
        gTimerMs = test.seed;
        // The engine's own sequence goes on as if no port had been drawn.
        SRand(99);
        const int next = Rand();
        SRand(99);
        EXPECT_EQ(router.MapRandomPort(UPnP::kProtocolBoth), test.port) << test.seed;
        EXPECT_EQ(Rand(), next) << test.seed;
    }
    EXPECT_EQ(rig.Gateway().Mappings().size(), 4u);

    // Every UDP mapping refused: four ports tried, each one's TCP mapping taken back.
    rig.Gateway().RefuseMapping("*", "UDP");
    rig.Gateway().ClearActions();
    gTimerMs = 12345;
    EXPECT_EQ(router.MapRandomPort(UPnP::kProtocolBoth), 0);
    const std::vector<std::string> actions = rig.Gateway().Actions();
    ASSERT_EQ(actions.size(), 16u);
    for (size_t i = 0; i < actions.size(); i += 4)
    {
        const std::string port =
            actions[i].substr(actions[i].find(' ') + 1, actions[i].rfind(' ') - actions[i].find(' ') - 1);
        EXPECT_GE(std::stoi(port), 5001);
        EXPECT_LE(std::stoi(port), 65535);
        EXPECT_EQ(std::vector<std::string>(actions.begin() + long(i), actions.begin() + long(i) + 4),
                  (std::vector<std::string>{
                      "AddPortMapping " + port + " TCP", "AddPortMapping " + port + " UDP",
                      "DeletePortMapping " + port + " TCP", "DeletePortMapping " + port + " UDP"}));
    }
    EXPECT_EQ(rig.Gateway().Mappings().size(), 4u);
}

// ---- Router state ----

TEST(RouterServices, StatusAndConnectionTypeReportTheRoutersAnswerOrItsError)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    RouterRig rig;
    ASSERT_TRUE(rig.Started());
    RouterServices& router = rig.Router();

    const UPnP::RouterStatus status = router.GetRouterStatus();
    EXPECT_TRUE(status.succeeded);
    EXPECT_EQ(status.statusText, "Connected");
    EXPECT_EQ(status.lastConnectionError, "ERROR_NONE");
    EXPECT_EQ(status.uptime, 4321u);
    EXPECT_EQ(router.GetRouterConnectionType(), "IP_Routed");

    struct Case
    {
        int code;
        const char* status;
        const char* type;
    };
    const std::vector<Case> cases = {
        {501, "Error: Action Failed(501)", "Action Failed"},
        // A code the library has no name for still gets its catch-all name.
        {799, "Error: UnknownError(799)", "UnknownError"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.code);
        rig.Gateway().SetStatusError(test.code);
        const UPnP::RouterStatus failed = router.GetRouterStatus();
        EXPECT_FALSE(failed.succeeded);
        EXPECT_EQ(failed.statusText, test.status);
        EXPECT_EQ(failed.lastConnectionError, "");
        EXPECT_EQ(failed.uptime, 0u);
        EXPECT_EQ(router.GetRouterConnectionType(), test.type);
    }
}

TEST(RouterServices, AFailedExternalAddressLeavesThePublicAddressEmpty)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    RouterRig rig;
    ASSERT_TRUE(rig.Started());
    rig.Gateway().SetExternalAddress("");
    RouterServices& router = rig.Router();

    EXPECT_FALSE(router.MapPort(UPnP::kProtocolUDP, 42852));
    EXPECT_TRUE(router.IsInitialized());
    EXPECT_FALSE(router.ServicesEnabled());
    EXPECT_FALSE(router.GetPublicAddress().IsValid());
    EXPECT_EQ(router.GetPublicAddress().GetAddressType(), kAddressNone);
    EXPECT_EQ(router.MapRandomPort(UPnP::kProtocolUDP), 0);
    EXPECT_FALSE(router.UnmapPort(UPnP::kProtocolUDP, 42852));
    for (const std::string& action : rig.Gateway().Actions())
    {
        EXPECT_EQ(action.find("PortMapping"), std::string::npos) << action;
    }
    EXPECT_EQ(rig.Lines(kLogNormal),
              (std::vector<std::string>{"RouterServices::Initialize completed in 0ms."}));
}

TEST(RouterServices, WithTheOptionOffNothingReachesTheRouterUnlessForced)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    {
        RouterRig rig(1, false);
        ASSERT_TRUE(rig.Started());
        RouterServices& router = rig.Router();
        EXPECT_FALSE(router.MapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_EQ(router.MapRandomPort(UPnP::kProtocolBoth), 0);
        EXPECT_FALSE(router.UnmapPort(UPnP::kProtocolBoth, 42852));
        router.LogMappingsToConsole();
        EXPECT_FALSE(router.IsInitialized());
        EXPECT_EQ(rig.Gateway().Actions(), std::vector<std::string>{});
    }
    {
        // An engine whose game never set it maps, as a game hosted behind a home router needs.
        RouterRig rig(1, std::nullopt);
        ASSERT_TRUE(rig.Started());
        RouterServices& router = rig.Router();
        EXPECT_TRUE(router.MapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_TRUE(router.UnmapPort(UPnP::kProtocolBoth, 42852));
        EXPECT_TRUE(router.IsInitialized());
        EXPECT_FALSE(rig.Gateway().Actions().empty());
    }

    RouterRig rig(1, false);
    ASSERT_TRUE(rig.Started());
    RouterServices& router = rig.Router();

    // Forced, the router is found, yet the option still holds every mapping back.
    router.ForceInitialize();
    EXPECT_TRUE(router.IsInitialized());
    EXPECT_FALSE(rig.Gateway().Actions().empty());
    const std::vector<test::CapturingEngine::Record> records = rig.Engine().Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const test::CapturingEngine::Record& record)
                            {
                                return record.mPriority == kLogWarning && record.mCategory == gLogRelease &&
                                       record.mText ==
                                           "UPnP services unavailable or disabled in game options.  "
                                           "RouterServices initialization cancelled.";
                            }));
    rig.Gateway().ClearActions();
    EXPECT_FALSE(router.ServicesEnabled());
    EXPECT_FALSE(router.MapPort(UPnP::kProtocolUDP, 42852));
    EXPECT_FALSE(router.UnmapPort(UPnP::kProtocolUDP, 42852));
    EXPECT_EQ(rig.Gateway().Actions(), std::vector<std::string>{});
}

// The connection manager's check of the public address: the router's against the one the
// platform's game server is seen at (always 127.0.0.1 on the stand-in).
TEST(RouterServices, ThePublicAddressCheckComparesTheRoutersWithTheGameServers)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* routerAddress;
        bool loggedOn;
        PublicIPCheckState state;
    };
    const Case cases[] = {
        {"1.2.3.4", false, kPublicIPSteamNotLoggedOn},
        {"1.2.3.4", true, kPublicIPMismatch},
        {"127.0.0.1", true, kPublicIPMatch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.routerAddress) + (c.loggedOn ? ", logged on" : ""));
        RouterRig rig;
        ASSERT_TRUE(rig.Started());
        rig.Gateway().SetExternalAddress(c.routerAddress);
        rig.Router().Initialize(false);
        ASSERT_TRUE(rig.Router().ServicesEnabled());
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = 0x0110000100000457ull;
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0"));
        if (c.loggedOn)
        {
            SteamGameServer::Get()->LogOnAnonymous();
        }

        IPVNetworkAddress router(kAddressIPv4, "9.9.9.9", 9);
        IPVNetworkAddress steam(kAddressIPv4, "8.8.8.8", 8);
        ConnectionManager* manager = rig.Engine().GetNetworkConnectionManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->CheckPublicIP(router, steam), c.state);
        if (c.loggedOn)
        {
            EXPECT_EQ(router.ToString(), c.routerAddress);
            EXPECT_EQ(steam.ToString(), "127.0.0.1");
        }
        else
        {
            EXPECT_FALSE(router.IsValid());
            EXPECT_FALSE(steam.IsValid());
        }
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
}

TEST(RouterServices, WithoutAConnectionManagerTheServicesStayOff)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    FakeGateway gateway;
    std::string error;
    ASSERT_TRUE(gateway.Start(error)) << error;
    // An engine that was never started has no connection manager to take this machine's address from.
    test::CapturingEngine engine;
    engine.GetOptions()->SetBool(Options::kUPnPEnable, true);
    RouterServices router;
    router.ForceInitialize();
    EXPECT_TRUE(router.IsInitialized());
    EXPECT_FALSE(router.ServicesEnabled());
    EXPECT_FALSE(router.GetPublicAddress().IsValid());
    const std::vector<test::CapturingEngine::Record> records = engine.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().mPriority, kLogError);
    EXPECT_EQ(records.back().mCategory, test::CapturingEngine::kUncategorised);
    EXPECT_EQ(records.back().mText,
              "Attempt to initialize RouterServices before the NetworkConnectionManager is "
              "initialized.  RouterServices disabled.");
    gateway.ClearActions();
    EXPECT_FALSE(router.MapPort(UPnP::kProtocolUDP, 42852));
    EXPECT_EQ(gateway.Actions(), std::vector<std::string>{});
}

// The tests' own guard: an engine that keeps the option's default and looks for a router outside
// a private network fails the test that runs it, and sends nothing.
TEST(RouterServices, ASearchOutsideAPrivateNetworkFailsTheTest)
{
    if (test::IsInPrivateNetwork())
    {
        GTEST_SKIP() << "the guard holds outside a private network";
    }
    test::CapturingEngine engine;
    ASSERT_TRUE(engine.GetOptions()->GetBool(Options::kUPnPEnable));
    Singleton<RouterServices>::Destroy();
    EXPECT_NONFATAL_FAILURE(Singleton<RouterServices>::Get()->Initialize(false),
                            "a UPnP search for a router outside a private network");
    EXPECT_FALSE(Singleton<RouterServices>::Get()->ServicesEnabled());
    Singleton<RouterServices>::Destroy();
}
