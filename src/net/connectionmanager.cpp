#include "net/connectionmanager.h"

#include "net/networkentitylist.h"

namespace GAME
{

ConnectionManager::ConnectionManager()
{
    // The socket layer's start-up and the local adapter scan join here with the sockets.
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
