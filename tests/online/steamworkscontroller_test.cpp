/*
 * Checks the controller and on-screen keyboard side of the Steamworks front end. Tests plug in
 * pads, bind actions and set input states on the platform through SteamController, then read them
 * back through the front end. Action sets and actions are first looked up by name, and the handles
 * returned are passed to later calls. The front end remembers one pad, found by
 * ControllerIsConnected or ControllerConfigure, and sends its operations there. Keyboard text
 * follows a fixed path: show, dismiss, then read.
 */
#include "online/steamworks.h"

#include "fixtures/steamcontrollerkit.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamcontroller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Two different handles, so a call that reaches the wrong pad shows up in the other one's state.
constexpr ControllerHandle_t kFirstPad = 0x51;
constexpr ControllerHandle_t kSecondPad = 0x52;

// A started front end over a platform whose controllers, bindings and keyboard start empty.
class SteamworksControllerTest : public test::SteamControllerKit
{
protected:
    // The base SetUp has to run first, since the bindings are added to the platform it prepares.
    // "attack" has different origins in the two sets, "move" is bound in InGame only, and
    // "unbound_here" is a known action with no origins.
    void SetUp() override
    {
        SteamControllerKit::SetUp();
        SteamController::BindDigital("InGame", "attack",
                                     {k_EControllerActionOrigin_A, k_EControllerActionOrigin_RightPad_Click});
        SteamController::BindDigital("Menu", "attack", {k_EControllerActionOrigin_B});
        SteamController::BindDigital("InGame", "unbound_here", {});
        SteamController::BindAnalog("InGame", "move", {k_EControllerActionOrigin_LeftStick_Move});
    }
};

} // namespace

TEST_F(SteamworksControllerTest, WithoutThePlatformEveryOperationIsNeutral)
{
    // The kit has already started the platform, so it is stopped here and the front end is fetched
    // again instead of using the kit's pointer.
    Reset();
    Steamworks* off = Steamworks::Get();
    EXPECT_FALSE(off->Initialize());
    SteamController::Connect(kFirstPad);
    // A pad is plugged in on the platform's side, so this false comes from the front end not
    // running and not from a lack of pads.
    EXPECT_FALSE(off->ControllerIsConnected());
    EXPECT_EQ(off->ControllerGetActionSet("InGame"), 0u);
    EXPECT_FALSE(off->ControllerSetActionSet(1));
    EXPECT_EQ(off->ControllerGetDigitalHandle("attack"), 0u);
    EXPECT_EQ(off->ControllerGetAnalogHandle("move"), 0u);
    EXPECT_FALSE(off->ControllerGetDigitalData(1).bActive);
    EXPECT_FALSE(off->ControllerGetAnalogData(1).bActive);
    off->ControllerConfigure();
    EXPECT_EQ(SteamController::GetBindingPanelCount(kFirstPad), 0);
    std::vector<EControllerActionOrigin> glyphs;
    // False here means no platform. With a running one, an action without bindings answers true
    // and adds nothing.
    EXPECT_FALSE(off->ControllerGetDigitalGlyphs(1, 1, glyphs));
    EXPECT_FALSE(off->ControllerGetAnalogGlyphs(1, 1, glyphs));
    EXPECT_TRUE(glyphs.empty());
    EXPECT_FALSE(off->ControllerShowTextInput(false, false, "Name", 16, ""));
    EXPECT_EQ(off->ControllerGetTextInput(), "");
}

