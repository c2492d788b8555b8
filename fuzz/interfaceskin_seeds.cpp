// Seeds for skin files from our skin writer: plain areas, a duplicate name, keys in another
// order with unknown keys, a block without a name, and one left open at the end.
#include "lib/uiswriter.h"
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

    using GAME::BuildUis;
    using GAME::UisArea;
    const UisArea button{"button", "ui/button.tex", "0.0, 0.0, 32.0, 32.0", {}};
    write("one.uis", BuildUis({button}));
    write("duplicate.uis", BuildUis({button, {"button", "ui/other.tex", "1, 2, 3, 4", {}}}));
    write("reordered.uis",
          BuildUis({{"",
                     "",
                     "",
                     {"region = ( 9, 10, 11, 12 )", "tint =", "bitmap = \"ui/a.tex\"", "name = \"late\""}}}));
    write("nameless.uis", BuildUis({{"", "ui/b.tex", "5, 6, 7, 8", {}}, button}));
    write("open.uis", BuildUis({button}) + "Area { name = \"open\" region = ( 1, 2");
    return 0;
}
