#include "net/networkstatisticsdisplay.h"

#include "engine/engine.h"

namespace GAME
{

void NetworkStatisticsDisplay::CollectFrameStatistics()
{
    if (!mShown || gEngine == nullptr || gEngine->GetNetworkConnectionManager() == nullptr)
    {
        return;
    }
    // The manager's statistics gathering is switched on here once connections count packets.
    if (mPaused)
    {
        return;
    }
    constexpr uint32_t kNumSamples = 200;
    mNewest = (mNewest + 1) % kNumSamples;
    mNewestSampleFrame = gEngine->GetFrameCount();
    // The frame's packet and byte counts join here with the connections' statistics.
}

void NetworkStatisticsDisplay::Update(int)
{
    // The link statistics are collected here once connections exist.
}

void NetworkStatisticsDisplay::Render(GraphicsCanvas&) const
{
    // The graphs are drawn here once the canvas exists.
}

} // namespace GAME
