// The public-address query against responders on 127.0.0.1: what counts as the reply, and the
// engine's use of it.
#include "engine/publicaddress.h"

#include "fixtures/enginefixture.h"
#include "platform/datagramsocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint8_t kRequest[4] = {0x1E, 0xAB, 0x11, 0xCA};

// A UDP socket bound to a free port of 127.0.0.1.
struct LoopbackSocket
{
    LoopbackSocket()
    {
        handle = OpenDatagramSocket(false);
        EXPECT_NE(handle, kInvalidSocket);
        EXPECT_TRUE(BindSocket(handle, LoopbackAddress(), 0));
        uint32_t address = 0;
        EXPECT_TRUE(GetSocketName(handle, address, port));
    }
    ~LoopbackSocket() { CloseSocket(handle); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    SocketHandle handle = kInvalidSocket;
    uint16_t port = 0; // network byte order
};

// Answers one request: each reply is sent from the responder's socket, or from a stranger's
// socket (another port) when `fromStranger` is set. Waits at most 5 s for the request.
class Responder
{
public:
    struct Reply
    {
        std::vector<uint8_t> bytes;
        bool fromStranger = false;
    };

    explicit Responder(std::vector<Reply> replies) : mReplies(std::move(replies))
    {
        mThread = std::thread([this] { Run(); });
    }
    ~Responder() { Join(); }
    void Join()
    {
        if (mThread.joinable())
        {
            mThread.join();
        }
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    uint16_t Port() const { return mSocket.port; }
    // The request bytes as they arrived.
    std::vector<uint8_t> request;

private:
    void Run()
    {
        if (WaitSocketReadable(mSocket.handle, 5000) != 1)
        {
            return;
        }
        uint8_t buffer[64];
        uint32_t address = 0;
        uint16_t port = 0;
        const int size = ReceiveSocketFrom(mSocket.handle, buffer, sizeof buffer, address, port);
        if (size <= 0)
        {
            return;
        }
        request.assign(buffer, buffer + std::min(size, 64));
        for (const Reply& reply : mReplies)
        {
            const SocketHandle from = reply.fromStranger ? mStranger.handle : mSocket.handle;
            SendSocketTo(from, reply.bytes.data(), static_cast<int>(reply.bytes.size()), address, port);
        }
    }

    LoopbackSocket mSocket;
    LoopbackSocket mStranger;
    std::vector<Reply> mReplies;
    std::thread mThread;
};

std::vector<uint8_t> GoodReply()
{
    return {0x1E, 0xAB, 0x11, 0xCA, 203, 0, 113, 7, 0, 0};
}

uint32_t Address(const char* dotted)
{
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

} // namespace

TEST(PublicAddress, OnlyATenByteReplyWithTheMagicFromTheServerGivesTheAddress)
{
    std::vector<uint8_t> wrongMagic = GoodReply();
    wrongMagic[0] = 0x1F;
    std::vector<uint8_t> shortReply = GoodReply();
    shortReply.pop_back();
    std::vector<uint8_t> longReply = GoodReply();
    longReply.push_back(0);

    struct Case
    {
        const char* name;
        std::vector<Responder::Reply> replies;
        uint32_t expected;
        unsigned int timeout;
    };
    const Case cases[] = {
        {"good reply", {{GoodReply()}}, Address("203.0.113.7"), 3000},
        {"wrong magic", {{wrongMagic}}, 0, 3000},
        {"nine bytes", {{shortReply}}, 0, 3000},
        {"eleven bytes", {{longReply}}, 0, 3000},
        // Another sender is ignored; the server's own reply still counts after it.
        {"stranger, then server", {{GoodReply(), true}, {GoodReply()}}, Address("203.0.113.7"), 3000},
        // Only strangers answer: nothing counts, and the time-out ends the wait.
        {"stranger only", {{GoodReply(), true}}, 0, 300},
        {"no reply", {}, 0, 300},
    };
    for (const Case& c : cases)
    {
        Responder responder(c.replies);
        LoopbackSocket client;
        EXPECT_EQ(QueryPublicAddress(client.handle, LoopbackAddress(), responder.Port(), c.timeout),
                  c.expected)
            << c.name;
        responder.Join();
        EXPECT_EQ(responder.request, std::vector<uint8_t>(kRequest, kRequest + 4)) << c.name;
    }
}

TEST(PublicAddress, ANonBlockingSocketWaitsForTheReplyAsWell)
{
    Responder responder({{GoodReply()}});
    LoopbackSocket client;
    ASSERT_TRUE(SetSocketNonBlocking(client.handle, true));
    EXPECT_EQ(QueryPublicAddress(client.handle, LoopbackAddress(), responder.Port()), Address("203.0.113.7"));
}

TEST(PublicAddress, EngineLogsTheAddressOfItsConfiguredServerOnly)
{
    test::CapturingEngine engine;
    auto publicIpLines = [&engine]
    {
        std::vector<std::string> lines;
        for (const auto& record : engine.Records())
        {
            if (record.mText.rfind("Public IP: ", 0) == 0)
            {
                lines.push_back(record.mText);
            }
        }
        return lines;
    };

    {
        Responder responder({{GoodReply()}});
        engine.SetPublicAddressServer("127.0.0.1", ntohs(responder.Port()));
        engine.LogPublicIP();
        responder.Join();
        EXPECT_EQ(publicIpLines(), std::vector<std::string>{"Public IP: 203.0.113.7"});
    }

    // A server that is not an IPv4 address is refused before anything is sent.
    engine.Clear();
    engine.SetPublicAddressServer("matchmaking.example");
    engine.LogPublicIP();
    EXPECT_TRUE(publicIpLines().empty());
    EXPECT_TRUE(engine.Logged("matchmaking.example"));
}
