// The costs of a link's security: signing and checking every packet, and the 1024-bit
// exponentiation each side makes per connect attempt. Signing is measured beside OpenSSL's
// one-shot HMAC-SHA1 (the engine should reach half its speed), the exponentiation beside GMP
// and OpenSSL (the engine should reach 0.3 times OpenSSL's speed).
#include "net/diffiehellman.h"
#include "net/udpnetworkconnection.h"
#include "net/uint1024.h"

#include "beside.h"
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

using Bytes = mem::vector<uint8_t>;

// Equal seeds give equal bytes, which is how separate benchmarks come to work on the same input:
// seed 3 is the packet, 4 and 5 are the operands, 6 is the short exponent.
Bytes RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
    {
        b = uint8_t(random());
    }
    return bytes;
}

// Keys in order of age: index 0 is the built-in key a connection starts with, 1 and 2 are the ones
// added later. The index must be 0 to 2 and is not checked. The array is built once, and the
// returned reference stays valid.
const Bytes& AgreedKey(int index)
{
    static const Bytes keys[] = {GAME::NetworkConnection::GetBuiltInKey(), RandomBytes(16, 1),
                                 RandomBytes(16, 2)};
    return keys[index];
}

// Packet lengths in bytes. The engine and OpenSSL cases register through the same list, so each
// engine figure has a counterpart of equal length.
void PacketSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(1400);
}

