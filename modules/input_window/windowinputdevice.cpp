// The input module of a machine without input hardware of its own: the device reads what was
// queued on the engine's window stand-in, once per frame, and turns it into the engine's events.
// Keys arrive as scan codes: plain ones are the engine's button numbers already, extended ones
// (the extended prefix) map to the engine's numbers for the navigation and right-hand keys.
#include "platform/systemwindow.h"
#include "ui/ewindow.h"
#include "ui/inputdevice.h"

#include <deque>
#include <vector>

#include <cstring>

namespace GAME
{
namespace
{

struct ExtendedKey
{
    int32_t scanCode;
    InputDevice::Button button;
};

// Consulted for extended codes only. The same number means another key without the prefix:
// extended 0x48 is kButtonUp, while plain 0x48 goes through as button number 0x48.
constexpr ExtendedKey kExtendedKeys[] = {
    {0x1C, InputDevice::kButtonNumpadEnter},  {0x1D, InputDevice::kButtonRightControl},
    {0x35, InputDevice::kButtonNumpadDivide}, {0x38, InputDevice::kButtonRightAlt},
    {0x46, InputDevice::kButtonBreak},        {0x47, InputDevice::kButtonHome},
    {0x48, InputDevice::kButtonUp},           {0x49, InputDevice::kButtonPageUp},
    {0x4B, InputDevice::kButtonLeft},         {0x4D, InputDevice::kButtonRight},
    {0x4F, InputDevice::kButtonEnd},          {0x50, InputDevice::kButtonDown},
    {0x51, InputDevice::kButtonPageDown},     {0x52, InputDevice::kButtonInsert},
    {0x53, InputDevice::kButtonDelete},       {0x5B, InputDevice::kButtonLeftWindows},
    {0x5C, InputDevice::kButtonRightWindows},
};

// The engine's button for a key, or none for a key the engine does not number.
InputDevice::Button KeyButton(const SystemInputMessage& message)
{
    if (!message.extended)
    {
        // Numbers outside 1 to 255 become kButtonNone, which Translate drops, so a plain key can't
        // index past the 256 entries of mKeyDown.
        return message.key > 0 && message.key < 0x100 ? InputDevice::Button(message.key)
                                                      : InputDevice::kButtonNone;
    }
    for (const ExtendedKey& key : kExtendedKeys)
    {
        if (key.scanCode == message.key)
        {
            return key.button;
        }
    }
    return InputDevice::kButtonNone;
}

// Holds one frame's events. Initialize comes first, then each Update replaces the three event
// lists, and the getters read them by index until the next Update. Only the down state of the keys
// lives on from frame to frame.
class WindowInputDevice : public InputDevice
{
public:
    bool Initialize(EWindow* window, int keyBufferSize, int mouseBufferSize) override
    {
        // The pointer is borrowed and kept even when the result is false; Update tests it again
        // each time.
        mWindow = window;
        // A size of 0 or less selects 256, so the casts of the limits to size_t never see a
        // negative number.
        mKeyLimit = keyBufferSize > 0 ? keyBufferSize : 256;
        mMouseLimit = mouseBufferSize > 0 ? mouseBufferSize : 256;
        return window != nullptr && window->GetSystemWindow() != nullptr;
    }

    void Update() override
    {
        // Cleared before the window is looked at, so a frame without a window reports no events
        // rather than those of the frame before. mKeyDown is left alone: a held key sends no new
        // message but is still down.
        mKeyEvents.clear();
        mMouseEvents.clear();
        mJoystickEvents.clear();
        if (mWindow == nullptr || mWindow->GetSystemWindow() == nullptr)
        {
            return;
        }
        std::deque<SystemInputMessage> messages;
        // Translated in the order in which the window hands them over, so a press and a release
        // within one frame arrive as two events and leave the key up.
        mWindow->GetSystemWindow()->TakeInput(messages);
        for (const SystemInputMessage& message : messages)
        {
            Translate(message);
        }
    }

    // The range test comes first and guards the array; a button past the table counts as not
    // pressed.
    bool IsKeyDown(Button button) const override { return button < kKeyCount && mKeyDown[button]; }
    int GetNumKeyEvents() const override { return static_cast<int>(mKeyEvents.size()); }
    ButtonEvent GetKeyEvent(int index) const override
    {
        // An index out of range gives a default event, so callers need not check the count first.
        // The negative test must come before the cast, which would turn -1 into a huge number.
        if (index < 0 || static_cast<size_t>(index) >= mKeyEvents.size())
        {
            return ButtonEvent();
        }
        return mKeyEvents[static_cast<size_t>(index)];
    }
    int GetNumMouseEvents() const override { return static_cast<int>(mMouseEvents.size()); }
    MouseEvent GetMouseEvent(int index) const override
    {
        if (index < 0 || static_cast<size_t>(index) >= mMouseEvents.size())
        {
            return MouseEvent();
        }
        return mMouseEvents[static_cast<size_t>(index)];
    }
    unsigned int GetNumJoystickEvents() const override
    {
        return static_cast<unsigned int>(mJoystickEvents.size());
    }
    JoystickEvent& GetJoystickEvent(unsigned int index) override
    {
        if (index >= mJoystickEvents.size())
        {
            // The result is a reference, so a bad index needs an object to refer to. It is reset
            // each time, because a caller may have written into it through an earlier reference.
            mNoJoystickEvent = JoystickEvent();
            return mNoJoystickEvent;
        }
        return mJoystickEvents[index];
    }

private:
    static constexpr uint32_t kKeyCount = 256;
    static constexpr size_t kMaxJoystickEvents = 256;

