// Seeds for the sound readers: WAVE files as our writer makes them, mono and stereo, 8 and 16 bits,
// and one with an extra chunk before its data. Then sound-pack values alone (the target reads
// them from an input's last 32 bytes): an ordinary pack, and packs whose values reach past an
// int's arithmetic.
#include "lib/wavwriter.h"
#include "seedfile.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

// pitchUp, pitchStep, weight1, weight2, volume, fallOff, flags, position offsets x and z.
std::string PackValues(int32_t pitchUp, int32_t pitchStep, int32_t weight1, int32_t weight2, float volume,
                       float fallOff, uint32_t flags, int16_t x, int16_t z)
{
    std::string bytes(32, '\0');
    const int32_t words[] = {pitchUp, pitchStep, weight1, weight2};
    std::memcpy(bytes.data(), words, sizeof words);
    std::memcpy(bytes.data() + 16, &volume, 4);
    std::memcpy(bytes.data() + 20, &fallOff, 4);
    std::memcpy(bytes.data() + 24, &flags, 4);
    std::memcpy(bytes.data() + 28, &x, 2);
    std::memcpy(bytes.data() + 30, &z, 2);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    GAME::WriteWavFile((dir / "mono16.wav").string(),
                       GAME::BuildWav(GAME::MakeTone(64, 1, 22050, 440.0, 8000), 22050, 1));
    GAME::WriteWavFile((dir / "stereo16.wav").string(),
                       GAME::BuildWav(GAME::MakeTone(64, 2, 44100, 880.0, 12000), 44100, 2));
    GAME::WriteWavFile((dir / "mono8.wav").string(),
                       GAME::BuildWavBytes(std::string(48, '\x90'), 11025, 1, 8));
    std::string listed = GAME::BuildWav(GAME::MakeTone(16, 1, 8000, 200.0, 4000), 8000, 1);
    // "LIST" with four bytes of its own, between the format and the data.
    listed.insert(36, std::string("LIST\x04\x00\x00\x00INFO", 12));
    GAME::WriteWavFile((dir / "listed.wav").string(), listed);
    GAME::WriteWavFile((dir / "empty.wav").string(), GAME::BuildWav({}, 44100, 2));
    GAME::fuzz::SaveSeed(dir / "pack", PackValues(2, 0, 10, 30, 1.0f, 5.0f, 0, 1, 0));
    GAME::fuzz::SaveSeed(dir / "pack_looped3d", PackValues(4, 500, 25, 25, 0.5f, 20.0f, 8, 30, -40));
    GAME::fuzz::SaveSeed(dir / "pack_wide",
                         PackValues(1 << 30, INT32_MAX, INT32_MAX, INT32_MAX, NAN, 1e30f, 15, -32768, 32767));
    GAME::fuzz::SaveSeed(dir / "pack_negative",
                         PackValues(INT32_MIN, -5000, INT32_MIN, -1, -1.0f, -5.0f, 6, 0, 0));
    return 0;
}
