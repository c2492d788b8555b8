#pragma once
#include <cstdint>

namespace GAME
{

class SystemWindow;

// A rectangle of the desktop in pixels (left, top, right, bottom).
struct WindowRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Hears what happens to a window; every notification is empty unless overridden.
class WindowEventHandler
{
public:
    virtual void OnToggleFullscreen() {}
    virtual void OnMinimize() {}
    virtual void OnRestore() {}
    virtual void OnActivate(bool) {}

protected:
    ~WindowEventHandler() = default;
};

// The window the game program hands to the engine; the graphics engine, the sound manager and
// the input device take their native window from it.
class EWindow
{
public:
    enum Style : int32_t
    {
        kStyleWindowed = 0,
        kStyleResizable = 1,
        kStylePopup = 2,
        kStyleScreenSaver = 3,
        kStyleScreenSaverPreview = 4,
    };

    virtual ~EWindow() = default;
    virtual bool Initialize(const char* caption, int x, int y, int width, int height, void* icon, Style style,
                            SystemWindow* parent) = 0;
    // Takes the waiting messages; false once the window was asked to quit.
    virtual bool ProcessMessages() = 0;
    virtual void RegisterEventHandler(WindowEventHandler* handler) = 0;
    virtual void UnregisterEventHandler(WindowEventHandler* handler) = 0;
    virtual void SetCaption(const char* caption) = 0;
    virtual void SetSize(int width, int height, Style style) = 0;
    virtual void SetTopmost(bool topmost) = 0;
    virtual void Maximize() = 0;
    virtual void Minimize() = 0;
    virtual void Show(bool show) = 0;
    virtual void Center() = 0;
    virtual void Close() = 0;
    virtual void Activate() = 0;
    virtual bool IsActive() const = 0;
    virtual int GetClientWidth() const = 0;
    virtual int GetClientHeight() const = 0;
    virtual Style GetStyle() const = 0;
    virtual void GetMonitorRect(WindowRect& rect, bool workArea) const = 0;
    virtual int GetX() const = 0;
    virtual int GetY() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetGammaRamp(const void* ramp) = 0;
    // The native window: here the platform's window stand-in.
    virtual SystemWindow* GetSystemWindow() const = 0;
    virtual void SetCursor(void* cursor) = 0;
    virtual void DisableSetCursor() = 0;
};

} // namespace GAME
