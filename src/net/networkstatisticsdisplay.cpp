#include "net/networkstatisticsdisplay.h"

namespace GAME
{

void NetworkStatisticsDisplay::Update(int)
{
    // The link statistics are collected here once connections exist.
}

void NetworkStatisticsDisplay::Render(GraphicsCanvas&) const
{
    // The graphs are drawn here once the canvas exists.
}

} // namespace GAME
