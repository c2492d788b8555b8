#include "net/udpnetworkconnection.h"

#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = mem::vector<uint8_t>;

// A packet image: a 16-byte header (size, type, flags, sequence, two authentication words)
// followed by the payload.
Bytes Image(size_t size, uint8_t seed)
{
    Bytes image(size);
    for (size_t i = 0; i < size; ++i)
    {
        image[i] = uint8_t(seed + i * 31);
    }
    image[0] = uint8_t(size);
    image[1] = uint8_t(size >> 8);
    return image;
}

// The first 8 bytes of an independent HMAC-SHA1 of the image with its authentication bytes zero.
Bytes ExpectedSignature(const Bytes& key, Bytes image)
{
    std::memset(image.data() + 8, 0, 8);
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), image.data(), image.size(), digest, &length);
    return Bytes(digest, digest + 8);
}

Bytes Signature(const Bytes& image)
{
    return Bytes(image.begin() + 8, image.begin() + 16);
}

TEST(NetworkConnection, StartsWithTheBuiltInKey)
{
    const Bytes key = NetworkConnection::GetDefaultBuiltInKey();
    // Every peer must hold this value: a change here splits the game's builds.
    EXPECT_EQ(key, (Bytes{0x21, 0x62, 0x86, 0xC7, 0x71, 0x6D, 0xF1, 0xE6, 0x62, 0x3D, 0x36, 0x5A, 0x62, 0x7E,
                          0x6C, 0x2B}));
    EXPECT_EQ(NetworkConnection::GetBuiltInKey(), key);
    UdpNetworkConnection connection(kNetworkModeLAN);
    ASSERT_EQ(connection.GetKeyList().size(), 1u);
    EXPECT_EQ(connection.GetKeyList()[0], key);
}

TEST(NetworkConnection, SignsTheWholeImageWithTheNewestKey)
{
    UdpNetworkConnection connection(kNetworkModeLAN);
    const Bytes builtIn = NetworkConnection::GetBuiltInKey();
    for (size_t size : {16u, 17u, 100u, 1400u})
    {
        Bytes image = Image(size, uint8_t(size));
        const Bytes expected = ExpectedSignature(builtIn, image);
        connection.SignPacket(image.data(), uint32_t(image.size()));
        EXPECT_EQ(Signature(image), expected) << size;
        // Signing again hashes the same bytes: the old signature is zeroed first.
        const Bytes signedOnce = image;
        connection.SignPacket(image.data(), uint32_t(image.size()));
        EXPECT_EQ(image, signedOnce);
        EXPECT_TRUE(connection.AuthenticatePacket(image.data(), uint32_t(image.size())));
        // The check leaves the authentication bytes zero.
        EXPECT_EQ(Signature(image), Bytes(8, 0));
    }

    const Bytes agreed(16, 0xA7);
    connection.AddKey(agreed);
    Bytes image = Image(64, 3);
    connection.SignPacket(image.data(), uint32_t(image.size()));
    EXPECT_EQ(Signature(image), ExpectedSignature(agreed, image));

    // Images too short for the authentication bytes are left alone.
    Bytes shortImage = Image(15, 9);
    const Bytes before = shortImage;
    connection.SignPacket(shortImage.data(), uint32_t(shortImage.size()));
    EXPECT_EQ(shortImage, before);
}

TEST(NetworkConnection, AnyChangedByteOutsideTheSignatureFails)
{
    test::CapturingEngine engine;
    UdpNetworkConnection connection(kNetworkModeLAN);
    Bytes image = Image(40, 1);
    connection.SignPacket(image.data(), uint32_t(image.size()));
    for (size_t at = 0; at < image.size(); ++at)
    {
        if (at >= 8 && at < 16)
        {
            continue;
        }
        Bytes changed = image;
        changed[at] ^= 0x01;
        EXPECT_FALSE(connection.AuthenticatePacket(changed.data(), uint32_t(changed.size())))
            << "byte " << at;
    }
    // Failures are what forged packets cause: logged, within the limit of such lines.
    size_t logged = 0;
    for (const auto& record : engine.Records())
    {
        logged += record.mText == "Packet Authentication failure!" ? 1 : 0;
    }
    EXPECT_EQ(logged, size_t(RateLimitedLog::kBurst));
    // So does a changed signature, and an image too short to hold one.
    Bytes forged = image;
    forged[12] ^= 0x80;
    EXPECT_FALSE(connection.AuthenticatePacket(forged.data(), uint32_t(forged.size())));
    Bytes shortImage(12, 0);
    EXPECT_FALSE(connection.AuthenticatePacket(shortImage.data(), uint32_t(shortImage.size())));
    EXPECT_TRUE(connection.AuthenticatePacket(image.data(), uint32_t(image.size())));
}

