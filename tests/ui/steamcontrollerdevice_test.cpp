/*
 * Scripts the state of one Steam pad frame by frame and checks which input events the device
 * reports for it. The fixture binds actions in two sets, plugs the pad in and builds the device on
 * a timer that reads the fixture's own counter. A test adds bindings, chooses a set, then
 * alternates between changing the pad's state and calling Frame, which moves the clock, updates
 * the device and returns its events as short strings. Changing the set silences digital events for
 * about 100 ms of that clock, so tests that expect presses first run past it.
 */
#include "ui/steamcontrollerdevice.h"

#include "engine/core/timer.h"
#include "fixtures/steamcontrollerkit.h"
#include "online/steamworks.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamcontroller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

constexpr ControllerHandle_t kPad = 0x61;

// A clock the test moves by hand.
class ManualTimer : public Timer
{
public:
    explicit ManualTimer(const int& now) : mNow(now) {}
    int GetInternalTime() const override { return mNow; }

private:
    // A reference, so the timer follows the test's counter without being told. The counter has to
    // outlive the timer.
    const int& mNow;
};

// One event as the test reads it: "id+" a press, "id-" a release, "id(x,y)" an analog report.
std::vector<std::string> Read(SteamControllerDevice& device)
{
    std::vector<std::string> out;
    for (const InputDevice::ControllerEvent& event : device.GetEvents())
    {
        std::string text = std::to_string(event.id);
        // The kind is judged by the axes alone, so an analog report with both at zero would read
        // like a press or release.
        if (event.x != 0.0f || event.y != 0.0f)
        {
            char axes[64];
            // Two decimals hide float noise, so the expected strings can be written exactly.
            std::snprintf(axes, sizeof axes, "(%.2f,%.2f)", double(event.x), double(event.y));
            text += axes;
        }
        else
        {
            text += event.pressed ? "+" : "-";
        }
        out.push_back(text);
    }
    return out;
}

using Events = std::vector<std::string>;

// A running platform with one pad plugged in and two action sets bound.
class ControllerDeviceTest : public test::SteamControllerKit
{
protected:
    void SetUp() override
    {
        SteamControllerKit::SetUp();
        for (const char* action : {"jump", "use", "fire"})
        {
            // The three actions share one origin but are pressed by name, so a test can still move
            // them separately.
            SteamController::BindDigital("InGame", action, {k_EControllerActionOrigin_A});
        }
        SteamController::BindDigital("Menu", "select", {k_EControllerActionOrigin_B});
        SteamController::BindAnalog("InGame", "move", {k_EControllerActionOrigin_LeftStick_Move});
        SteamController::Connect(kPad);
        device = std::make_unique<SteamControllerDevice>(std::make_unique<ManualTimer>(now));
        // The returned values are what the tests pass back as the set to SetActionSet, AddBinding
        // and GetGlyphs.
        inGame = int(device->AddActionSet("InGame"));
        menu = int(device->AddActionSet("Menu"));
    }
    void TearDown() override
    {
        // The device goes before the platform it talks to is taken down.
        device.reset();
        SteamControllerKit::TearDown();
    }

    // One frame: the user's state, then the device's update.
    Events Frame(int ms = 16)
    {
        // The clock moves before the update and by the same amount, so the device's timer and the
        // time it is passed agree.
        now += ms;
        device->Update(ms);
        return Read(*device);
    }

    // Declared before the device, whose timer refers to it, so it is destroyed later.
    int now = 1000;
    std::unique_ptr<SteamControllerDevice> device;
    int inGame = -1;
    int menu = -1;
};

