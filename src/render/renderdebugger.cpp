#include "render/renderdebugger.h"

namespace GAME
{

void RenderDebugger::Render(GraphicsCanvas&) const
{
    // Resetting the device's debugging state and drawing the panels join here with the device's
    // debugging operations and the canvas.
}

} // namespace GAME
