#include "platform/systemwindow.h"

namespace GAME
{

namespace
{

CriticalSection& DesktopLock()
{
    static CriticalSection* const lock = new CriticalSection();
    return *lock;
}

DesktopDisplayMode& Desktop()
{
    static DesktopDisplayMode mode;
    return mode;
}

} // namespace

DesktopDisplayMode SystemWindow::GetDesktopMode()
{
    CriticalSectionLock lock(DesktopLock());
    return Desktop();
}

void SystemWindow::SetDesktopMode(const DesktopDisplayMode& mode)
{
    CriticalSectionLock lock(DesktopLock());
    Desktop() = mode;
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

void SystemWindow::SetPlacement(int x, int y, int width, int height)
{
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
}

void SystemWindow::PostInput(const SystemInputMessage& message)
{
    CriticalSectionLock lock(mLock);
    // A window nobody polls must not grow without bound: the oldest input is dropped.
    constexpr size_t kMaxQueuedInput = 4096;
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

bool SystemWindow::TakeQuit()
{
    return mQuitPosted.exchange(false);
}

} // namespace GAME
