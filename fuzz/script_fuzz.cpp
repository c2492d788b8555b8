// Any text run as a script in the engine's Lua state, with the Script table, the glue's class
// system and dump helpers present.
#include "script/luaglue.h"
#include "script/luamanager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Texts that can run without end or ask for unbounded memory are not run: the fuzzer looks for
// faults of the engine's side, not for scripts that never stop.
bool Bounded(const std::string& text)
{
    for (const char* word : {"while", "repeat", "for", "goto", "rep", "..", "coroutine"})
    {
        if (text.find(word) != std::string::npos)
        {
            return false;
        }
    }
    return true;
}

// A reader handed to load is called until it says the chunk has ended, which a script's reader
// need never say: load and loadstring stop asking after 64 pieces, calling the engine's own.
constexpr const char* kBoundedReaders =
    "local engineLoad = load "
    "load = function(source, ...) "
    "  if type(source) ~= 'function' then return engineLoad(source, ...) end "
    "  local pieces = 0 "
    "  return engineLoad(function() pieces = pieces + 1 if pieces > 64 then return nil end return source() "
    "end, ...) "
    "end "
    "loadstring = load";

void Start(GAME::LuaManager& manager)
{
    manager.Initialize(true, true);
    manager.RunCode(kBoundedReaders);
}

GAME::LuaManager* Manager()
{
    static GAME::LuaManager* manager = []
    {
        LUAGLUE::LuaGlue::BindLuaApi();
        auto* made = new GAME::LuaManager;
        Start(*made);
        return made;
    }();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos || !Bounded(text))
    {
        return 0;
    }
    GAME::LuaManager* manager = Manager();
    if (!manager->IsInitialized())
    {
        return 0;
    }
    manager->RunCode(text.c_str());
    lua_State* state = manager->GetLuaState();
    std::vector<std::string> lines;
    LUAGLUE::LuaGlue::DumpStack(state, lines);
    manager->Update(16);
    // A guard a script put on the globals would make every later input fail at its first name.
    const LUAGLUE::LuaApi& lua = LUAGLUE::LuaGlue::Api();
    LUAGLUE::LuaGlue::PushGlobals(state);
    lua.pushnil(state);
    lua.setmetatable(state, -2);
    lua.settop(state, -2);
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
    {
        // A fresh state now and then, so globals left behind do not pile up.
        Start(*manager);
    }
    return 0;
}
