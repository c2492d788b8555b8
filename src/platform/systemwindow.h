#pragma once
#include "engine/core/criticalsection.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace GAME
{

// One raw input message of the window stand-in, as a keyboard or mouse would deliver it.
struct SystemInputMessage
{
    enum Kind : int32_t
    {
        kKeyDown,
        kKeyUp,
        kMouseMove,
        kMouseButtonDown,
        kMouseButtonUp,
        kMouseWheel,
    };
    Kind kind = kKeyDown;
    int32_t key = 0; // keyboard: the key number; mouse buttons: 0 left, 1 right, 2 middle, 3.. further
    float x = 0.0f;  // pointer position in client pixels
    float y = 0.0f;
    int32_t wheel = 0; // wheel amount, positive away from the user
    uint32_t text = 0; // the character a key press types, 0 for none
};

// The display mode of the desktop: its size in pixels and its refresh rate in hertz (0 when the
// system reports none, as a machine without a display does).
struct DesktopDisplayMode
{
    int width = 1920;
    int height = 1080;
    int refreshRate = 0;
    bool operator==(const DesktopDisplayMode&) const = default;
};

// The stand-in of a native top-level window: there is no display, so the window is a record of
// its caption, placement, focus and the input queued for it. Tests and tools feed it messages;
// the input module drains the input; a quit request ends the game program's message loop.
class SystemWindow
{
public:
    SystemWindow() = default;
    virtual ~SystemWindow() = default;
    SystemWindow(const SystemWindow&) = delete;
    SystemWindow& operator=(const SystemWindow&) = delete;

    void SetCaption(const std::string& caption);
    std::string GetCaption() const;
    void SetPlacement(int x, int y, int width, int height);
    int GetX() const { return mX; }
    int GetY() const { return mY; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    void SetVisible(bool visible) { mVisible = visible; }
    bool IsVisible() const { return mVisible; }
    void SetMinimized(bool minimized) { mMinimized = minimized; }
    bool IsMinimized() const { return mMinimized; }
    void SetFocused(bool focused) { mFocused = focused; }
    bool IsFocused() const { return mFocused; }

    // Queues input for the window (any thread).
    void PostInput(const SystemInputMessage& message);
    // Moves every queued input message into out, oldest first; returns how many were moved.
    size_t TakeInput(std::deque<SystemInputMessage>& out);
    // Asks the message loop to end (any thread).
    void PostQuit() { mQuitPosted = true; }
    // True once, for the first check after PostQuit.
    bool TakeQuit();

    // The mode of the desktop the windows live on (the monitor rectangle and its rate). Tests and
    // tools set it to stand for the machine they describe (any thread).
    static DesktopDisplayMode GetDesktopMode();
    static void SetDesktopMode(const DesktopDisplayMode& mode);

private:
    mutable CriticalSection mLock;
    std::string mCaption;
    std::deque<SystemInputMessage> mInput;
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
    bool mVisible = false;
    bool mMinimized = false;
    bool mFocused = false;
    std::atomic<bool> mQuitPosted{false};
};

} // namespace GAME
