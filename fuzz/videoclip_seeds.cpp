// Seeds for video clips: videos as our writer makes them, with stereo and mono sound, without
// sound, at an odd picture size and at a slow frame rate.
#include "lib/videowriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const auto write = [&](const char* name, const GAME::VideoSpec& spec)
    { GAME::fuzz::SaveSeed(dir / name, GAME::BuildOgv(spec)); };
    GAME::VideoSpec stereo;
    stereo.width = 32;
    stereo.height = 16;
    stereo.frames = 6;
    write("stereo.ogv", stereo);
    GAME::VideoSpec mono = stereo;
    mono.channels = 1;
    mono.rate = 8000;
    write("mono.ogv", mono);
    GAME::VideoSpec silent = stereo;
    silent.channels = 0;
    write("silent.ogv", silent);
    GAME::VideoSpec odd = silent;
    odd.width = 17;
    odd.height = 9;
    write("odd.ogv", odd);
    GAME::VideoSpec slow = silent;
    slow.fpsNumerator = 2;
    slow.fpsDenominator = 3;
    write("slow.ogv", slow);
    return 0;
}
