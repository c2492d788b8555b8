// Sound images over any bytes: the resource's check, the RIFF walk and the WAVE format reader
// the sound-system module plays through.
#include "audio/riff.h"
#include "audio/soundresource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned length = static_cast<unsigned>(size);
    GAME::SoundResource resource(nullptr, "fuzz.wav");
    resource.Initialize("fuzz.wav", data, static_cast<int>(length));

    unsigned offset = 0;
    unsigned chunkSize = 0;
    GAME::RIFFGetChunk(data, length, GAME::MakeChunkId("LIST"), offset, chunkSize);
    unsigned dataSize = 0;
    GAME::RIFFGetWAVData(data, length, dataSize);

    GAME::WavFormat format;
    if (GAME::ReadWavFormat(data, length, format))
    {
        // Every sample byte the reader vouches for must be readable.
        unsigned sum = 0;
        for (unsigned i = 0; i < format.dataSize; ++i)
        {
            sum += format.data[i];
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
