#pragma once
#include "ui/ewindow.h"

namespace GAME
{

// A window somebody else made (an editor's view, say): queries and simple commands go to it,
// the engine neither pumps its messages nor listens to it, and never destroys it.
class HwndWindow : public EWindow
{
public:
    explicit HwndWindow(SystemWindow* window) : mWindow(window) {}
    HwndWindow(const HwndWindow&) = delete;
    HwndWindow& operator=(const HwndWindow&) = delete;

    bool Initialize(const char*, int, int, int, int, void*, Style, SystemWindow*) override { return true; }
    bool ProcessMessages() override { return true; }
    void RegisterEventHandler(WindowEventHandler*) override {}
    void UnregisterEventHandler(WindowEventHandler*) override {}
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
    Style GetStyle() const override { return kStyleWindowed; }
    void GetMonitorRect(WindowRect& rect, bool workArea) const override;
    int GetX() const override;
    int GetY() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetGammaRamp(const void* ramp) override;
    SystemWindow* GetSystemWindow() const override { return mWindow; }
    void SetCursor(void*) override {}
    void DisableSetCursor() override {}

private:
    SystemWindow* mWindow;
};

} // namespace GAME
