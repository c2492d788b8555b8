/*
 * Polls the platform's controller actions once per update and turns them into a list of events
 * that is rebuilt each time. Sets and bindings are declared first; a successful Connect then
 * resolves the binding names to handles, and ReadBindings queries those handles for the current
 * set. Two countdowns pace the connection checks. A change of set raises a flag that silences
 * digital events until the timer has run long enough.
 */
#include "ui/steamcontrollerdevice.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "online/steamworks.h"
#include "platform/steam/steamcontroller.h"

#include <cmath>
#include <vector>

namespace GAME
{

namespace
{

// How long a changed action set keeps digital actions quiet, so that the press that changed it
// does not also act in the new set.
constexpr int kSetChangeMuteMs = 99;
// Milliseconds of update time between two checks that a connected controller is still there.
constexpr int kDisconnectCheckMs = 5000;

// Button images of the controller origins 1 to 38, in origin order.
constexpr const char* kOriginImages[] = {
    "button_a.tex",       "button_b.tex",
    "button_x.tex",       "button_y.tex",
    "shoulder_l.tex",     "shoulder_r.tex",
    "grip_l.tex",         "grip_r.tex",
    "button_start.tex",   "button_select.tex",
    "pad_l_touch.tex",    "pad_l_swipe.tex",
    "pad_l_click.tex",    "pad_l_dpad_n.tex",
    "pad_l_dpad_s.tex",   "pad_l_dpad_w.tex",
    "pad_l_dpad_e.tex",   "pad_r_touch.tex",
    "pad_r_swipe.tex",    "pad_r_click.tex",
    "pad_r_dpad_n.tex",   "pad_r_dpad_s.tex",
    "pad_r_dpad_w.tex",   "pad_r_dpad_e.tex",
    "trigger_l_pull.tex", "trigger_l_click.tex",
    "trigger_r_pull.tex", "trigger_r_click.tex",
    "stick_move.tex",     "stick_click.tex",
    "stick_dpad_n.tex",   "stick_dpad_s.tex",
    "stick_dpad_w.tex",   "stick_dpad_e.tex",
    "gyro.tex",           "gyro.tex",
    "gyro.tex",           "gyro.tex",
};
// Taken from the table, so the range check in GetGlyphs follows when images are added or removed.
constexpr int kOriginCount = int(sizeof(kOriginImages) / sizeof(kOriginImages[0]));

// Each axis is cut on its own and not rescaled: with a zone of 0.2, 0.15 becomes 0, while 0.2 and
// 0.3 pass unchanged.
float DeadZoned(float value, float deadZone)
{
    return std::fabs(value) < deadZone ? 0.0f : value;
}

} // namespace

SteamControllerDevice::SteamControllerDevice() : SteamControllerDevice(std::make_unique<SystemTimer>()) {}

// The timer must not be null, since it is reset right here.
SteamControllerDevice::SteamControllerDevice(std::unique_ptr<Timer> timer)
    : mSteamworks(Steamworks::Get()), mTimer(std::move(timer))
{
    mTimer->Reset();
}

SteamControllerDevice::~SteamControllerDevice() = default;

uint32_t SteamControllerDevice::AddActionSet(const char* name)
{
    ActionSetRecord set;
    set.name = name != nullptr ? name : "";
    set.handle = mSteamworks->ControllerGetActionSet(set.name.c_str());
    mActionSets.push_back(std::move(set));
    return uint32_t(mActionSets.size() - 1);
}

void SteamControllerDevice::SetActionSet(int index)
{
    // Choosing the current set again must not restart the mute, or a caller that sets it every
    // frame would keep digital actions silent.
    if (index == mCurrentActionSet)
    {
        return;
    }
    mCurrentActionSet = index;
    mSetChanged = true;
    mTimer->Reset();
}

int SteamControllerDevice::AddBinding(uint32_t eventId, const char* actionName, EventType type, int actionSet,
                                      float deadZone)
{
    ActionRecord binding;
    binding.actionName = actionName != nullptr ? actionName : "";
    binding.type = type;
    binding.actionSet = actionSet;
    binding.eventId = eventId;
    binding.deadZone = deadZone;
    mBindings.push_back(std::move(binding));
    const size_t index = mBindings.size() - 1;
    // emplace leaves an existing entry alone, so the first binding of an event id stays the one
    // GetGlyphs finds.
    mBindingByEventId.emplace(eventId, index);
    return int(index);
}

void SteamControllerDevice::Connect()
{
    mConnected = mSteamworks->ControllerIsConnected();
    if (!mConnected)
    {
        return;
    }
    // Handles are looked up again on each successful connect, so bindings can be declared before
    // any controller is present.
    for (ActionRecord& binding : mBindings)
    {
        // The three digital types are the contiguous values 0 to 2; a negative type matches
        // neither branch and keeps both handles at 0.
        if (binding.type >= kEventPress && binding.type <= kEventRepeat)
        {
            binding.digitalHandle = mSteamworks->ControllerGetDigitalHandle(binding.actionName.c_str());
        }
        else if (binding.type == kEventAnalog)
        {
            binding.analogHandle = mSteamworks->ControllerGetAnalogHandle(binding.actionName.c_str());
        }
    }
}

void SteamControllerDevice::Update(int ms)
{
    if (!mConnected)
    {
        // Events of a controller that has gone are not delivered again frame after frame.
        mEvents.clear();
        // The countdown starts at 0 and returns to 0 when a controller is lost, so the next update
        // tries to connect at once.
        mReconnectCountdown -= ms;
        if (mReconnectCountdown < 1)
        {
            Connect();
        }
    }
    // Tested again instead of using an else, so a controller found just above is already read in
    // this update.
    if (mConnected)
    {
        if (mCurrentActionSet >= 0 && size_t(mCurrentActionSet) < mActionSets.size())
        {
            // The set is activated in every connected update and before the reads, because the
            // platform reports actions for the active set.
            mSteamworks->ControllerSetActionSet(mActionSets[size_t(mCurrentActionSet)].handle);
        }
        mEvents.clear();
        ReadBindings();
        // Starts at 0, so the first connected update already verifies the connection. After that,
        // updates of 16 ms reach the next check on the 313th, when 5000 has fallen to -8.
        mDisconnectCountdown -= ms;
        if (mDisconnectCountdown < 1)
        {
            if (!mSteamworks->ControllerIsConnected())
            {
                mConnected = false;
                mReconnectCountdown = 0;
            }
            mDisconnectCountdown = kDisconnectCheckMs;
        }
        mTimer->Update(false);
        // Checked after the reads, so the update that passes the limit is still muted and digital
        // events resume with the next one. An elapsed time of 99 keeps the mute; 100 ends it.
        if (mSetChanged && mTimer->GetTotalElapsedTime() > kSetChangeMuteMs)
        {
            mSetChanged = false;
        }
    }
    if (gEngine != nullptr && gEngine->GetControllerDebugging())
    {
        AddDebugLines();
    }
}

void SteamControllerDevice::ReadBindings()
{
    for (ActionRecord& binding : mBindings)
    {
        // Inert bindings and those of other sets are skipped; a set of -1 matches whichever set is
        // current.
        if (binding.type < kEventPress || (binding.actionSet != -1 && binding.actionSet != mCurrentActionSet))
        {
            continue;
        }
        InputDevice::ControllerEvent event;
        event.id = int32_t(binding.eventId);
        if (binding.type == kEventAnalog)
        {
            const ControllerAnalogActionData_t data =
                mSteamworks->ControllerGetAnalogData(binding.analogHandle);
            mAnalogMode = data.eMode;
            mAnalogX = data.x;
            mAnalogY = data.y;
            mAnalogActive = data.bActive;
            event.x = DeadZoned(data.x, binding.deadZone);
            event.y = DeadZoned(data.y, binding.deadZone);
            // Analog events are sent even at 0, 0 and during the mute, so a receiver sees the
            // stick return to rest.
            mEvents.push_back(event);
            continue;
        }
        const ControllerDigitalActionData_t data =
            mSteamworks->ControllerGetDigitalData(binding.digitalHandle);
        mDigitalState = data.bState;
        mDigitalActive = data.bActive;
        if (data.bState)
        {
            // The down flag limits a held action to one press event; the repeat type bypasses it
            // and reports in every update.
            if (!binding.down || binding.type == kEventRepeat)
            {
                // Recorded even while muted: a button held through a set change then yields no
                // late press when the mute ends, except for the repeat type, which starts
                // reporting.
                binding.down = true;
                event.pressed = true;
                if (!mSetChanged)
                {
                    mEvents.push_back(event);
                }
            }
        }
        else if (binding.down)
        {
            // Only the press-and-release type reports letting go. The flag is cleared below for
            // the other types and during the mute too, so the next press counts as new.
            if (binding.type == kEventPressRelease && !mSetChanged)
            {
                mEvents.push_back(event);
            }
            binding.down = false;
        }
    }
}

// Uses gEngine without a test; Update calls it only after checking that the engine exists.
void SteamControllerDevice::AddDebugLines() const
{
    if (!mConnected)
    {
        gEngine->AddStatisticText("Controller: Disconnected");
        gEngine->AddStatisticText("ReconnectTimer: %i", mReconnectCountdown);
        return;
    }
    gEngine->AddStatisticText("Controller: Connected");
    gEngine->AddStatisticText("DisconnectTimer: %i", mDisconnectCountdown);
    gEngine->AddStatisticText("CurrentSet: %i", mCurrentActionSet);
    for (const ActionRecord& binding : mBindings)
    {
        // Action names come from the game's configuration: they are arguments, never the format.
        if (binding.analogHandle != 0)
        {
            gEngine->AddStatisticText("[%i] Binding %s: %f, %f", binding.actionSet,
                                      binding.actionName.c_str(), double(mAnalogX), double(mAnalogY));
        }
        else if (binding.digitalHandle != 0)
        {
            gEngine->AddStatisticText("[%i] Binding %s: %i (prev %i)", binding.actionSet,
                                      binding.actionName.c_str(), mDigitalState ? 1 : 0,
                                      binding.down ? 1 : 0);
        }
    }
}

void SteamControllerDevice::GetGlyphs(uint32_t actionSet, uint32_t eventId, bool large,
                                      mem::vector<std::string>& images)
{
    const auto found = mBindingByEventId.find(eventId);
    // An unknown event id or set index adds nothing, and the images already in the caller's list
    // stay.
    if (found == mBindingByEventId.end() || actionSet >= mActionSets.size())
    {
        return;
    }
    const ActionRecord& binding = mBindings[found->second];
    const uint64_t setHandle = mActionSets[actionSet].handle;
    std::vector<EControllerActionOrigin> origins;
    // Connect fills at most one of the two handles, chosen by the binding's type, so a nonzero
    // digital handle tells which query fits.
    if (binding.digitalHandle != 0)
    {
        mSteamworks->ControllerGetDigitalGlyphs(setHandle, binding.digitalHandle, origins);
    }
    else
    {
        mSteamworks->ControllerGetAnalogGlyphs(setHandle, binding.analogHandle, origins);
    }
    mOrigins.assign(origins.begin(), origins.end());
    const std::string folder = large ? "ui/hud/gamepad/large/" : "ui/hud/gamepad/";
    for (const int32_t origin : mOrigins)
    {
        // Origins count from 1 and the table from 0: origin 5 with large set gives
        // ui/hud/gamepad/large/shoulder_l.tex. Origin 0 and those above 38 have no image and are
        // skipped.
        if (origin >= 1 && origin <= kOriginCount)
        {
            images.push_back(folder + kOriginImages[origin - 1]);
        }
    }
    mOrigins.clear();
}

} // namespace GAME
