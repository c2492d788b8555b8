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

GAME::LuaManager* Manager()
{
    static GAME::LuaManager* manager = []
    {
        LUAGLUE::LuaGlue::BindLuaApi();
        auto* made = new GAME::LuaManager;
        made->Initialize(true, true);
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
    std::vector<std::string> lines;
    LUAGLUE::LuaGlue::DumpStack(manager->GetLuaState(), lines);
    manager->Update(16);
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
    {
        // A fresh state now and then, so globals left behind do not pile up.
        manager->Initialize(true, true);
    }
    return 0;
}
