#pragma once
// Writes PCM WAVE files: a "RIFF" form of type "WAVE" with its "fmt " and "data" chunks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Writes sixteen-bit samples to a WAVE file as they come, so that a long recording is never held
// whole; the header's lengths are filled in by Close. The file's bytes are BuildWav's for the
// same samples.
class WavStreamWriter
{
public:
    WavStreamWriter() = default;
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Creates the file and writes a header with empty lengths.
    bool Open(const std::string& path, int rate, int channels);
    // Fails, keeping what was written, once the data would pass what a WAVE length can hold.
    bool Append(const int16_t* samples, size_t count);
    // Fills in the lengths and closes the file; false when anything failed on the way.
    bool Close();
    bool IsOpen() const { return mFile != nullptr; }
    // Samples written so far.
    uint64_t GetSampleCount() const { return mDataBytes / 2; }

private:
    FILE* mFile = nullptr;
    uint64_t mDataBytes = 0;
    bool mFailed = false;
};

} // namespace GAME
