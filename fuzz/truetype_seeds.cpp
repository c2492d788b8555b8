// Seeds for TrueType loading: name headers of a single font, an OpenType font and a collection
// written here, and the test font when the system has it.
#include "lib/truetypeheader.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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

    write("truetype.ttf", GAME::BuildTrueTypeNameHeader(std::string("\0\1\0\0", 4), "name", "Sans"));
    write("opentype.otf", GAME::BuildTrueTypeNameHeader("OTTO", "NAME", "Serif"));
    write("collection.ttc", GAME::BuildTrueTypeCollection("Mono"));
    // From the fonts-dejavu-core package the install script lists.
    std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    if (!bytes.empty())
    {
        write("dejavusans.ttf", bytes);
        // A face whose own metrics ask for a glyph cell of thousands of pixels at small sizes: 70
        // units to the em, ascender 10022, descender 290, widest advance 10022.
        std::string tall = GAME::PatchTrueTypeField(bytes, "head", 18, 70);
        tall = GAME::PatchTrueTypeField(tall, "hhea", 4, 10022);
        tall = GAME::PatchTrueTypeField(tall, "hhea", 6, 290);
        tall = GAME::PatchTrueTypeField(tall, "hhea", 10, 10022);
        write("tallmetrics.ttf", tall);
    }
    return 0;
}