TEST_F(ControllerDeviceTest, EachBindingTypeReportsItsEventsAcrossFrames)
{
    device->AddBinding(10, "jump", SteamControllerDevice::kEventPress, -1, 0.0f);
    device->AddBinding(11, "use", SteamControllerDevice::kEventPressRelease, -1, 0.0f);
    device->AddBinding(12, "fire", SteamControllerDevice::kEventRepeat, -1, 0.0f);
    // A second binding on "fire" with a type that matches none of the known ones. It never shows
    // up in the events below, and it does not disturb binding 12 on the same action.
    device->AddBinding(13, "fire", SteamControllerDevice::EventType(-1), -1, 0.0f);
    device->SetActionSet(inGame);
    // Past the change of set.
    EXPECT_EQ(Frame(200), Events{});
    EXPECT_TRUE(device->IsConnected());
    // The platform must get its own handle for the set, which is looked up by name here and not
    // taken from the device's number.
    EXPECT_EQ(SteamController::GetActiveActionSet(kPad), Steamworks::Get()->ControllerGetActionSet("InGame"));

    for (const char* action : {"jump", "use", "fire"})
    {
        SteamController::SetDigitalState(kPad, action, true);
    }
    // All three report the first frame of a press. While the button stays down just the repeat
    // binding goes on, and letting go is reported by the press-and-release binding alone.
    EXPECT_EQ(Frame(), (Events{"10+", "11+", "12+"}));
    EXPECT_EQ(Frame(), (Events{"12+"}));
    EXPECT_EQ(Frame(), (Events{"12+"}));
    for (const char* action : {"jump", "use", "fire"})
    {
        SteamController::SetDigitalState(kPad, action, false);
    }
    EXPECT_EQ(Frame(), (Events{"11-"}));
    EXPECT_EQ(Frame(), Events{});
}

TEST_F(ControllerDeviceTest, AnalogValuesInsideTheDeadZoneReadZero)
{
    device->AddBinding(20, "move", SteamControllerDevice::kEventAnalog, inGame, 0.1f);
    device->SetActionSet(inGame);
    // The dead zone works on each axis by magnitude: 0.05 is under 0.1 and reads zero, while -0.5
    // passes unchanged instead of being rescaled. The frame comes 16 ms after the change of set,
    // so analog reports are not silenced by it.
    SteamController::SetAnalogState(kPad, "move", k_EControllerSourceMode_JoystickMove, 0.05f, -0.5f);
    EXPECT_EQ(Frame(), (Events{"20(0.00,-0.50)"}));
    SteamController::SetAnalogState(kPad, "move", k_EControllerSourceMode_JoystickMove, 0.25f, 0.09f);
    EXPECT_EQ(Frame(), (Events{"20(0.25,0.00)"}));
}

TEST_F(ControllerDeviceTest, AChangedSetMutesDigitalEventsForAMomentAndOtherSetsAreNotRead)
{
    device->AddBinding(10, "jump", SteamControllerDevice::kEventPressRelease, inGame, 0.0f);
    device->AddBinding(20, "move", SteamControllerDevice::kEventAnalog, inGame, 0.0f);
    device->AddBinding(30, "select", SteamControllerDevice::kEventPress, menu, 0.0f);
    SteamController::SetAnalogState(kPad, "move", k_EControllerSourceMode_JoystickMove, 0.5f, 0.5f);
    // Held throughout the test, yet binding 30 never reports, because its set is not the current
    // one.
    SteamController::SetDigitalState(kPad, "select", true);
    device->SetActionSet(inGame);
    SteamController::SetDigitalState(kPad, "jump", true);
    // The press that changed the set does not act in it, but it is held from now on.
    EXPECT_EQ(Frame(50), (Events{"20(0.50,0.50)"}));
    // Released while digital events are muted, so this release is never reported, not even once
    // the quiet time is over.
    SteamController::SetDigitalState(kPad, "jump", false);
    EXPECT_EQ(Frame(49), (Events{"20(0.50,0.50)"}));
    // The update that finds 100 ms gone still reads quietly; the next one reports.
    EXPECT_EQ(Frame(1), (Events{"20(0.50,0.50)"}));
    SteamController::SetDigitalState(kPad, "jump", true);
    EXPECT_EQ(Frame(1), (Events{"10+", "20(0.50,0.50)"}));
    // Setting the current set again changes nothing.
    device->SetActionSet(inGame);
    SteamController::SetDigitalState(kPad, "jump", false);
    // Had the repeated call restarted the quiet time, this release 1 ms later would have been
    // swallowed.
    EXPECT_EQ(Frame(1), (Events{"10-", "20(0.50,0.50)"}));
}

