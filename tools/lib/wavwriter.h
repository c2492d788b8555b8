#pragma once
// Writes PCM WAVE files: a "RIFF" form of type "WAVE" with its "fmt " and "data" chunks.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// Interleaved sixteen-bit samples at the rate and channel count given.
std::string BuildWav(const std::vector<int16_t>& samples, int rate, int channels);
// Eight- or sixteen-bit sample bytes as they stand.
std::string BuildWavBytes(const std::string& sampleBytes, int rate, int channels, int bits);
// A sine tone of that many frames (every channel alike), amplitude 0..32767.
std::vector<int16_t> MakeTone(int frames, int channels, int rate, double hz, int amplitude);
bool WriteWavFile(const std::string& path, const std::string& image);

} // namespace GAME
