// Which LAN queries a hosting server answers, against the networks of a machine built in a
// network namespace of the test's own: tun interfaces stand for a VPN's point-to-point link, a
// VPN that gives its interface a /32 address and an on-link route to its network, and a LAN that
// comes after many other interfaces. Nothing is sent: the server's control socket records.
#include "fixtures/enginefixture.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingsocket.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/enginepacketcreator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::RecordingSocket;

namespace
{

// A tun interface, up, until the private network ends: it outlives its file, so that the
// namespace removes every interface at once rather than one by one as each file closes.
class Tun
{
public:
    ~Tun()
    {
        if (mFile >= 0)
        {
            close(mFile);
        }
    }

    // Makes the interface with the IPv4 address and netmask, and the peer of a point-to-point
    // link when one is given; false, with the reason, when the system refuses.
    bool Open(const std::string& name, const char* address, const char* netmask, const char* peer,
              std::string& error)
    {
        mFile = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (mFile < 0)
        {
            return Fail("opening /dev/net/tun", error);
        }
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        if (ioctl(mFile, TUNSETIFF, &request) != 0 || ioctl(mFile, TUNSETPERSIST, 1) != 0)
        {
            return Fail("making " + name, error);
        }
        mName = name;
        return Set(SIOCSIFADDR, address, "its address", error) &&
               Set(SIOCSIFNETMASK, netmask, "its netmask", error) &&
               (peer == nullptr || Set(SIOCSIFDSTADDR, peer, "its peer", error)) && Up(error);
    }

    // A route to the network through this interface, without a gateway.
    bool Route(const char* network, const char* netmask, std::string& error) const
    {
        rtentry route{};
        Fill(route.rt_dst, network);
        Fill(route.rt_genmask, netmask);
        route.rt_flags = RTF_UP;
        std::string device = mName;
        route.rt_dev = device.data();
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool added = control >= 0 && ioctl(control, SIOCADDRT, &route) == 0;
        const int saved = errno;
        if (control >= 0)
        {
            close(control);
        }
        errno = saved;
        return added || Fail("routing " + std::string(network) + " through " + mName, error);
    }

private:
    static void Fill(sockaddr& into, const char* address)
    {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = inet_addr(address);
        std::memcpy(&into, &in, sizeof in);
    }
    static bool Fail(const std::string& what, std::string& error)
    {
        error = what + ": " + std::strerror(errno);
        return false;
    }
    bool Control(unsigned long request, ifreq& value, const std::string& what, std::string& error) const
    {
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool done = control >= 0 && ioctl(control, request, &value) == 0;
        const int saved = errno;
        if (control >= 0)
        {
            close(control);
        }
        errno = saved;
        return done || Fail(mName + ", " + what, error);
    }
    bool Set(unsigned long request, const char* address, const char* what, std::string& error) const
    {
        ifreq value{};
        std::strncpy(value.ifr_name, mName.c_str(), IFNAMSIZ - 1);
        Fill(value.ifr_addr, address);
        return Control(request, value, what, error);
    }
    bool Up(std::string& error) const
    {
        ifreq value{};
        std::strncpy(value.ifr_name, mName.c_str(), IFNAMSIZ - 1);
        if (!Control(SIOCGIFFLAGS, value, "its flags", error))
        {
            return false;
        }
        value.ifr_flags = short(value.ifr_flags | IFF_UP);
        return Control(SIOCSIFFLAGS, value, "bringing it up", error);
    }

    int mFile = -1;
    std::string mName;
};

// A LAN server whose control socket records what it answers.
class RecordingServer : public ServerConnectionManager
{
public:
    RecordingServer()
    {
        mNetworkMode = kNetworkModeLAN;
        mListeningPort = htons(42805);
        auto socket = std::make_unique<RecordingSocket>(Socket::kUdp);
        control = socket.get();
        mControlSockets.push_back(std::move(socket));
    }
    ~RecordingServer() override { mNetworkMode = kNetworkModeNotInitialized; }

    // How many answers one query from the address draws.
    size_t AnswersTo(const char* address)
    {
        control->datagrams.clear();
        auto query = std::make_unique<ClientServerQueryPacket>();
        query->timestamp = 77;
        query->GetHeader().address = IPVNetworkAddress(kAddressIPv4, address, htons(42804));
        control->incoming.push_back(std::move(query));
        Update(0);
        return control->datagrams.size();
    }

    RecordingSocket* control;
};

} // namespace

// A server on a VPN address answers players on the VPN, and one whose LAN comes after 70 other
// interfaces answers its LAN: "its own networks" are every destination the machine reaches
// without a gateway, however many interfaces it has.
TEST(LANQueries, AreAnsweredFromEveryNetworkTheMachineReachesWithoutAGateway)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The interfaces made here stay until the namespace ends: only one made for this test holds them.
    struct if_nameindex* names = if_nameindex();
    const bool fresh = names != nullptr && names[0].if_name != nullptr &&
                       std::strcmp(names[0].if_name, "lo") == 0 && names[1].if_name == nullptr;
    if (names != nullptr)
    {
        if_freenameindex(names);
    }
    ASSERT_TRUE(fresh) << "the private network has interfaces besides the loopback";
    std::string error;
    std::vector<std::unique_ptr<Tun>> interfaces;
    const auto make = [&](const std::string& name, const char* address, const char* netmask,
                          const char* peer = nullptr) -> Tun*
    {
        interfaces.push_back(std::make_unique<Tun>());
        return interfaces.back()->Open(name, address, netmask, peer, error) ? interfaces.back().get()
                                                                            : nullptr;
    };
    // A point-to-point VPN link: this end 10.8.0.6, the player's end 10.8.0.10.
    if (make("vpn0", "10.8.0.6", "255.255.255.255", "10.8.0.10") == nullptr)
    {
        GTEST_SKIP() << "no tun interface in the private network: " << error;
    }
    // A VPN that gives this machine 10.9.0.6/32 and routes its network on the link.
    Tun* vpn = make("vpn1", "10.9.0.6", "255.255.255.255");
    ASSERT_NE(vpn, nullptr) << error;
    ASSERT_TRUE(vpn->Route("10.9.0.0", "255.255.255.0", error)) << error;
    // Seventy interfaces, then the LAN.
    for (int i = 0; i < 70; ++i)
    {
        const std::string address = "10.100." + std::to_string(i) + ".1";
        ASSERT_NE(make("other" + std::to_string(i), address.c_str(), "255.255.255.255"), nullptr) << error;
    }
    ASSERT_NE(make("lan0", "192.168.77.5", "255.255.255.0"), nullptr) << error;

    test::CapturingEngine engine;
    EnginePacketCreator creator;
    engine.SetNetPacketCreator(&creator);
    {
        RecordingServer server;
        struct Case
        {
            const char* from;
            size_t answers;
        };
        const Case cases[] = {
            {"10.8.0.10", 1},    // the point-to-point peer
            {"10.9.0.10", 1},    // on the VPN's on-link route
            {"192.168.77.9", 1}, // the LAN after seventy interfaces
            {"10.8.0.6", 1},     // this machine's own addresses
            {"10.100.69.1", 1},
            {"127.0.0.5", 1},
            // Beside the peer, beyond the route, and on no network of this machine's.
            {"10.8.0.11", 0},
            {"10.9.1.10", 0},
            {"192.168.78.9", 0},
            {"203.0.113.9", 0},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(server.AnswersTo(c.from), c.answers) << c.from;
        }
    }
    engine.SetNetPacketCreator(nullptr);
}
