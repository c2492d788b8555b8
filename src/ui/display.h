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
    // Calls Update once for each listed widget, in list order, with the machine milliseconds since
    // the last call; a widget moved during the pass is updated once where it then stands, and one
    // added during it is updated in it.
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
    // Calls call(widget) over the list, first to last, until one returns true; whether one did.
    // Each widget listed when the walk began is called once for each time it is listed, where it
    // stands when the walk reaches it; a widget added along the way is called once when `added`.
    template <typename Call> bool WalkOnce(bool added, Call call);
    // Offers an event to the widgets listed when it arrived, first to last, until one takes it.
    template <typename Offer> bool Dispatch(Offer offer);

    mem::vector<DisplayWidget*> mWidgets;
    // Render walks the list too, from a const call.
    mutable ListWalks mWalks;
    uint32_t mLastUpdateTime = 0;
};

} // namespace GAME
