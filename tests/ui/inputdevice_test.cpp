/*
 * Checks how button numbers become names and how messages posted to a window become input events.
 * For the names, a small subclass opens up the module's static lookups, which need no device. For
 * the events, a fixture sets up a window and then a device on it; Post queues a message on the
 * window, and the device's next Update turns it into key, mouse or joystick events. Each Update
 * replaces the previous frame's events, so a test reads them before it updates again, while the
 * state of held keys carries over from frame to frame.
 */
#include "ui/inputdevice.h"

#include "platform/systemwindow.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GAME;

namespace
{

// The default names are for the input module; a module of the test's own reads them.
class NamingDevice : public InputDevice
{
public:
    static bool Long(uint32_t button, char* text, unsigned size)
    {
        return GetDefaultButtonName(Button(button), text, size);
    }
    static bool Short(uint32_t button, char* text, unsigned size)
    {
        return GetDefaultShortButtonName(Button(button), text, size);
    }
};

TEST(InputDevice, ButtonsHaveTheTablesShortAndLongNames)
{
    struct Case
    {
        uint32_t button;
        const char* shortName; // null: none
        const char* longName;
    };
    // The buttons listed below 145 have a short name alone, those from 145 to 168 have both, and
    // 1, 84 and 169 have neither. Short names are not unique: 123 and 163 are both "LT".
    const Case cases[] = {
        {14, "BS", nullptr},     {28, "EN", nullptr},          {55, "N*", nullptr},
        {83, "N.", nullptr},     {106, "NE", nullptr},         {123, "LT", nullptr},
        {131, "RW", nullptr},    {145, "WU", "Wheel Up"},      {147, "MM", "Middle Mouse"},
        {152, "M8", "Mouse 8"},  {157, "St", "Gamepad Start"}, {163, "LT", "Gamepad LTrigger"},
        {168, "Y", "Gamepad Y"}, {1, nullptr, nullptr},        {84, nullptr, nullptr},
        {169, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        // The filler text shows that a failed lookup leaves the caller's buffer as it was.
        char text[32] = "untouched";
        EXPECT_EQ(NamingDevice::Short(c.button, text, sizeof text), c.shortName != nullptr);
        EXPECT_STREQ(text, c.shortName != nullptr ? c.shortName : "untouched");
        // The short lookup may have overwritten the filler, so it is put back before the long one.
        std::strcpy(text, "untouched");
        EXPECT_EQ(NamingDevice::Long(c.button, text, sizeof text), c.longName != nullptr);
        EXPECT_STREQ(text, c.longName != nullptr ? c.longName : "untouched");
    }
    // A short buffer gets what fits.
    char small[6];
    // Six bytes hold five characters and the terminator, so "Gamepad Start" is cut to "Gamep". The
    // lookup still returns true, so success does not mean that the whole name fitted.
    EXPECT_TRUE(NamingDevice::Long(157, small, sizeof small));
    EXPECT_STREQ(small, "Gamep");
}

// The input module over a window, as the engine loads it.
class InputModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window comes first because the device is initialized on it. A failed assertion here
        // skips the test body.
        ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        device = InputDevice::Create();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Initialize(&window, 256, 256));
    }
    // TearDown runs before the fixture's members are destroyed, so the device goes while its
    // window still exists.
    void TearDown() override { InputDevice::Destroy(device); }

    void Post(SystemInputMessage::Kind kind, int32_t key, bool extended = false, float x = 0.0f,
              float y = 0.0f)
    {
        SystemInputMessage message;
        message.kind = kind;
        message.key = key;
        message.extended = extended;
        message.x = x;
        message.y = y;
        message.joystick = 2;
        // The message waits here; tests see its effect after the next Update.
        window.GetSystemWindow()->PostInput(message);
    }

    WinWindow window;
    // Starts as null because TearDown runs even when SetUp stops before the device is created.
    InputDevice* device = nullptr;
};

