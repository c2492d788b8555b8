#pragma once
// Writes "TEX" animated-texture containers: "TEX", a version byte, the frame rate as a
// little-endian i32, then every frame as a u32 size followed by that many bytes of an image file.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

std::string BuildTex(int32_t frameRate, const std::vector<std::string>& frames, uint8_t version = 0);

} // namespace GAME
