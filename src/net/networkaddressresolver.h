#pragma once
// One connect handshake in progress. A client runs one per connect attempt; a server runs one
// per joining client. The owning manager updates it every frame, hands it the packets it
// accepts and, once it reports done, completes and deletes it.
#include "engine/core/timer.h"
#include "net/diffiehellman.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class ConnectionManager;
class NetPacket;
class NetworkAddress;

class NetworkAddressResolver
{
public:
    // The protocol version both sides of the handshake speak.
    static constexpr int32_t kNetworkVersion = 12;
    // A client sends its connect request this often until it is answered, and starts a new
    // attempt no sooner after its last request: the server's patience is counted in it.
    static constexpr int kRequestInterval = 4000;

    explicit NetworkAddressResolver(ConnectionManager& manager) : mManager(manager) {}
    virtual ~NetworkAddressResolver() = default;
    NetworkAddressResolver(const NetworkAddressResolver&) = delete;
    NetworkAddressResolver& operator=(const NetworkAddressResolver&) = delete;

    virtual void Update() {}
    virtual void HandlePacket(NetPacket*) {}
    virtual void Start(const NetworkAddress&, unsigned) {}
    virtual void Complete()
    {
        mDone = false;
        mStarted = false;
    }
    virtual bool IsForSteamUser(uint64_t) const { return false; }
    // The packet belongs to this resolver's handshake.
    virtual bool Matches(NetPacket*) const { return false; }

    bool IsDone() const { return mDone; }
    bool IsStarted() const { return mStarted; }
    bool IsActive() const { return mActive; }
    const DiffieHellman* GetKeyAgreement() const { return mKeyAgreement.get(); }

protected:
    bool mDone = false;
    bool mStarted = false;
    std::unique_ptr<DiffieHellman> mKeyAgreement;
    bool mActive = false;
    ConnectionManager& mManager;
    SystemTimer mTimer;
};

} // namespace GAME
