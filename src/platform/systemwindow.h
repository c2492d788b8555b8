#pragma once
#include "engine/core/criticalsection.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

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
        kJoystickMove,       // x and y: the stick's position, -1 to 1
        kJoystickButtonDown, // key: the gamepad button, 1 up ... 16 Y
        kJoystickButtonUp,
    };
    Kind kind = kKeyDown;
    // Keyboard: the key's scan code; mouse buttons: 0 left, 1 right, 2 middle, 3.. further;
    // joystick buttons: 1 to 16.
    int32_t key = 0;
    bool extended = false; // the scan code came with the extended prefix (arrows, right Control...)
    float x = 0.0f;        // pointer position in client pixels
    float y = 0.0f;
    int32_t wheel = 0;    // wheel amount, positive away from the user
    uint32_t text = 0;    // the character a key press types, 0 for none
    int32_t joystick = 0; // which joystick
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

// A rectangle of the desktop in pixels (left, top, right, bottom).
struct SystemRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const SystemRect&) const = default;
};

// One monitor of the desktop: its whole rectangle and the part windows may be maximised into.
struct SystemMonitor
{
    SystemRect full;
    SystemRect work;
};

// Window messages, numbered as the native ones they stand for so logs read the same.
enum SystemMessageId : uint32_t
{
    kMsgCreate = 0x0001,
    kMsgDestroy = 0x0002,
    kMsgActivate = 0x0006, // first: low word 0 inactive, 1/2 active; high word non-zero when minimised
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012, // first: the exit code
    kMsgActivateApp = 0x001C,
    kMsgSetCursor = 0x0020,
    kMsgGetMinMaxInfo = 0x0024, // second: a SystemMinMaxInfo*
    kMsgNcActivate = 0x0086,
    kMsgKeyDown = 0x0100, // first: the key; second: bit 29 set while Alt is held
    kMsgKeyUp = 0x0101,
    kMsgChar = 0x0102, // first: the character typed
    kMsgSysKeyDown = 0x0104,
    kMsgSysKeyUp = 0x0105,
    kMsgSysCommand = 0x0112, // first: a SystemCommand
    kMsgMouseMove = 0x0200,
    kMsgLeftButtonDown = 0x0201,
    kMsgRightButtonDown = 0x0204,
    kMsgMiddleButtonDown = 0x0207,
};

// The first parameter of kMsgSysCommand.
enum SystemCommand : uint32_t
{
    kCommandSize = 0xF000,
    kCommandMove = 0xF010,
    kCommandMinimize = 0xF020,
    kCommandMaximize = 0xF030,
    kCommandClose = 0xF060,
    kCommandKeyMenu = 0xF100,
    kCommandRestore = 0xF120,
    kCommandScreenSave = 0xF140,
    kCommandMonitorPower = 0xF170,
};

// Key numbers the window stand-in itself interprets.
enum SystemKey : uint32_t
{
    kKeyReturn = 0x0D,
    kKeyAlt = 0x12,
    kKeyF4 = 0x73,
};

// Bit 29 of a key message's second parameter: Alt was held.
constexpr intptr_t kKeyAltHeldBit = intptr_t(1) << 29;

// Window styles: how a window is framed and placed.
enum SystemWindowStyle : uint32_t
{
    kWindowOverlapped = 0,
    kWindowPopup = 0x80000000u,
    kWindowChild = 0x40000000u,
    kWindowCaption = 0x00C00000u,
    kWindowSystemMenu = 0x00080000u,
    kWindowSizingBorder = 0x00040000u,
    kWindowMinimizeBox = 0x00020000u,
    kWindowMaximizeBox = 0x00010000u,
    kWindowOverlappedWindow =
        kWindowCaption | kWindowSystemMenu | kWindowSizingBorder | kWindowMinimizeBox | kWindowMaximizeBox,
};

// Extended window styles.
enum SystemWindowExStyle : uint32_t
{
    kWindowExTopmost = 0x00000008u,
};

// Filled by the window stand-in before kMsgGetMinMaxInfo; a procedure may change it.
struct SystemMinMaxInfo
{
    int32_t maxTrackWidth = 0;
    int32_t maxTrackHeight = 0;
};

class SystemWindow;

// A window's message procedure: the result goes back to whoever sent the message.
using SystemWindowProcedure = intptr_t (*)(SystemWindow* window, uint32_t message, uintptr_t first,
                                           intptr_t second);

// One queued message.
struct SystemMessage
{
    SystemWindow* window = nullptr; // null for a thread message (the quit message)
    uint32_t message = 0;
    uintptr_t first = 0;
    intptr_t second = 0;
};

// What a window is created with.
struct SystemWindowDescription
{
    std::string caption;
    SystemWindowProcedure procedure = nullptr; // none: every message gets default processing
    void* icon = nullptr;
    uint32_t style = kWindowOverlapped;
    uint32_t exStyle = 0;
    int x = 0; // the window rectangle, frame included
    int y = 0;
    int width = 0;
    int height = 0;
    SystemWindow* parent = nullptr;
    void* createParameter = nullptr; // the second parameter of kMsgCreate
};

