#pragma once
#include "engine/math/vec2.h"

#include <cstdint>

namespace GAME
{

class EWindow;

// Keyboard, mouse and gamepad input. The implementation lives in the input module, loaded at run
// time; the engine defines the interface, the event records and the loading of the module.
class InputDevice
{
public:
    // Keys use the keyboard's scan-code numbers up to 83 and engine numbers after that; mouse
    // and gamepad buttons follow from 145.
    enum Button : uint32_t
    {
        kButtonNone = 0,
        kButtonEscape = 1,
        kButtonBackspace = 14,
        kButtonTab = 15,
        kButtonEnter = 28,
        kButtonLeftControl = 29,
        kButtonLeftShift = 42,
        kButtonRightShift = 54,
        kButtonNumpadMultiply = 55,
        kButtonLeftAlt = 56,
        kButtonSpace = 57,
        kButtonCapsLock = 58,
        kButtonF1 = 59,
        kButtonNumLock = 69,
        kButtonScrollLock = 70,
        kButtonNumpad7 = 71,
        kButtonNumpad8 = 72,
        kButtonNumpad9 = 73,
        kButtonNumpadMinus = 74,
        kButtonNumpad4 = 75,
        kButtonNumpad5 = 76,
        kButtonNumpad6 = 77,
        kButtonNumpadPlus = 78,
        kButtonNumpad1 = 79,
        kButtonNumpad2 = 80,
        kButtonNumpad3 = 81,
        kButtonNumpad0 = 82,
        kButtonNumpadDecimal = 83,
        kButtonNumpadEnter = 106,
        kButtonRightControl = 107,
        kButtonNumpadDivide = 116,
        kButtonRightAlt = 118,
        kButtonBreak = 119,
        kButtonHome = 120,
        kButtonUp = 121,
        kButtonPageUp = 122,
        kButtonLeft = 123,
        kButtonRight = 124,
        kButtonEnd = 125,
        kButtonDown = 126,
        kButtonPageDown = 127,
        kButtonInsert = 128,
        kButtonDelete = 129,
        kButtonLeftWindows = 130,
        kButtonRightWindows = 131,
        kButtonWheelUp = 145,
        kButtonWheelDown = 146,
        kButtonMiddleMouse = 147,
        kButtonMouse4 = 148,
        kButtonMouse5 = 149,
        kButtonMouse6 = 150,
        kButtonMouse7 = 151,
        kButtonMouse8 = 152,
        kButtonGamepadUp = 153,
        kButtonGamepadDown = 154,
        kButtonGamepadLeft = 155,
        kButtonGamepadRight = 156,
        kButtonGamepadStart = 157,
        kButtonGamepadBack = 158,
        kButtonGamepadLeftThumb = 159,
        kButtonGamepadRightThumb = 160,
        kButtonGamepadLeftBumper = 161,
        kButtonGamepadRightBumper = 162,
        kButtonGamepadLeftTrigger = 163,
        kButtonGamepadRightTrigger = 164,
        kButtonGamepadA = 165,
        kButtonGamepadB = 166,
        kButtonGamepadX = 167,
        kButtonGamepadY = 168,
    };

    class ButtonEvent
    {
    public:
        ButtonEvent() = default;
        ButtonEvent(const ButtonEvent&) = default;
        ButtonEvent& operator=(const ButtonEvent&) = default;
        virtual ~ButtonEvent() = default;
        const char16_t* GetText() const { return text; }

        Button button = kButtonNone;
        uint32_t released = 0; // 0 pressed, 1 released
        uint8_t modifiers[4] = {};
        char16_t text[10] = {};
    };

    struct MouseEvent
    {
        // 0 move; 1 left down, 9 left up; 3-8 middle and 4th-8th down, 11-16 up; 17/18 wheel.
        int32_t type = 0;
        Vec2 position;
        int32_t wheel = 0;
        int32_t gamepadPress = 0;
        int32_t reserved = 0;
        uint8_t modifiers[4] = {};

        void ConvertToButtonEvent(ButtonEvent& out) const;
    };

    struct JoystickEvent
    {
        int32_t id = -1;
        uint8_t values[24] = {};
        int32_t kind = 0; // 0 stick movement, 1-16 gamepad buttons
        bool pressed = false;

        bool ConvertToButtonEvent(ButtonEvent& out) const;
        bool ConvertToMouseEvent(MouseEvent& out, const Vec2& position) const;
    };

    struct ControllerEvent
    {
        int32_t id = -1;
        float x = 0.0f;
        float y = 0.0f;
        bool pressed = false;
    };

    InputDevice() = default;
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;
    virtual ~InputDevice() = default;

    // The engine passes its window and 256, 256; true when the device works.
    virtual bool Initialize(EWindow* window, int keyBufferSize, int mouseBufferSize) = 0;
    // Collects the events of the frame.
    virtual void Update() = 0;
    virtual bool IsKeyDown(Button button) const = 0;
    virtual int GetNumKeyEvents() const = 0;
    virtual ButtonEvent GetKeyEvent(int index) const = 0;
    virtual int GetNumMouseEvents() const = 0;
    virtual MouseEvent GetMouseEvent(int index) const = 0;
    virtual unsigned int GetNumJoystickEvents() const = 0;
    virtual JoystickEvent& GetJoystickEvent(unsigned int index) = 0;

    using CreateFunction = InputDevice* (*)();
    using DestroyFunction = void (*)(InputDevice*& device);

    // Loads the input module and creates its device; null when the module or an entry is missing.
    static InputDevice* Create();
    // Frees a device that Create returned and forgets the module's entries.
    static void Destroy(InputDevice*& device);

    static CreateFunction createImpl;
    static DestroyFunction destroyImpl;

protected:
    // The table's long or short name of a button; false (text untouched) for a button without one.
    static bool GetDefaultButtonName(Button button, char* text, unsigned int size);
    static bool GetDefaultShortButtonName(Button button, char* text, unsigned int size);
};

} // namespace GAME
