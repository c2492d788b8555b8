#pragma once
// Writes Ogg Theora videos with an optional Vorbis tone, encoded in-process: fixtures whose
// picture and sound are known, for the video tests, the fuzz seeds and the demo.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

struct VideoSpec
{
    int width = 64;
    int height = 48;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    int frames = 25;
    // No sound with 0 channels.
    int channels = 2;
    int rate = 44100;
    double toneHz = 440.0;
    // A light bar crossing the picture, one 8-pixel step a frame, so every frame is coded anew
    // (benchmarks); the two colours elsewhere.
    bool movingBar = false;
};

// The picture of every frame: the left half pure red, the right half pure blue (4:2:0, so the
// colours are exact away from the middle column).
std::string BuildOgv(const VideoSpec& spec);

// A subtitle file: one "seconds=text" line per entry, in the order given (UTF-8 text).
std::string BuildSubtitles(const std::vector<std::pair<double, std::string>>& lines);

// The colours the picture holds, as red, green, blue.
constexpr uint8_t kVideoLeftRgb[3] = {255, 0, 0};
constexpr uint8_t kVideoRightRgb[3] = {0, 0, 255};

} // namespace GAME
