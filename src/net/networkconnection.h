#pragma once
// The link to one peer. This first version holds the link's signing keys and signs and checks
// packet images; sockets, sequencing, resends and heartbeats join it in place.
//
// A packet image is signed with HMAC-SHA1 over the whole image, header and payload, with the
// header's 8 authentication bytes (offset 8) zero; the first 8 digest bytes then fill them.
#include "engine/core/containers.h"
#include "net/hmacsha1.h"

#include <cstddef>
#include <cstdint>

namespace GAME
{

class NetworkConnection
{
public:
    // Where the packet header keeps its authentication bytes; NetPacketHeader's
    // GetAuthenticationOffset and GetAuthenticationSize replace these when it lands.
    static constexpr uint32_t kAuthenticationOffset = 8;
    static constexpr uint32_t kAuthenticationSize = 8;
    static constexpr size_t kMaxKeySize = 16;

    // The key list starts with the built-in connection key.
    NetworkConnection();
    virtual ~NetworkConnection();
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    // The built-in connection key signs a link until the key agreement replaces it. It is a
    // public constant shared by every peer, not a credential: it protects against stray and
    // corrupted packets only. The default is the MD5 of fixed bytes in the library; a game
    // whose peers all set another value (at most 16 bytes, longer is cut) before creating
    // connections keeps its links apart from other builds.
    static void SetBuiltInKey(const mem::vector<uint8_t>& key);
    static mem::vector<uint8_t> GetBuiltInKey();
    static mem::vector<uint8_t> GetDefaultBuiltInKey();

    // Keeps the key's first 16 bytes; appended unless equal to the newest key.
    void AddKey(const mem::vector<uint8_t>& key);
    // Keeps only the newest key.
    void CleanKeyList();
    // Oldest first.
    const mem::vector<mem::vector<uint8_t>>& GetKeyList() const { return mKeys; }

    // Zeroes the authentication bytes and fills them with the HMAC of the whole image under the
    // newest key. Nothing is written without a key or when the image is shorter than the bytes.
    void SignPacket(uint8_t* image, uint32_t length, uint32_t offset = kAuthenticationOffset,
                    uint32_t size = kAuthenticationSize) const;
    // Checks the image's signature against every key, newest first; the authentication bytes
    // are zero afterwards. A failure (also an image shorter than the bytes) is logged.
    bool AuthenticatePacket(uint8_t* image, uint32_t length, uint32_t offset = kAuthenticationOffset,
                            uint32_t size = kAuthenticationSize) const;

private:
    mem::vector<mem::vector<uint8_t>> mKeys;
    // Beside each key, the key made ready for hashing.
    mem::vector<HmacSha1Key> mPreparedKeys;
};

} // namespace GAME
