#include "net/connectionmanager.h"

#include "net/networkentitylist.h"
#include "platform/datagramsocket.h"

#include <vector>

namespace GAME
{

ConnectionManager::ConnectionManager()
{
    // The socket layer's start-up joins here with the sockets.
    FindLocalIP();
}

void ConnectionManager::FindLocalIP()
{
    // The adapter list and the "networkAdapter" choice refine this with the manager's adapters.
    constexpr size_t kInterfaceLimit = 64;
    std::vector<InterfaceAddress> interfaces;
    mLocalAddress = IPVNetworkAddress();
    if (!ListIPv4Interfaces(interfaces, kInterfaceLimit))
    {
        return;
    }
    for (const InterfaceAddress& entry : interfaces)
    {
        if (entry.address != LoopbackAddress())
        {
            mLocalAddress = IPVNetworkAddress(entry.address, 0);
            return;
        }
    }
    if (!interfaces.empty())
    {
        mLocalAddress = IPVNetworkAddress(interfaces.front().address, 0);
    }
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::Update(int frameTime)
{
    if (mEntityList != nullptr)
    {
        mEntityList->Update(frameTime);
    }
}

bool ConnectionManager::Initialize(NetworkMode mode)
{
    // Opening the control sockets joins here with the sockets; nothing is sent before that.
    mNetworkMode = mode;
    return true;
}

bool ConnectionManager::Shutdown()
{
    ++mShutdownCount;
    mNetworkMode = kNetworkModeNotInitialized;
    mLocalHostId = -1;
    return true;
}

void ConnectionManager::DumpHostTable() {}

void ConnectionManager::DumpStats() {}

NetworkEntityList* ConnectionManager::GetNetworkEntityList()
{
    return mEntityList.get();
}

ServerConnectionManager::ServerConnectionManager()
{
    mEntityList = std::make_unique<ServerEntityList>();
}

ClientConnectionManager::ClientConnectionManager() = default;

StubConnectionManager::StubConnectionManager()
{
    mEntityList = std::make_unique<NetworkEntityList>();
    mNetworkEnabled = true;
}

void StubConnectionManager::Update(int frameTime)
{
    ConnectionManager::Update(frameTime);
}

bool StubConnectionManager::Initialize(NetworkMode)
{
    mNetworkMode = kNetworkModeNotInitialized;
    return true;
}

bool StubConnectionManager::Shutdown()
{
    ++mShutdownCount;
    return true;
}

} // namespace GAME
