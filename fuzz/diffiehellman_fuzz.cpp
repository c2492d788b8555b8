// A connect request's key material as a client may send it: key parameters (generator blob,
// modulus blob) and then a public-key blob. The readers must refuse declared lengths past the
// bytes and compute with anything else; the group and range checks must never read outside.
#include "net/diffiehellman.h"
#include "platform/securerandom.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace GAME;

namespace
{

// A fixed exponent keeps runs repeatable.
bool FixedRandom(void* bytes, size_t size)
{
    std::memset(bytes, 0xA5, size);
    return true;
}

// The bytes the two key-params blobs take, or the whole input when they run past it.
size_t KeyParamsExtent(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    for (int blob = 0; blob < 2; ++blob)
    {
        if (size - offset < 4)
        {
            return size;
        }
        uint32_t length;
        std::memcpy(&length, data + offset, 4);
        if (length > size - offset - 4)
        {
            return size;
        }
        offset += 4 + size_t(length);
    }
    return offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetSecureRandomHook(&FixedRandom);
    static const std::unique_ptr<DiffieHellman> builtIn = DiffieHellman::CreateBuiltIn();

    const size_t split = KeyParamsExtent(data, size);
    const uint8_t* publicKey = data + split;
    const size_t publicKeyLength = size - split;

    volatile bool sink = DiffieHellman::IsBuiltInKeyParams(data, split);
    sink = builtIn->IsPeerPublicKeyAcceptable(data, size);
    sink = builtIn->IsPeerPublicKeyAcceptable(publicKey, publicKeyLength);
    mem::vector<uint8_t> secret;
    sink = DiffieHellman::ComputeSharedSecretFromBlob(*builtIn, publicKey, publicKeyLength, secret);

    const std::unique_ptr<DiffieHellman> agreement = DiffieHellman::CreateFromKeyParams(data, split);
    if (agreement != nullptr)
    {
        sink = agreement->IsPeerPublicKeyAcceptable(publicKey, publicKeyLength);
        sink = DiffieHellman::ComputeSharedSecretFromBlob(*agreement, publicKey, publicKeyLength, secret);
        mem::vector<uint8_t> blob;
        agreement->AppendKeyParams(blob);
        agreement->AppendPublicKey(blob);
    }
    (void)sink;
    return 0;
}
