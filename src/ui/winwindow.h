#pragma once
#include "engine/core/containers.h"
#include "ui/ewindow.h"

#include <memory>

namespace GAME
{

// The engine's own top-level window. Without a display it lives on the platform's window stand-in:
// placement, focus and queued input are kept, nothing is drawn.
class WinWindow : public EWindow
{
public:
    WinWindow();
    ~WinWindow() override;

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

} // namespace GAME
