/*
 * Checks the limiter that keeps a flood of packets from filling the log, first by itself and then
 * on the lines that remote datagrams cause. RateLimitedLog decides from a millisecond clock
 * whether a line passes and counts those it holds back; RateLimitedLogs keeps one such limit for
 * each kind of line. The last test builds real servers, clients and links over recording sockets,
 * queues fifty packets for each kind of line and runs one update. A capturing engine collects what
 * was logged, so each test looks at finished lines. The packet creator must be set on that engine
 * before packets are read.
 */
#include "engine/core/ratelimitedlog.h"

#include "fixtures/enginefixture.h"
#include "fixtures/hostedgame.h"
#include "fixtures/notepacket.h"
#include "fixtures/recordingsocket.h"
#include "fixtures/steambus.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/directclientaddressresolver.h"
#include "net/linkpackets.h"
#include "net/serverannouncepacket.h"
#include "net/steamsocket.h"
#include "net/udpnetworkconnection.h"
#include "platform/clock.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"
#include "platform/steam/steamnetworking.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

// Drives Allow with made-up times, so the test needs neither waiting nor a real clock. The limit
// keeps its state from step to step, and each row depends on those before it.
TEST(RateLimitedLog, ABurstThenOneLineAMinute)
{
    RateLimitedLog limit;
    struct Step
    {
        uint32_t now;
        bool allowed;
        uint32_t suppressed;
    };
    // The times are written with the period constant, so the steps follow it if it changes. The
    // burst of five is fixed in the table.
    const uint32_t minute = RateLimitedLog::kPeriodMs;
    const std::vector<Step> steps = {
        // The burst, then silence for the rest of the minute.
        {1000, true, 0},
        {1001, true, 0},
        {1002, true, 0},
        {1003, true, 0},
        {1004, true, 0},
        {1005, false, 0},
        {2000, false, 0},
        {1000 + minute - 1, false, 0},
        // The next minute: one line carrying the count; the flood goes on, so no new burst.
        {1000 + minute, true, 3},
        {1001 + minute, false, 0},
        {1002 + minute, false, 0},
        {1000 + 2 * minute, true, 2},
        // A quiet minute brings the burst back.
        {1000 + 3 * minute, true, 0},
        {1001 + 3 * minute, true, 0},
        // The millisecond clock wraps.
        {0xFFFFFFF0u, true, 0},
        {10, true, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        // Starting from 99 shows a count that Allow never wrote. Only admitted steps are checked,
        // since a refused line has no place to print the count.
        uint32_t suppressed = 99;
        EXPECT_EQ(limit.Allow(steps[i].now, suppressed), steps[i].allowed) << i;
        if (steps[i].allowed)
        {
            EXPECT_EQ(suppressed, steps[i].suppressed) << i;
        }
    }
}

TEST(RateLimitedLog, WrittenLinesKeepTheirTextAndTheLastCarriesTheCountHeldBack)
{
    test::CapturingEngine engine;
    RateLimitedLog limit;
    // All twelve lines fall at the same millisecond: five pass and seven are held back. Their
    // numbers differ, so the expected texts show that it is the first five that pass.
    for (int i = 0; i < 12; ++i)
    {
        limit.WriteAt(1000, kLogWarning, "Refused packet %d from %s.", i, "127.0.0.9");
    }
    // Exactly one period after the burst, this line passes and carries the count of 7 behind its
    // own text.
    limit.WriteAt(1000 + RateLimitedLog::kPeriodMs, kLogWarning, "Refused packet %d from %s.", 12,
                  "127.0.0.9");
    std::vector<std::string> lines;
    for (const test::CapturingEngine::Record& record : engine.Records())
    {
        EXPECT_EQ(record.mPriority, kLogWarning);
        lines.push_back(record.mText);
    }
    const std::vector<std::string> expected = {
        "Refused packet 0 from 127.0.0.9.",
        "Refused packet 1 from 127.0.0.9.",
        "Refused packet 2 from 127.0.0.9.",
        "Refused packet 3 from 127.0.0.9.",
        "Refused packet 4 from 127.0.0.9.",
        "Refused packet 12 from 127.0.0.9. (7 more in the last minute not logged)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(RateLimitedLog, AQuotedPeerTextIsCutToAShortPrefix)
{
    const std::string longest(RateLimitedLog::kQuotedLength, 'a');
    struct Case
    {
        std::string text;
        std::string quoted;
    };
    // The lengths are built from the constant: a text of exactly that length stays whole, and one
    // letter more adds the dots. The text with control characters is given its length, 6, because
    // it holds a zero byte that would otherwise end it; the line break, the zero and the last byte
    // each turn into a question mark.
    const std::vector<Case> cases = {
        {"", ""},
        {"records/creature.dbr", "records/creature.dbr"},
        {longest, longest},
        {longest + "b", longest + "..."},
        {std::string(1600, 'x'), std::string(RateLimitedLog::kQuotedLength, 'x') + "..."},
        {std::string("a\nb\0c\x7f", 6), "a?b?c?"},
        // A two-byte character across the cut is left out whole.
        {std::string(RateLimitedLog::kQuotedLength - 1, 'a') + "\xC3\xA9"
                                                               "b",
         std::string(RateLimitedLog::kQuotedLength - 1, 'a') + "..."},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RateLimitedLog::Quote(c.text), c.quoted) << c.text.size();
    }
}

TEST(RateLimitedLogs, EachKindOfLineHasALimitOfItsOwn)
{
    test::CapturingEngine engine;
    RateLimitedLogs logs;
    // Each finished text differs by its number, so a limit keyed on the finished text would let
    // all forty lines through. The limit has to go by the format, and the two formats must not use
    // up each other's burst.
    for (int i = 0; i < 20; ++i)
    {
        logs.Write(kLogWarning, "Dropped ping %d.", i);
        logs.Write(kLogError, "Dropped query %d.", i);
    }
    size_t pings = 0;
    size_t queries = 0;
    for (const test::CapturingEngine::Record& record : engine.Records())
    {
        // Lines are told apart by how they begin, and each kind must reach its full burst although
        // the two are written in turn.
        pings += record.mText.rfind("Dropped ping", 0) == 0 ? 1 : 0;
        queries += record.mText.rfind("Dropped query", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(pings, size_t(RateLimitedLog::kBurst));
    EXPECT_EQ(queries, size_t(RateLimitedLog::kBurst));
}

TEST(RateLimitedLogs, AnAdmittedLineIsWrittenAsWriteWouldHaveWrittenIt)
{
    // The same thirteen lines through Write and through Admit and WriteAdmitted, the last a
    // minute later: the same lines pass, with the same texts and the same count held back.
    static constexpr char kLine[] = "Refused packet %d from %s.";
    // Runs the same lines one way or the other on a fresh engine and fresh limits, so the second
    // run does not inherit the first one's counts.
    const auto lines = [](bool admitted)
    {
        test::CapturingEngine engine;
        RateLimitedLogs logs;
        int made = 0;
        const auto write = [&](int i)
        {
            if (!admitted)
            {
                logs.Write(kLogWarning, kLine, i, "127.0.0.9");
                return;
            }
            uint32_t suppressed = 0;
            // Admit takes the bare format, decides and gives back the count held back. The caller
            // makes the arguments only after a yes, which spares that work for lines that are
            // dropped.
            if (logs.Admit(kLine, suppressed))
            {
                ++made;
                // WriteAdmitted is static and does not ask the limit again. It needs the count
                // from Admit, or the note about lines held back would be lost.
                RateLimitedLogs::WriteAdmitted(suppressed, kLogWarning, kLine, i, "127.0.0.9");
            }
        };
        // Write and Admit take no time from the caller, so the platform clock is held still: the
        // twelve lines share one instant, and the advance puts the last exactly one period later.
        Platform::HoldClock();
        for (int i = 0; i < 12; ++i)
        {
            write(i);
        }
        Platform::AdvanceHeldClock(RateLimitedLog::kPeriodMs);
        write(12);
        // The clock is released before the lambda returns, so the second run and later tests start
        // with a running one.
        Platform::ReleaseClock();
        std::vector<std::string> texts;
        for (const test::CapturingEngine::Record& record : engine.Records())
        {
            EXPECT_EQ(record.mPriority, kLogWarning);
            texts.push_back(record.mText);
        }
        // Only the lines that passed had their arguments made.
        EXPECT_EQ(made, admitted ? int(texts.size()) : 0);
        return texts;
    };
    const std::vector<std::string> expected = {
        "Refused packet 0 from 127.0.0.9.",
        "Refused packet 1 from 127.0.0.9.",
        "Refused packet 2 from 127.0.0.9.",
        "Refused packet 3 from 127.0.0.9.",
        "Refused packet 4 from 127.0.0.9.",
        "Refused packet 12 from 127.0.0.9. (7 more in the last minute not logged)",
    };
    EXPECT_EQ(lines(false), expected);
    EXPECT_EQ(lines(true), expected);
}

namespace
{

using test::RecordingSocket;
using test::TestConnection;

// Each cause of a row comes in one update (or one datagram).
constexpr int kCauses = 50;

// The packet as it comes out of a socket from `from`: its image (signed with the built-in key,
// or not) read back with its receive buffer.
std::unique_ptr<NetPacket> Received(NetPacket& packet, const IPVNetworkAddress& from, bool sign = false,
                                    int32_t sequence = 1)
{
    // The sequence number goes in before the image is made, since it must be in the bytes that are
    // signed and read back.
    packet.GetHeader().sequence = sequence;
    const uint32_t size = packet.PrepareOutBuffer();
    std::vector<uint8_t> image(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    if (sign)
    {
        TestConnection signer;
        // Signing changes the copied image and not the packet, and it comes last, once the bytes
        // are final.
        signer.SignPacket(image.data(), size);
    }
    test::GameCreator creator;
    std::unique_ptr<NetPacket> in(creator.CreatePacket(packet.GetType()));
    EXPECT_TRUE(in->CopyInbound(image.data(), int32_t(size)));
    // The sender's address is not read from the image; the test sets it afterwards, as a socket
    // would after receiving.
    in->GetHeader().address = from;
    // The vector is gone when this function returns, so the packet is given a heap copy that
    // outlives the call.
    auto* copy = new uint8_t[size];
    std::memcpy(copy, image.data(), size);
    in->SetReceiveBuffer(copy, size);
    return in;
}

// Only the port changes with i, so the fifty senders share one IP address. The port is put into
// network byte order, and 50000 + 49 still fits in 16 bits.
IPVNetworkAddress SenderAddress(int i)
{
    return IPVNetworkAddress(kAddressIPv4, "127.0.0.9", htons(uint16_t(50000 + i)));
}

// Managers whose control socket a test fills.
class OpenServer : public ServerConnectionManager
{
public:
    explicit OpenServer(NetworkMode mode)
    {
        mNetworkMode = mode;
        auto socket = std::make_unique<RecordingSocket>(Socket::kUdp);
        // The raw pointer is taken before the move. From then on the manager's list owns the
        // socket and `control` only points at it, so it is valid for as long as the manager lives.
        control = socket.get();
        mControlSockets.push_back(std::move(socket));
    }
    RecordingSocket* control = nullptr;
};

class OpenClient : public ClientConnectionManager
{
public:
    OpenClient()
    {
        mNetworkMode = kNetworkModeLAN;
        auto socket = std::make_unique<RecordingSocket>(Socket::kUdp);
        control = socket.get();
        mControlSockets.push_back(std::move(socket));
    }
    RecordingSocket* control = nullptr;
};

// A request the hosted game of the fixture takes, but for its changes.
std::unique_ptr<ServerConnectRequestPacket> Request(int i)
{
    // Tag and address change with i, so the requests look like different players joining. A row
    // that needs one fault changes that one field and leaves the rest acceptable.
    auto request = std::make_unique<ServerConnectRequestPacket>();
    request->clientAddress = IPVNetworkAddress(kAddressIPv4, "10.0.1." + std::to_string(i % 250), 1);
    request->clientTag = 1000 + i;
    request->networkVersion = NetworkAddressResolver::kNetworkVersion;
    request->modName = L"main";
    request->mapName = L"caves";
    request->playerLevel = 3;
    // Each request gets its own key pair, of which only the parameters and the public key are
    // written into it.
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    keys->AppendKeyParams(request->keyParams);
    keys->AppendPublicKey(request->key);
    return request;
}

// Feeds the server's control socket `kCauses` packets made by `make` (with their index) and
// runs one update.
void ToServerControl(NetworkMode mode, const std::function<std::unique_ptr<NetPacket>(int)>& make)
{
    // The server is built anew for each call and dies with it, so no row meets hosts or handshakes
    // left by another. All packets are queued first, so the single update has the whole flood to
    // deal with.
    OpenServer server(mode);
    for (int i = 0; i < kCauses; ++i)
    {
        server.control->incoming.push_back(make(i));
    }
    server.Update(0);
}

} // namespace

TEST(RateLimitedLog, EveryKindOfLineThatRemoteDatagramsCauseIsLimited)
{
    test::CapturingEngine engine;
    test::GameCreator creator;
    // The packets are made by this creator, a local object. The engine's pointer to it is
    // therefore cleared again at the end of the test.
    engine.SetNetPacketCreator(&creator);
    GameInfo& game = *engine.GetGameInfo();
    test::HostTheTestGame(game);

    // A link that `kCauses` packets made by `make` reach from its peer in one update.
    auto onLink = [](bool sign, const std::function<int32_t(int)>& sequence)
    {
        // The result is a function that does nothing until its row runs. It captures by value
        // because the arguments are gone by then.
        return [sign, sequence]
        {
            TestConnection link;
            RecordingSocket* socket = link.AttachSocket(Socket::kUdp);
            link.SetRemote(SenderAddress(0));
            for (int i = 0; i < kCauses; ++i)
            {
                test::NotePacket note(i, 4);
                socket->incoming.push_back(Received(note, SenderAddress(0), sign, sequence(i)));
            }
            link.Update();
        };
    };
    // The sequence numbers run from 1 to 50, so none of these packets is a repeat and the missing
    // signature is the only thing wrong with them.
    auto unsigned_ = onLink(false, [](int i) { return i + 1; });
    // All fifty are properly signed but carry sequence 1, so the first is new and the other 49
    // count as duplicates.
    auto replayed = onLink(true, [](int) { return 1; });
    // A joined host sends `kCauses` packets made by `make`, signed, in one update.
    auto fromHost = [](const std::function<std::unique_ptr<NetPacket>(int)>& make)
    {
        return [make]
        {
            OpenServer server(kNetworkModeLAN);
            auto* link = new TestConnection();
            RecordingSocket* socket = link->AttachSocket(Socket::kUdp);
            link->SetRemote(SenderAddress(0));
            // The host must land in slot 0, because the next line enables that slot by number.
            ASSERT_EQ(server.GetHostTable().Insert(link, true, 7), 0);
            server.GetHostTable().SetLinkState(0, kLinkStateEnabled);
            for (int i = 0; i < kCauses; ++i)
            {
                // Signed, and with a sequence number of its own, each packet gets past the link's
                // checks and reaches the server, which is where these rows' lines come from.
                socket->incoming.push_back(Received(*make(i), SenderAddress(0), true, i + 1));
            }
            server.Update(0);
        };
    };
    auto hostSpeakingAsAnother = fromHost(
        [](int i)
        {
            auto note = std::make_unique<test::NotePacket>(i, 4);
            // The link belongs to slot 0 while the header claims host 2, and it is this
            // disagreement that gets logged.
            note->SetHostID(2);
            return note;
        });
    auto repeatedReady = fromHost([](int) { return std::make_unique<ClientReadyPacket>(); });
    auto platformRequests = [](uint64_t sender, int32_t channel)
    {
        return [sender, channel]
        {
            ToServerControl(kNetworkModeInternet,
                            [&](int i)
                            {
                                auto request = Request(i);
                                request->steamId = 0x0110000100000042ull;
                                request->steamChannel = channel;
                                // The request always names the same platform user, while the
                                // header's sender is the row's choice. With an id ending in 43 the
                                // two disagree; with 42 they agree, and the channel 0 is what is
                                // refused.
                                request->GetHeader().senderSteamId = sender;
                                return request;
                            });
        };
    };
    auto queries = [](NetworkMode mode, const char* ip)
    {
        return [mode, ip]
        {
            ToServerControl(mode,
                            [&](int i)
                            {
                                auto query = std::make_unique<ClientServerQueryPacket>();
                                // The address is a parameter because the rows need both kinds: one
                                // from the local machine, which a LAN server answers, and a public
                                // one, which the Internet server ignores.
                                query->GetHeader().address =
                                    IPVNetworkAddress(kAddressIPv4, ip, htons(uint16_t(50000 + i)));
                                return query;
                            });
        };
    };
    auto requests = [](const std::function<void(ServerConnectRequestPacket&, int)>& change)
    {
        return [change]
        {
            ToServerControl(kNetworkModeLAN,
                            [&](int i)
                            {
                                auto request = Request(i);
                                request->GetHeader().address = SenderAddress(i);
                                // The change is applied last, so a row can also replace the
                                // address set just above, as the rows for repeated handshakes from
                                // a single sender do.
                                change(*request, i);
                                return request;
                            });
        };
    };
    auto full = [&game] { game.SetNumOfPlayers(4); };
    auto pings = []
    {
        ToServerControl(kNetworkModeLAN,
                        [](int)
                        {
                            auto ping = std::make_unique<PingPacket>();
                            // All pings come from one and the same sender.
                            ping->GetHeader().address = SenderAddress(0);
                            return ping;
                        });
    };
    auto announcements = []
    {
        OpenClient client;
        for (int i = 0; i < kCauses; ++i)
        {
            auto announcement = std::make_unique<ServerAnnouncePacket>();
            announcement->serverAddress = SenderAddress(i);
            // A name of 1600 letters would make a very long line if it were logged whole. The
            // length check at the end relies on it.
            announcement->gameInfo.SetGameName(std::wstring(1600, L'g'));
            announcement->GetHeader().address = SenderAddress(i);
            client.control->incoming.push_back(std::move(announcement));
        }
        client.Update(0);
    };
    auto forgedAnswers = []
    {
        ClientConnectionManager client;
        DirectClientAddressResolver attempt(client, L"");
        // The attempt is made to one address, and the answers below come from others.
        attempt.Start(IPVNetworkAddress(kAddressIPv4, "127.1.0.1", htons(42805)), 0);
        for (int i = 0; i < kCauses; ++i)
        {
            ServerConnectAckPacket ack;
            // The acknowledgement carries the attempt's real tag, so only its sender's address can
            // give it away.
            ack.clientTag = int32_t(attempt.GetTag());
            ack.GetHeader().address = SenderAddress(i);
            ServerConnectRejectPacket reject;
            reject.GetHeader().address = SenderAddress(i);
            attempt.HandlePacket(&ack);
            attempt.HandlePacket(&reject);
        }
    };
    auto platformStrangers = []
    {
        using namespace test::bususers;
        test::BusPeer peer;
        test::BusPeer other;
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        configuration.busPort = test::FreeBusPort();
        configuration.peers = {{kPeer, peer.Port()}, {kOther, other.Port()}};
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        {
            // The block closes the socket before the platform is shut down below.
            SteamSocket socket;
            ASSERT_TRUE(socket.Bind(SteamNetworkAddress(kLocal, 3)));
            ASSERT_TRUE(socket.Connect(SteamNetworkAddress(kPeer, 3)));
            // Our own send opens the session, so the other user's messages reach the socket.
            const char byte = 0;
            // This goes out on channel 9 and not through the socket, whose own link to kPeer on 3
            // stays as it is. Messages from kOther on 3 then arrive but do not match that peer.
            ASSERT_TRUE(
                SteamNetworking::Get()->SendP2PPacket(CSteamID(kOther), &byte, 1, k_EP2PSendUnreliable, 9));
            for (int i = 0; i < kCauses; ++i)
            {
                ASSERT_TRUE(other.SendTo(configuration.busPort, test::BusMessage(kOther, kLocal, 3, "x")));
            }
            // The messages travel over real sockets between the bus ports, so the test waits for
            // them, at most two seconds, before it reads.
            ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
            // Receive hands each packet over to the caller. The loop runs until it returns null,
            // so whatever has arrived is read.
            while (NetPacket* packet = socket.Receive())
            {
                delete packet;
            }
        }
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    };

    // `line` is a fragment searched for in the logged texts, not a whole line. `setUp` does
    // nothing unless a row gives one.
    struct Row
    {
        const char* line;
        std::function<void()> causes;
        std::function<void()> setUp = [] {};
    };
    // One flood can cause more than one kind of line, so some rows name the same cause. It is run
    // again for each, and each kind is counted by itself.
    const std::vector<Row> rows = {
        // A link's peer, or anyone who reaches its port.
        {"Packet tossed due to bad authentication", unsigned_},
        {"Packet Authentication failure!", unsigned_},
        {"Duplicate packet received", replayed},
        {"its header names host 2", hostSpeakingAsAnother},
        {"Enabled Host", repeatedReady},
        // The server's control socket.
        {"naming platform user", platformRequests(0x0110000100000043ull, 5)},
        {"is no link's own", platformRequests(0x0110000100000042ull, 0)},
        {"Received LAN Query", queries(kNetworkModeLAN, "127.0.0.9")},
        {"Sent Server Response Packet", queries(kNetworkModeLAN, "127.0.0.9")},
        {"Ignored LAN Query", queries(kNetworkModeInternet, "8.8.8.8")},
        {"Dropped ping echo", pings},
        {"Rejecting connection from client", requests([](ServerConnectRequestPacket&, int) {}), full},
        {"Dropping connect request (tag=",
         requests([](ServerConnectRequestPacket& r, int) { r.keyParams[4] = 1; })},
        {"handshakes from that address name that tag",
         requests([](ServerConnectRequestPacket& r, int) { r.clientTag = 7; })},
        {"Dropped connect acknowledgement",
         requests([](ServerConnectRequestPacket& r, int) { r.GetHeader().address = SenderAddress(0); })},
        {"Dropped connect reject",
         requests([](ServerConnectRequestPacket& r, int) { r.GetHeader().address = SenderAddress(0); }),
         full},
        // The client's control socket and its attempt.
        {"Received response from:", announcements},
        {"Game Name:", announcements},
        {"Ignoring Server Connect Ack Packet", forgedAnswers},
        {"Ignoring Server Connect Reject Packet", forgedAnswers},
        // The platform's bus.
        {"Dropped receive packet because of ID or port mismatch", platformStrangers},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.line);
        engine.Clear();
        // Back to one player before the row's own setup, because `full` leaves four behind, and
        // the requests of a later row would then be refused for that reason.
        game.SetNumOfPlayers(1);
        row.setUp();
        row.causes();
        size_t lines = 0;
        size_t longest = 0;
        for (const test::CapturingEngine::Record& record : engine.Records())
        {
            if (record.mText.find(row.line) != std::string::npos)
            {
                ++lines;
                longest = std::max(longest, record.mText.size());
            }
        }
        // Without this lower bound a row whose cause no longer arises, or whose text was changed,
        // would pass with no lines at all.
        EXPECT_GE(lines, 1u);
        // The clock runs freely here, so a period may end in the middle of a row. The extra one
        // leaves room for the line that may then pass.
        EXPECT_LE(lines, size_t(RateLimitedLog::kBurst) + 1);
        // A name a peer sent is quoted short.
        EXPECT_LT(longest, 200u);
    }
    engine.SetNetPacketCreator(nullptr);
}
