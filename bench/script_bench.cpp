// What the engine's Lua paths cost beside the Lua library called directly: the timed update
// registrations and a Script table call.
#include "engine/core/timer.h"
#include "script/luaglue.h"
#include "script/luamanager.h"

#include "beside.h"
#include <benchmark/benchmark.h>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <vector>

namespace
{

constexpr int kRegistrations = 1000;
constexpr int kFrameMs = 16;
// Every registration is due once in ten frames: a tenth of them each frame.
constexpr int kInterval = 10 * kFrameMs;

GAME::LuaManager& Manager()
{
    static GAME::LuaManager* manager = []
    {
        LUAGLUE::LuaGlue::BindLuaApi();
        // Updates are skipped while game time is paused; it runs here as in a game under way.
        GAME::SetGameClockPaused(false);
        auto* made = new GAME::LuaManager;
        made->Initialize(true, true);
        made->RunCode("count = 0 function tick(id) count = count + 1 end");
        return made;
    }();
    return *manager;
}

void BM_LuaManagerUpdate(benchmark::State& state)
{
    GAME::LuaManager& manager = Manager();
    // Registered a tenth per frame, so that a tenth falls due on every frame.
    for (int frame = 0; frame < 10; ++frame)
    {
        for (int i = 0; i < kRegistrations / 10; ++i)
        {
            manager.RegisterForUpdates(uint32_t(frame * 1000 + i), "tick", kInterval);
        }
        manager.Update(kFrameMs);
    }
    for (auto _ : state)
    {
        manager.Update(kFrameMs);
    }
    for (int frame = 0; frame < 10; ++frame)
    {
        for (int i = 0; i < kRegistrations / 10; ++i)
        {
            manager.UnregisterForUpdates(uint32_t(frame * 1000 + i), "tick");
        }
    }
    Beside(state, "BM_RawDueCalls");
}
BENCHMARK(BM_LuaManagerUpdate);

// The same hundred due calls made straight through the library.
void BM_RawDueCalls(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "count = 0 function tick(id) count = count + 1 end");
    std::vector<int> references;
    for (int i = 0; i < kRegistrations / 10; ++i)
    {
        lua_getglobal(L, "tick");
        references.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < references.size(); ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, references[i]);
            lua_pushnumber(L, lua_Number(i));
            lua_pcall(L, 1, 0, 0);
        }
    }
    lua_close(L);
}
BENCHMARK(BM_RawDueCalls);

void BM_ScriptTableCall(benchmark::State& state)
{
    GAME::LuaManager& manager = Manager();
    lua_State* L = manager.GetLuaState();
    LUAGLUE::LuaGlue::Api().loadstring(L, "for i = 1, 100 do Script.UnregisterForUpdate(i, 'tick') end");
    const int chunk = LUAGLUE::LuaGlue::Api().ref(L, LUAGLUE::LuaGlue::RegistryIndex());
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    Beside(state, "BM_RawCFunctionCall");
}
BENCHMARK(BM_ScriptTableCall);

// A plain C function taking the same arguments, with the same type tests.
int RawUnregister(lua_State* L)
{
    if (lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TNUMBER && lua_type(L, 2) == LUA_TSTRING)
    {
        benchmark::DoNotOptimize(lua_tonumber(L, 1));
        benchmark::DoNotOptimize(lua_tolstring(L, 2, nullptr));
    }
    return 0;
}

void BM_RawCFunctionCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "RawUnregister", &RawUnregister);
    luaL_loadstring(L, "for i = 1, 100 do RawUnregister(i, 'tick') end");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
}
BENCHMARK(BM_RawCFunctionCall);

} // namespace
