#include "net/diffiehellman.h"
#include "net/udpnetworkconnection.h"
#include "platform/securerandom.h"

#include "fixtures/enginefixture.h"
#include "net/nettesthelpers.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = mem::vector<uint8_t>;

// The draw every key pair of a test takes: the byte `gFill` everywhere but byte 0, `gLow`.
uint8_t gFill = 0;
uint8_t gLow = 0;
bool FixedRandom(void* bytes, size_t size)
{
    std::memset(bytes, gFill, size);
    static_cast<uint8_t*>(bytes)[0] = gLow;
    return true;
}

bool FailingRandom(void*, size_t)
{
    return false;
}

// Installs a random source for one test and restores the system's afterwards.
class RandomSource
{
public:
    explicit RandomSource(SecureRandomHook hook) { SetSecureRandomHook(hook); }
    ~RandomSource() { SetSecureRandomHook(nullptr); }
};

// A key pair in the built-in group whose exponent is `fill` in every byte but byte 0, `low`.
std::unique_ptr<DiffieHellman> BuiltInWithExponent(uint8_t fill, uint8_t low)
{
    RandomSource source(&FixedRandom);
    gFill = fill;
    gLow = low;
    return DiffieHellman::CreateBuiltIn();
}

Bytes Blob(const void* bytes, uint32_t length)
{
    Bytes blob;
    DiffieHellman::AppendKeyBlob(static_cast<const uint8_t*>(bytes), length, blob);
    return blob;
}

TEST(DiffieHellman, BuiltInGroupIsThePublishedSafePrime)
{
    const UInt1024& p = DiffieHellman::GetBuiltInModulus();
    // 2^1024 - 2^960 - 1 + 2^64 * (floor(2^894 pi) + 129093): both ends are all ones.
    EXPECT_EQ(p.bytes[0], 0xFF);
    EXPECT_EQ(p.bytes[8], 0x81);
    EXPECT_EQ(p.bytes[9], 0x53);
    EXPECT_EQ(p.bytes[120], 0xFF);
    EXPECT_EQ(p.bytes[119], 0xC9);
    EXPECT_EQ(p.bytes[118], 0x0F);
    mpz_t z;
    mpz_t q;
    mpz_init(z);
    mpz_init(q);
    mpz_import(z, 128, -1, 1, 0, 0, p.bytes);
    EXPECT_EQ(mpz_sizeinbase(z, 2), 1024u);
    EXPECT_GT(mpz_probab_prime_p(z, 40), 0);
    mpz_sub_ui(q, z, 1);
    mpz_fdiv_q_2exp(q, q, 1);
    EXPECT_GT(mpz_probab_prime_p(q, 40), 0) << "(p - 1) / 2 is prime";
    mpz_clear(z);
    mpz_clear(q);
}

TEST(DiffieHellman, BlobsHaveTheHandshakeLayout)
{
    // x = 1 gives y = 2: the public-key blob still declares all 128 bytes.
    const std::unique_ptr<DiffieHellman> agreement = BuiltInWithExponent(0, 1);
    ASSERT_NE(agreement, nullptr);

    Bytes params;
    agreement->AppendKeyParams(params);
    Bytes expected = {128, 0, 0, 0, 2};
    expected.resize(4 + 128, 0);
    expected.insert(expected.end(), {128, 0, 0, 0});
    const UInt1024& p = DiffieHellman::GetBuiltInModulus();
    expected.insert(expected.end(), p.bytes, p.bytes + 128);
    EXPECT_EQ(params, expected);
    EXPECT_EQ(params.size(), DiffieHellman::kKeyParamsBlobSize);
    EXPECT_TRUE(DiffieHellman::IsBuiltInKeyParams(params.data(), params.size()));

    Bytes publicKey;
    agreement->AppendPublicKey(publicKey);
    Bytes expectedKey = {128, 0, 0, 0, 2};
    expectedKey.resize(DiffieHellman::kPublicKeyBlobSize, 0);
    EXPECT_EQ(publicKey, expectedKey);

    // Blobs follow each other in the vector they are appended to.
    Bytes two = {9};
    DiffieHellman::AppendKeyBlob(reinterpret_cast<const uint8_t*>("ab"), 2, two);
    DiffieHellman::AppendKeyBlob(nullptr, 0, two);
    EXPECT_EQ(two, (Bytes{9, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}));
}