TEST_F(InputModuleTest, ScanCodesBecomeTheEnginesButtons)
{
    struct Case
    {
        int32_t scanCode;
        bool extended;
        uint32_t button; // kButtonNone: not reported
    };
    // The extended flag tells apart keys that share a scan code: 0x48 is numpad 8 without it and
    // the up arrow with it. Codes without a button give no event at all, whether they are small,
    // like 0, or far out of range, like 0x1234.
    const Case cases[] = {
        {0x1C, false, InputDevice::kButtonEnter},       {0x1C, true, InputDevice::kButtonNumpadEnter},
        {0x1D, true, InputDevice::kButtonRightControl}, {0x35, true, InputDevice::kButtonNumpadDivide},
        {0x38, true, InputDevice::kButtonRightAlt},     {0x48, false, InputDevice::kButtonNumpad8},
        {0x48, true, InputDevice::kButtonUp},           {0x49, true, InputDevice::kButtonPageUp},
        {0x4B, true, InputDevice::kButtonLeft},         {0x4D, true, InputDevice::kButtonRight},
        {0x50, true, InputDevice::kButtonDown},         {0x51, true, InputDevice::kButtonPageDown},
        {0x53, true, InputDevice::kButtonDelete},       {0x5B, true, InputDevice::kButtonLeftWindows},
        {0x5C, true, InputDevice::kButtonRightWindows}, {0x2A, false, InputDevice::kButtonLeftShift},
        {0x10, true, InputDevice::kButtonNone},         {0, false, InputDevice::kButtonNone},
        {0x1234, false, InputDevice::kButtonNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scanCode);
        Post(SystemInputMessage::kKeyDown, c.scanCode, c.extended);
        device->Update();
        if (c.button == InputDevice::kButtonNone)
        {
            EXPECT_EQ(device->GetNumKeyEvents(), 0);
            continue;
        }
        ASSERT_EQ(device->GetNumKeyEvents(), 1);
        EXPECT_EQ(device->GetKeyEvent(0).button, c.button);
        EXPECT_TRUE(device->IsKeyDown(InputDevice::Button(c.button)));
        // The release repeats the extended flag, since without it 0x48 would release numpad 8 and
        // leave the up arrow held. It also clears the key for the next case, which uses the same
        // device.
        Post(SystemInputMessage::kKeyUp, c.scanCode, c.extended);
        device->Update();
        ASSERT_EQ(device->GetNumKeyEvents(), 1);
        EXPECT_EQ(device->GetKeyEvent(0).released, 1u);
        EXPECT_FALSE(device->IsKeyDown(InputDevice::Button(c.button)));
    }
}

TEST_F(InputModuleTest, MouseAndScriptedJoystickInputArriveInOrder)
{
    Post(SystemInputMessage::kMouseMove, 0, false, 12.0f, 34.0f);
    Post(SystemInputMessage::kMouseButtonDown, 0);
    Post(SystemInputMessage::kMouseButtonUp, 3);
    Post(SystemInputMessage::kMouseButtonDown, 8); // no such button
    Post(SystemInputMessage::kJoystickMove, 0, false, 0.5f, -1.0f);
    Post(SystemInputMessage::kJoystickButtonDown, 13);
    Post(SystemInputMessage::kJoystickButtonUp, 1);
    Post(SystemInputMessage::kJoystickButtonDown, 17); // no such button
    device->Update();
    // Four mouse messages give three events, because button 8 does not exist. Type 0 is the move,
    // 1 is button 0 going down and 12 is button 3 going up.
    ASSERT_EQ(device->GetNumMouseEvents(), 3);
    EXPECT_EQ(device->GetMouseEvent(0).type, 0);
    EXPECT_EQ(device->GetMouseEvent(0).position.x, 12.0f);
    EXPECT_EQ(device->GetMouseEvent(1).type, 1);
    EXPECT_EQ(device->GetMouseEvent(2).type, 12);
    // Joystick events have a list of their own, in posting order; the unknown button 17 leaves no
    // entry.
    ASSERT_EQ(device->GetNumJoystickEvents(), 3u);
    const InputDevice::JoystickEvent& stick = device->GetJoystickEvent(0);
    EXPECT_EQ(stick.id, 2);
    EXPECT_EQ(stick.kind, 0);
    float axes[2];
    // A stick event keeps its axes as raw values, so the bytes are copied out and read as two
    // floats.
    std::memcpy(axes, stick.values, sizeof axes);
    EXPECT_EQ(axes[0], 0.5f);
    EXPECT_EQ(axes[1], -1.0f);
    InputDevice::ButtonEvent button;
    // The conversion fills in the button event, which holds nothing usable before it: joystick
    // button 13 becomes gamepad A, not released.
    EXPECT_TRUE(device->GetJoystickEvent(1).ConvertToButtonEvent(button));
    EXPECT_EQ(button.button, InputDevice::kButtonGamepadA);
    EXPECT_EQ(button.released, 0u);
    EXPECT_EQ(device->GetJoystickEvent(2).kind, 1);
    EXPECT_FALSE(device->GetJoystickEvent(2).pressed);
    // A frame without input has no events.
    device->Update();
    EXPECT_EQ(device->GetNumMouseEvents(), 0);
    EXPECT_EQ(device->GetNumJoystickEvents(), 0u);
}

} // namespace
