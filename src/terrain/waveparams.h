#pragma once
// The tuning one shore wave set shares with all its segments; the editor changes it in place and
// the segments read it when they next build or update.
#include <cstdint>

namespace GAME
{

struct WaveParams
{
    // Bits of flags.
    static constexpr uint32_t kDrawWaves = 1;
    static constexpr uint32_t kDrawBands = 2;
    // The range a stored wave spacing is held to.
    static constexpr float kMinWaveSpacing = 1.0f;
    static constexpr float kMaxWaveSpacing = 10.0f;

    // Speed of the shore bands' phase.
    float bandSpeed = 1.0f;
    // Shift of the bands' texture v per unit of phase.
    float bandScroll = 0.5f;
    // A segment of length L gets 2 / waveSpacing * L wave quads.
    float waveSpacing = 1.0f;
    uint32_t flags = kDrawWaves | kDrawBands;
};
static_assert(sizeof(WaveParams) == 16);

} // namespace GAME
