/*
 * Makes Diffie-Hellman key pairs, writes and reads their length-prefixed blobs, and computes the
 * secret two sides share. A client's pair comes from GenerateKeys with a full-length random
 * exponent; a server's comes from a 20-byte exponent and a table of the built-in generator's
 * powers. Everything read from a peer passes through ReadBlob, which checks lengths only. Whether
 * the group and the public value are acceptable is answered by IsBuiltInKeyParams and
 * IsPeerPublicKeyAcceptable, which the computing methods do not call, so a caller has to ask them
 * first.
 */
#include "net/diffiehellman.h"

#include "engine/core/log.h"
#include "platform/securerandom.h"

#include <cstring>
#include <string_view>

namespace GAME
{

namespace
{

// The 1024-bit MODP group of RFC 2409 (section 6.2), a safe prime, as published (most
// significant digit first); stored least significant byte first.
constexpr std::string_view kModulusHex = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
                                         "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                                         "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
                                         "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                         "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                                         "FFFFFFFFFFFFFFFF";
// Two digits a byte: 256 digits for 128 bytes. A digit lost or added in the text above stops the
// build.
static_assert(kModulusHex.size() == 2 * UInt1024::kSize);

// Takes 0 to 9 and capital A to F only: 'F' gives 15, but 'a' would give 42.
constexpr uint8_t HexDigit(char c)
{
    return uint8_t(c <= '9' ? c - '0' : c - 'A' + 10);
}

UInt1024 MakeBuiltInModulus()
{
    UInt1024 p;
    for (unsigned i = 0; i < UInt1024::kSize; ++i)
    {
        // Walks the text from its end to turn the byte order round: i = 0 reads digits 254 and
        // 255, i = 127 reads digits 0 and 1.
        const size_t at = kModulusHex.size() - 2 * (i + 1);
        p.bytes[i] = uint8_t(HexDigit(kModulusHex[at]) << 4 | HexDigit(kModulusHex[at + 1]));
    }
    return p;
}

// One blob at `offset`: its bytes and length, and the offset after it. False when the length
// field or the declared bytes run past the end.
bool ReadBlob(const uint8_t* bytes, size_t size, size_t& offset, const uint8_t*& blob, uint32_t& blobLength)
{
    // The size is tested first because size - 4 would wrap to a huge number for a shorter input
    // and let the field be read past the end.
    if (size < 4 || offset > size - 4)
    {
        return false;
    }
    const uint8_t* field = bytes + offset;
    const uint32_t length =
        uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
    // Compares with what is left rather than adding to the offset, so a huge declared length
    // cannot overflow. In a 132-byte blob a length of 128 just fits and 129 is refused.
    if (uint64_t(length) > uint64_t(size - offset - 4))
    {
        return false;
    }
    blob = field + 4;
    blobLength = length;
    offset += 4 + size_t(length);
    return true;
}

} // namespace

DiffieHellman::DiffieHellman(const uint8_t* modulus, size_t modulusLength, const uint8_t* generator,
                             size_t generatorLength)
    : mModulus(UInt1024::FromBytes(modulus, modulusLength)),
      mGenerator(UInt1024::FromBytes(generator, generatorLength))
{
}

const UInt1024& DiffieHellman::GetBuiltInModulus()
{
    // Built on the first call and shared afterwards; the language makes this initialization happen
    // once even when threads race for it.
    static const UInt1024 modulus = MakeBuiltInModulus();
    return modulus;
}

const UInt1024& DiffieHellman::GetBuiltInGenerator()
{
    static const UInt1024 generator = UInt1024::FromBytes("\x02", 1);
    return generator;
}

std::unique_ptr<DiffieHellman> DiffieHellman::CreateBuiltIn()
{
    const uint8_t generator = 2;
    auto agreement = std::make_unique<DiffieHellman>(GetBuiltInModulus().bytes, kNumberSize, &generator, 1);
    // The constructor sets only the group, so the pair has no usable keys until this succeeds.
    if (!agreement->GenerateKeys())
    {
        return nullptr;
    }
    return agreement;
}

bool DiffieHellman::GenerateKeys()
{
    UInt1024 exponent;
    if (!GetSecureRandomBytes(exponent.bytes, sizeof exponent.bytes))
    {
        LogRelease(kLogError, "DiffieHellman: the system's random source failed; no key pair was made.");
        // Clears a pair made by an earlier call too, so a failed renewal does not leave the old
        // keys in use.
        mPrivateExponent = UInt1024();
        mPublicValue = UInt1024();
        return false;
    }
    mPrivateExponent = exponent;
    // The public value is the generator to the private exponent, mod the modulus, so it has to be
    // computed after both are set.
    mPublicValue = PowMod(mGenerator, mPrivateExponent, mModulus);
    return true;
}

namespace
{

// Made on first use, in about 57,000 multiplications (7 MB), and kept for the process.
const FixedBasePowers& BuiltInGeneratorPowers()
{
    static const FixedBasePowers powers(DiffieHellman::GetBuiltInGenerator(),
                                        DiffieHellman::GetBuiltInModulus(),
                                        DiffieHellman::kServerExponentBytes);
    return powers;
}

} // namespace

UInt1024 DiffieHellman::BuiltInGeneratorPower(const ServerExponent& exponent)
{
    return BuiltInGeneratorPowers().Power(exponent.data(), exponent.size());
}

std::unique_ptr<DiffieHellman> DiffieHellman::CreateBuiltInServerPair(const ServerExponent& exponent)
{
    // The generator goes in as all 128 bytes here and as a single byte in CreateBuiltIn; shorter
    // input is zero-extended, so both give 2.
    auto pair = std::make_unique<DiffieHellman>(GetBuiltInModulus().bytes, kNumberSize,
                                                GetBuiltInGenerator().bytes, kNumberSize);
    // The 20 bytes become the low end of a 1024-bit number whose other 108 bytes are zero.
    pair->mPrivateExponent = UInt1024::FromBytes(exponent.data(), exponent.size());
    pair->mPublicValue = BuiltInGeneratorPower(exponent);
    return pair;
}

std::unique_ptr<DiffieHellman> DiffieHellman::CreateBuiltInServerPair()
{
    ServerExponent exponent;
    if (!GetSecureRandomBytes(exponent.data(), exponent.size()))
    {
        LogRelease(kLogError, "DiffieHellman: the system's random source failed; no key pair was made.");
        return nullptr;
    }
    return CreateBuiltInServerPair(exponent);
}

// Both sides reach the same number, since (g^a)^b and (g^b)^a are equal mod p. The peer's value is
// used as given, without a range check.
UInt1024 DiffieHellman::ComputeSharedSecret(const UInt1024& peer) const
{
    return PowMod(peer, mPrivateExponent, mModulus);
}

void DiffieHellman::AppendKeyBlob(const uint8_t* bytes, uint32_t length, mem::vector<uint8_t>& blob)
{
    // The old size is kept because the resize changes it. The resize may also move the storage, so
    // `bytes` must not point into `blob`.
    const size_t at = blob.size();
    blob.resize(at + 4 + length);
    for (int i = 0; i < 4; ++i)
    {
        blob[at + size_t(i)] = uint8_t(length >> (8 * i));
    }
    // memcpy must not be given a null pointer even for zero bytes, and an empty input may come
    // with one.
    if (length > 0)
    {
        std::memcpy(blob.data() + at + 4, bytes, length);
    }
}

void DiffieHellman::AppendKeyParams(mem::vector<uint8_t>& blob) const
{
    AppendKeyBlob(mGenerator.bytes, kNumberSize, blob);
    // Generator first: CreateFromKeyParams reads the blobs by position, and IsBuiltInKeyParams
    // compares the bytes as they stand.
    AppendKeyBlob(mModulus.bytes, kNumberSize, blob);
}

void DiffieHellman::AppendPublicKey(mem::vector<uint8_t>& blob) const
{
    AppendKeyBlob(mPublicValue.bytes, kNumberSize, blob);
}

std::unique_ptr<DiffieHellman> DiffieHellman::CreateFromKeyParams(const uint8_t* keyParams, size_t length)
{
    size_t offset = 0;
    const uint8_t* generator = nullptr;
    const uint8_t* modulus = nullptr;
    uint32_t generatorLength = 0;
    uint32_t modulusLength = 0;
    // The offset runs on from one read to the next: after a 128-byte generator it is 132, where
    // the modulus's length begins. Bytes after the second blob are ignored.
    if (!ReadBlob(keyParams, length, offset, generator, generatorLength) ||
        !ReadBlob(keyParams, length, offset, modulus, modulusLength))
    {
        LogRelease(kLogError, "DiffieHellman: key parameters of %zu bytes declare more bytes than they hold.",
                   length);
        return nullptr;
    }
    auto agreement = std::make_unique<DiffieHellman>(modulus, modulusLength, generator, generatorLength);
    if (!agreement->GenerateKeys())
    {
        return nullptr;
    }
    return agreement;
}

namespace
{

// The peer's value from its public-key blob; false, logged, when the declared length runs past
// the bytes.
bool ReadPeerValue(const uint8_t* publicKey, size_t length, UInt1024& peer)
{
    size_t offset = 0;
    const uint8_t* value = nullptr;
    uint32_t valueLength = 0;
    if (!ReadBlob(publicKey, length, offset, value, valueLength))
    {
        LogRelease(kLogError, "DiffieHellman: a public key of %zu bytes declares more bytes than it holds.",
                   length);
        return false;
    }
    peer = UInt1024::FromBytes(value, valueLength);
    return true;
}

} // namespace

bool DiffieHellman::ComputeSharedSecretFromBlob(const DiffieHellman& agreement, const uint8_t* publicKey,
                                                size_t length, mem::vector<uint8_t>& secret)
{
    UInt1024 peer;
    if (!ReadPeerValue(publicKey, length, peer))
    {
        return false;
    }
    const UInt1024 shared = agreement.ComputeSharedSecret(peer);
    // All 128 bytes are stored even when the number is small, so the secret has the same length on
    // both sides.
    secret.assign(shared.bytes, shared.bytes + kNumberSize);
    return true;
}

bool DiffieHellman::ComputeServerSecretFromBlob(const ServerExponent& exponent, const uint8_t* publicKey,
                                                size_t length, mem::vector<uint8_t>& secret)
{
    UInt1024 peer;
    if (!ReadPeerValue(publicKey, length, peer))
    {
        return false;
    }
    // Gives what the pair from CreateBuiltInServerPair with this exponent would, without building
    // one. The modulus is fixed, so the peer must have used the built-in group.
    const UInt1024 shared =
        PowMod(peer, UInt1024::FromBytes(exponent.data(), exponent.size()), GetBuiltInModulus());
    secret.assign(shared.bytes, shared.bytes + kNumberSize);
    return true;
}

bool DiffieHellman::IsBuiltInKeyParams(const uint8_t* keyParams, size_t length)
{
    // Made once from an object that never generates keys, as the parameters need only the group.
    static const mem::vector<uint8_t> builtIn = []
    {
        mem::vector<uint8_t> blob;
        DiffieHellman(GetBuiltInModulus().bytes, kNumberSize, GetBuiltInGenerator().bytes, kNumberSize)
            .AppendKeyParams(blob);
        return blob;
    }();
    // The length is compared first so that memcmp stays inside both buffers. The encoding must
    // match as well as the numbers: a generator of 2 sent as a one-byte blob makes 137 bytes
    // instead of 264 and is refused.
    return length == builtIn.size() && std::memcmp(keyParams, builtIn.data(), length) == 0;
}

bool DiffieHellman::IsPeerPublicKeyAcceptable(const uint8_t* publicKey, size_t length) const
{
    size_t offset = 0;
    const uint8_t* value = nullptr;
    uint32_t valueLength = 0;
    if (!ReadBlob(publicKey, length, offset, value, valueLength) || valueLength > kNumberSize)
    {
        return false;
    }
    const UInt1024 peer = UInt1024::FromBytes(value, valueLength);
    const UInt1024 two = UInt1024::FromBytes("\x02", 1);
    // With p = 23 this accepts 2 to 21. The powers of 0 and 1 never change, and those of 22, which
    // is -1 mod 23, are only 1 and 22. The last test refuses a modulus below 2, for which p - 2
    // has no meaning.
    return IsAtLeast(peer, two) && IsAtLeast(Subtract(mModulus, two), peer) && IsAtLeast(mModulus, two);
}

} // namespace GAME