TEST(NetworkConnection, KeyListVerifiesWithAnyKeyUntilCleaned)
{
    test::CapturingEngine engine;
    UdpNetworkConnection sender(kNetworkModeLAN);
    UdpNetworkConnection receiver(kNetworkModeLAN);
    Bytes beforeAgreement = Image(30, 5);
    sender.SignPacket(beforeAgreement.data(), uint32_t(beforeAgreement.size()));

    // A 20-byte secret keeps its first 16 bytes; adding the newest key again changes nothing.
    Bytes secret(20);
    for (size_t i = 0; i < secret.size(); ++i)
    {
        secret[i] = uint8_t(100 + i);
    }
    const Bytes key(secret.begin(), secret.begin() + 16);
    for (NetworkConnection* connection : {&sender, &receiver})
    {
        connection->AddKey(secret);
        connection->AddKey(key);
        ASSERT_EQ(connection->GetKeyList().size(), 2u);
        EXPECT_EQ(connection->GetKeyList()[1], key);
    }
    Bytes afterAgreement = Image(30, 6);
    sender.SignPacket(afterAgreement.data(), uint32_t(afterAgreement.size()));

    // Both generations of packets pass while both keys are held.
    Bytes copy = beforeAgreement;
    EXPECT_TRUE(receiver.AuthenticatePacket(copy.data(), uint32_t(copy.size())));
    copy = afterAgreement;
    EXPECT_TRUE(receiver.AuthenticatePacket(copy.data(), uint32_t(copy.size())));

    receiver.CleanKeyList();
    ASSERT_EQ(receiver.GetKeyList().size(), 1u);
    EXPECT_EQ(receiver.GetKeyList()[0], key);
    receiver.CleanKeyList();
    EXPECT_EQ(receiver.GetKeyList().size(), 1u);
    copy = afterAgreement;
    EXPECT_TRUE(receiver.AuthenticatePacket(copy.data(), uint32_t(copy.size())));
    EXPECT_FALSE(engine.Logged("Packet Authentication failure!"));
    copy = beforeAgreement;
    EXPECT_FALSE(receiver.AuthenticatePacket(copy.data(), uint32_t(copy.size())));
    EXPECT_TRUE(engine.Logged("Packet Authentication failure!"));

    // An older key added again becomes the newest once more.
    receiver.AddKey(NetworkConnection::GetBuiltInKey());
    EXPECT_EQ(receiver.GetKeyList().size(), 2u);
}

TEST(NetworkConnection, BuiltInKeySettingKeepsBuildsApart)
{
    const Bytes standard = NetworkConnection::GetBuiltInKey();
    UdpNetworkConnection before(kNetworkModeLAN);
    Bytes own(24, 0x42);
    NetworkConnection::SetBuiltInKey(own);
    EXPECT_EQ(NetworkConnection::GetBuiltInKey(), Bytes(16, 0x42));
    UdpNetworkConnection after(kNetworkModeLAN);
    UdpNetworkConnection other(kNetworkModeLAN);
    NetworkConnection::SetBuiltInKey(standard);
    EXPECT_EQ(after.GetKeyList()[0], Bytes(16, 0x42));

    test::CapturingEngine engine;
    Bytes image = Image(50, 8);
    after.SignPacket(image.data(), uint32_t(image.size()));
    Bytes copy = image;
    EXPECT_TRUE(other.AuthenticatePacket(copy.data(), uint32_t(copy.size())));
    copy = image;
    EXPECT_FALSE(before.AuthenticatePacket(copy.data(), uint32_t(copy.size())));
    EXPECT_EQ(UdpNetworkConnection(kNetworkModeLAN).GetKeyList()[0], standard);
}

} // namespace
