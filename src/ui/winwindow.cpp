/*
 * Creates one platform window per object, pumps the message queue and turns window messages into
 * calls on the registered handlers. Initialize passes the object itself as the create parameter;
 * OwnerOf stores it in the window's user data on the create message, and both static procedures
 * find their object there from then on. ProcessMessages dispatches to NormalProcedure or
 * ScreenSaverProcedure, and what these do not settle goes on to the default procedure. Close
 * merely posts a quit and sets a flag; the window itself goes in DestroyWindow, run by the next
 * Initialize or the destructor.
 */
#include "ui/winwindow.h"

#include "platform/systemwindow.h"

#include <algorithm>
#include <climits>

namespace GAME
{

namespace
{

// Shared by every screen-saver window of the process and never reset: the first moves after a
// screen saver starts are the mouse settling, later ones mean someone is there.
int sScreenSaverMoves = 25;

// Some messages pack two 16-bit values into one parameter: for 0x00010002 this gives 2 and
// HighWord gives 1.
constexpr uint32_t LowParamWord(uintptr_t value)
{
    return uint32_t(value & 0xFFFF);
}

constexpr uint32_t HighWord(uintptr_t value)
{
    return uint32_t((value >> 16) & 0xFFFF);
}

// The create message's second parameter is the WinWindow pointer itself, as Initialize set it.
// After DestroyWindow has cleared the user data the answer is null, so both procedures test it
// before use.
WinWindow* OwnerOf(SystemWindow* window, uint32_t message, intptr_t second)
{
    if (message == kMsgCreate)
    {
        window->SetUserData(reinterpret_cast<void*>(second));
    }
    return static_cast<WinWindow*>(window->GetUserData());
}

} // namespace

namespace WindowCommands
{

uint32_t StyleFlags(EWindow::Style style)
{
    switch (style)
    {
    case EWindow::kStyleWindowed:
        return kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox;
    case EWindow::kStyleResizable:
        return kWindowOverlappedWindow;
    case EWindow::kStylePopup:
    case EWindow::kStyleScreenSaver:
        return kWindowPopup;
    case EWindow::kStyleScreenSaverPreview:
        return kWindowChild;
    }
    // Reached only by a value that none of the cases names.
    return 0;
}

void SetSize(SystemWindow* window, int width, int height, EWindow::Style style)
{
    if (window == nullptr || style == EWindow::kStyleScreenSaver ||
        style == EWindow::kStyleScreenSaverPreview)
    {
        return;
    }
    const uint32_t flags = StyleFlags(style);
    window->SetStyle(flags);
    // AdjustRect grows the client rectangle by the borders the flags ask for, so its left and top
    // may be negative. Just its width and height are used, measured from the window's present
    // corner.
    const SystemRect frame = SystemWindow::AdjustRect({0, 0, width, height}, flags);
    window->SetTopmost(false);
    window->SetWindowRect(
        {window->GetX(), window->GetY(), window->GetX() + frame.Width(), window->GetY() + frame.Height()});
    // A resize also shows the window, so a hidden one appears here.
    window->SetVisible(true);
}

void Center(SystemWindow* window, int& x, int& y)
{
    if (window == nullptr)
    {
        return;
    }
    const SystemRect rect = window->GetWindowRect();
    const SystemRect monitor = window->GetNearestMonitor().full;
    // The monitor's own corner is added because a second monitor need not start at 0: with left
    // 1920, width 1920 and a window 800 wide, x is 1920 + 960 - 400 = 2480. A window larger than
    // the monitor overhangs it on both sides.
    x = monitor.left + monitor.Width() / 2 - rect.Width() / 2;
    y = monitor.top + monitor.Height() / 2 - rect.Height() / 2;
    window->SetWindowRect({x, y, x + rect.Width(), y + rect.Height()});
}

void GetMonitorRect(const SystemWindow* window, WindowRect& rect, bool workArea)
{
    // The first monitor listed serves when there is no window; the list must not be empty.
    SystemMonitor monitor = SystemWindow::GetMonitors().front();
    if (window != nullptr)
    {
        monitor = window->GetNearestMonitor();
    }
    const SystemRect& area = workArea ? monitor.work : monitor.full;
    rect = {area.left, area.top, area.right, area.bottom};
}

bool IsActive(const SystemWindow* window)
{
    return window != nullptr && window->IsForeground() && window->IsVisible() && !window->IsMinimized();
}

} // namespace WindowCommands

WinWindow::WinWindow() = default;

WinWindow::~WinWindow()
{
    DestroyWindow();
}

// Does nothing without a window, so Initialize can start with it and the destructor can follow a
// failed creation. Handlers and cursor settings are kept and carry over to the next window.
void WinWindow::DestroyWindow()
{
    if (mWindow == nullptr)
    {
        return;
    }
    mWindow->Minimize();
    // This object is going or making a new window: the old one's last messages are not its
    // business (a screen saver's destroy message would otherwise post a quit for the next one).
    mWindow->SetUserData(nullptr);
    mWindow->Destroy();
    mWindow.reset();
}

bool WinWindow::Initialize(const char* caption, int x, int y, int width, int height, void* icon, Style style,
                           SystemWindow* parent)
{
    DestroyWindow();
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
    // The style must be stored before Create, since ScreenSaverProcedure reads it to tell a
    // preview from a full screen saver.
    mStyle = style;
    mParent = parent;
    mClosed = false;
    // A preview fills its parent, whatever position and size were passed. Right and bottom serve
    // as width and height, which fits a client rectangle that starts at 0, 0.
    if (style == kStyleScreenSaverPreview && parent != nullptr)
    {
        const SystemRect client = parent->GetClientRect();
        mX = client.left;
        mY = client.top;
        mWidth = client.right;
        mHeight = client.bottom;
    }

    SystemWindowDescription description;
    description.caption = caption != nullptr ? caption : "";
    const bool screenSaver = style == kStyleScreenSaver || style == kStyleScreenSaverPreview;
    description.procedure = screenSaver ? &ScreenSaverProcedure : &NormalProcedure;
    description.icon = icon;
    // A window is made resizable only by SetSize.
    description.style = WindowCommands::StyleFlags(style == kStyleResizable ? kStyleWindowed : style);
    description.exStyle = screenSaver ? uint32_t(kWindowExTopmost) : 0u;
    const SystemRect frame = SystemWindow::AdjustRect({0, 0, mWidth, mHeight}, description.style);
    description.x = mX;
    description.y = mY;
    description.width = frame.Width();
    description.height = frame.Height();
    description.parent = parent;
    description.createParameter = this;
    mWindow = std::make_unique<SystemWindow>();
    // On failure the pointer goes back to null, which the other methods take as having no window.
    if (!mWindow->Create(description))
    {
        mWindow.reset();
        return false;
    }
    // Moves the window to the middle of its nearest monitor and stores the result in mX and mY, so
    // the requested position in effect only picks the monitor.
    Center();
    mWindow->SetForeground();
    Show(true);
    return true;
}

bool WinWindow::ProcessMessages()
{
    SystemMessage message;
    while (SystemWindow::PeekMessage(message))
    {
        if (message.message == kMsgQuit)
        {
            return false;
        }
        SystemWindow::TranslateMessage(message);
        SystemWindow::DispatchMessage(message);
    }
    // The quit message ends the loop once; the flag keeps later calls answering false after it has
    // left the queue, until Initialize clears it.
    return !mClosed;
}

void WinWindow::RegisterEventHandler(WindowEventHandler* handler)
{
    // A handler registered twice is still told once. It must not be null and must live until it is
    // unregistered, since the stored pointer is dereferenced at each notification.
    if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
    {
        mHandlers.push_back(handler);
    }
}

void WinWindow::UnregisterEventHandler(WindowEventHandler* handler)
{
    mHandlers.erase(std::remove(mHandlers.begin(), mHandlers.end(), handler), mHandlers.end());
}

template <class Notify> void WinWindow::NotifyHandlers(Notify notify) const
{
    // A handler that another one unregisters during the round is still called from this copy, so
    // it must not be deleted before the round ends. One registered meanwhile first hears the next
    // event.
    const mem::vector<WindowEventHandler*> handlers = mHandlers;
    for (WindowEventHandler* handler : handlers)
    {
        notify(*handler);
    }
}

// Cases that break let the default procedure act after the handlers have been told; cases that
// return have settled the message.
intptr_t WinWindow::NormalProcedure(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second)
{
    WinWindow* self = OwnerOf(window, message, second);
    if (self == nullptr)
    {
        return SystemWindow::DefaultProcedure(window, message, first, second);
    }
    switch (message)
    {
    case kMsgActivate:
        // A non-zero high word means the window is minimised, and such a change is not reported:
        // 0x00010001 tells nobody, 1 reports active and 0 reports inactive.
        if (HighWord(first) == 0)
        {
            const bool active = LowParamWord(first) != 0;
            self->NotifyHandlers([active](WindowEventHandler& handler) { handler.OnActivate(active); });
        }
        break;
    // The default procedure would destroy the window here; returning first leaves it standing
    // until DestroyWindow.
    case kMsgClose:
        self->Close();
        return 1;
    case kMsgSetCursor:
        if (self->mCursorDisabled)
        {
            break;
        }
        SystemWindow::SetShownCursor(self->mCursor);
        return 1;
    case kMsgGetMinMaxInfo:
    {
        // The default procedure runs first, so that the limits written below are the ones that
        // remain.
        SystemWindow::DefaultProcedure(window, message, first, second);
        // A window may be sized beyond the screen (a tall capture, a second monitor).
        if (auto* info = reinterpret_cast<SystemMinMaxInfo*>(second))
        {
            info->maxTrackWidth = INT_MAX;
            info->maxTrackHeight = INT_MAX;
        }
        return 0;
    }
    case kMsgSysKeyDown:
        // The Alt bit is tested too, because a system key message can also come without Alt held.
        if (first == kKeyReturn && (second & kKeyAltHeldBit) != 0)
        {
            self->NotifyHandlers([](WindowEventHandler& handler) { handler.OnToggleFullscreen(); });
        }
        break;
    case kMsgSysCommand:
        switch (first)
        {
        case kCommandMinimize:
            self->NotifyHandlers([](WindowEventHandler& handler) { handler.OnMinimize(); });
            break;
        case kCommandRestore:
            self->NotifyHandlers([](WindowEventHandler& handler) { handler.OnRestore(); });
            break;
        case kCommandSize:
        case kCommandMove:
        case kCommandMaximize:
        case kCommandScreenSave:
        case kCommandMonitorPower:
            // A popup keeps its place and size and holds off the screen saver and monitor power
            // saving; the other styles leave these commands to the default procedure.
            if (self->mStyle == kStylePopup)
            {
                return 1;
            }
            break;
        case kCommandKeyMenu:
            // The window menu would take the keyboard from the game.
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return SystemWindow::DefaultProcedure(window, message, first, second);
}

intptr_t WinWindow::ScreenSaverProcedure(SystemWindow* window, uint32_t message, uintptr_t first,
                                         intptr_t second)
{
    WinWindow* self = OwnerOf(window, message, second);
    if (self == nullptr)
    {
        return SystemWindow::DefaultProcedure(window, message, first, second);
    }
    // A preview is a small picture inside another window, so mouse and keys over it must not end
    // it.
    const bool preview = self->mStyle == kStyleScreenSaverPreview;
    const auto moved = [self]()
    {
        // From 25, the first 24 calls do nothing and the 25th reaches 0 and closes. Each later
        // call closes too, for whichever window of the process it comes from.
        if (--sScreenSaverMoves <= 0)
        {
            self->Close();
        }
    };
    switch (message)
    {
    case kMsgDestroy:
    case kMsgClose:
        self->Close();
        break;
    case kMsgKeyDown:
    case kMsgSysKeyDown:
    case kMsgLeftButtonDown:
    case kMsgRightButtonDown:
    case kMsgMiddleButtonDown:
        if (!preview)
        {
            self->Close();
        }
        break;
    case kMsgMouseMove:
        if (!preview)
        {
            moved();
        }
        break;
    case kMsgActivate:
    case kMsgActivateApp:
        // Losing activation counts as one move on the same counter and does not close the window
        // at once.
        if (!preview && first == 0)
        {
            moved();
        }
        break;
    case kMsgSetCursor:
        if (!preview)
        {
            SystemWindow::SetShownCursor(nullptr);
            return 1;
        }
        break;
    case kMsgNcActivate:
        // Answering 0 to a deactivation refuses it.
        if (!preview && first == 0)
        {
            return 0;
        }
        break;
    case kMsgSysCommand:
        if (first == kCommandScreenSave || first == kCommandClose)
        {
            return 0;
        }
        break;
    default:
        break;
    }
    return SystemWindow::DefaultProcedure(window, message, first, second);
}

void WinWindow::SetCaption(const char* caption)
{
    if (mWindow != nullptr)
    {
        mWindow->SetCaption(caption != nullptr ? caption : "");
    }
}

void WinWindow::SetSize(int width, int height, Style style)
{
    // Size and style are stored even without a window or when the style leaves it alone, so
    // GetWidth and GetHeight give the size asked for, while GetClientWidth and GetClientHeight
    // give the real one.
    mWidth = width;
    mHeight = height;
    mStyle = style;
    WindowCommands::SetSize(mWindow.get(), width, height, style);
}

void WinWindow::SetTopmost(bool topmost)
{
    if (mWindow != nullptr)
    {
        mWindow->SetTopmost(topmost);
    }
}

void WinWindow::Maximize()
{
    if (mWindow != nullptr)
    {
        mWindow->Maximize();
    }
}

void WinWindow::Minimize()
{
    if (mWindow != nullptr)
    {
        mWindow->Minimize();
    }
}

void WinWindow::Show(bool show)
{
    if (mWindow != nullptr)
    {
        mWindow->SetVisible(show);
    }
}

void WinWindow::Center()
{
    WindowCommands::Center(mWindow.get(), mX, mY);
}

void WinWindow::Close()
{
    // The quit belongs to no window: whichever object's ProcessMessages takes it returns false,
    // while mClosed marks this object alone.
    SystemWindow::PostQuit(0);
    mClosed = true;
}

void WinWindow::Activate()
{
    if (mWindow != nullptr)
    {
        mWindow->SetForeground();
    }
}

bool WinWindow::IsActive() const
{
    return WindowCommands::IsActive(mWindow.get());
}

int WinWindow::GetClientWidth() const
{
    return mWindow != nullptr ? mWindow->GetClientRect().Width() : 0;
}

int WinWindow::GetClientHeight() const
{
    return mWindow != nullptr ? mWindow->GetClientRect().Height() : 0;
}

void WinWindow::GetMonitorRect(WindowRect& rect, bool workArea) const
{
    WindowCommands::GetMonitorRect(mWindow.get(), rect, workArea);
}

int WinWindow::GetX() const
{
    // The live position is preferred because the user may have dragged the window since mX was
    // stored.
    return mWindow != nullptr ? mWindow->GetX() : mX;
}

int WinWindow::GetY() const
{
    return mWindow != nullptr ? mWindow->GetY() : mY;
}

void WinWindow::SetGammaRamp(const void* ramp)
{
    // The ramp, an array of 16-bit values, is set by a static call and not on this window, which
    // merely has to exist.
    if (mWindow != nullptr)
    {
        SystemWindow::SetGammaRamp(static_cast<const uint16_t*>(ramp));
    }
}

} // namespace GAME
