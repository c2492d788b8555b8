#include "ui/winwindow.h"

#include "platform/systemwindow.h"

#include <algorithm>

namespace GAME
{

WinWindow::WinWindow() = default;

WinWindow::~WinWindow() = default;

bool WinWindow::Initialize(const char* caption, int x, int y, int width, int height, void*, Style style,
                           SystemWindow* parent)
{
    mWindow.reset();
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
    mStyle = style;
    mParent = parent;
    if (style == kStyleScreenSaverPreview && parent != nullptr)
    {
        mX = parent->GetX();
        mY = parent->GetY();
        mWidth = parent->GetWidth();
        mHeight = parent->GetHeight();
    }
    mWindow = std::make_unique<SystemWindow>();
    mWindow->SetCaption(caption != nullptr ? caption : "");
    mWindow->SetPlacement(mX, mY, mWidth, mHeight);
    mClosed = false;
    Center();
    Activate();
    Show(true);
    return true;
}

bool WinWindow::ProcessMessages()
{
    if (mWindow != nullptr && mWindow->TakeQuit())
    {
        return false;
    }
    return !mClosed;
}

void WinWindow::RegisterEventHandler(WindowEventHandler* handler)
{
    if (std::find(mHandlers.begin(), mHandlers.end(), handler) == mHandlers.end())
    {
        mHandlers.push_back(handler);
    }
}

void WinWindow::UnregisterEventHandler(WindowEventHandler* handler)
{
    mHandlers.erase(std::remove(mHandlers.begin(), mHandlers.end(), handler), mHandlers.end());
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
    mWidth = width;
    mHeight = height;
    mStyle = style;
    if (mWindow != nullptr && style != kStyleScreenSaver && style != kStyleScreenSaverPreview)
    {
        mWindow->SetPlacement(mWindow->GetX(), mWindow->GetY(), width, height);
        mWindow->SetVisible(true);
    }
}

void WinWindow::SetTopmost(bool) {}

void WinWindow::Maximize()
{
    if (mWindow != nullptr)
    {
        mWindow->SetMinimized(false);
        mWindow->SetVisible(true);
    }
}

void WinWindow::Minimize()
{
    if (mWindow != nullptr)
    {
        mWindow->SetMinimized(true);
        for (WindowEventHandler* handler : mHandlers)
        {
            handler->OnMinimize();
        }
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
    if (mWindow == nullptr)
    {
        return;
    }
    WindowRect monitor;
    GetMonitorRect(monitor, false);
    mX = monitor.left + (monitor.right - monitor.left) / 2 - mWindow->GetWidth() / 2;
    mY = monitor.top + (monitor.bottom - monitor.top) / 2 - mWindow->GetHeight() / 2;
    mWindow->SetPlacement(mX, mY, mWindow->GetWidth(), mWindow->GetHeight());
}

void WinWindow::Close()
{
    if (mWindow != nullptr)
    {
        mWindow->PostQuit();
    }
    mClosed = true;
}

void WinWindow::Activate()
{
    if (mWindow != nullptr)
    {
        mWindow->SetFocused(true);
        for (WindowEventHandler* handler : mHandlers)
        {
            handler->OnActivate(true);
        }
    }
}

bool WinWindow::IsActive() const
{
    return mWindow != nullptr && mWindow->IsFocused() && mWindow->IsVisible() && !mWindow->IsMinimized();
}

int WinWindow::GetClientWidth() const
{
    return mWindow != nullptr ? mWindow->GetWidth() : 0;
}

int WinWindow::GetClientHeight() const
{
    return mWindow != nullptr ? mWindow->GetHeight() : 0;
}

void WinWindow::GetMonitorRect(WindowRect& rect, bool) const
{
    rect.left = 0;
    rect.top = 0;
    const DesktopDisplayMode desktop = SystemWindow::GetDesktopMode();
    rect.right = desktop.width;
    rect.bottom = desktop.height;
}

int WinWindow::GetX() const
{
    return mWindow != nullptr ? mWindow->GetX() : mX;
}

int WinWindow::GetY() const
{
    return mWindow != nullptr ? mWindow->GetY() : mY;
}

void WinWindow::SetGammaRamp(const void*) {}

} // namespace GAME
