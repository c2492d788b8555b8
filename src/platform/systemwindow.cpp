#include "platform/systemwindow.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace GAME
{

struct SystemWindow::MessageQueue
{
    CriticalSection lock;
    std::deque<SystemMessage> messages;
    bool quitPosted = false;
    int exitCode = 0;
};

namespace
{

// The frame a style draws around the client area.
constexpr int32_t kCaptionHeight = 23;
constexpr int32_t kSizingBorder = 8;
constexpr int32_t kFixedBorder = 3;
constexpr size_t kGammaRampValues = 3 * 256;
constexpr size_t kMaxQueuedInput = 4096;

int sArrowCursor = 0;

CriticalSection& DesktopLock()
{
    static CriticalSection* const lock = new CriticalSection();
    return *lock;
}

// Everything that stands for the one desktop of the process; read and written under DesktopLock.
struct Desktop
{
    DesktopDisplayMode mode;
    std::vector<SystemMonitor> monitors;
    std::vector<uint16_t> gammaRamp;
};

Desktop& TheDesktop()
{
    static Desktop* const desktop = new Desktop();
    return *desktop;
}

std::atomic<SystemWindow*> sForeground{nullptr};
std::atomic<void*> sShownCursor{nullptr};

std::shared_ptr<SystemWindow::MessageQueue> ThisThreadQueue()
{
    thread_local std::shared_ptr<SystemWindow::MessageQueue> queue =
        std::make_shared<SystemWindow::MessageQueue>();
    return queue;
}

int64_t OverlapArea(const SystemRect& a, const SystemRect& b)
{
    const int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

int64_t DistanceSquared(const SystemRect& rect, int64_t x, int64_t y)
{
    const int64_t dx = x < rect.left ? rect.left - x : (x > rect.right ? x - rect.right : 0);
    const int64_t dy = y < rect.top ? rect.top - y : (y > rect.bottom ? y - rect.bottom : 0);
    return dx * dx + dy * dy;
}

uint32_t TypedCharacter(uintptr_t key)
{
    if (key >= 'A' && key <= 'Z')
    {
        return uint32_t(key - 'A' + 'a');
    }
    if ((key >= '0' && key <= '9') || key == ' ' || key == kKeyReturn)
    {
        return uint32_t(key);
    }
    return 0;
}

} // namespace

void* const SystemWindow::kSystemArrowCursor = &sArrowCursor;

SystemWindow::~SystemWindow()
{
    // A window deleted without Destroy goes quietly: whoever its procedure served may be gone.
    mProcedure = nullptr;
    Destroy();
    SystemWindow* self = this;
    sForeground.compare_exchange_strong(self, nullptr);
}

bool SystemWindow::Create(const SystemWindowDescription& description)
{
    if (mCreated || description.width < 0 || description.height < 0)
    {
        return false;
    }
    SetCaption(description.caption);
    mProcedure = description.procedure;
    mIcon = description.icon;
    mStyle = description.style;
    mExStyle = description.exStyle;
    mParent = description.parent;
    mX = description.x;
    mY = description.y;
    mWidth = description.width;
    mHeight = description.height;
    mVisible = false;
    mMinimized = false;
    mMaximized = false;
    mMenuOpen = false;
    mDefaultCommands.clear();
    mQueue = ThisThreadQueue();
    mCreated = true;
    Send(this, kMsgCreate, 0, reinterpret_cast<intptr_t>(description.createParameter));
    return true;
}

void SystemWindow::Destroy()
{
    if (!mCreated)
    {
        return;
    }
    Send(this, kMsgDestroy, 0, 0);
    mCreated = false;
    mVisible = false;
    SystemWindow* self = this;
    sForeground.compare_exchange_strong(self, nullptr);
    ForgetMessages();
}

void SystemWindow::ForgetMessages()
{
    if (mQueue == nullptr)
    {
        return;
    }
    CriticalSectionLock lock(mQueue->lock);
    auto& messages = mQueue->messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [this](const SystemMessage& message) { return message.window == this; }),
                   messages.end());
}

void SystemWindow::SetCaption(const std::string& caption)
{
    CriticalSectionLock lock(mLock);
    mCaption = caption;
}

std::string SystemWindow::GetCaption() const
{
    CriticalSectionLock lock(mLock);
    return mCaption;
}

void SystemWindow::SetTopmost(bool topmost)
{
    mExStyle = topmost ? (mExStyle | kWindowExTopmost) : (mExStyle & ~uint32_t(kWindowExTopmost));
}

