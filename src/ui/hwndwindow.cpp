/*
 * Passes window queries and commands on to a SystemWindow it holds but does not own. Where a
 * method tests the pointer, a null window makes commands do nothing and sizes and positions 0. The
 * remaining calls go through WindowCommands, which receives the pointer untested, or to static
 * SystemWindow functions.
 */
#include "ui/hwndwindow.h"

#include "platform/systemwindow.h"
#include "ui/winwindow.h"

namespace GAME
{

void HwndWindow::SetCaption(const char* caption)
{
    if (mWindow != nullptr)
    {
        // A null caption becomes an empty one.
        mWindow->SetCaption(caption != nullptr ? caption : "");
    }
}

void HwndWindow::SetSize(int width, int height, Style style)
{
    WindowCommands::SetSize(mWindow, width, height, style);
}

void HwndWindow::SetTopmost(bool topmost)
{
    if (mWindow != nullptr)
    {
        mWindow->SetTopmost(topmost);
    }
}

void HwndWindow::Maximize()
{
    if (mWindow != nullptr)
    {
        mWindow->Maximize();
    }
}

void HwndWindow::Minimize()
{
    if (mWindow != nullptr)
    {
        mWindow->Minimize();
    }
}

void HwndWindow::Show(bool show)
{
    if (mWindow != nullptr)
    {
        mWindow->SetVisible(show);
    }
}

void HwndWindow::Center()
{
    // Center needs variables to refer to; their values are dropped afterwards.
    int x = 0;
    int y = 0;
    WindowCommands::Center(mWindow, x, y);
}

void HwndWindow::Close()
{
    // Posts a quit with exit code 0 instead of touching mWindow, so it acts even when there is no
    // window.
    SystemWindow::PostQuit(0);
}

void HwndWindow::Activate()
{
    if (mWindow != nullptr)
    {
        mWindow->SetForeground();
    }
}

bool HwndWindow::IsActive() const
{
    return WindowCommands::IsActive(mWindow);
}

int HwndWindow::GetClientWidth() const
{
    return mWindow != nullptr ? mWindow->GetClientRect().Width() : 0;
}

int HwndWindow::GetClientHeight() const
{
    return mWindow != nullptr ? mWindow->GetClientRect().Height() : 0;
}

void HwndWindow::GetMonitorRect(WindowRect& rect, bool workArea) const
{
    WindowCommands::GetMonitorRect(mWindow, rect, workArea);
}

int HwndWindow::GetX() const
{
    return mWindow != nullptr ? mWindow->GetX() : 0;
}

int HwndWindow::GetY() const
{
    return mWindow != nullptr ? mWindow->GetY() : 0;
}

int HwndWindow::GetWidth() const
{
    return mWindow != nullptr ? mWindow->GetWidth() : 0;
}

int HwndWindow::GetHeight() const
{
    return mWindow != nullptr ? mWindow->GetHeight() : 0;
}

void HwndWindow::SetGammaRamp(const void* ramp)
{
    if (mWindow != nullptr)
    {
        // The ramp must point to 16-bit values. The call is static, so mWindow only decides
        // whether it is made.
        SystemWindow::SetGammaRamp(static_cast<const uint16_t*>(ramp));
    }
}

} // namespace GAME
