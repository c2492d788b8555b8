#pragma once
#include "engine/core/containers.h"
#include "ui/ewindow.h"

#include <cstdint>
#include <memory>

namespace GAME
{

// The engine's own top-level window over the platform's window stand-in: five styles (two for
// running as a screen saver or in its preview), listeners that hear about activation, minimising,
// restoring and the full-screen key, and the message pump the game calls once a frame.
class WinWindow : public EWindow
{
public:
    WinWindow();
    ~WinWindow() override;
    WinWindow(const WinWindow&) = delete;
    WinWindow& operator=(const WinWindow&) = delete;

    bool Initialize(const char* caption, int x, int y, int width, int height, void* icon, Style style,
                    SystemWindow* parent) override;
    bool ProcessMessages() override;
    void RegisterEventHandler(WindowEventHandler* handler) override;
    void UnregisterEventHandler(WindowEventHandler* handler) override;
    void SetCaption(const char* caption) override;
    void SetSize(int width, int height, Style style) override;
    void SetTopmost(bool topmost) override;
    void Maximize() override;
    void Minimize() override;
    void Show(bool show) override;
    void Center() override;
    void Close() override;
    void Activate() override;
    bool IsActive() const override;
    int GetClientWidth() const override;
    int GetClientHeight() const override;
    Style GetStyle() const override { return mStyle; }
    void GetMonitorRect(WindowRect& rect, bool workArea) const override;
    int GetX() const override;
    int GetY() const override;
    int GetWidth() const override { return mWidth; }
    int GetHeight() const override { return mHeight; }
    void SetGammaRamp(const void* ramp) override;
    SystemWindow* GetSystemWindow() const override { return mWindow.get(); }
    void SetCursor(void* cursor) override { mCursor = cursor; }
    void DisableSetCursor() override { mCursorDisabled = true; }

    bool IsClosed() const { return mClosed; }

private:
    static intptr_t NormalProcedure(SystemWindow* window, uint32_t message, uintptr_t first, intptr_t second);
    static intptr_t ScreenSaverProcedure(SystemWindow* window, uint32_t message, uintptr_t first,
                                         intptr_t second);
    // The handlers as they are now, so one may unregister itself while it is told.
    template <class Notify> void NotifyHandlers(Notify notify) const;
    void DestroyWindow();

    std::unique_ptr<SystemWindow> mWindow;
    SystemWindow* mParent = nullptr;
    mem::vector<WindowEventHandler*> mHandlers;
    void* mCursor = nullptr;
    bool mCursorDisabled = false;
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
    Style mStyle = kStyleWindowed;
    bool mClosed = false;
};

// What both window kinds do to a window of the stand-in, whoever made it.
namespace WindowCommands
{
// The stand-in's window style for an engine window style (styles 3 and 4 included).
uint32_t StyleFlags(EWindow::Style style);
// Gives the window the style and a client area of the size, where it stands; styles 3 and 4 keep
// their window as it is.
void SetSize(SystemWindow* window, int width, int height, EWindow::Style style);
// Centres the window on its nearest monitor; answers where it went.
void Center(SystemWindow* window, int& x, int& y);
void GetMonitorRect(const SystemWindow* window, WindowRect& rect, bool workArea);
bool IsActive(const SystemWindow* window);
} // namespace WindowCommands

} // namespace GAME
