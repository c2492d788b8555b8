// Sound images over any bytes: the resource's check, the RIFF walk and the WAVE format reader
// the sound-system module plays through. Then a sound pack whose record values come from the
// input's last bytes, played in two and three dimensions through the mixer module, which mixes
// every sound it is given.
//
// Pack values, the last 32 bytes (missing ones read as zero), little-endian 32-bit words:
// pitchUp, pitchStep, weight1, weight2, volume (the low 16 bits in 1/16384ths, so 0 to 4: what a
// module makes of other volumes is not this target's subject), fallOff (float bits), flags (bit 0
// force2d, bit 1 spawnAtCameraY, bit 2 no fall-off check, bit 3 loop), the play position (two
// signed 16-bit offsets from the listener, x then z).
#include "audio/riff.h"
#include "audio/soundpak.h"
#include "audio/soundresource.h"
#include "io/basictextparser.h"
#include "io/loadtable.h"
#include "mixerengine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using namespace GAME;
using fuzz::Mixer;

constexpr size_t kPackBytes = 32;

int32_t Word(const uint8_t* bytes, size_t index)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + index * 4, 4);
    return int32_t(value);
}

float FloatWord(const uint8_t* bytes, size_t index)
{
    float value = 0.0f;
    std::memcpy(&value, bytes + index * 4, 4);
    return value;
}

void PlayPack(const uint8_t* data, size_t size)
{
    static Mixer mixer;
    uint8_t values[kPackBytes] = {};
    const size_t taken = size < kPackBytes ? size : kPackBytes;
    std::memcpy(values, data + size - taken, taken);

    char text[512];
    std::snprintf(
        text, sizeof text,
        "soundName1,sound/a.wav,soundName2,sound/b.wav,pitchUp,%d,pitchStep,%d,weight1,%d,weight2,%d,"
        "volume,%.9g,fallOff,%.9g,force2d,%d,spawnAtCameraY,%d,volumeSet,Effects,",
        Word(values, 0), Word(values, 1), Word(values, 2), Word(values, 3),
        (uint32_t(Word(values, 4)) & 0xFFFF) / 16384.0, double(FloatWord(values, 5)), values[24] & 1,
        (values[24] >> 1) & 1);
    LoadTable table;
    BasicTextParser<char> parser(text, uint32_t(std::strlen(text)));
    table.Deserialize(parser);

    const bool loop = (values[24] & 8) != 0;
    int16_t offsets[2] = {};
    std::memcpy(offsets, values + 28, sizeof offsets);
    const WorldVec3 position(&mixer.region, Vec3(float(offsets[0]), 0.0f, float(offsets[1])));
    {
        SoundPak pak;
        pak.Load(table);
        pak.DoFalloffCheck((values[24] & 4) == 0);
        for (int play = 0; play < 6; ++play)
        {
            if (play % 2 == 0)
            {
                pak.Play2D(true, loop);
            }
            else
            {
                pak.Play3D(position, loop, true);
            }
            mixer.sounds->Update(16, nullptr);
        }
        pak.IsPlaying();
        pak.Stop();
        mixer.sounds->Update(16, nullptr);
    }
    mixer.sounds->StopAll();
    mixer.sounds->Update(16, nullptr);
    mixer.control->calls.clear();
    mixer.control->mixed.clear();
}

} // namespace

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

    PlayPack(data, size);
    return 0;
}