TEST(DiffieHellman, PeersReachTheSameSecret)
{
    // The client offers the built-in group; the server builds its pair from the client's blob.
    const std::unique_ptr<DiffieHellman> client = DiffieHellman::CreateBuiltIn();
    ASSERT_NE(client, nullptr);
    Bytes request;
    client->AppendKeyParams(request);
    const std::unique_ptr<DiffieHellman> server =
        DiffieHellman::CreateFromKeyParams(request.data(), request.size());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetModulus(), client->GetModulus());
    EXPECT_EQ(server->GetGenerator(), client->GetGenerator());
    EXPECT_NE(server->GetPublicValue(), client->GetPublicValue());

    Bytes clientKey;
    Bytes serverKey;
    client->AppendPublicKey(clientKey);
    server->AppendPublicKey(serverKey);
    EXPECT_TRUE(server->IsPeerPublicKeyAcceptable(clientKey.data(), clientKey.size()));
    EXPECT_TRUE(client->IsPeerPublicKeyAcceptable(serverKey.data(), serverKey.size()));

    Bytes serverSecret;
    Bytes clientSecret;
    ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*server, clientKey.data(), clientKey.size(),
                                                           serverSecret));
    ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*client, serverKey.data(), serverKey.size(),
                                                           clientSecret));
    EXPECT_EQ(serverSecret.size(), 128u);
    EXPECT_EQ(serverSecret, clientSecret);
    EXPECT_NE(serverSecret, Bytes(128, 0));

    // Each side's connection keeps the secret's first 16 bytes and, once the handshake cleans
    // its list, accepts only what the other signs with them.
    UdpNetworkConnection clientLink(kNetworkModeLAN);
    UdpNetworkConnection serverLink(kNetworkModeLAN);
    clientLink.AddKey(clientSecret);
    serverLink.AddKey(serverSecret);
    clientLink.CleanKeyList();
    serverLink.CleanKeyList();
    EXPECT_EQ(serverLink.GetKeyList()[0], Bytes(serverSecret.begin(), serverSecret.begin() + 16));
    Bytes image(48, 0x3C);
    clientLink.SignPacket(image.data(), uint32_t(image.size()));
    EXPECT_TRUE(serverLink.AuthenticatePacket(image.data(), uint32_t(image.size())));
}

TEST(DiffieHellman, PublicValueIsTheGeneratorToTheDrawnExponent)
{
    const std::unique_ptr<DiffieHellman> agreement = BuiltInWithExponent(0x5C, 0x37);
    ASSERT_NE(agreement, nullptr);
    uint8_t exponent[128];
    FixedRandom(exponent, sizeof exponent);
    mpz_t x;
    mpz_t p;
    mpz_t y;
    mpz_inits(x, p, y, nullptr);
    mpz_import(x, 128, -1, 1, 0, 0, exponent);
    mpz_import(p, 128, -1, 1, 0, 0, DiffieHellman::GetBuiltInModulus().bytes);
    mpz_set_ui(y, 2);
    mpz_powm(y, y, x, p);
    uint8_t expected[129] = {};
    mpz_export(expected, nullptr, -1, 1, 0, 0, y);
    EXPECT_EQ(std::memcmp(agreement->GetPublicValue().bytes, expected, 128), 0);
    mpz_clears(x, p, y, nullptr);
}

