// Seeds for texture files: DDS files from our DDS writer in each pixel format, and "TEX"
// containers from our container writer with one frame, several frames of mixed formats, no
// frames, another version byte, and a negative frame rate.
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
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
    auto write = [&dir](const char* name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes); };

    using namespace GAME;
    const std::string bgra = BuildDds(DdsPixels::kBgra8, 8, 8);
    const std::string dxt1 = BuildDds(DdsPixels::kDxt1, 16, 8);
    const std::string dxt5 = BuildDds(DdsPixels::kDxt5, 4, 4, 1);
    write("bgra8x8.dds", bgra);
    write("dxt1_16x8.dds", dxt1);
    write("single.tex", BuildTex(15, {BuildDds(DdsPixels::kRgba8, 64, 32)}));
    write("mixed.tex", BuildTex(10, {bgra, dxt1, dxt5, BuildDds(DdsPixels::kDxt3, 5, 3)}));
    write("empty.tex", BuildTex(0, {}));
    write("version7.tex", BuildTex(24, {dxt5, dxt5}, 7));
    write("backwards.tex", BuildTex(-30, {bgra, dxt1}));
    return 0;
}
