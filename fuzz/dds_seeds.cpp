// Seeds for the DDS reader: every pixel format our writer makes, whole and partial mip chains,
// odd sides, a single level and a file with bytes after its chain.
#include "lib/ddswriter.h"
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
    auto write = [&dir](const char* name, const std::string& image)
    { GAME::fuzz::SaveSeed(dir / name, image); };

    using GAME::BuildDds;
    using GAME::DdsPixels;
    write("bgra8x8.dds", BuildDds(DdsPixels::kBgra8, 8, 8));
    write("rgba16x4.dds", BuildDds(DdsPixels::kRgba8, 16, 4));
    write("bgra1x1.dds", BuildDds(DdsPixels::kBgra8, 1, 1));
    write("dxt1_32x16.dds", BuildDds(DdsPixels::kDxt1, 32, 16));
    write("dxt3_5x3.dds", BuildDds(DdsPixels::kDxt3, 5, 3));
    write("dxt5_64x64_partial.dds", BuildDds(DdsPixels::kDxt5, 64, 64, 3));
    write("dxt1_single.dds", BuildDds(DdsPixels::kDxt1, 8, 8, 1));
    write("dxt5_trailed.dds", BuildDds(DdsPixels::kDxt5, 8, 4) + std::string(40, 't'));
    return 0;
}