// A server's exponent of 20 bytes: its public value comes from the generator's table, and the
// secret it agrees with a client's public value is the one the client computes.
TEST(DiffieHellman, AServerExponentAgreesTheClientsSecretFromTheGeneratorsTable)
{
    const std::vector<DiffieHellman::ServerExponent> exponents = {
        {}, // zero: the public value 1, which no peer accepts
        {0x01},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x9D, 0, 0, 0x41, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
        {0x3B, 0xC2, 0x19, 0xE4, 0x77, 0x50, 0xAF, 0x0D, 0x66, 0x91,
         0x2E, 0xD8, 0x04, 0x5A, 0xB3, 0xF1, 0x8C, 0x27, 0x6E, 0xC9},
    };
    const std::unique_ptr<DiffieHellman> client = DiffieHellman::CreateBuiltIn();
    ASSERT_NE(client, nullptr);
    Bytes clientKey;
    client->AppendPublicKey(clientKey);
    for (const DiffieHellman::ServerExponent& exponent : exponents)
    {
        const UInt1024 x = UInt1024::FromBytes(exponent.data(), exponent.size());
        const UInt1024 expected =
            PowMod(DiffieHellman::GetBuiltInGenerator(), x, DiffieHellman::GetBuiltInModulus());
        EXPECT_EQ(DiffieHellman::BuiltInGeneratorPower(exponent), expected);
        const std::unique_ptr<DiffieHellman> server = DiffieHellman::CreateBuiltInServerPair(exponent);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->GetPublicValue(), expected);
        Bytes serverKey;
        server->AppendPublicKey(serverKey);
        Bytes serverSecret;
        Bytes clientSecret;
        ASSERT_TRUE(DiffieHellman::ComputeServerSecretFromBlob(exponent, clientKey.data(), clientKey.size(),
                                                               serverSecret));
        ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*client, serverKey.data(), serverKey.size(),
                                                               clientSecret));
        EXPECT_EQ(serverSecret, clientSecret);
    }
    // A blob that declares more than it holds computes nothing.
    Bytes secret = {1, 2};
    EXPECT_FALSE(DiffieHellman::ComputeServerSecretFromBlob(exponents[1], clientKey.data(),
                                                            clientKey.size() - 1, secret));
    EXPECT_EQ(secret, (Bytes{1, 2}));
}

TEST(DiffieHellman, FailedDrawMakesNoKeyPair)
{
    test::CapturingEngine engine;
    RandomSource source(&FailingRandom);
    EXPECT_EQ(DiffieHellman::CreateBuiltIn(), nullptr);
    EXPECT_TRUE(engine.Logged("random source failed"));

    Bytes params;
    DiffieHellman(DiffieHellman::GetBuiltInModulus().bytes, 128, DiffieHellman::GetBuiltInGenerator().bytes,
                  1)
        .AppendKeyParams(params);
    EXPECT_EQ(DiffieHellman::CreateFromKeyParams(params.data(), params.size()), nullptr);

    DiffieHellman agreement(DiffieHellman::GetBuiltInModulus().bytes, 128, params.data() + 4, 1);
    EXPECT_FALSE(agreement.GenerateKeys());
    EXPECT_EQ(agreement.GetPublicValue(), UInt1024());
}

TEST(DiffieHellman, DeclaredLengthsPastTheBytesAreRefused)
{
    test::CapturingEngine engine;
    const uint8_t five = 5;
    const Bytes generator = Blob(&five, 1);
    const Bytes modulus = Blob("\x17", 1);
    const Bytes good = test::Concat(generator, modulus);
    ASSERT_NE(DiffieHellman::CreateFromKeyParams(good.data(), good.size()), nullptr);

    Bytes longSecond = good;
    longSecond[5] = 2; // the modulus blob claims 2 bytes, 1 is there
    Bytes huge = good;
    huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
    const Bytes cases[] = {
        {}, {1, 0, 0}, generator, Bytes(good.begin(), good.end() - 1), longSecond, huge,
    };
    for (const Bytes& params : cases)
    {
        EXPECT_EQ(DiffieHellman::CreateFromKeyParams(params.data(), params.size()), nullptr) << params.size();
    }
    EXPECT_TRUE(engine.Logged("declare more bytes than they hold"));

    const std::unique_ptr<DiffieHellman> agreement = DiffieHellman::CreateBuiltIn();
    ASSERT_NE(agreement, nullptr);
    Bytes publicKey;
    agreement->AppendPublicKey(publicKey);
    const Bytes keys[] = {{}, {128, 0, 0}, Bytes(publicKey.begin(), publicKey.end() - 1), {1, 0, 0, 0}};
    for (const Bytes& key : keys)
    {
        Bytes secret = {7};
        EXPECT_FALSE(DiffieHellman::ComputeSharedSecretFromBlob(*agreement, key.data(), key.size(), secret));
        EXPECT_EQ(secret, Bytes{7});
        EXPECT_FALSE(agreement->IsPeerPublicKeyAcceptable(key.data(), key.size()));
    }
}

