// Seeds for the script runner: the kinds of script the engine's tests run.
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

void WriteSeed(const std::filesystem::path& dir, const std::string& name, const std::string& text)
{
    GAME::fuzz::SaveSeed(dir / name, text);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    WriteSeed(dir, "print", "print('a', 1, nil, true, 2.5) print()");
    WriteSeed(dir, "classes", "class 'Animal' class 'Dog' (Animal) d = Dog() d.name = 'rex' x = d.name");
    WriteSeed(dir, "dump", "dumpr('t', { a = 'x', deeper = { b = 1 } }, 1) dump('n', 5)");
    WriteSeed(dir, "script",
              "Script.RegisterForUpdate(7, 'print', 100) Script.UnregisterForUpdate(7, 'print') "
              "Script.RegisterForUpdate('x') Script.Load(5) Script.Load('scripts/a.lua')");
    WriteSeed(dir, "errors", "local secret = 3 error('deep trouble')");
    WriteSeed(dir, "syntax", "this is not lua");
    WriteSeed(dir, "loaders",
              "local f, m = loadstring('return 4') local g = loadfile('x.lua') pcall(dofile, 'y')");
    WriteSeed(dir, "precompiled", "\x1bLua");
    return 0;
}
