// Seeds for the subtitle parser: files as our writer makes them, with comments, lines without
// '=', UTF-8 text and unsorted times.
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
    const auto write = [&](const char* name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes); };
    write("two.txt", GAME::BuildSubtitles({{0.5, "Hello"}, {3.0, "World"}}));
    write("utf8.txt", GAME::BuildSubtitles({{1.25, "Gr\xc3\xbc\xc3\x9f"
                                                   "e"},
                                            {0.0, "\xe3\x81\x93\xe3\x82\x93"}}));
    write("mixed.txt",
          "// a comment=no\nno equals\n" + GAME::BuildSubtitles({{2, "a=b"}}) + "#ifdef X\n4=x\n#endif\n");
    write("empty.txt", "");
    return 0;
}
