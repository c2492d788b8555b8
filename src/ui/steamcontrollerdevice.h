#pragma once
#include "engine/core/containers.h"
#include "ui/inputdevice.h"

namespace GAME
{

// Turns the platform's action-based controller input into the engine's controller events, which
// the engine offers to the display's widgets after the input device's own events.
class SteamControllerDevice
{
public:
    SteamControllerDevice() = default;
    SteamControllerDevice(const SteamControllerDevice&) = delete;
    SteamControllerDevice& operator=(const SteamControllerDevice&) = delete;

    // Reads the bindings' actions of the frame into the event list.
    void Update(int ms);
    // The events of the frame.
    mem::vector<InputDevice::ControllerEvent>& GetEvents() { return mEvents; }
    bool IsConnected() const { return mConnected; }

private:
    bool mConnected = false;
    mem::vector<InputDevice::ControllerEvent> mEvents;
};

} // namespace GAME
