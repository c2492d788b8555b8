/*
 * Loads the input module, keeps its create and destroy entries, and translates mouse and gamepad
 * events into the shared button numbers. Create fills the two entries and Destroy clears them,
 * while the module itself stays loaded between devices. The name lookups search one table and copy
 * the result into the caller's buffer.
 */
#include "ui/inputdevice.h"

#include "platform/module.h"

#include <cstdio>
#include <cstring>

namespace GAME
{

// One pair serves the whole process, so Create and Destroy belong in matched pairs, one device at
// a time.
InputDevice::CreateFunction InputDevice::createImpl = nullptr;
InputDevice::DestroyFunction InputDevice::destroyImpl = nullptr;

namespace
{

// The module is loaded once and kept for the rest of the process.
ModuleHandle gInputModule = nullptr;

struct ButtonName
{
    uint32_t button;
    const char* shortName;
    const char* longName;
};

// Rows without a long name, the keyboard ones, answer only the short lookup. Short names are not
// unique: "LT" is both 123 and 163, so a name can't be turned back into a button.
constexpr ButtonName kButtonNames[] = {
    {14, "BS", nullptr},
    {15, "TA", nullptr},
    {28, "EN", nullptr},
    {29, "LC", nullptr},
    {42, "LS", nullptr},
    {54, "RS", nullptr},
    {55, "N*", nullptr},
    {56, "LA", nullptr},
    {58, "CL", nullptr},
    {69, "NL", nullptr},
    {70, "SL", nullptr},
    {71, "N7", nullptr},
    {72, "N8", nullptr},
    {73, "N9", nullptr},
    {74, "N-", nullptr},
    {75, "N4", nullptr},
    {76, "N5", nullptr},
    {77, "N6", nullptr},
    {78, "N+", nullptr},
    {79, "N1", nullptr},
    {80, "N2", nullptr},
    {81, "N3", nullptr},
    {82, "N0", nullptr},
    {83, "N.", nullptr},
    {106, "NE", nullptr},
    {107, "RC", nullptr},
    {116, "N/", nullptr},
    {118, "RA", nullptr},
    {119, "BR", nullptr},
    {120, "HM", nullptr},
    {121, "UP", nullptr},
    {122, "PU", nullptr},
    {123, "LT", nullptr},
    {124, "RT", nullptr},
    {125, "ED", nullptr},
    {126, "DW", nullptr},
    {127, "PD", nullptr},
    {128, "IN", nullptr},
    {129, "DE", nullptr},
    {130, "LW", nullptr},
    {131, "RW", nullptr},
    {145, "WU", "Wheel Up"},
    {146, "WD", "Wheel Down"},
    {147, "MM", "Middle Mouse"},
    {148, "M4", "Mouse 4"},
    {149, "M5", "Mouse 5"},
    {150, "M6", "Mouse 6"},
    {151, "M7", "Mouse 7"},
    {152, "M8", "Mouse 8"},
    {153, "U", "Gamepad Up"},
    {154, "D", "Gamepad Down"},
    {155, "L", "Gamepad Left"},
    {156, "R", "Gamepad Right"},
    {157, "St", "Gamepad Start"},
    {158, "Bk", "Gamepad Back"},
    {159, "LH", "Gamepad LThumb"},
    {160, "RH", "Gamepad RThumb"},
    {161, "LB", "Gamepad LBumper"},
    {162, "RB", "Gamepad RBumper"},
    {163, "LT", "Gamepad LTrigger"},
    {164, "RT", "Gamepad RTrigger"},
    {165, "A", "Gamepad A"},
    {166, "B", "Gamepad B"},
    {167, "X", "Gamepad X"},
    {168, "Y", "Gamepad Y"},
};

const ButtonName* FindButtonName(uint32_t button)
{
    for (const ButtonName& entry : kButtonNames)
    {
        if (entry.button == button)
        {
            return &entry;
        }
    }
    return nullptr;
}

bool CopyName(const char* name, char* text, unsigned int size)
{
    if (name == nullptr || text == nullptr || size == 0)
    {
        return false;
    }
    // Cuts a long name to fit and still ends it with a null: "Wheel Up" in a buffer of 4 becomes
    // "Whe", and the result is true.
    std::snprintf(text, size, "%s", name);
    return true;
}

} // namespace

InputDevice* InputDevice::Create()
{
    if (gInputModule == nullptr)
    {
        // A failed load leaves the handle null, so the next Create tries again.
        gInputModule = LoadModuleFromFolder("directinput.dll");
    }
    if (gInputModule == nullptr)
    {
        return nullptr;
    }
    createImpl = reinterpret_cast<CreateFunction>(GetModuleEntry(gInputModule, "CreateInputDevice"));
    destroyImpl = reinterpret_cast<DestroyFunction>(GetModuleEntry(gInputModule, "DestroyInputDevice"));
    // Both entries are required, since a device without the destroy entry could not be freed.
    if (createImpl == nullptr || destroyImpl == nullptr)
    {
        createImpl = nullptr;
        destroyImpl = nullptr;
        return nullptr;
    }
    return createImpl();
}

void InputDevice::Destroy(InputDevice*& device)
{
    if (destroyImpl != nullptr)
    {
        destroyImpl(device);
    }
    // Cleared whatever the module did with the reference, so the caller is not left with a stale
    // pointer.
    device = nullptr;
    createImpl = nullptr;
    destroyImpl = nullptr;
}

bool InputDevice::GetDefaultButtonName(Button button, char* text, unsigned int size)
{
    const ButtonName* entry = FindButtonName(button);
    return entry != nullptr && CopyName(entry->longName, text, size);
}

bool InputDevice::GetDefaultShortButtonName(Button button, char* text, unsigned int size)
{
    const ButtonName* entry = FindButtonName(button);
    return entry != nullptr && CopyName(entry->shortName, text, size);
}

// Types outside the three ranges, such as a move or the left button, change only the modifiers;
// button and released keep what the caller had in them.
void InputDevice::MouseEvent::ConvertToButtonEvent(ButtonEvent& out) const
{
    std::memcpy(out.modifiers, modifiers, sizeof modifiers);
    if (type >= 3 && type <= 8)
    {
        // Type 4 becomes button 148, and its release, type 12, gives 148 as well.
        out.button = static_cast<Button>(147 + (type - 3));
        out.released = 0;
    }
    else if (type >= 11 && type <= 16)
    {
        out.button = static_cast<Button>(147 + (type - 11));
        out.released = 1;
    }
    else if (type == 17 || type == 18)
    {
        out.button = static_cast<Button>(145 + (type - 17));
        // A wheel step counts as a press and has no matching release.
        out.released = 0;
    }
}

bool InputDevice::JoystickEvent::ConvertToButtonEvent(ButtonEvent& out) const
{
    std::memset(out.modifiers, 0, sizeof out.modifiers);
    out.released = pressed ? 0 : 1;
    if (kind >= 1 && kind <= 16)
    {
        // Kind 1 gives 153, the first gamepad button, and kind 16 gives 168, the last.
        out.button = static_cast<Button>(kind + 152);
        return true;
    }
    out.button = kButtonNone;
    return false;
}

// Lets a gamepad act as a mouse at the position the caller supplies. On false, type is untouched
// but the other fields are already overwritten, so the event must not be used.
bool InputDevice::JoystickEvent::ConvertToMouseEvent(MouseEvent& out, const Vec2& position) const
{
    out.position = position;
    out.wheel = 0;
    out.gamepadPress = 0;
    out.reserved = 0;
    std::memset(out.modifiers, 0, sizeof out.modifiers);
    switch (kind)
    {
    case 0:
        out.type = 0;
        return true;
    case 1:
    case 2:
        // Up and down scroll once per press; their release yields no event.
        if (!pressed)
        {
            return false;
        }
        out.type = kind == 1 ? 17 : 18;
        out.wheel = kind == 1 ? 100 : -100;
        return true;
    case 8:
    case 9:
    case 11:
    case 13:
    case 15:
        // These kinds (buttons 160, 161, 163, 165 and 167) act as the left mouse button, and
        // gamepadPress marks the press as coming from a pad.
        out.type = pressed ? 1 : 9;
        out.gamepadPress = pressed ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace GAME
