// Seeds for portable texts: tables from our table writer (first byte even) and pack text files
// (first byte odd).
#include "lib/portabletablewriter.h"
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
    auto write = [&](const char* name, char mode, const std::string& bytes)
    { std::ofstream(dir / name, std::ios::binary) << mode << bytes; };
    GAME::PortableTableWriter table;
    table.AddLanguage("deDE", {"eins", "zwei"});
    table.AddLanguage("enUS", {"one", "", "gr\xC3\xBC\xC3\x9F"});
    write("table", 0, table.Build());
    write("pack_text", 1, "first\n\nthird // note\r\n#ifdef X\nno\n#endif\n");
    write("pack_bom", 1, "\xEF\xBB\xBFline\n");
    return 0;
}
