#pragma once
#include "engine/core/containers.h"
#include "ui/inputdevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace GAME
{

class Steamworks;
class Timer;

// Turns the platform's action-based controller input into the engine's controller events, which
// the engine offers to the display's widgets after the input device's own events. The game
// declares action sets and bindings; every frame the device activates the current set, reads the
// bound actions and appends one event per report. It also notices controllers coming and going
// and names the button images of an action's origins for on-screen hints.
class SteamControllerDevice
{
public:
    // How a binding reports its action; a negative type makes the binding inert.
    enum EventType : int32_t
    {
        kEventPress = 0,        // a press
        kEventPressRelease = 1, // a press and a release
        kEventRepeat = 2,       // a press in every frame while held
        kEventAnalog = 3,       // both axes in every frame
    };

    struct ActionSetRecord
    {
        std::string name;
        uint64_t handle = 0;
    };

    struct ActionRecord
    {
        std::string actionName;
        EventType type = kEventPress;
        int actionSet = -1; // -1: every set
        uint32_t eventId = 0;
        uint64_t digitalHandle = 0;
        uint64_t analogHandle = 0;
        float deadZone = 0.0f;
        bool down = false;
    };

    // How often a game may look for a controller again; the device itself does not use it.
    static constexpr int kReconnectPeriod = 3000;

    SteamControllerDevice();
    // For tests and replays: the clock that times the mute after an action-set change.
    explicit SteamControllerDevice(std::unique_ptr<Timer> timer);
    ~SteamControllerDevice();
    SteamControllerDevice(const SteamControllerDevice&) = delete;
    SteamControllerDevice& operator=(const SteamControllerDevice&) = delete;

    // Looks the set up by name on the platform (handle 0 without a controller interface).
    uint32_t AddActionSet(const char* name);
    // An index AddActionSet returned, or -1 for none.
    void SetActionSet(int index);
    // A later binding with an event id already bound reports but is not found by that id.
    int AddBinding(uint32_t eventId, const char* actionName, EventType type, int actionSet, float deadZone);

    void Update(int ms);
    // The events of the last connected update.
    mem::vector<InputDevice::ControllerEvent>& GetEvents() { return mEvents; }
    bool IsConnected() const { return mConnected; }

    // Appends the image file names of the origins bound to the event's action in the set.
    void GetGlyphs(uint32_t actionSet, uint32_t eventId, bool large, mem::vector<std::string>& images);

private:
    void Connect();
    void ReadBindings();
    void AddDebugLines() const;

    bool mConnected = false;
    Steamworks* mSteamworks = nullptr;
    mem::vector<InputDevice::ControllerEvent> mEvents;
    mem::vector<int32_t> mOrigins;
    mem::vector<ActionSetRecord> mActionSets;
    int mCurrentActionSet = -1;
    mem::vector<ActionRecord> mBindings;
    int mReconnectCountdown = 0;
    int32_t mAnalogMode = 0;
    float mAnalogX = 0.0f;
    float mAnalogY = 0.0f;
    bool mAnalogActive = false;
    bool mDigitalState = false;
    bool mDigitalActive = false;
    std::unordered_map<uint32_t, size_t> mBindingByEventId;
    int mDisconnectCountdown = 0;
    bool mSetChanged = false;
    std::unique_ptr<Timer> mTimer;
};

} // namespace GAME
