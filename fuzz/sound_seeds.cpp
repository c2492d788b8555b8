// Seeds for the sound readers: WAVE files as our writer makes them, mono and stereo, 8 and 16 bits,
// and one with an extra chunk before its data.
#include "lib/wavwriter.h"
#include "seedfile.h"

#include <filesystem>
#include <string>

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
    return 0;
}
