#include "platform/steam/steamcontroller.h"

#include "platform/steam/steamapi.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace GAME
{

namespace
{

enum ActionKind
{
    kDigital,
    kAnalog,
};

struct Pad
{
    ControllerHandle_t handle = 0;
    ControllerActionSetHandle_t activeSet = 0;
    int bindingPanels = 0;
    std::map<ControllerDigitalActionHandle_t, bool> digital;
    std::map<ControllerAnalogActionHandle_t, ControllerAnalogActionData_t> analog;
};

struct ControllerState
{
    std::mutex lock;
    bool initialised = false;
    // Handles are positions in these lists plus one, so that 0 is never one.
    std::vector<std::string> sets;
    std::vector<std::string> actions[2];
    std::map<std::tuple<ControllerActionSetHandle_t, int, uint64_t>, std::vector<EControllerActionOrigin>>
        bindings;
    std::vector<Pad> pads;
};

ControllerState& GetControllerState()
{
    static ControllerState state;
    return state;
}

uint64_t Find(const std::vector<std::string>& names, const char* name)
{
    if (name == nullptr)
    {
        return 0;
    }
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : uint64_t(it - names.begin()) + 1;
}

uint64_t Intern(std::vector<std::string>& names, const char* name)
{
    if (const uint64_t handle = Find(names, name))
    {
        return handle;
    }
    names.emplace_back(name);
    return names.size();
}

Pad* FindPad(ControllerState& state, ControllerHandle_t handle)
{
    for (Pad& pad : state.pads)
    {
        if (pad.handle == handle && handle != 0)
        {
            return &pad;
        }
    }
    return nullptr;
}

void BindOrigins(int kind, const char* set, const char* action,
                 const std::vector<EControllerActionOrigin>& origins)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto key = std::make_tuple(Intern(state.sets, set), kind, Intern(state.actions[kind], action));
    std::vector<EControllerActionOrigin>& bound = state.bindings[key];
    bound.assign(origins.begin(),
                 origins.begin() + std::min<size_t>(origins.size(), STEAM_CONTROLLER_MAX_ORIGINS));
}

// Whether the action is bound in the set the pad has active.
bool ActiveOn(const ControllerState& state, const Pad& pad, int kind, uint64_t action)
{
    return state.bindings.count(std::make_tuple(pad.activeSet, kind, action)) != 0;
}

int Origins(int kind, ControllerHandle_t controller, ControllerActionSetHandle_t set, uint64_t action,
            EControllerActionOrigin* origins)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.bindings.find(std::make_tuple(set, kind, action));
    if (origins == nullptr || FindPad(state, controller) == nullptr || it == state.bindings.end())
    {
        return 0;
    }
    std::copy(it->second.begin(), it->second.end(), origins);
    return int(it->second.size());
}

} // namespace

SteamController* SteamController::Get()
{
    static SteamController controller;
    return SteamAPI_IsRunning() ? &controller : nullptr;
}

bool SteamController::Init()
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.initialised = true;
    return true;
}

bool SteamController::Shutdown()
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.initialised = false;
    return true;
}

int SteamController::GetConnectedControllers(ControllerHandle_t* handles)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (handles == nullptr)
    {
        return 0;
    }
    // The slots past the count are cleared, so a pulled-out controller leaves no stale handle.
    int count = 0;
    for (; count < STEAM_CONTROLLER_MAX_COUNT; ++count)
    {
        handles[count] = count < int(state.pads.size()) ? state.pads[size_t(count)].handle : 0;
    }
    return int(std::min<size_t>(state.pads.size(), STEAM_CONTROLLER_MAX_COUNT));
}

ControllerActionSetHandle_t SteamController::GetActionSetHandle(const char* name)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return Find(state.sets, name);
}

void SteamController::ActivateActionSet(ControllerHandle_t controller, ControllerActionSetHandle_t set)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Pad* pad = FindPad(state, controller))
    {
        pad->activeSet = set;
    }
}

ControllerDigitalActionHandle_t SteamController::GetDigitalActionHandle(const char* name)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return Find(state.actions[kDigital], name);
}

