/*
 * Checks network addresses from three sides: the exact bytes they store, the answers their
 * accessors give, and how they compare. IP addresses are built from text, from binary addresses or
 * from other addresses, and their whole 128-byte storage is compared with bytes typed by hand,
 * since that storage is also the wire form. Ports go in and come out in network order, so the
 * tests convert with htons and ntohs around each call. An address that can't be built becomes the
 * empty one, which has no type, no port and only zero bytes. Loopback and Steam addresses are
 * checked by their kind and text alone.
 */
#include "net/networkaddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

// Copies all 128 bytes, including those the family doesn't use, so a comparison also finds stray
// bytes behind the address.
std::vector<uint8_t> AddressBytes(const IPVNetworkAddress& address)
{
    const uint8_t* bytes = address.GetAddressAsSockAddr()->bytes;
    return std::vector<uint8_t>(bytes, bytes + 128);
}

} // namespace

TEST(NetworkAddress, StorageBytesAreTheWireLayout)
{
    // 192.168.1.20 port 42852, typed out from the layout.
    std::vector<uint8_t> v4(128, 0);
    v4[0] = 2;
    // The port is big-endian, unlike the family before it: 42852 is 0xA764, stored as A7 64.
    v4[2] = 0xA7, v4[3] = 0x64;
    v4[4] = 192, v4[5] = 168, v4[6] = 1, v4[7] = 20;
    EXPECT_EQ(AddressBytes(IPVNetworkAddress(kAddressIPv4, "192.168.1.20", htons(42852))), v4);
    // The text and the binary constructor must give identical storage.
    EXPECT_EQ(AddressBytes(IPVNetworkAddress(inet_addr("192.168.1.20"), htons(42852))), v4);

    // ::1 port 80: family 23 little-endian, the address at byte 8.
    std::vector<uint8_t> v6(128, 0);
    v6[0] = 23;
    v6[3] = 80;
    // The sixteen address bytes run from 8 to 23, and ::1 has only its last one set.
    v6[23] = 1;
    EXPECT_EQ(AddressBytes(IPVNetworkAddress(kAddressIPv6, "::1", htons(80))), v6);
    EXPECT_EQ(AddressBytes(IPVNetworkAddress(in6addr_loopback, htons(80))), v6);

    EXPECT_EQ(AddressBytes(IPVNetworkAddress()), std::vector<uint8_t>(128, 0));
}

TEST(NetworkAddress, Construction)
{
    // Type and validity are separate answers: an Any address has a family and a port but is not
    // valid, because it names no host.
    const struct
    {
        IPVNetworkAddress address;
        NetworkAddressType type;
        bool valid;
        uint16_t port; // host order
        // The length of the family's socket address, 16 for IPv4 and 28 for IPv6, not the 128
        // bytes of storage; 0 when there is no family.
        int32_t size;
        // Port 0 is left out of the text, and an IPv6 address then loses its brackets as well:
        // "[::1]:42852" but "fe80::1:2".
        const char* text;
    } cases[] = {
        {IPVNetworkAddress(), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(42805)), kAddressIPv4, true, 42805, 16,
         "127.0.0.1:42805"},
        {IPVNetworkAddress(kAddressIPv4, "10.1.2.3", 0), kAddressIPv4, true, 0, 16, "10.1.2.3"},
        {IPVNetworkAddress::Any(kAddressIPv4, htons(42804)), kAddressIPv4, false, 42804, 16, "0.0.0.0:42804"},
        {IPVNetworkAddress::Any(kAddressIPv6, htons(7)), kAddressIPv6, false, 7, 28, "[::]:7"},
        {IPVNetworkAddress::Any(kAddressNone, htons(7)), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressIPv6, "::1", htons(42852)), kAddressIPv6, true, 42852, 28, "[::1]:42852"},
        {IPVNetworkAddress(kAddressIPv6, "fe80::1:2", 0), kAddressIPv6, true, 0, 28, "fe80::1:2"},
        // Never a name lookup; the wrong family's text; an unknown type.
        {IPVNetworkAddress(kAddressIPv4, "localhost", htons(1)), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressIPv4, "::1", htons(1)), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressIPv6, "127.0.0.1", htons(1)), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressNone, "127.0.0.1", htons(1)), kAddressNone, false, 0, 0, "INVALID"},
        {IPVNetworkAddress(kAddressIPv4, "", htons(1)), kAddressNone, false, 0, 0, "INVALID"},
        // A copy with a new port; an empty one stays portless.
        {IPVNetworkAddress(IPVNetworkAddress(kAddressIPv4, "1.2.3.4", htons(5)), htons(6)), kAddressIPv4,
         true, 6, 16, "1.2.3.4:6"},
        {IPVNetworkAddress(IPVNetworkAddress(), htons(6)), kAddressNone, false, 0, 0, "INVALID"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.address.GetNetworkIT(), kNetworkIP);
        EXPECT_EQ(c.address.GetAddressType(), c.type);
        EXPECT_EQ(c.address.IsValid(), c.valid);
        EXPECT_EQ(ntohs(c.address.GetPort()), c.port);
        EXPECT_EQ(c.address.GetSockAddrSize(), c.size);
        EXPECT_EQ(c.address.ToString(), c.text);
    }
}

