/*
 * Builds PCM WAVE images in memory, or streams one to disk when the sample count is not known
 * beforehand. Both ways share BuildWavBytes for the header: the stream writer calls it with no
 * samples, appends data behind the result, and goes back in Close to overwrite the two lengths.
 * Its failure flag stays set until the next Open, so after one failed step later appends are
 * refused and Close reports false.
 */
#include "wavwriter.h"

#include "lib/byteappend.h"

#include <cmath>
#include <cstdio>

namespace GAME
{

namespace
{

void PutU16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

} // namespace

std::string BuildWavBytes(const std::string& sampleBytes, int rate, int channels, int bits)
{
    std::string out = "RIFF";
    // The length leaves out the first 8 bytes: 36 bytes of header plus the data, so 8 sample bytes
    // give 44.
    AppendU32(out, uint32_t(4 + 8 + 16 + 8 + sampleBytes.size()));
    out += "WAVEfmt ";
    AppendU32(out, 16);
    PutU16(out, 1);
    PutU16(out, uint16_t(channels));
    AppendU32(out, uint32_t(rate));
    // Bytes per frame over all channels: stereo at sixteen bits gives 2 * 16 / 8 = 4, and at 44100
    // frames a second 176400 bytes a second.
    const int blockAlign = channels * bits / 8;
    AppendU32(out, uint32_t(rate * blockAlign));
    PutU16(out, uint16_t(blockAlign));
    PutU16(out, uint16_t(bits));
    out += "data";
    AppendU32(out, uint32_t(sampleBytes.size()));
    out += sampleBytes;
    return out;
}

std::string BuildWav(const std::vector<int16_t>& samples, int rate, int channels)
{
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t sample : samples)
    {
        PutU16(bytes, uint16_t(sample));
    }
    return BuildWavBytes(bytes, rate, channels, 16);
}

std::vector<int16_t> MakeTone(int frames, int channels, int rate, double hz, int amplitude)
{
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * size_t(channels));
    for (int frame = 0; frame < frames; ++frame)
    {
        // The phase comes from the frame index, not a running sum, so rounding errors do not build
        // up. At rate 44100, 441 Hz repeats every 100 frames.
        const double value = amplitude * std::sin(2.0 * M_PI * hz * frame / rate);
        for (int channel = 0; channel < channels; ++channel)
        {
            samples.push_back(int16_t(std::lround(value)));
        }
    }
    return samples;
}

bool WriteWavFile(const std::string& path, const std::string& image)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose stands first so that the file is closed even after a short write; it can also fail
    // itself when buffered bytes do not reach the disk.
    return std::fclose(file) == 0 && written;
}

namespace
{

// The bytes before the samples, and the offsets of the two lengths in them.
constexpr size_t kWavHeaderSize = 44;
constexpr long kRiffLengthOffset = 4;
// 12 bytes of form header, 24 of the format chunk and the 4 of "data" come before this length.
constexpr long kDataLengthOffset = 40;

bool PutU32At(FILE* file, long offset, uint32_t value)
{
    std::string bytes;
    AppendU32(bytes, value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, 4, file) == 4;
}

} // namespace

WavStreamWriter::~WavStreamWriter()
{
    Close();
}

bool WavStreamWriter::Open(const std::string& path, int rate, int channels)
{
    // Opening again first completes a file that is still open; its result is dropped.
    Close();
    mDataBytes = 0;
    mFailed = false;
    mFile = std::fopen(path.c_str(), "wb");
    if (mFile == nullptr)
    {
        return false;
    }
    const std::string header = BuildWavBytes(std::string(), rate, channels, 16);
    if (std::fwrite(header.data(), 1, header.size(), mFile) != kWavHeaderSize)
    {
        // The file stays open here, so Close or the destructor still has to release it.
        mFailed = true;
    }
    return !mFailed;
}

bool WavStreamWriter::Append(const int16_t* samples, size_t count)
{
    if (mFile == nullptr || mFailed)
    {
        return false;
    }
    const uint64_t bytes = uint64_t(count) * 2;
    // The RIFF length is the data plus 36, so it reaches the 32-bit limit before the data length
    // does.
    if (mDataBytes + bytes > uint64_t(UINT32_MAX) - (kWavHeaderSize - 8))
    {
        mFailed = true;
        return false;
    }
    std::string out;
    out.reserve(size_t(bytes));
    for (size_t i = 0; i < count; ++i)
    {
        PutU16(out, uint16_t(samples[i]));
    }
    if (std::fwrite(out.data(), 1, out.size(), mFile) != out.size())
    {
        mFailed = true;
        return false;
    }
    // Counted only after a complete write, so the lengths filled in by Close leave out a chunk
    // that was cut short.
    mDataBytes += bytes;
    return true;
}

bool WavStreamWriter::Close()
{
    if (mFile == nullptr)
    {
        return false;
    }
    bool written = !mFailed;
    // Each call stands left of "&& written" so that it runs even after an earlier failure; the
    // lengths then still cover the chunks that were written whole.
    written = PutU32At(mFile, kRiffLengthOffset, uint32_t(kWavHeaderSize - 8 + mDataBytes)) && written;
    written = PutU32At(mFile, kDataLengthOffset, uint32_t(mDataBytes)) && written;
    written = std::fclose(mFile) == 0 && written;
    mFile = nullptr;
    return written;
}

} // namespace GAME
