// Seeds for cursor files: "TEX" containers from our container writer with one and several
// frames, none at all, and a bare DDS image the texture takes but a cursor does not.
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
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
    auto write = [&dir](const char* name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes); };

    using namespace GAME;
    const std::string arrow = BuildDds(DdsPixels::kBgra8, 32, 32, 1);
    write("arrow.tex", BuildTex(15, {arrow}));
    write("busy.tex", BuildTex(8, {arrow, BuildDds(DdsPixels::kBgra8, 32, 32, 1), arrow}));
    write("empty.tex", BuildTex(0, {}));
    write("bare.dds", arrow);
    return 0;
}
