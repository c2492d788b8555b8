#pragma once
// The chunk walk over RIFF images (WAVE files).
#include <cstdint>

namespace GAME
{

// A chunk identifier from its four characters, as it reads in the file.
constexpr uint32_t MakeChunkId(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Finds the first chunk with that identifier: the offset of its data from the image start and its
// size. "RIFF" counts as four bytes long so that the walk enters the form. False when the walk
// ends, a chunk reaches past the image, or the image is null.
bool RIFFGetChunk(const void* image, unsigned size, unsigned chunkId, unsigned& offset, unsigned& chunkSize);

// The sample bytes of a WAVE image and their size; null when the image is no WAVE form, lacks its
// "fmt " chunk or its "data" chunk.
const void* RIFFGetWAVData(const void* image, unsigned size, unsigned& dataSize);

// A PCM WAVE image's format and sample bytes, as the sound system plays them.
struct WavFormat
{
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    const uint8_t* data = nullptr;
    // Whole frames only.
    unsigned dataSize = 0;
};

// False, with the reason logged, for an image that is no PCM WAVE of 1 or 2 channels at 8 or
// 16 bits.
bool ReadWavFormat(const void* image, unsigned size, WavFormat& format);

} // namespace GAME