void SystemWindow::SetWindowRect(const SystemRect& rect)
{
    mX = rect.left;
    mY = rect.top;
    mWidth = std::max(0, rect.Width());
    mHeight = std::max(0, rect.Height());
}

SystemRect SystemWindow::GetWindowRect() const
{
    return {mX, mY, mX + mWidth, mY + mHeight};
}

SystemRect SystemWindow::GetClientRect() const
{
    const SystemRect frame = AdjustRect(SystemRect(), mStyle);
    return {0, 0, std::max(0, mWidth - frame.Width()), std::max(0, mHeight - frame.Height())};
}

SystemRect SystemWindow::AdjustRect(const SystemRect& client, uint32_t style)
{
    const bool caption = (style & kWindowCaption) == kWindowCaption;
    const int32_t border = (style & kWindowSizingBorder) != 0 ? kSizingBorder : (caption ? kFixedBorder : 0);
    return {client.left - border, client.top - border - (caption ? kCaptionHeight : 0), client.right + border,
            client.bottom + border};
}

void SystemWindow::Minimize()
{
    mMinimized = true;
    mVisible = true;
    SystemWindow* self = this;
    if (sForeground.compare_exchange_strong(self, nullptr))
    {
        // Deactivated while minimised: the high word says so.
        Send(this, kMsgActivate, uintptr_t(1) << 16, 0);
    }
}

void SystemWindow::Maximize()
{
    if (!mMaximized)
    {
        mRestoreRect = GetWindowRect();
    }
    SetWindowRect(GetNearestMonitor().work);
    mMaximized = true;
    mMinimized = false;
    mVisible = true;
}

void SystemWindow::Restore()
{
    if (mMinimized)
    {
        mMinimized = false;
    }
    else if (mMaximized)
    {
        SetWindowRect(mRestoreRect);
        mMaximized = false;
    }
    mVisible = true;
}

void SystemWindow::SetForeground()
{
    SystemWindow* previous = sForeground.exchange(this);
    if (previous == this)
    {
        return;
    }
    if (previous != nullptr)
    {
        Send(previous, kMsgActivate, uintptr_t(previous->mMinimized ? 1 : 0) << 16, 0);
    }
    Send(this, kMsgActivate, 1 | (uintptr_t(mMinimized ? 1 : 0) << 16), 0);
}

bool SystemWindow::IsForeground() const
{
    return sForeground.load() == this;
}

SystemWindow* SystemWindow::GetForeground()
{
    return sForeground.load();
}

void SystemWindow::PostInput(const SystemInputMessage& message)
{
    CriticalSectionLock lock(mLock);
    // A window nobody polls must not grow without bound: the oldest input is dropped.
    if (mInput.size() >= kMaxQueuedInput)
    {
        mInput.pop_front();
    }
    mInput.push_back(message);
}

size_t SystemWindow::TakeInput(std::deque<SystemInputMessage>& out)
{
    CriticalSectionLock lock(mLock);
    const size_t count = mInput.size();
    while (!mInput.empty())
    {
        out.push_back(mInput.front());
        mInput.pop_front();
    }
    return count;
}

bool SystemWindow::Post(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second)
{
    if (window == nullptr || !window->mCreated || window->mQueue == nullptr)
    {
        return false;
    }
    CriticalSectionLock lock(window->mQueue->lock);
    window->mQueue->messages.push_back({window, message, first, second});
    return true;
}

intptr_t SystemWindow::Send(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second)
{
    if (window == nullptr || !window->mCreated)
    {
        return 0;
    }
    return window->mProcedure != nullptr ? window->mProcedure(window, message, first, second)
                                         : DefaultProcedure(window, message, first, second);
}

void SystemWindow::PostQuit(int exitCode)
{
    const std::shared_ptr<MessageQueue> queue = ThisThreadQueue();
    CriticalSectionLock lock(queue->lock);
    queue->quitPosted = true;
    queue->exitCode = exitCode;
}

bool SystemWindow::PeekMessage(SystemMessage& message)
{
    const std::shared_ptr<MessageQueue> queue = ThisThreadQueue();
    CriticalSectionLock lock(queue->lock);
    if (!queue->messages.empty())
    {
        message = queue->messages.front();
        queue->messages.pop_front();
        return true;
    }
    if (queue->quitPosted)
    {
        queue->quitPosted = false;
        message = {nullptr, kMsgQuit, uintptr_t(queue->exitCode), 0};
        return true;
    }
    return false;
}

