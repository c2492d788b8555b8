#pragma once
#include "net/networkaddress.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class NetworkEntityList;

enum NetworkMode : int32_t
{
    kNetworkModeLAN = 0,
    kNetworkModeInternet = 1,
    kNetworkModeNotInitialized = 2,
};

// The base of the client, server and stub connection managers. The engine makes one of them
// current and updates it each frame while its mode is not 2.
class ConnectionManager
{
public:
    ConnectionManager();
    virtual ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    virtual void Update(int frameTime);
    virtual bool Initialize(NetworkMode mode);
    // Closes every connection; the mode returns to 2.
    virtual bool Shutdown();
    virtual void DumpHostTable();
    virtual void DumpStats();
    virtual NetworkEntityList* GetNetworkEntityList();

    NetworkMode GetNetworkMode() const { return mNetworkMode; }
    bool IsInitialized() const { return mNetworkMode != kNetworkModeNotInitialized; }
    // Sets the logging flag on the manager and every socket it owns.
    void SetNetworkLogging(bool logging) { mLogging = logging; }
    bool GetNetworkLogging() const { return mLogging; }
    void SetNetworkStats(bool stats) { mStats = stats; }
    bool GetNetworkStats() const { return mStats; }
    bool IsNetworkEnabled() const { return mNetworkEnabled; }
    // This host's id; -1 until one is assigned.
    int32_t GetLocalHostID() const { return mLocalHostId; }
    // The host limit plus 1: the host part of ids made offline.
    int32_t GetOfflineHostID() const { return static_cast<int32_t>(mHostLimit) + 1; }
    unsigned int GetShutdownCount() const { return mShutdownCount; }
    // This machine's address on the network the game is played on.
    const IPVNetworkAddress& GetLocalIP() const { return mLocalAddress; }
    // Takes the first IPv4 address of an interface other than loopback, else loopback's.
    void FindLocalIP();

protected:
    std::unique_ptr<NetworkEntityList> mEntityList;
    NetworkMode mNetworkMode = kNetworkModeNotInitialized;
    bool mNetworkEnabled = false;
    int32_t mLocalHostId = -1;
    uint32_t mHostLimit = 4;
    bool mLogging = false;
    bool mStats = false;
    unsigned int mShutdownCount = 0;
    IPVNetworkAddress mLocalAddress;
};

// Hosts a game.
class ServerConnectionManager : public ConnectionManager
{
public:
    ServerConnectionManager();
};

// Joins a hosted game.
class ClientConnectionManager : public ConnectionManager
{
public:
    ClientConnectionManager();
};

// Play without a network: keeps the per-frame update and the entity list working.
class StubConnectionManager : public ConnectionManager
{
public:
    StubConnectionManager();
    void Update(int frameTime) override;
    bool Initialize(NetworkMode mode) override;
    bool Shutdown() override;
};

} // namespace GAME