TEST(NetworkAddress, PortAndInvalidate)
{
    IPVNetworkAddress empty;
    // Setting a port on an empty address does nothing. Otherwise its storage would no longer be
    // all zero.
    empty.SetPort(htons(99));
    EXPECT_EQ(empty.GetPort(), 0);
    EXPECT_EQ(AddressBytes(empty), std::vector<uint8_t>(128, 0));

    IPVNetworkAddress address(kAddressIPv4, "127.0.0.1", htons(1));
    address.SetPort(htons(2));
    EXPECT_EQ(address.ToString(), "127.0.0.1:2");
    // Clears the whole storage and not just the family, so the result has the same bytes as a
    // default-constructed address.
    address.Invalidate();
    EXPECT_EQ(AddressBytes(address), std::vector<uint8_t>(128, 0));

    // A copy through the storage keeps every byte.
    const IPVNetworkAddress v6(kAddressIPv6, "2001:db8::5", htons(9));
    EXPECT_EQ(AddressBytes(IPVNetworkAddress(*v6.GetAddressAsSockAddr())), AddressBytes(v6));
    const NetworkAddress& base = v6;
    // Comparing the pointers shows that the conversion returns the same object and not a copy.
    EXPECT_EQ(&IPVNetworkAddress::FromNetworkAddress(base), &v6);
}

TEST(NetworkAddress, Comparison)
{
    const IPVNetworkAddress a(kAddressIPv4, "127.0.0.1", htons(1));
    const struct
    {
        IPVNetworkAddress other;
        bool equal;
        bool sameHost;
    } cases[] = {
        {IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(1)), true, true},
        {IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(2)), false, true},
        {IPVNetworkAddress(kAddressIPv4, "127.0.0.2", htons(1)), false, false},
        {IPVNetworkAddress(kAddressIPv6, "::ffff:127.0.0.1", htons(1)), false, false},
        {IPVNetworkAddress(), false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.other.ToString());
        EXPECT_EQ(a == c.other, c.equal);
        EXPECT_EQ(a != c.other, !c.equal);
        EXPECT_EQ(a.IsIPAddressEqual(c.other), c.sameHost);
        // Checked with the sides swapped too, so the result can't depend on which address stands
        // on the left.
        EXPECT_EQ(c.other == a, c.equal);
    }
    const IPVNetworkAddress v6a(kAddressIPv6, "::1", htons(3));
    EXPECT_TRUE(v6a == IPVNetworkAddress(kAddressIPv6, "::1", htons(3)));
    EXPECT_TRUE(v6a.IsIPAddressEqual(IPVNetworkAddress(kAddressIPv6, "::1", htons(4))));
    EXPECT_FALSE(v6a == IPVNetworkAddress(kAddressIPv6, "::2", htons(3)));
    // Two empty addresses never match.
    EXPECT_FALSE(IPVNetworkAddress() == IPVNetworkAddress());
    // Inequality stays the exact opposite of equality even here, so an empty address differs from
    // another empty one.
    EXPECT_TRUE(IPVNetworkAddress() != IPVNetworkAddress());
    EXPECT_FALSE(IPVNetworkAddress().IsIPAddressEqual(IPVNetworkAddress()));
}

TEST(NetworkAddress, LoopbackAndSteam)
{
    const LoopbackNetworkAddress loopback;
    EXPECT_EQ(loopback.GetNetworkIT(), kNetworkLoopback);
    EXPECT_EQ(loopback.ToString(), "LOOPBACK");

    // The second argument shows in the text unless it is -1, so 0 and -2 are both printed. The
    // largest 64-bit id checks that the id is printed as unsigned.
    const struct
    {
        SteamNetworkAddress address;
        const char* text;
    } cases[] = {
        {SteamNetworkAddress(), "STEAM:0"},
        {SteamNetworkAddress(76561197960287930ull, -1), "STEAM:76561197960287930"},
        {SteamNetworkAddress(76561197960287930ull, 0), "STEAM:76561197960287930:0"},
        {SteamNetworkAddress(18446744073709551615ull, -2), "STEAM:18446744073709551615:-2"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.address.GetNetworkIT(), kNetworkSteam);
        EXPECT_EQ(c.address.ToString(), c.text);
    }
}