TEST_F(SteamworksControllerTest, OperationsAddressTheControllerFoundWhenAsked)
{
    EXPECT_TRUE(SteamController::IsInitialised());
    // Names resolve to handles before any pad is plugged in; only the operations further down need
    // one.
    const uint64_t inGame = steam->ControllerGetActionSet("InGame");
    const uint64_t attack = steam->ControllerGetDigitalHandle("attack");
    const uint64_t move = steam->ControllerGetAnalogHandle("move");
    ASSERT_NE(inGame, 0u);
    ASSERT_NE(attack, 0u);
    ASSERT_NE(move, 0u);

    // No controller asked for yet: nothing to address, even once one is plugged in.
    SteamController::Connect(kFirstPad);
    EXPECT_FALSE(steam->ControllerSetActionSet(inGame));
    EXPECT_EQ(SteamController::GetActiveActionSet(kFirstPad), 0u);

    // This call does more than answer: it looks for a pad and remembers it for the operations that
    // follow.
    ASSERT_TRUE(steam->ControllerIsConnected());
    SteamController::Connect(kSecondPad);
    // The first pad stays the one addressed although a second has been plugged in since.
    EXPECT_TRUE(steam->ControllerSetActionSet(inGame));
    EXPECT_EQ(SteamController::GetActiveActionSet(kFirstPad), inGame);
    EXPECT_EQ(SteamController::GetActiveActionSet(kSecondPad), 0u);

    SteamController::SetDigitalState(kFirstPad, "attack", true);
    SteamController::SetDigitalState(kSecondPad, "attack", false);
    SteamController::SetAnalogState(kFirstPad, "move", k_EControllerSourceMode_JoystickMove, 0.25f, -1.0f);
    // The two pads hold opposite states for "attack", so a pressed result can only come from the
    // first.
    const ControllerDigitalActionData_t pressed = steam->ControllerGetDigitalData(attack);
    EXPECT_TRUE(pressed.bState);
    EXPECT_TRUE(pressed.bActive);
    const ControllerAnalogActionData_t moved = steam->ControllerGetAnalogData(move);
    EXPECT_EQ(moved.eMode, k_EControllerSourceMode_JoystickMove);
    // 0.25 and -1 have exact binary forms, so comparing for equality is sound here.
    EXPECT_EQ(moved.x, 0.25f);
    EXPECT_EQ(moved.y, -1.0f);
    EXPECT_TRUE(moved.bActive);

    steam->ControllerConfigure();
    EXPECT_EQ(SteamController::GetBindingPanelCount(kFirstPad), 1);
    EXPECT_EQ(SteamController::GetBindingPanelCount(kSecondPad), 0);

    // Pulled out: the next look finds the second controller.
    SteamController::Disconnect(kFirstPad);
    // Asking again is what moves the front end on to the remaining pad; the handle it remembered
    // belongs to the one pulled out.
    ASSERT_TRUE(steam->ControllerIsConnected());
    steam->ControllerConfigure();
    EXPECT_EQ(SteamController::GetBindingPanelCount(kSecondPad), 1);
    SteamController::Disconnect(kSecondPad);
    EXPECT_FALSE(steam->ControllerIsConnected());
    // With the last pad gone the remembered one is dropped too, so a valid action set handle is no
    // longer enough.
    EXPECT_FALSE(steam->ControllerSetActionSet(inGame));
}

TEST_F(SteamworksControllerTest, ConfigureLooksForAControllerWhenNoneIsKnown)
{
    SteamController::Connect(kSecondPad);
    // No ControllerIsConnected comes first. Configure makes the search itself and keeps the pad it
    // finds, which is why the next call succeeds, whereas ControllerSetActionSet alone does not
    // search.
    steam->ControllerConfigure();
    EXPECT_EQ(SteamController::GetBindingPanelCount(kSecondPad), 1);
    EXPECT_TRUE(steam->ControllerSetActionSet(steam->ControllerGetActionSet("Menu")));
}