void SystemWindow::TranslateMessage(const SystemMessage& message)
{
    if (message.message != kMsgKeyDown)
    {
        return;
    }
    if (const uint32_t character = TypedCharacter(message.first))
    {
        Post(message.window, kMsgChar, character, message.second);
    }
}

intptr_t SystemWindow::DispatchMessage(const SystemMessage& message)
{
    return Send(message.window, message.message, message.first, message.second);
}

intptr_t SystemWindow::DefaultProcedure(SystemWindow* window, uint32_t message, uintptr_t first,
                                        intptr_t second)
{
    if (window == nullptr)
    {
        return 0;
    }
    switch (message)
    {
    case kMsgClose:
        window->Destroy();
        return 0;
    case kMsgSetCursor:
        SetShownCursor(kSystemArrowCursor);
        return 0;
    case kMsgNcActivate:
        return 1;
    case kMsgSysKeyDown:
        if (first == kKeyF4 && (second & kKeyAltHeldBit) != 0)
        {
            Post(window, kMsgSysCommand, kCommandClose, 0);
        }
        return 0;
    case kMsgSysKeyUp:
        if (first == kKeyAlt)
        {
            Send(window, kMsgSysCommand, kCommandKeyMenu, 0);
        }
        return 0;
    case kMsgSysCommand:
        window->mDefaultCommands.push_back(uint32_t(first));
        switch (first)
        {
        case kCommandMinimize:
            window->Minimize();
            break;
        case kCommandMaximize:
            window->Maximize();
            break;
        case kCommandRestore:
            window->Restore();
            break;
        case kCommandClose:
            Send(window, kMsgClose, 0, 0);
            break;
        case kCommandKeyMenu:
            window->mMenuOpen = true;
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

DesktopDisplayMode SystemWindow::GetDesktopMode()
{
    CriticalSectionLock lock(DesktopLock());
    return TheDesktop().mode;
}

void SystemWindow::SetDesktopMode(const DesktopDisplayMode& mode)
{
    CriticalSectionLock lock(DesktopLock());
    TheDesktop().mode = mode;
}

void SystemWindow::SetMonitors(const std::vector<SystemMonitor>& monitors)
{
    CriticalSectionLock lock(DesktopLock());
    TheDesktop().monitors = monitors;
}

std::vector<SystemMonitor> SystemWindow::GetMonitors()
{
    CriticalSectionLock lock(DesktopLock());
    const Desktop& desktop = TheDesktop();
    if (!desktop.monitors.empty())
    {
        return desktop.monitors;
    }
    const SystemRect whole{0, 0, desktop.mode.width, desktop.mode.height};
    return {{whole, whole}};
}

SystemMonitor SystemWindow::GetNearestMonitor() const
{
    const std::vector<SystemMonitor> monitors = GetMonitors();
    const SystemRect window = GetWindowRect();
    const SystemMonitor* best = &monitors.front();
    int64_t bestOverlap = -1;
    for (const SystemMonitor& monitor : monitors)
    {
        const int64_t overlap = OverlapArea(window, monitor.full);
        if (overlap > bestOverlap)
        {
            best = &monitor;
            bestOverlap = overlap;
        }
    }
    if (bestOverlap == 0)
    {
        const int64_t x = (int64_t(window.left) + window.right) / 2;
        const int64_t y = (int64_t(window.top) + window.bottom) / 2;
        int64_t bestDistance = INT64_MAX;
        for (const SystemMonitor& monitor : monitors)
        {
            const int64_t distance = DistanceSquared(monitor.full, x, y);
            if (distance < bestDistance)
            {
                best = &monitor;
                bestDistance = distance;
            }
        }
    }
    return *best;
}

void SystemWindow::SetGammaRamp(const uint16_t* ramp)
{
    if (ramp == nullptr)
    {
        return;
    }
    CriticalSectionLock lock(DesktopLock());
    TheDesktop().gammaRamp.assign(ramp, ramp + kGammaRampValues);
}

std::vector<uint16_t> SystemWindow::GetGammaRamp()
{
    CriticalSectionLock lock(DesktopLock());
    return TheDesktop().gammaRamp;
}

void SystemWindow::SetShownCursor(void* cursor)
{
    sShownCursor = cursor;
}

void* SystemWindow::GetShownCursor()
{
    return sShownCursor.load();
}

} // namespace GAME
