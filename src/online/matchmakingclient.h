#pragma once
// Publishes a hosted game on the maker's matchmaking service over UDP (see matchmakingservice.h
// for the wire). It learns the server's public address from the service, registers a listing,
// describes the game as a table of short key/value entries kept in step with the engine's
// GameInfo, and sends each changed entry until the service acknowledges it by the key's hash.
// It then activates the listing, keeps it alive and withdraws it.
//
// States: not listed -> (Publish) pending -> (Added) listed -> (first acknowledged entry)
// activation needed -> (next tick sends Activation) -> (Activation reply) activated. A Republish
// or a failed entry returns to not listed. Without the service's settings it sends nothing.
#include "engine/core/containers.h"
#include "online/matchmakingservice.h"
#include "online/serverlisting.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace GAME
{

class GameInfo;

class MatchmakingClient : public ServerListing
{
public:
    struct Entry
    {
        std::string key;
        std::string value;
        bool unacknowledged = true;
    };

    static constexpr int kPublishInterval = 10000;
    // From the sixth unanswered Publish on.
    static constexpr int kSlowPublishInterval = 180000;
    static constexpr int kFastPublishAttempts = 5;
    static constexpr int kPublicAddressAttempts = 3;

    // MurmurHash3 x86 32-bit of the key's bytes with the service's seed: the service names an
    // acknowledged entry by it.
    static uint32_t HashKey(std::string_view key);

    MatchmakingClient();
    ~MatchmakingClient() override;
    MatchmakingClient(const MatchmakingClient&) = delete;
    MatchmakingClient& operator=(const MatchmakingClient&) = delete;

    // Learns the public address (up to three queries) and connects to the service; always true.
    bool Start(const IPVNetworkAddress& gameAddress) override;
    // true publishes when not listed; false withdraws the listing and stops the keep-alives.
    void SetActive(bool active) override;
    void Publish() override;
    // One received reply, then the publish tick and the keep-alive when they are due.
    void Update(int ms) override;
    void ForceUpdate() override;

    // What the service was told and answered, for the owner's display.
    bool IsListed() const { return mListed; }
    bool IsActivated() const { return mActivated; }
    uint32_t GetPublicAddress() const { return mPublicAddress; }
    // The token of the last Publish, which every reply must echo; 0 before.
    uint32_t GetToken() const { return mToken; }
    const Entry* FindEntry(std::string_view key) const;
    size_t GetEntryCount() const { return mEntries.size(); }

    // Handles one datagram from the service as Update does.
    void HandleReply(const uint8_t* data, size_t size);

private:
    void OpenSocket(bool reopen);
    void Send(const mem::vector<uint8_t>& message);
    void SendIdMessage(uint8_t type, uint32_t first, uint32_t second);
    void SetEntry(const std::string& key, const std::string& value);
    void RefreshEntries();
    void ClearEntries();
    void Reset();
    const GameInfo& Game() const;

    MatchmakingSocket mSocket;
    std::unordered_map<uint32_t, std::unique_ptr<Entry>> mEntries;
    // Insertion order, so that entries go out in the order they were made.
    mem::vector<uint32_t> mOrder;
    bool mChanged = true;
    int mPublishCountdown = kPublishInterval;
    int mPublishInterval = kPublishInterval;
    int mKeepAliveCountdown = 0;
    int mKeepAliveInterval = 0;
    bool mListed = false;
    bool mPublishPending = false;
    bool mRefused = false;
    bool mActivated = false;
    bool mActivationNeeded = false;
    int mPublishAttempts = 0;
    mem::vector<uint8_t> mReceiveBuffer;
    uint32_t mListingId = 0;
    uint32_t mToken = 0;
    uint32_t mPublicAddress = 0;
    uint16_t mGamePort = 0;
    uint16_t mLocalPort = 0;
};

} // namespace GAME
