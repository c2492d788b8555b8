#pragma once
// Diffie-Hellman key agreement over 1024-bit numbers, as the connect handshake carries it.
//
// Blobs on the wire: a u32 little-endian length, then that many bytes. The key parameters are
// two blobs, the generator then the modulus, each declared as its full 128 bytes (264 bytes in
// all); a public key is one blob of 128 bytes (132 bytes). Numbers are least significant byte
// first. The shared secret is 128 bytes in the same order; its first 16 bytes sign the link.
#include "engine/core/containers.h"
#include "net/uint1024.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace GAME
{

class DiffieHellman
{
public:
    static constexpr uint32_t kNumberSize = UInt1024::kSize;
    static constexpr size_t kKeyParamsBlobSize = 2 * (4 + kNumberSize);
    static constexpr size_t kPublicKeyBlobSize = 4 + kNumberSize;

    // Strings of at most 128 bytes are zero-extended; a longer one gives zero. The private
    // exponent and public value stay zero until GenerateKeys.
    DiffieHellman(const uint8_t* modulus, size_t modulusLength, const uint8_t* generator,
                  size_t generatorLength);

    // The built-in group: a published 1024-bit safe prime and generator 2.
    static const UInt1024& GetBuiltInModulus();
    static const UInt1024& GetBuiltInGenerator();
    // A key pair in the built-in group, the client's side of the handshake; null when the
    // random source fails.
    static std::unique_ptr<DiffieHellman> CreateBuiltIn();

    // Draws a 128-byte private exponent from the system's random source and computes the
    // public value. On failure (logged) both stay zero and false is returned: the caller must
    // not offer or use such a key.
    bool GenerateKeys();
    // A server's private exponent in the built-in group: 160 bits, least significant byte
    // first. The 1024-bit group resists about 80 bits of work, which an exponent twice that long
    // keeps; what a client draws and sends is unchanged. A secret computed with it is one
    // exponentiation by 160 bits rather than by 1024.
    static constexpr uint32_t kServerExponentBytes = 20;
    using ServerExponent = std::array<uint8_t, kServerExponentBytes>;
    // The generator to the exponent in the built-in group, from a table of the generator's
    // powers made once per process: one multiplication per exponent byte, no exponentiation.
    static UInt1024 BuiltInGeneratorPower(const ServerExponent& exponent);
    // A built-in key pair with the exponent, its public value from that table.
    static std::unique_ptr<DiffieHellman> CreateBuiltInServerPair(const ServerExponent& exponent);
    // The same with an exponent from the system's random source; null (logged) when it fails.
    static std::unique_ptr<DiffieHellman> CreateBuiltInServerPair();
    // The secret a server exponent agrees with the peer's public-key blob, in the built-in group;
    // false, the vector untouched, when the blob declares more bytes than it holds.
    static bool ComputeServerSecretFromBlob(const ServerExponent& exponent, const uint8_t* publicKey,
                                            size_t length, mem::vector<uint8_t>& secret);

    // peer^x mod p.
    UInt1024 ComputeSharedSecret(const UInt1024& peer) const;

    // Appends the u32 length and the bytes to the blob.
    static void AppendKeyBlob(const uint8_t* bytes, uint32_t length, mem::vector<uint8_t>& blob);
    // The key-params blob: generator, then modulus.
    void AppendKeyParams(mem::vector<uint8_t>& blob) const;
    void AppendPublicKey(mem::vector<uint8_t>& blob) const;

    // Reads the generator and modulus blobs and makes a key pair with them. Null, with a log
    // line, when a declared length runs past the bytes or the random source fails.
    static std::unique_ptr<DiffieHellman> CreateFromKeyParams(const uint8_t* keyParams, size_t length);
    // Reads the peer's public-key blob and stores the 128-byte secret in the vector. False,
    // with the vector untouched, when the declared length runs past the bytes.
    static bool ComputeSharedSecretFromBlob(const DiffieHellman& agreement, const uint8_t* publicKey,
                                            size_t length, mem::vector<uint8_t>& secret);

    // The checks a server makes before it computes with what a client sent: the parameters
    // must be exactly the built-in group's blob, and a peer's public value (any blob, also
    // the server's reply as the client checks it) must lie from 2 to p - 2, so that neither
    // a weak group nor a degenerate value can force a predictable secret.
    static bool IsBuiltInKeyParams(const uint8_t* keyParams, size_t length);
    bool IsPeerPublicKeyAcceptable(const uint8_t* publicKey, size_t length) const;

    const UInt1024& GetModulus() const { return mModulus; }
    const UInt1024& GetGenerator() const { return mGenerator; }
    const UInt1024& GetPublicValue() const { return mPublicValue; }

private:
    UInt1024 mModulus;
    UInt1024 mGenerator;
    UInt1024 mPrivateExponent;
    UInt1024 mPublicValue;
};

} // namespace GAME
