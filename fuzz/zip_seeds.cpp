// Seeds for the ZIP reader: language packs as our writer makes them.
#include "lib/zipwriter.h"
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

    GAME::ZipWriter pack;
    // A stored entry keeps its bytes as they are, while the deflated ones below are compressed, so
    // one archive holds both methods.
    pack.AddFile("language.def", "language=Deutsch\nversion=v1.1.9.3\nfonts=de\n", GAME::ZipWriter::kStored);
    pack.AddFile("tags_ui.txt", "tagHello=Hallo\ntagBye=Tsch\xc3\xbc\x73\n", GAME::ZipWriter::kDeflated);
    pack.AddFile("quolm/tags_ui.txt", std::string(2000, 'a'), GAME::ZipWriter::kDeflated, "extra");
    pack.WriteFile((dir / "pack.zip").string());

    GAME::ZipWriter commented;
    commented.AddFile("a", "b", GAME::ZipWriter::kStored);
    commented.SetComment("comment");
    commented.WriteFile((dir / "commented.zip").string());

    // An archive without entries; ZIP still gives it an end record, so the file is not zero bytes
    // long.
    GAME::ZipWriter().WriteFile((dir / "empty.zip").string());
    return 0;
}