TEST_F(ControllerDeviceTest, UnpluggingIsNoticedWithinTheCountdownAndAReplugAtTheNextUpdate)
{
    device->AddBinding(10, "jump", SteamControllerDevice::kEventRepeat, -1, 0.0f);
    device->SetActionSet(inGame);
    EXPECT_EQ(Frame(200), Events{});
    SteamController::SetDigitalState(kPad, "jump", true);
    EXPECT_EQ(Frame(1000), (Events{"10+"}));
    SteamController::Disconnect(kPad);
    int waited = 0;
    // The limit turns a device that never notices the unplugging into a failed check below instead
    // of an endless loop.
    while (device->IsConnected() && waited < 20000)
    {
        Frame(250);
        waited += 250;
    }
    EXPECT_FALSE(device->IsConnected());
    // Not at once: the controllers are asked for again only when the countdown runs out.
    EXPECT_GT(waited, 250);
    EXPECT_LE(waited, 5000);
    // What was read before is not handed out again while no controller is there.
    EXPECT_EQ(Frame(), Events{});
    SteamController::Connect(kPad);
    SteamController::SetDigitalState(kPad, "jump", true);
    // With nothing connected the device looks for a pad at every update, so one 16 ms frame is
    // enough. The press shows at once, as the set did not change and no quiet time applies.
    EXPECT_EQ(Frame(), (Events{"10+"}));
    EXPECT_TRUE(device->IsConnected());
}

TEST_F(ControllerDeviceTest, WithoutTheControllerInterfaceNothingConnects)
{
    // The fixture's device is dropped while its platform still exists; the one under test is built
    // after the reset.
    device.reset();
    Reset();
    SteamControllerDevice off(std::make_unique<ManualTimer>(now));
    // Zero stands for no set here, and the calls after it must cope with that value.
    EXPECT_EQ(off.AddActionSet("InGame"), 0u);
    off.AddBinding(10, "jump", SteamControllerDevice::kEventPress, -1, 0.0f);
    off.SetActionSet(0);
    for (int frame = 0; frame < 3; ++frame)
    {
        off.Update(1000);
        EXPECT_FALSE(off.IsConnected());
        EXPECT_TRUE(off.GetEvents().empty());
    }
    mem::vector<std::string> images;
    off.GetGlyphs(0, 10, false, images);
    EXPECT_TRUE(images.empty());
}

TEST_F(ControllerDeviceTest, GlyphsNameTheImagesOfTheBoundOrigins)
{
    // Four origins but three images are expected: 40 and 38 give a single gyro picture between
    // them.
    SteamController::BindDigital("Menu", "back",
                                 {k_EControllerActionOrigin_B, EControllerActionOrigin(40),
                                  EControllerActionOrigin(38), k_EControllerActionOrigin_LeftPad_Click});
    device->AddBinding(40, "back", SteamControllerDevice::kEventPress, menu, 0.0f);
    // A second action under the same id. "jump" is bound in the other set, so it adds no image to
    // the list for the menu.
    device->AddBinding(40, "jump", SteamControllerDevice::kEventPress, menu, 0.0f);
    device->AddBinding(41, "move", SteamControllerDevice::kEventAnalog, inGame, 0.0f);
    // The pad is found during an update, so one has to run before glyphs are asked for.
    Frame();
    mem::vector<std::string> images;
    device->GetGlyphs(uint32_t(menu), 40, false, images);
    EXPECT_EQ(images, (mem::vector<std::string>{"ui/hud/gamepad/button_b.tex", "ui/hud/gamepad/gyro.tex",
                                                "ui/hud/gamepad/pad_l_click.tex"}));
    images.clear();
    device->GetGlyphs(uint32_t(inGame), 41, true, images);
    // The flag picks the picture from the "large" folder.
    EXPECT_EQ(images, mem::vector<std::string>{"ui/hud/gamepad/large/stick_move.tex"});
    images.clear();
    device->GetGlyphs(uint32_t(inGame), 99, true, images);
    // Neither an unknown id nor a set number that was never handed out adds an image. The list is
    // not cleared in between, so one check covers both calls.
    device->GetGlyphs(7, 40, true, images);
    EXPECT_TRUE(images.empty());
}

} // namespace
