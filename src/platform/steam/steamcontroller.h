#pragma once
// The platform's controller interface, standing in in-process: controllers are action-based
// (action sets holding digital and analog actions), each action bound to origins that the game
// shows as button glyphs. Nothing is plugged in until the stand-in's own side connects a
// controller and binds actions; tests and the demo drive it from there.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

using ControllerHandle_t = uint64_t;
using ControllerActionSetHandle_t = uint64_t;
using ControllerDigitalActionHandle_t = uint64_t;
using ControllerAnalogActionHandle_t = uint64_t;

constexpr int STEAM_CONTROLLER_MAX_COUNT = 16;
constexpr int STEAM_CONTROLLER_MAX_ORIGINS = 8;

// Where an action is bound: a button, pad or stick of the controller.
enum EControllerActionOrigin : int32_t
{
    k_EControllerActionOrigin_None = 0,
    k_EControllerActionOrigin_A = 1,
    k_EControllerActionOrigin_B = 2,
    k_EControllerActionOrigin_X = 3,
    k_EControllerActionOrigin_Y = 4,
    k_EControllerActionOrigin_LeftBumper = 5,
    k_EControllerActionOrigin_RightBumper = 6,
    k_EControllerActionOrigin_LeftGrip = 7,
    k_EControllerActionOrigin_RightGrip = 8,
    k_EControllerActionOrigin_Start = 9,
    k_EControllerActionOrigin_Back = 10,
    k_EControllerActionOrigin_LeftPad_Touch = 11,
    k_EControllerActionOrigin_LeftPad_Swipe = 12,
    k_EControllerActionOrigin_LeftPad_Click = 13,
    k_EControllerActionOrigin_RightPad_Touch = 18,
    k_EControllerActionOrigin_RightPad_Swipe = 19,
    k_EControllerActionOrigin_RightPad_Click = 20,
    k_EControllerActionOrigin_LeftTrigger_Pull = 25,
    k_EControllerActionOrigin_RightTrigger_Pull = 27,
    k_EControllerActionOrigin_LeftStick_Move = 29,
    k_EControllerActionOrigin_LeftStick_Click = 30,
};

enum EControllerSourceMode : int32_t
{
    k_EControllerSourceMode_None = 0,
    k_EControllerSourceMode_Dpad = 1,
    k_EControllerSourceMode_Buttons = 2,
    k_EControllerSourceMode_FourButtons = 3,
    k_EControllerSourceMode_AbsoluteMouse = 4,
    k_EControllerSourceMode_RelativeMouse = 5,
    k_EControllerSourceMode_JoystickMove = 6,
    k_EControllerSourceMode_JoystickCamera = 7,
};

struct ControllerDigitalActionData_t
{
    bool bState = false;  // pressed
    bool bActive = false; // the action is in the active action set and bound
};

struct ControllerAnalogActionData_t
{
    int32_t eMode = k_EControllerSourceMode_None; // an EControllerSourceMode
    float x = 0.0f;
    float y = 0.0f;
    bool bActive = false;
};

class SteamController
{
public:
    // Null while the platform is not running.
    static SteamController* Get();

    bool Init();
    bool Shutdown();
    // Writes the connected controllers' handles into `handles` (room for
    // STEAM_CONTROLLER_MAX_COUNT, the rest cleared), in the order they were connected, and
    // returns their count.
    int GetConnectedControllers(ControllerHandle_t* handles);
    // Handles are never 0; 0 names no known set or action.
    ControllerActionSetHandle_t GetActionSetHandle(const char* name);
    void ActivateActionSet(ControllerHandle_t controller, ControllerActionSetHandle_t set);
    ControllerDigitalActionHandle_t GetDigitalActionHandle(const char* name);
    ControllerAnalogActionHandle_t GetAnalogActionHandle(const char* name);
    // The action's state on the controller; all clear for an unknown controller or action, and
    // inactive unless the action is bound in the controller's active set.
    ControllerDigitalActionData_t GetDigitalActionData(ControllerHandle_t controller,
                                                       ControllerDigitalActionHandle_t action);
    ControllerAnalogActionData_t GetAnalogActionData(ControllerHandle_t controller,
                                                     ControllerAnalogActionHandle_t action);
    // Writes the action's origins in the set (at most STEAM_CONTROLLER_MAX_ORIGINS) into
    // `origins` and returns their count; 0 for an unknown controller or an unbound action.
    int GetDigitalActionOrigins(ControllerHandle_t controller, ControllerActionSetHandle_t set,
                                ControllerDigitalActionHandle_t action, EControllerActionOrigin* origins);
    int GetAnalogActionOrigins(ControllerHandle_t controller, ControllerActionSetHandle_t set,
                               ControllerAnalogActionHandle_t action, EControllerActionOrigin* origins);
    // Opens the binding panel over the game for the controller; false for an unknown one.
    bool ShowBindingPanel(ControllerHandle_t controller);

    // The stand-in's own side. Controllers, bindings and states stay until Reset.
    static void Reset();
    // Plugs a controller in (a handle not 0) or pulls it out.
    static void Connect(ControllerHandle_t controller);
    static void Disconnect(ControllerHandle_t controller);
    // Binds the action of the set to origins (at most STEAM_CONTROLLER_MAX_ORIGINS are kept).
    static void BindDigital(const char* set, const char* action,
                            const std::vector<EControllerActionOrigin>& origins);
    static void BindAnalog(const char* set, const char* action,
                           const std::vector<EControllerActionOrigin>& origins);
    // The user presses, releases or moves an action on a controller.
    static void SetDigitalState(ControllerHandle_t controller, const char* action, bool pressed);
    static void SetAnalogState(ControllerHandle_t controller, const char* action, EControllerSourceMode mode,
                               float x, float y);
    // What the game did: the set it activated on the controller (0 none), how often it opened
    // the binding panel for it, and whether the interface is initialised.
    static ControllerActionSetHandle_t GetActiveActionSet(ControllerHandle_t controller);
    static int GetBindingPanelCount(ControllerHandle_t controller);
    static bool IsInitialised();

    SteamController(const SteamController&) = delete;
    SteamController& operator=(const SteamController&) = delete;

private:
    SteamController() = default;
};

} // namespace GAME
