#include "net/networkconnection.h"

#include "engine/core/log.h"
#include "engine/core/md5.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace GAME
{

namespace
{

// The default built-in key is the MD5 digest of these 56 bytes: a 10-byte text and a 46-byte
// table (the odd primes below 212).
constexpr char kKeyText[10] = {'E', 'n', 'g', 'i', 'n', 'e', 'L', 'i', 'n', 'k'};
constexpr uint8_t kKeyTable[46] = {3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,
                                   43,  47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,
                                   101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
                                   163, 167, 173, 179, 181, 191, 193, 197, 199, 211};

std::mutex gBuiltInKeyLock;

mem::vector<uint8_t>& BuiltInKey()
{
    static mem::vector<uint8_t> key = NetworkConnection::GetDefaultBuiltInKey();
    return key;
}

mem::vector<uint8_t> CutKey(const mem::vector<uint8_t>& key)
{
    const size_t size = std::min(key.size(), NetworkConnection::kMaxKeySize);
    return mem::vector<uint8_t>(key.begin(), key.begin() + long(size));
}

bool CoversAuthenticationBytes(uint32_t length, uint32_t offset, uint32_t size)
{
    return uint64_t(offset) + size <= length;
}

} // namespace

NetworkConnection::NetworkConnection()
{
    AddKey(GetBuiltInKey());
}

NetworkConnection::~NetworkConnection() = default;

mem::vector<uint8_t> NetworkConnection::GetDefaultBuiltInKey()
{
    uint8_t bytes[sizeof kKeyText + sizeof kKeyTable];
    std::memcpy(bytes, kKeyText, sizeof kKeyText);
    std::memcpy(bytes + sizeof kKeyText, kKeyTable, sizeof kKeyTable);
    const MD5Digest digest = MD5::Compute(bytes, sizeof bytes);
    return mem::vector<uint8_t>(std::begin(digest.bytes), std::end(digest.bytes));
}

void NetworkConnection::SetBuiltInKey(const mem::vector<uint8_t>& key)
{
    std::lock_guard<std::mutex> guard(gBuiltInKeyLock);
    BuiltInKey() = CutKey(key);
}

mem::vector<uint8_t> NetworkConnection::GetBuiltInKey()
{
    std::lock_guard<std::mutex> guard(gBuiltInKeyLock);
    return BuiltInKey();
}

void NetworkConnection::AddKey(const mem::vector<uint8_t>& key)
{
    mem::vector<uint8_t> cut = CutKey(key);
    if (!mKeys.empty() && mKeys.back() == cut)
    {
        return;
    }
    mPreparedKeys.emplace_back(cut.data(), uint32_t(cut.size()));
    mKeys.push_back(std::move(cut));
}

void NetworkConnection::CleanKeyList()
{
    if (mKeys.size() > 1)
    {
        mKeys.erase(mKeys.begin(), mKeys.end() - 1);
        mPreparedKeys.erase(mPreparedKeys.begin(), mPreparedKeys.end() - 1);
    }
}

void NetworkConnection::SignPacket(uint8_t* image, uint32_t length, uint32_t offset, uint32_t size) const
{
    if (mPreparedKeys.empty() || !CoversAuthenticationBytes(length, offset, size))
    {
        return;
    }
    std::memset(image + offset, 0, size);
    uint8_t digest[SHA1::kDigestSize];
    mPreparedKeys.back().Compute(image, length, digest);
    std::memcpy(image + offset, digest, std::min<uint32_t>(size, SHA1::kDigestSize));
}

bool NetworkConnection::AuthenticatePacket(uint8_t* image, uint32_t length, uint32_t offset,
                                           uint32_t size) const
{
    if (CoversAuthenticationBytes(length, offset, size))
    {
        const uint32_t compared = std::min<uint32_t>(size, SHA1::kDigestSize);
        uint8_t signature[SHA1::kDigestSize];
        std::memcpy(signature, image + offset, compared);
        std::memset(image + offset, 0, size);
        for (auto key = mPreparedKeys.rbegin(); key != mPreparedKeys.rend(); ++key)
        {
            uint8_t digest[SHA1::kDigestSize];
            key->Compute(image, length, digest);
            if (std::memcmp(digest, signature, compared) == 0)
            {
                return true;
            }
        }
    }
    LogRelease(kLogError, "Packet Authentication failure!");
    return false;
}

} // namespace GAME
