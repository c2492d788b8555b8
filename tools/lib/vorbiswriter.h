#pragma once
// Writes Ogg Vorbis files through libvorbisenc: fixtures that must really decode, and the
// demo's music.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// Interleaved sixteen-bit samples encoded at the rate and channel count given (variable bit
// rate, middle quality); empty when the encoder refuses the format.
std::string BuildVorbis(const std::vector<int16_t>& samples, int rate, int channels);

} // namespace GAME
