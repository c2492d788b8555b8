#include "online/steamworks.h"

#include "ui/steamcontrollerdevice.h"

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

} // namespace GAME
