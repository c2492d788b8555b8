#include "ui/display.h"

#include "engine/core/timer.h"
#include "ui/graphicscanvas.h"

#include <algorithm>

namespace GAME
{

Display::Display() : mLastUpdateTime(static_cast<uint32_t>(GetMachineTime())) {}

void Display::AddWidget(DisplayWidget* widget)
{
    mWidgets.push_back(widget);
}

void Display::RemoveWidget(DisplayWidget* widget)
{
    auto found = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (found == mWidgets.end())
    {
        return;
    }
    const int32_t index = static_cast<int32_t>(found - mWidgets.begin());
    mWidgets.erase(found);
    mWalks.Removed(index);
}

template <typename Call> bool Display::WalkOnce(bool added, Call call)
{
    // A widget moved along the list (removed and added again, as a widget raising itself does) is
    // met again further on, and one moving itself on every call was met for ever: so a widget
    // listed when the walk began is called once for each time it was listed, wherever it has moved
    // to, and one added meanwhile once.
    mem::vector<DisplayWidget*> owed = mWidgets;
    mem::vector<DisplayWidget*> called;
    return mWalks.Walk(
        0, -1, false, [this] { return mWidgets.size(); },
        [&](size_t index)
        {
            DisplayWidget* widget = mWidgets[index];
            const auto listed = std::find(owed.begin(), owed.end(), widget);
            if (listed != owed.end())
            {
                owed.erase(listed);
            }
            else if (!added || std::find(called.begin(), called.end(), widget) != called.end())
            {
                return false;
            }
            if (added)
            {
                called.push_back(widget);
            }
            return call(*widget);
        });
}

void Display::Update()
{
    const uint32_t now = static_cast<uint32_t>(GetMachineTime());
    const int elapsed = static_cast<int>(now - mLastUpdateTime);
    // Widgets added during the pass are updated in it too.
    WalkOnce(true,
             [elapsed](DisplayWidget& widget)
             {
                 widget.Update(elapsed);
                 return false;
             });
    mLastUpdateTime = now;
}

void Display::Render(GraphicsCanvas& canvas) const
{
    mWalks.Walk(
        static_cast<int32_t>(mWidgets.size()) - 1, -1, true, [this] { return mWidgets.size(); },
        [this, &canvas](size_t index)
        {
            mWidgets[index]->Render(canvas);
            return false;
        });
    // The colour-blind remap covers the widgets too.
    canvas.ApplyColorRemap();
}

template <typename Offer> bool Display::Dispatch(Offer offer)
{
    // Each widget listed when the event arrived is offered it at most once, in order, one moved
    // meanwhile at its new place; a widget added meanwhile waits for the next event.
    return WalkOnce(false, offer);
}

bool Display::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    return Dispatch([&event](DisplayWidget& widget) { return widget.HandleKeyEvent(event); });
}

bool Display::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    return Dispatch([&event](DisplayWidget& widget) { return widget.HandleMouseEvent(event); });
}

bool Display::HandleJoystickEvent(const InputDevice::JoystickEvent& event)
{
    return Dispatch([&event](DisplayWidget& widget) { return widget.HandleJoystickEvent(event); });
}

bool Display::HandleControllerEvent(const InputDevice::ControllerEvent& event)
{
    return Dispatch([&event](DisplayWidget& widget) { return widget.HandleControllerEvent(event); });
}

} // namespace GAME
