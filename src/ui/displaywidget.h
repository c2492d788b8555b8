#pragma once
#include "ui/inputdevice.h"

namespace GAME
{

class GraphicsCanvas;

// An on-screen widget drawn over the finished frame. The handlers return true when they consume
// the event; by default nothing is consumed.
class DisplayWidget
{
public:
    DisplayWidget() = default;
    DisplayWidget(const DisplayWidget&) = default;
    DisplayWidget& operator=(const DisplayWidget&) = default;

    // Advances the widget by the real time elapsed since the previous display update.
    virtual void Update(int) {}
    virtual void Render(GraphicsCanvas& canvas) const = 0;
    virtual bool HandleKeyEvent(const InputDevice::ButtonEvent&) { return false; }
    virtual bool HandleMouseEvent(const InputDevice::MouseEvent&) { return false; }
    virtual bool HandleJoystickEvent(const InputDevice::JoystickEvent&) { return false; }
    virtual bool HandleControllerEvent(const InputDevice::ControllerEvent&) { return false; }
    virtual ~DisplayWidget() = default;
};

} // namespace GAME
