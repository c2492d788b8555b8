/*
 * Finds chunks in a RIFF image held in memory and turns a PCM WAVE into a format with a pointer to
 * its samples. ReadWavFormat relies on RIFFGetWAVData for the form checks, and both search with
 * RIFFGetChunk, which starts from the front on each call. Nothing is copied, so the image must
 * outlive the results.
 */
#include "audio/riff.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"

#include <cstring>

namespace GAME
{

bool RIFFGetChunk(const void* image, unsigned size, unsigned chunkId, unsigned& offset, unsigned& chunkSize)
{
    if (image == nullptr)
    {
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    constexpr uint32_t kRiff = MakeChunkId("RIFF");
    // 64 bits: a size near 4 GiB must end the walk, not wrap round to an earlier chunk.
    uint64_t position = 0;
    while (position + 8 <= size)
    {
        const uint32_t id = LoadU32(bytes + position);
        // With RIFF counted as 4 bytes, the walk goes from 0 to 12, the first chunk in the form. A
        // 16-byte "fmt " there has its data at 20, and the next header is at 36.
        const uint32_t length = id == kRiff ? 4u : LoadU32(bytes + position + 4);
        if (position + 8 + length > size)
        {
            return false;
        }
        // Written for each chunk passed, so after a false answer it may hold the size of another
        // chunk.
        chunkSize = length;
        if (id == chunkId)
        {
            offset = unsigned(position + 8);
            return true;
        }
        position += 8 + uint64_t(length);
    }
    return false;
}

const void* RIFFGetWAVData(const void* image, unsigned size, unsigned& dataSize)
{
    unsigned offset = 0;
    unsigned length = 0;
    if (!RIFFGetChunk(image, size, MakeChunkId("RIFF"), offset, length))
    {
        return nullptr;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (LoadU32(bytes + offset) != MakeChunkId("WAVE"))
    {
        LogRelease(kLogError, "Sound image is a RIFF form but not WAVE");
        return nullptr;
    }
    if (!RIFFGetChunk(image, size, MakeChunkId("fmt "), offset, length))
    {
        LogRelease(kLogError, "WAVE image has no format chunk");
        return nullptr;
    }
    if (!RIFFGetChunk(image, size, MakeChunkId("data"), offset, length))
    {
        LogRelease(kLogError, "WAVE image has no complete data chunk");
        return nullptr;
    }
    dataSize = length;
    return bytes + offset;
}

bool ReadWavFormat(const void* image, unsigned size, WavFormat& format)
{
    unsigned offset = 0;
    unsigned formatSize = 0;
    unsigned dataSize = 0;
    const void* data = RIFFGetWAVData(image, size, dataSize);
    // The fields below are read up to byte 15, hence the minimum of 16.
    if (data == nullptr || !RIFFGetChunk(image, size, MakeChunkId("fmt "), offset, formatSize) ||
        formatSize < 16)
    {
        LogRelease(kLogError, "Sound image is no WAVE with a complete format (%u bytes)", size);
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image) + offset;
    const unsigned tag = unsigned(bytes[0] | bytes[1] << 8);
    const unsigned channels = unsigned(bytes[2] | bytes[3] << 8);
    const unsigned bits = unsigned(bytes[14] | bytes[15] << 8);
    const unsigned rate = LoadU32(bytes + 4);
    if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0)
    {
        LogRelease(kLogError, "Unsupported WAVE format %u, %u channels, %u bits, %u Hz", tag, channels, bits,
                   rate);
        return false;
    }
    const unsigned frameBytes = channels * bits / 8;
    format.channels = channels;
    format.rate = rate;
    format.bits = bits;
    format.data = static_cast<const uint8_t*>(data);
    // A partial frame at the end is dropped: with 16-bit stereo a frame is 4 bytes, so 1003 bytes
    // become 1000. The checks above keep frameBytes at 1 or more.
    format.dataSize = dataSize / frameBytes * frameBytes;
    return true;
}

} // namespace GAME