// The stand-in of a native window: there is no display, so a window is a record of its caption,
// styles, rectangle, show state and the messages queued for it. Like the native ones, messages
// are queued on the thread that created the window and reach its procedure when that thread
// dispatches them; default processing does what the system would (minimise, restore, destroy on
// close, the cursor, the Alt menu). Tests post the messages a user's actions would produce.
// The bounded input queue stands for the raw keyboard and mouse the input module reads.
class SystemWindow
{
public:
    // The cursor default processing shows: a window class without a cursor gets the system's.
    static void* const kSystemArrowCursor;

    SystemWindow() = default;
    virtual ~SystemWindow();
    SystemWindow(const SystemWindow&) = delete;
    SystemWindow& operator=(const SystemWindow&) = delete;

    // Makes the window on the calling thread and sends it kMsgCreate; false when the size is
    // negative or the window already exists.
    bool Create(const SystemWindowDescription& description);
    // Sends kMsgDestroy and forgets the window's pending messages; the object stays usable as a
    // record (queries answer its last state).
    void Destroy();
    bool IsCreated() const { return mCreated; }

    void SetUserData(void* data) { mUserData = data; }
    void* GetUserData() const { return mUserData; }
    SystemWindow* GetParent() const { return mParent; }
    void* GetIcon() const { return mIcon; }

    void SetCaption(const std::string& caption);
    std::string GetCaption() const;

    // Styles; changing them does not move the window (as natively, a frame change is applied by
    // the next SetWindowRect).
    void SetStyle(uint32_t style) { mStyle = style; }
    uint32_t GetStyle() const { return mStyle; }
    void SetTopmost(bool topmost);
    bool IsTopmost() const { return (mExStyle & kWindowExTopmost) != 0; }
    uint32_t GetExStyle() const { return mExStyle; }

    // The window rectangle (frame included) and the client rectangle (0, 0, client size).
    void SetWindowRect(const SystemRect& rect);
    SystemRect GetWindowRect() const;
    SystemRect GetClientRect() const;
    int GetX() const { return mX; }
    int GetY() const { return mY; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    // The window rectangle a client rectangle needs in a style (the frame the style draws).
    static SystemRect AdjustRect(const SystemRect& client, uint32_t style);

    void SetVisible(bool visible) { mVisible = visible; }
    bool IsVisible() const { return mVisible; }
    // Minimised windows keep their rectangle for the restore.
    void Minimize();
    void Maximize();
    void Restore();
    bool IsMinimized() const { return mMinimized; }
    bool IsMaximized() const { return mMaximized; }

    // The foreground window of the desktop (one for the process).
    void SetForeground();
    bool IsForeground() const;
    static SystemWindow* GetForeground();

    // The window menu that Alt opens through default processing.
    bool IsMenuOpen() const { return mMenuOpen; }
    // The system commands that reached default processing, oldest first.
    const std::vector<uint32_t>& GetDefaultCommands() const { return mDefaultCommands; }

    // Queues input for the window (any thread).
    void PostInput(const SystemInputMessage& message);
    // Moves every queued input message into out, oldest first; returns how many were moved.
    size_t TakeInput(std::deque<SystemInputMessage>& out);

    // Messages. Posting queues on the window's thread (false for a window never created);
    // sending calls its procedure at once.
    static bool Post(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second);
    static intptr_t Send(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second);
    // Queues the quit message on the calling thread; it is taken after every other message.
    static void PostQuit(int exitCode);
    // Takes the calling thread's next message; false when none waits.
    static bool PeekMessage(SystemMessage& message);
    // A key press that types a character queues kMsgChar after it.
    static void TranslateMessage(const SystemMessage& message);
    static intptr_t DispatchMessage(const SystemMessage& message);
    // What the system does with a message its window's procedure passes on.
    static intptr_t DefaultProcedure(SystemWindow* window, uint32_t message, uintptr_t first,
                                     intptr_t second);

    // The mode of the desktop the windows live on (the monitor rectangle and its rate). Tests and
    // tools set it to stand for the machine they describe (any thread).
    static DesktopDisplayMode GetDesktopMode();
    static void SetDesktopMode(const DesktopDisplayMode& mode);
    // The monitors; without any set, one monitor covering the desktop mode's size.
    static void SetMonitors(const std::vector<SystemMonitor>& monitors);
    static std::vector<SystemMonitor> GetMonitors();
    // The monitor that shares the most area with the window, else the nearest one.
    SystemMonitor GetNearestMonitor() const;

    // The display's gamma ramp (3 × 256 values) and the cursor shown, both one for the process.
    static void SetGammaRamp(const uint16_t* ramp);
    static std::vector<uint16_t> GetGammaRamp();
    static void SetShownCursor(void* cursor);
    static void* GetShownCursor();

    struct MessageQueue;

private:
    void ForgetMessages();

    mutable CriticalSection mLock;
    std::string mCaption;
    std::deque<SystemInputMessage> mInput;
    std::shared_ptr<MessageQueue> mQueue;
    SystemWindowProcedure mProcedure = nullptr;
    SystemWindow* mParent = nullptr;
    void* mUserData = nullptr;
    void* mIcon = nullptr;
    std::vector<uint32_t> mDefaultCommands;
    uint32_t mStyle = kWindowOverlapped;
    uint32_t mExStyle = 0;
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
    SystemRect mRestoreRect;
    bool mCreated = false;
    bool mVisible = false;
    bool mMinimized = false;
    bool mMaximized = false;
    bool mMenuOpen = false;
};

} // namespace GAME
