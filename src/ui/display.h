#pragma once
#include "engine/core/containers.h"
#include "ui/displaywidget.h"
#include "ui/listwalk.h"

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
    // Removes the first occurrence. A widget may remove or add widgets from inside any of its
    // calls: every walk of the list under way keeps its place.
    void RemoveWidget(DisplayWidget* widget);
    // Calls every widget's Update, in list order, with the machine milliseconds since the last call.
    void Update();
    // Draws the widgets from the last added to the first, so the first is on top; then remaps the
    // frame's colours for the colour-blind option.
    void Render(GraphicsCanvas& canvas) const;
    // Offer the event to the widgets listed when it arrived, first added first, until one takes
    // it; true when one did.
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event);
    bool HandleMouseEvent(const InputDevice::MouseEvent& event);
    bool HandleJoystickEvent(const InputDevice::JoystickEvent& event);
    bool HandleControllerEvent(const InputDevice::ControllerEvent& event);

    const mem::vector<DisplayWidget*>& GetWidgets() const { return mWidgets; }

private:
    // Offers an event to the widgets listed when it arrived, first to last, until one takes it.
    template <typename Offer> bool Dispatch(Offer offer);

    mem::vector<DisplayWidget*> mWidgets;
    // Render walks the list too, from a const call.
    mutable ListWalks mWalks;
    uint32_t mLastUpdateTime = 0;
};

} // namespace GAME
