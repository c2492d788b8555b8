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
    // The widgets behind the removed one moved up a place, the one at the cursor included.
    if (index <= mUpdateCursor)
    {
        --mUpdateCursor;
    }
}

void Display::Update()
{
    const uint32_t now = static_cast<uint32_t>(GetMachineTime());
    const int elapsed = static_cast<int>(now - mLastUpdateTime);
    for (mUpdateCursor = 0; mUpdateCursor >= 0 && static_cast<size_t>(mUpdateCursor) < mWidgets.size();
         ++mUpdateCursor)
    {
        mWidgets[static_cast<size_t>(mUpdateCursor)]->Update(elapsed);
    }
    mUpdateCursor = 0;
    mLastUpdateTime = now;
}

void Display::Render(GraphicsCanvas& canvas) const
{
    for (auto widget = mWidgets.rbegin(); widget != mWidgets.rend(); ++widget)
    {
        (*widget)->Render(canvas);
    }
    // The colour-blind remap covers the widgets too.
    canvas.ApplyColorRemap();
}

bool Display::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    for (DisplayWidget* widget : mWidgets)
    {
        if (widget->HandleKeyEvent(event))
        {
            return true;
        }
    }
    return false;
}

bool Display::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    for (DisplayWidget* widget : mWidgets)
    {
        if (widget->HandleMouseEvent(event))
        {
            return true;
        }
    }
    return false;
}

bool Display::HandleJoystickEvent(const InputDevice::JoystickEvent& event)
{
    for (DisplayWidget* widget : mWidgets)
    {
        if (widget->HandleJoystickEvent(event))
        {
            return true;
        }
    }
    return false;
}

bool Display::HandleControllerEvent(const InputDevice::ControllerEvent& event)
{
    for (DisplayWidget* widget : mWidgets)
    {
        if (widget->HandleControllerEvent(event))
        {
            return true;
        }
    }
    return false;
}

} // namespace GAME
