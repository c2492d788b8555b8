// Seeds for the FNTX reader: fonts of one and several styles, every texture format, no styles, and
// a file whose texture is cut short.
#include "lib/fntxwriter.h"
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
    auto write = [&dir](const std::string& name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes.data(), bytes.size()); };

    using GAME::BuildFntx;
    using GAME::MakeSampleFntx;
    write("one.fnt", BuildFntx(MakeSampleFntx({12})));
    write("three.fnt", BuildFntx(MakeSampleFntx({10, 14, 20})));
    write("none.fnt", BuildFntx(MakeSampleFntx({})));
    for (uint32_t format = 1; format <= 6; ++format)
    {
        GAME::FntxFont font = MakeSampleFntx({16});
        font.textureFormat = format;
        font.textureWidth = 8;
        font.textureHeight = 8;
        font.texture.assign(format == 1 ? 256 : 64, '\x7F');
        write("format" + std::to_string(format) + ".fnt", BuildFntx(font));
    }
    const std::string whole = BuildFntx(MakeSampleFntx({12}));
    write("cut.fnt", whole.substr(0, whole.size() - 100));
    return 0;
}