void BM_SignPacket(benchmark::State& state)
{
    // The factor is a ratio of times: half of OpenSSL's speed means up to 2.0 times its time.
    Beside(state, "BM_OpenSslHmac", 2.0);
    GAME::UdpNetworkConnection connection(GAME::kNetworkModeLAN);
    Bytes image = RandomBytes(size_t(state.range(0)), 3);
    for (auto _ : state)
    {
        // Signs the same buffer in place on each round. The signature takes up bytes inside the
        // packet, so the length stays the same.
        connection.SignPacket(image.data(), uint32_t(image.size()));
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SignPacket)->Apply(PacketSizes);

// One HMAC per key tried, as the check of a packet signed with the oldest of `keys` keys makes.
void OpenSslHmacs(benchmark::State& state, int keys)
{
    const Bytes image = RandomBytes(size_t(state.range(0)), 3);
    // Room for the largest digest OpenSSL can produce; SHA-1 fills 20 bytes of it.
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < keys; ++k)
        {
            const Bytes& key = AgreedKey(k);
            HMAC(EVP_sha1(), key.data(), int(key.size()), image.data(), image.size(), digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    }
    // Counts the packet once however many keys were tried, so with three keys the rate drops to
    // about a third.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslHmac(benchmark::State& state)
{
    OpenSslHmacs(state, 1);
}
BENCHMARK(BM_OpenSslHmac)->Apply(PacketSizes);

void BM_OpenSslHmacThreeKeys(benchmark::State& state)
{
    OpenSslHmacs(state, 3);
}
BENCHMARK(BM_OpenSslHmacThreeKeys)->Apply(PacketSizes);

// The connection checks newest first; the packet is signed with its oldest key, so every key is tried.
void Authenticate(benchmark::State& state, int keys)
{
    GAME::UdpNetworkConnection sender(GAME::kNetworkModeLAN);
    GAME::UdpNetworkConnection receiver(GAME::kNetworkModeLAN);
    // Starts at 1 because the receiver already has key 0. With keys = 1 nothing is added; with
    // keys = 3 it ends up holding three, while the sender still signs with the first.
    for (int k = 1; k < keys; ++k)
    {
        receiver.AddKey(AgreedKey(k));
    }
    Bytes image = RandomBytes(size_t(state.range(0)), 3);
    sender.SignPacket(image.data(), uint32_t(image.size()));
    // The signature sits in bytes 8 to 15, so the packet must be at least 16 bytes long; the
    // shortest used here is 100.
    const Bytes signature(image.begin() + 8, image.begin() + 16);
    for (auto _ : state)
    {
        // Put back before each check, so that every round starts from the packet as signed,
        // whatever the previous check left in those bytes.
        std::memcpy(image.data() + 8, signature.data(), 8);
        // A refusal ends the run with an error, so the time of a failed check is never reported as
        // that of a successful one.
        if (!receiver.AuthenticatePacket(image.data(), uint32_t(image.size())))
        {
            state.SkipWithError("the packet did not authenticate");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_AuthenticatePacketOneKey(benchmark::State& state)
{
    Beside(state, "BM_OpenSslHmac", 2.0);
    Authenticate(state, 1);
}
BENCHMARK(BM_AuthenticatePacketOneKey)->Apply(PacketSizes);

void BM_AuthenticatePacketThreeKeys(benchmark::State& state)
{
    // The yardstick computes three HMACs as well, one for each key the receiver has to try.
    Beside(state, "BM_OpenSslHmacThreeKeys", 2.0);
    Authenticate(state, 3);
}
BENCHMARK(BM_AuthenticatePacketThreeKeys)->Apply(PacketSizes);

// A full-length exponentiation in the built-in group: a public value or a shared secret.
struct Operands
{
    // 128 bytes make the full 1024 bits. The temporary vector lives until the end of the
    // initializer, long enough for FromBytes to read it.
    GAME::UInt1024 base = GAME::UInt1024::FromBytes(RandomBytes(128, 4).data(), 128);
    GAME::UInt1024 exponent = GAME::UInt1024::FromBytes(RandomBytes(128, 5).data(), 128);
    const GAME::UInt1024& modulus = GAME::DiffieHellman::GetBuiltInModulus();
};

void BM_PowMod(benchmark::State& state)
{
    // Reaching 0.3 of OpenSSL's speed means taking at most 1 / 0.3, about 3.33, times as long:
    // 1000 microseconds against 300.
    Beside(state, "BM_OpenSslModExp", 1 / 0.3);
    const Operands o;
    for (auto _ : state)
    {
        GAME::UInt1024 result = GAME::PowMod(o.base, o.exponent, o.modulus);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PowMod)->Unit(benchmark::kMicrosecond);

// A handshake's public value from the server's short exponent, through the generator's table,
// beside the same power by exponentiation.
void BM_GeneratorPowerFromTable(benchmark::State& state)
{
    // A factor of 1.0 asks the table to be at least as fast as plain exponentiation.
    Beside(state, "BM_GeneratorPowerByExponentiation", 1.0);
    const std::vector<uint8_t> bytes = RandomBytes(GAME::DiffieHellman::kServerExponentBytes, 6);
    GAME::DiffieHellman::ServerExponent exponent;
    std::memcpy(exponent.data(), bytes.data(), exponent.size());
    // One call ahead of the loop, its result unused, keeps any cost of first use, such as filling
    // the table, out of the timing.
    GAME::DiffieHellman::BuiltInGeneratorPower(exponent);
    for (auto _ : state)
    {
        GAME::UInt1024 result = GAME::DiffieHellman::BuiltInGeneratorPower(exponent);
        benchmark::DoNotOptimize(result);
        // Changes a byte after each power, so two calls in a row do not get the same exponent. The
        // remainder keeps the index inside the array.
        exponent[state.iterations() % exponent.size()] ^= 0x5A;
    }
}
BENCHMARK(BM_GeneratorPowerFromTable)->Unit(benchmark::kMicrosecond);

void BM_GeneratorPowerByExponentiation(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = RandomBytes(GAME::DiffieHellman::kServerExponentBytes, 6);
    // Same seed and length as the table case, so both begin with the same exponent.
    const GAME::UInt1024 exponent = GAME::UInt1024::FromBytes(bytes.data(), bytes.size());
    for (auto _ : state)
    {
        GAME::UInt1024 result = GAME::PowMod(GAME::DiffieHellman::GetBuiltInGenerator(), exponent,
                                             GAME::DiffieHellman::GetBuiltInModulus());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GeneratorPowerByExponentiation)->Unit(benchmark::kMicrosecond);

void BM_GmpPowm(benchmark::State& state)
{
    const Operands o;
    mpz_t base;
    mpz_t exponent;
    mpz_t modulus;
    mpz_t result;
    mpz_inits(base, exponent, modulus, result, nullptr);
    // Order -1 with one-byte words reads the least significant byte first, the layout BN_lebin2bn
    // also expects, so GMP and OpenSSL work on the same numbers as PowMod.
    mpz_import(base, 128, -1, 1, 0, 0, o.base.bytes);
    mpz_import(exponent, 128, -1, 1, 0, 0, o.exponent.bytes);
    mpz_import(modulus, 128, -1, 1, 0, 0, o.modulus.bytes);
    for (auto _ : state)
    {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(base, exponent, modulus, result, nullptr);
}
BENCHMARK(BM_GmpPowm)->Unit(benchmark::kMicrosecond);

void BM_OpenSslModExp(benchmark::State& state)
{
    const Operands o;
    BIGNUM* base = BN_lebin2bn(o.base.bytes, 128, nullptr);
    BIGNUM* exponent = BN_lebin2bn(o.exponent.bytes, 128, nullptr);
    BIGNUM* modulus = BN_lebin2bn(o.modulus.bytes, 128, nullptr);
    BIGNUM* result = BN_new();
    // Scratch space for OpenSSL's temporaries, made once so that the loop does not pay for
    // creating it on each round.
    BN_CTX* context = BN_CTX_new();
    for (auto _ : state)
    {
        BN_mod_exp(result, base, exponent, modulus, context);
        benchmark::DoNotOptimize(result);
    }
    BN_CTX_free(context);
    BN_free(result);
    BN_free(modulus);
    BN_free(exponent);
    BN_free(base);
}
BENCHMARK(BM_OpenSslModExp)->Unit(benchmark::kMicrosecond);

} // namespace
