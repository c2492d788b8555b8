// Seeds for the script runner: the kinds of script the engine's tests run.
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Writes short Lua scripts, one file each, into the seed folder, or returns 2 when there is none.
// Some run through, others fail on purpose while being parsed or run. Their texts avoid the words
// that the script runner's Bounded turns away, since a seed holding one would be skipped before it
// ran.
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
    // Bounded matches case, so the "For" in RegisterForUpdate does not count as its "for".
    WriteSeed(dir, "script",
              "Script.RegisterForUpdate(7, 'print', 100) Script.UnregisterForUpdate(7, 'print') "
              "Script.RegisterForUpdate('x') Script.Load(5) Script.Load('scripts/a.lua')");
    WriteSeed(dir, "errors", "local secret = 3 error('deep trouble')");
    WriteSeed(dir, "syntax", "this is not lua");
    // A file that cannot be opened makes loadfile return nil and a message but makes dofile raise,
    // hence the pcall.
    WriteSeed(dir, "loaders",
              "local f, m = loadstring('return 4') local g = loadfile('x.lua') pcall(dofile, 'y')");
    // Only the four-byte mark that opens a compiled Lua chunk, with the rest of its header cut
    // off.
    WriteSeed(dir, "precompiled", "\x1bLua");
    // Userdata a script made, handed to the Script functions: too short for the glue's flag.
    WriteSeed(dir, "userdata",
              "local u = newproxy(true) getmetatable(u).__class = { __cname = 'Made' } "
              "Script.Load(u) Script.RegisterForUpdate(u, u, u) Script.UnregisterForUpdate(u) Script.Load()");
    // The __index sits on the userdata's metatable, so it runs when a field missing there is
    // looked up without raw access.
    WriteSeed(
        dir, "userdataindex",
        "local u = newproxy(true) setmetatable(getmetatable(u), { __index = function() error('index') end }) "
        "pcall(Script.Load, u) Script.Load(u)");
    // Errors raised inside tostring, __tostring and load's reader, where native code converts or reads.
    WriteSeed(dir, "tostring",
              "local t = setmetatable({}, { __tostring = function() error('a tostring error of some length') "
              "end }) "
              "pcall(print, 'a first argument longer than fifteen characters', t) Script.Load(t, t) "
              "error('a message longer than fifteen characters')");
    // The local keep is not put back, so the global tostring stays nil for later scripts in the
    // same state.
    WriteSeed(dir, "notostring",
              "local keep = tostring tostring = nil print(1, 'two') dump('n', 5) error('x')");
    // The first call hands over a piece and the second raises, so the error comes with the chunk
    // half read.
    WriteSeed(dir, "reader",
              "local n = 0 local f, m = load(function() n = n + 1 if n == 1 then return 'return 1' end "
              "error('a reader error longer than fifteen characters') end)");
    WriteSeed(dir, "guarded",
              "setmetatable(_G, { __index = function() error('undeclared') end }) "
              "Script.RegisterForUpdate(1, 'missing', 10) Script.Load('none') print(missing)");
    return 0;
}
