#pragma once
#include "engine/core/containers.h"
#include "ui/displaywidget.h"

#include <cstdint>

namespace GAME
{

// The ordered list of on-screen widgets. The widgets stay owned by whoever added them.
class Display
{
public:
    Display();

    // Appends the widget; a widget added twice is listed twice.
    void AddWidget(DisplayWidget* widget);
    // Removes the first occurrence; a widget may remove itself or another from inside its Update.
    void RemoveWidget(DisplayWidget* widget);
    // Calls every widget's Update, in list order, with the machine milliseconds since the last call.
    void Update();
    // Draws the widgets from the last added to the first, so the first is on top; then remaps the
    // frame's colours for the colour-blind option.
    void Render(GraphicsCanvas& canvas) const;
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event);
    bool HandleMouseEvent(const InputDevice::MouseEvent& event);
    bool HandleJoystickEvent(const InputDevice::JoystickEvent& event);
    bool HandleControllerEvent(const InputDevice::ControllerEvent& event);

    const mem::vector<DisplayWidget*>& GetWidgets() const { return mWidgets; }

private:
    mem::vector<DisplayWidget*> mWidgets;
    int32_t mUpdateCursor = 0;
    uint32_t mLastUpdateTime = 0;
};

} // namespace GAME
