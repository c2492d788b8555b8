/*
 * Sends input by two routes and records what arrives. Device messages are queued on the system
 * window and reach a widget during the engine's update; a window message is queued separately and
 * reaches an event handler when the window processes its messages. The widget and the handler live
 * on the stack, so each is registered before its messages are handled and removed again before the
 * function returns.
 */
#include "demoinput.h"

#include "engine/engine.h"
#include "platform/systemwindow.h"
#include "ui/displaywidget.h"
#include "ui/winwindow.h"

#include <cstdio>
#include <string>

namespace
{

using GAME::InputDevice;
using GAME::SystemInputMessage;

// A widget of the game that writes down what it is offered and takes nothing.
class ListeningWidget : public GAME::DisplayWidget
{
public:
    void Render(GAME::GraphicsCanvas&) const override {}
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override
    {
        Note(std::string(event.released != 0 ? "release " : "press ") + std::to_string(event.button));
        return false;
    }
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override
    {
        Note("mouse " + std::to_string(event.type));
        return false;
    }
    bool HandleJoystickEvent(const InputDevice::JoystickEvent& event) override
    {
        Note("pad " + std::to_string(event.kind));
        return false;
    }
    std::string received;

private:
    void Note(const std::string& what) { received += (received.empty() ? "" : ", ") + what; }
};

// The game's answer to the full-screen key.
class FullscreenListener : public GAME::WindowEventHandler
{
public:
    void OnToggleFullscreen() override { ++toggles; }
    int toggles = 0;
};

void Post(GAME::WinWindow& window, SystemInputMessage::Kind kind, int key, bool extended = false)
{
    // Each message carries the same point, 640, 360, whatever its kind, so the click has a
    // position and key messages simply carry it along.
    SystemInputMessage message;
    message.kind = kind;
    message.key = key;
    message.extended = extended;
    message.x = 640.0f;
    message.y = 360.0f;
    window.GetSystemWindow()->PostInput(message);
}

} // namespace

bool RunDemoInput(GAME::Engine& engine, GAME::WinWindow& window)
{
    if (engine.GetInputDevice() == nullptr || window.GetSystemWindow() == nullptr)
    {
        return false;
    }
    ListeningWidget widget;
    engine.AddWidget(&widget);
    constexpr int kScanCodeEnter = 0x1C;
    constexpr int kScanCodeUp = 0x48;
    Post(window, SystemInputMessage::kKeyDown, kScanCodeEnter);
    Post(window, SystemInputMessage::kKeyUp, kScanCodeEnter);
    // The extended flag is what marks the arrow key: without it, scan code 0x48 is the 8 on the
    // numeric keypad.
    Post(window, SystemInputMessage::kKeyDown, kScanCodeUp, true);
    Post(window, SystemInputMessage::kMouseButtonDown, 0);
    Post(window, SystemInputMessage::kJoystickButtonDown, 13);
    // The posted messages are handed out here, so the widget must still be registered and its
    // notes are read only afterwards.
    engine.Update(nullptr, nullptr, true, nullptr);
    engine.RemoveWidget(&widget);
    std::printf("demo: the game's widget received %s\n", widget.received.c_str());

    FullscreenListener listener;
    window.RegisterEventHandler(&listener);
    // The held-Alt bit goes with the Return key, as the full-screen request is made by the two
    // together.
    GAME::SystemWindow::Post(window.GetSystemWindow(), GAME::kMsgSysKeyDown, GAME::kKeyReturn,
                             GAME::kKeyAltHeldBit);
    const bool running = window.ProcessMessages();
    window.UnregisterEventHandler(&listener);
    std::printf("demo: Alt+Return asked for full screen %d time(s); the window is %s\n", listener.toggles,
                running ? "still open" : "closed");
    // Exactly one toggle is expected, so a key handled twice fails as well. What the widget
    // received is only printed and does not affect the result.
    return running && listener.toggles == 1;
}
