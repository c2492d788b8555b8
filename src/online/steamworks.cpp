#include "online/steamworks.h"

#include "platform/steam/remotestorage.h"
#include "ui/steamcontrollerdevice.h"

#include <climits>
#include <vector>

namespace GAME
{

Steamworks* Steamworks::Get()
{
    // Kept for the whole run: the platform's callbacks may name it at any time.
    static Steamworks* const instance = new Steamworks;
    return instance;
}

Steamworks::~Steamworks()
{
    Shutdown();
}

void Steamworks::Initialize()
{
    // The platform's controller interface is made and initialised here once the stand-in has one.
    if (mControllerDevice == nullptr)
    {
        mControllerDevice = new SteamControllerDevice;
    }
}

void Steamworks::Update(int ms)
{
    // The platform callbacks run here once the stand-in delivers them.
    if (mControllerDevice != nullptr)
    {
        mControllerDevice->Update(ms);
    }
}

void Steamworks::Shutdown()
{
    delete mControllerDevice;
    mControllerDevice = nullptr;
}

bool Steamworks::CloudWrite(const std::string& name, const void* data, unsigned size, bool async)
{
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    if (storage == nullptr || size > unsigned(INT_MAX))
    {
        return false;
    }
    return async ? storage->FileWriteAsync(name, data, size) : storage->FileWrite(name, data, size);
}

unsigned Steamworks::CloudGetFileSize(const std::string& name)
{
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    return storage == nullptr ? 0 : unsigned(storage->GetFileSize(name));
}

bool Steamworks::CloudRead(const std::string& name, void* buffer, unsigned size)
{
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    if (storage == nullptr || size > unsigned(INT_MAX))
    {
        return false;
    }
    return storage->FileRead(name, buffer, int32_t(size)) == int32_t(size);
}

bool Steamworks::CloudClear()
{
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    if (storage == nullptr)
    {
        return false;
    }
    // Collect first: deleting while walking the listing would shift the indices.
    std::vector<std::string> names;
    for (int32_t i = 0, count = storage->GetFileCount(); i < count; ++i)
    {
        int32_t size = 0;
        names.push_back(storage->GetFileNameAndSize(i, &size));
    }
    bool cleared = true;
    for (const std::string& name : names)
    {
        cleared = storage->FileDelete(name) && cleared;
    }
    return cleared;
}

} // namespace GAME