ControllerAnalogActionHandle_t SteamController::GetAnalogActionHandle(const char* name)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return Find(state.actions[kAnalog], name);
}

ControllerDigitalActionData_t SteamController::GetDigitalActionData(ControllerHandle_t controller,
                                                                    ControllerDigitalActionHandle_t action)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    ControllerDigitalActionData_t data;
    const Pad* pad = FindPad(state, controller);
    if (pad != nullptr && ActiveOn(state, *pad, kDigital, action))
    {
        data.bActive = true;
        const auto it = pad->digital.find(action);
        data.bState = it != pad->digital.end() && it->second;
    }
    return data;
}

ControllerAnalogActionData_t SteamController::GetAnalogActionData(ControllerHandle_t controller,
                                                                  ControllerAnalogActionHandle_t action)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    ControllerAnalogActionData_t data;
    const Pad* pad = FindPad(state, controller);
    if (pad != nullptr && ActiveOn(state, *pad, kAnalog, action))
    {
        const auto it = pad->analog.find(action);
        if (it != pad->analog.end())
        {
            data = it->second;
        }
        data.bActive = true;
    }
    return data;
}

int SteamController::GetDigitalActionOrigins(ControllerHandle_t controller, ControllerActionSetHandle_t set,
                                             ControllerDigitalActionHandle_t action,
                                             EControllerActionOrigin* origins)
{
    return Origins(kDigital, controller, set, action, origins);
}

int SteamController::GetAnalogActionOrigins(ControllerHandle_t controller, ControllerActionSetHandle_t set,
                                            ControllerAnalogActionHandle_t action,
                                            EControllerActionOrigin* origins)
{
    return Origins(kAnalog, controller, set, action, origins);
}

bool SteamController::ShowBindingPanel(ControllerHandle_t controller)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    Pad* pad = FindPad(state, controller);
    if (pad == nullptr)
    {
        return false;
    }
    ++pad->bindingPanels;
    return true;
}

void SteamController::Reset()
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.sets.clear();
    state.actions[kDigital].clear();
    state.actions[kAnalog].clear();
    state.bindings.clear();
    state.pads.clear();
}

void SteamController::Connect(ControllerHandle_t controller)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (controller != 0 && FindPad(state, controller) == nullptr)
    {
        state.pads.emplace_back();
        state.pads.back().handle = controller;
    }
}

void SteamController::Disconnect(ControllerHandle_t controller)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    std::erase_if(state.pads, [controller](const Pad& pad) { return pad.handle == controller; });
}

void SteamController::BindDigital(const char* set, const char* action,
                                  const std::vector<EControllerActionOrigin>& origins)
{
    BindOrigins(kDigital, set, action, origins);
}

void SteamController::BindAnalog(const char* set, const char* action,
                                 const std::vector<EControllerActionOrigin>& origins)
{
    BindOrigins(kAnalog, set, action, origins);
}

void SteamController::SetDigitalState(ControllerHandle_t controller, const char* action, bool pressed)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Pad* pad = FindPad(state, controller))
    {
        pad->digital[Intern(state.actions[kDigital], action)] = pressed;
    }
}

void SteamController::SetAnalogState(ControllerHandle_t controller, const char* action,
                                     EControllerSourceMode mode, float x, float y)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (Pad* pad = FindPad(state, controller))
    {
        ControllerAnalogActionData_t& data = pad->analog[Intern(state.actions[kAnalog], action)];
        data.eMode = mode;
        data.x = x;
        data.y = y;
    }
}

ControllerActionSetHandle_t SteamController::GetActiveActionSet(ControllerHandle_t controller)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    const Pad* pad = FindPad(state, controller);
    return pad ? pad->activeSet : 0;
}

int SteamController::GetBindingPanelCount(ControllerHandle_t controller)
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    const Pad* pad = FindPad(state, controller);
    return pad ? pad->bindingPanels : 0;
}

bool SteamController::IsInitialised()
{
    ControllerState& state = GetControllerState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.initialised;
}

} // namespace GAME
