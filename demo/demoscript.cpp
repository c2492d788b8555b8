/*
 * Runs a small Lua script on the engine's Lua manager and shows the calls going both ways. The
 * script text is packed into an archive, mounted and loaded; its functions then print through a C
 * function bound as a global. Calls reach the script in two ways: by updates, for which it
 * registers itself while loading, and by event hooks, whose function names come from a record
 * table. The steps depend on their order: mount, register the provider, initialise, load, then
 * update and fire hooks.
 */
#include "demoscript.h"

#include "demofiles.h"

#include "engine/engine.h"
#include "io/basictextparser.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "lib/archivewriter.h"
#include "script/hookpack.h"
#include "script/luaglue.h"
#include "script/luamanager.h"

#include <cstdio>
#include <filesystem>

namespace
{

// The function names and the id 77 are repeated as plain text in RunDemoScript, in the unregister
// call and in the hook record, so they have to change together.
constexpr const char* kScript = R"(-- The demo's game logic.
demo = {}
function demo.tick(id)
  demo.ticks = (demo.ticks or 0) + 1
  demoSay('update ' .. demo.ticks .. ' of object ' .. id)
end
function demo.added(id) demoSay('entity ' .. id .. ' added to the world') end
function demo.firstUpdate(id) demoSay('entity ' .. id .. ' had its first update') end
function demo.removed(id) demoSay('entity ' .. id .. ' removed from the world') end
function demo.destroyed(id) demoSay('entity ' .. id .. ' destroyed') end
Script.RegisterForUpdate(77, 'demo.tick', 100)
)";

// Lets the script print to the demo's output.
int DemoSay(lua_State* state)
{
    const LUAGLUE::LuaApi& lua = LUAGLUE::LuaGlue::Api();
    // Lua's isstring also accepts numbers, which tolstring turns into text; any other argument
    // prints as an empty line. The text belongs to the Lua state and is used before the function
    // returns.
    const char* text = lua.isstring(state, 1) != 0 ? lua.tolstring(state, 1, nullptr) : "";
    std::printf("demo: script says: %s\n", text);
    return 0;
}

class DemoBindings : public GAME::LuaProvider
{
public:
    void RegisterBindings(GAME::LuaManager& manager) override
    {
        lua_State* state = manager.GetLuaState();
        LUAGLUE::LuaGlue::Api().pushcclosure(state, &DemoSay, 0);
        // Takes the closure just pushed off the stack again, so the stack is left as it was found.
        LUAGLUE::LuaGlue::Api().setglobal(state, "demoSay");
    }
};

// The four hooks an entity has, named in its record.
class DemoHooks : public GAME::HookPack
{
public:
    // The size has to cover the indexes 0 to 3 filled in LoadHooks.
    DemoHooks() : HookPack(4) {}
    bool LoadHooks(unsigned owner, const GAME::LoadTable& table) override
    {
        HookPack::LoadHooks(owner, table);
        LoadEventHook(table, 0, "onAddToWorld");
        LoadEventHook(table, 1, "onRemoveFromWorld");
        LoadEventHook(table, 2, "onInitialUpdate");
        LoadEventHook(table, 3, "onDestroy");
        return true;
    }
};

} // namespace

bool RunDemoScript(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::LuaManager* lua = engine != nullptr ? engine->GetLuaManager() : nullptr;
    GAME::FileSystem* fileSystem = engine != nullptr ? engine->GetFileSystem() : nullptr;
    if (lua == nullptr || fileSystem == nullptr)
    {
        return false;
    }
    const std::string path = dataDir + "/scripts/scripts.arc";
    if (!MakeDemoFolder(dataDir + "/scripts"))
    {
        return false;
    }
    GAME::ArchiveWriter writer;
    writer.AddFile("demo.lua", kScript);
    if (!writer.WriteFile(path) ||
        !fileSystem->AddSourceArchive(GAME::FileSystem::kPartitionMain, path, nullptr, false))
    {
        std::fprintf(stderr, "demo: cannot write or mount %s\n", path.c_str());
        return false;
    }

    // Static because the Lua manager belongs to the engine and lives on after this function
    // returns.
    static DemoBindings bindings;
    lua->RegisterProvider(&bindings);
    if (!lua->Initialize(true, true))
    {
        std::fprintf(stderr, "demo: no Lua library is bound\n");
        return false;
    }
    // The entry was stored as demo.lua in scripts.arc and is asked for here with the folder in
    // front, so these names belong together.
    if (!lua->Load("Scripts\\Demo.lua"))
    {
        std::fprintf(stderr, "demo: the script did not load: %s\n", lua->GetErrorText().c_str());
        return false;
    }
    std::printf("demo: Lua flavour %d, script loaded\n", int(LUAGLUE::LuaGlue::GetApiFlavour()));
    for (int frame = 0; frame < 6; ++frame)
    {
        lua->Update(40);
    }
    lua->UnregisterForUpdates(77, "demo.tick");

    // Keys and function names alternate. The parser is given a pointer into this string, which
    // must stay unchanged while the table is read.
    std::string record = "onAddToWorld,demo.added,onRemoveFromWorld,demo.removed,"
                         "onInitialUpdate,demo.firstUpdate,onDestroy,demo.destroyed,";
    GAME::LoadTable table;
    GAME::BasicTextParser<char> parser(record.data(), static_cast<uint32_t>(record.size()));
    table.Deserialize(parser);
    DemoHooks hooks;
    hooks.LoadFromTable(1234, table);
    // The order of an entity's life and not of the indexes: added, first update, removed,
    // destroyed.
    for (unsigned hook : {0u, 2u, 1u, 3u})
    {
        hooks.ExecuteEventHook(hook, 1234);
    }
    return true;
}
