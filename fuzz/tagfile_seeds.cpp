// Seeds for tag files: the kinds of line and placeholder the engine's texts use.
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
    auto write = [&](const char* name, const std::string& text) { GAME::fuzz::SaveSeed(dir / name, text); };
    // The \xBF escape ends at 't' because that is no hex digit; a tag beginning with a to f would
    // be read into it.
    write("plain", "\xEF\xBB\xBFtagA=Sword {of} Fire\ntagB=b=c\n# comment\n// other\n=x\nno equals\n");
    write("params", "tagFound=Found %d0 %z1.\ntagFloat=%+.1f0 %.2g1 %g2\ntagJoin=%s0%_S1 (%t2)\n");
    write("gender", "tagAgree=$%0a1 %s0\ntagN=[fs]blade\ntagAdj=|1[ms]sharp [fs] keen\ntagG=[[ms]a[fs]b]\n");
    // tagA gets a different value in each branch, and tagC follows the end of the block comment on
    // the same line.
    write("directives", "#ifdef X\ntagA=1\n#else\ntagA=2\n#endif\n/* block\n*/tagC=3\n");
    return 0;
}
