// Seeds for the key-agreement readers: key parameters and public keys as the handshake writes
// them, for the built-in group, a small foreign group and blobs of other declared lengths.
#include "net/diffiehellman.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const std::string& name, const mem::vector<uint8_t>& bytes)
    { fuzz::SaveSeed(dir / name, bytes); };

    const std::unique_ptr<DiffieHellman> builtIn = DiffieHellman::CreateBuiltIn();
    if (builtIn == nullptr)
    {
        return 1;
    }
    mem::vector<uint8_t> request;
    builtIn->AppendKeyParams(request);
    write("keyparams", request);
    builtIn->AppendPublicKey(request);
    write("request", request);
    mem::vector<uint8_t> publicKey;
    builtIn->AppendPublicKey(publicKey);
    write("publickey", publicKey);

    // A foreign group with short blobs: generator 5 modulo 23, and a public value of 8.
    const uint8_t generator = 5;
    const uint8_t modulus = 23;
    const uint8_t value = 8;
    mem::vector<uint8_t> foreign;
    DiffieHellman::AppendKeyBlob(&generator, 1, foreign);
    DiffieHellman::AppendKeyBlob(&modulus, 1, foreign);
    DiffieHellman::AppendKeyBlob(&value, 1, foreign);
    write("foreign", foreign);

    // An over-long public value (converted to zero) and an empty one.
    mem::vector<uint8_t> wide(200, 0x7F);
    mem::vector<uint8_t> overLong;
    DiffieHellman::AppendKeyBlob(wide.data(), uint32_t(wide.size()), overLong);
    write("overlong", overLong);
    mem::vector<uint8_t> empty;
    DiffieHellman::AppendKeyBlob(nullptr, 0, empty);
    write("empty", empty);
    return 0;
}