TEST_F(SteamworksControllerTest, GlyphsAreAppendedInTheirBindingsOrder)
{
    SteamController::Connect(kFirstPad);
    ASSERT_TRUE(steam->ControllerIsConnected());
    const uint64_t inGame = steam->ControllerGetActionSet("InGame");
    const uint64_t menu = steam->ControllerGetActionSet("Menu");
    const uint64_t attack = steam->ControllerGetDigitalHandle("attack");
    const uint64_t unbound = steam->ControllerGetDigitalHandle("unbound_here");
    const uint64_t move = steam->ControllerGetAnalogHandle("move");

    // Starts with one glyph in place to show that results are added at the end. The three calls
    // then add 2, 1 and 1 origins, giving five in total.
    std::vector<EControllerActionOrigin> glyphs{k_EControllerActionOrigin_Start};
    EXPECT_TRUE(steam->ControllerGetDigitalGlyphs(inGame, attack, glyphs));
    // The same action handle gives other origins under another set, so the set has to be passed
    // along with it.
    EXPECT_TRUE(steam->ControllerGetDigitalGlyphs(menu, attack, glyphs));
    EXPECT_TRUE(steam->ControllerGetAnalogGlyphs(inGame, move, glyphs));
    const std::vector<EControllerActionOrigin> expected{
        k_EControllerActionOrigin_Start, k_EControllerActionOrigin_A,
        k_EControllerActionOrigin_RightPad_Click, k_EControllerActionOrigin_B,
        k_EControllerActionOrigin_LeftStick_Move};
    EXPECT_EQ(glyphs, expected);

    // No bindings, or the digital action asked as an analog one: true, nothing added.
    EXPECT_TRUE(steam->ControllerGetDigitalGlyphs(inGame, unbound, glyphs));
    // "move" is bound in InGame only, so under Menu it has no origins.
    EXPECT_TRUE(steam->ControllerGetAnalogGlyphs(menu, move, glyphs));
    EXPECT_EQ(glyphs, expected);

    // More origins than the platform reports are cut at its maximum.
    SteamController::BindDigital("InGame", "attack",
                                 std::vector<EControllerActionOrigin>(12, k_EControllerActionOrigin_X));
    // Emptied first, so that the size below counts only what this one call adds out of the 12
    // origins now bound.
    glyphs.clear();
    EXPECT_TRUE(steam->ControllerGetDigitalGlyphs(inGame, attack, glyphs));
    EXPECT_EQ(glyphs.size(), size_t(STEAM_CONTROLLER_MAX_ORIGINS));
}

TEST_F(SteamworksControllerTest, TheOnScreenKeyboardOpensAsAskedAndReturnsWhatWasTyped)
{
    const struct
    {
        bool password;
        bool multiLine;
        int32_t inputMode;
        int32_t lineMode;
    } modes[] = {
        {false, false, k_EGamepadTextInputModeNormal, k_EGamepadTextInputLineModeSingleLine},
        {true, false, k_EGamepadTextInputModePassword, k_EGamepadTextInputLineModeSingleLine},
        {false, true, k_EGamepadTextInputModeNormal, k_EGamepadTextInputLineModeMultipleLines},
    };
    // Password and multi-line each change one platform setting and leave the other at its normal
    // value.
    for (const auto& m : modes)
    {
        ASSERT_TRUE(steam->ControllerShowTextInput(m.password, m.multiLine, "Character name", 300, "Aldric"));
        const SteamUtils::GamepadTextInput keyboard = SteamUtils::GetGamepadTextInput();
        EXPECT_TRUE(keyboard.open);
        EXPECT_EQ(keyboard.inputMode, m.inputMode);
        EXPECT_EQ(keyboard.lineMode, m.lineMode);
        EXPECT_EQ(keyboard.description, "Character name");
        EXPECT_EQ(keyboard.maxChars, 300u);
        EXPECT_EQ(keyboard.existingText, "Aldric");
        // A keyboard that is already open is not replaced, so the caller must be ready for a
        // refusal.
        EXPECT_FALSE(steam->ControllerShowTextInput(false, false, "again", 10, "")) << "already open";
        // Dismissing with null cancels the entry. It also closes the keyboard, without which the
        // next round could not open one.
        SteamUtils::DismissGamepadTextInput(nullptr);
    }
    // Cancelling does not fall back on the existing text: "Aldric" was offered, yet nothing is
    // returned.
    EXPECT_EQ(steam->ControllerGetTextInput(), "") << "cancelled";

    // The text is read into 256 bytes: 255 characters fit with their terminator, 256 do not.
    const struct
    {
        std::string typed;
        std::string read;
    } texts[] = {
        {"Aldric the Bold", "Aldric the Bold"},
        {std::string(255, 'k'), std::string(255, 'k')},
        {std::string(256, 'k'), ""},
    };
    for (const auto& t : texts)
    {
        // The limit of 300 lies above the 256-byte buffer, so it is the reading and not the
        // keyboard that decides what fits.
        ASSERT_TRUE(steam->ControllerShowTextInput(false, false, "Name", 300, ""));
        SteamUtils::DismissGamepadTextInput(t.typed.c_str());
        // Text that is too long comes back empty, not cut to 255 characters, and the text of the
        // round before must not reappear in its place.
        EXPECT_EQ(steam->ControllerGetTextInput(), t.read) << t.typed.size();
    }
}
