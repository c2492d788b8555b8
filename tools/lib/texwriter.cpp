/*
 * Builds the container by appending to one string, each frame's size going right before its bytes.
 */
#include "texwriter.h"

namespace GAME
{

namespace
{

// Lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void AppendLe32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes.push_back(char(value >> (8 * i)));
    }
}

} // namespace

std::string BuildTex(int32_t frameRate, const std::vector<std::string>& frames, uint8_t version)
{
    std::string bytes = "TEX";
    bytes.push_back(char(version));
    AppendLe32(bytes, uint32_t(frameRate));
    for (const std::string& frame : frames)
    {
        AppendLe32(bytes, uint32_t(frame.size()));
        bytes += frame;
    }
    return bytes;
}

} // namespace GAME