TEST(DiffieHellman, OverLongValuesCountAsZero)
{
    // Parameters longer than 128 bytes give a zero number; so does a public value.
    const Bytes wide(129, 0x33);
    const Bytes params = test::Concat(Blob(wide.data(), 129), Blob("\x17", 1));
    const std::unique_ptr<DiffieHellman> foreign =
        DiffieHellman::CreateFromKeyParams(params.data(), params.size());
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->GetGenerator(), UInt1024());

    const std::unique_ptr<DiffieHellman> agreement = DiffieHellman::CreateBuiltIn();
    ASSERT_NE(agreement, nullptr);
    const Bytes overLong = Blob(wide.data(), 129);
    Bytes secret;
    ASSERT_TRUE(
        DiffieHellman::ComputeSharedSecretFromBlob(*agreement, overLong.data(), overLong.size(), secret));
    EXPECT_EQ(secret, Bytes(128, 0));
    EXPECT_FALSE(agreement->IsPeerPublicKeyAcceptable(overLong.data(), overLong.size()));
}

// The server's checks: only the built-in group, only peer values from 2 to p - 2.
TEST(DiffieHellman, ForeignGroupsAndDegenerateValuesAreRefused)
{
    Bytes builtIn;
    DiffieHellman(DiffieHellman::GetBuiltInModulus().bytes, 128, DiffieHellman::GetBuiltInGenerator().bytes,
                  1)
        .AppendKeyParams(builtIn);
    const UInt1024& p = DiffieHellman::GetBuiltInModulus();

    Bytes generatorOne = builtIn;
    generatorOne[4] = 1;
    Bytes smallModulus = builtIn;
    smallModulus[4 + 128 + 4 + 127] = 0x7F;
    const Bytes shortBlobs = test::Concat(Blob("\x02", 1), Blob(p.bytes, 128));
    Bytes trailing = builtIn;
    trailing.push_back(0);
    const Bytes groups[] = {
        generatorOne, smallModulus, shortBlobs, trailing, Bytes(builtIn.begin(), builtIn.end() - 1), {}};
    EXPECT_TRUE(DiffieHellman::IsBuiltInKeyParams(builtIn.data(), builtIn.size()));
    for (const Bytes& group : groups)
    {
        EXPECT_FALSE(DiffieHellman::IsBuiltInKeyParams(group.data(), group.size())) << group.size();
    }

    const std::unique_ptr<DiffieHellman> agreement = DiffieHellman::CreateBuiltIn();
    ASSERT_NE(agreement, nullptr);
    const UInt1024 one = UInt1024::FromBytes("\x01", 1);
    const UInt1024 two = UInt1024::FromBytes("\x02", 1);
    const struct
    {
        UInt1024 value;
        bool accepted;
    } values[] = {
        {UInt1024(), false},
        {one, false},
        {two, true},
        {UInt1024::FromBytes("\x03", 1), true},
        {Subtract(p, two), true},
        {Subtract(p, one), false},
        {p, false},
        {Add(p, one), false},
    };
    for (const auto& v : values)
    {
        const Bytes key = Blob(v.value.bytes, 128);
        EXPECT_EQ(agreement->IsPeerPublicKeyAcceptable(key.data(), key.size()), v.accepted)
            << 1024 - LeadingZeroBits(v.value) << " bits";
    }
    // A short blob holds a small value just as well.
    EXPECT_TRUE(agreement->IsPeerPublicKeyAcceptable(Blob("\x05", 1).data(), 5));
}

} // namespace