    void Translate(const SystemInputMessage& message)
    {
        switch (message.kind)
        {
        case SystemInputMessage::kKeyDown:
        case SystemInputMessage::kKeyUp:
        {
            const Button button = KeyButton(message);
            if (button == kButtonNone || mKeyEvents.size() >= static_cast<size_t>(mKeyLimit))
            {
                return;
            }
            ButtonEvent event;
            event.button = button;
            event.released = message.kind == SystemInputMessage::kKeyUp ? 1 : 0;
            // Text belongs to the press alone, and only a code that fits one UTF-16 unit is passed
            // on. For 0 and for codes from 0x10000 up, the event keeps its default text.
            if (message.text != 0 && message.text < 0x10000 && event.released == 0)
            {
                event.text[0] = static_cast<char16_t>(message.text);
            }
            mKeyDown[button] = event.released == 0;
            mKeyEvents.push_back(event);
            return;
        }
        case SystemInputMessage::kMouseMove:
            AddMouseEvent(0, message);
            return;
        case SystemInputMessage::kMouseButtonDown:
        case SystemInputMessage::kMouseButtonUp:
        {
            // Buttons 0 left, 1 right, 2 middle, 3-7 the 4th to 8th: types 1-8 down, 9-16 up.
            if (message.key < 0 || message.key > 7)
            {
                return;
            }
            // Button 1 gives type 2 when pressed and 2 + 8 = 10 when released.
            const int32_t down = message.key == 0 ? 1 : message.key + 1;
            AddMouseEvent(message.kind == SystemInputMessage::kMouseButtonDown ? down : down + 8, message);
            return;
        }
        case SystemInputMessage::kMouseWheel:
            if (message.wheel != 0)
            {
                // The reference points into the event list or, when the list is full, at the spare
                // event. It has to be used before another event is added, since a growing vector
                // moves its elements.
                MouseEvent& event = AddMouseEvent(message.wheel > 0 ? 17 : 18, message);
                event.wheel = message.wheel;
            }
            return;
        case SystemInputMessage::kJoystickMove:
        case SystemInputMessage::kJoystickButtonDown:
        case SystemInputMessage::kJoystickButtonUp:
        {
            const bool move = message.kind == SystemInputMessage::kJoystickMove;
            // Stick buttons count from 1, because kind 0 is taken by movement. A move carries no
            // button, so its key isn't checked.
            if ((!move && (message.key < 1 || message.key > 16)) ||
                mJoystickEvents.size() >= kMaxJoystickEvents)
            {
                return;
            }
            JoystickEvent event;
            event.id = message.joystick;
            event.kind = move ? 0 : message.key;
            event.pressed = message.kind == SystemInputMessage::kJoystickButtonDown;
            // The stick's position rides in the first eight bytes of the values.
            std::memcpy(event.values, &message.x, sizeof message.x);
            // The second value follows directly after the first, so a reader must take the two
            // apart with the same offsets.
            std::memcpy(event.values + sizeof message.x, &message.y, sizeof message.y);
            mJoystickEvents.push_back(event);
            return;
        }
        }
    }

    // Appends an event at the message's position and returns it for further filling. Past the
    // limit it returns a freshly reset spare that is in no list, so the caller can write to it as
    // usual and the event is dropped.
    MouseEvent& AddMouseEvent(int32_t type, const SystemInputMessage& message)
    {
        if (mMouseEvents.size() >= static_cast<size_t>(mMouseLimit))
        {
            mNoMouseEvent = MouseEvent();
            return mNoMouseEvent;
        }
        MouseEvent event;
        event.type = type;
        event.position = Vec2(message.x, message.y);
        mMouseEvents.push_back(event);
        return mMouseEvents.back();
    }

    EWindow* mWindow = nullptr;
    int mKeyLimit = 256;
    int mMouseLimit = 256;
    bool mKeyDown[kKeyCount] = {};
    std::vector<ButtonEvent> mKeyEvents;
    std::vector<MouseEvent> mMouseEvents;
    std::vector<JoystickEvent> mJoystickEvents;
    JoystickEvent mNoJoystickEvent;
    MouseEvent mNoMouseEvent;
};

} // namespace
} // namespace GAME

extern "C" __attribute__((visibility("default"))) GAME::InputDevice* CreateInputDevice()
{
    // The caller owns the device and returns it through DestroyInputDevice, so that the module
    // that allocated it also frees it.
    return new GAME::WindowInputDevice;
}

extern "C" __attribute__((visibility("default"))) void DestroyInputDevice(GAME::InputDevice*& device)
{
    // A null device is allowed, since deleting null does nothing. The caller's pointer is cleared
    // through the reference.
    delete device;
    device = nullptr;
}
