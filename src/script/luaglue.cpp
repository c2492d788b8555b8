#include "script/luaglue.h"

#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace LUAGLUE
{

uint32_t LuaGlue::logFlags = 0;
LuaApi LuaGlue::api{};
LuaGlue::ApiFlavour LuaGlue::apiFlavour = LuaGlue::kFlavourNone;
bool LuaGlue::boundOnce = false;
GAME::ModuleHandle LuaGlue::module = nullptr;
int LuaGlue::registryIndex = 0;
int LuaGlue::upvalueBase = 0;
std::string LuaGlue::lastError;

namespace
{

// The Lua libraries accepted, in the order they are looked for; the binder only finds a library
// that is already loaded, it never loads one.
constexpr const char* kLuaModules[] = {"lua51.dll", "lua52.dll", "lua5.1.dll"};

constexpr int kRegistry51 = -10000;
constexpr int kGlobals51 = -10002;
constexpr int kRegistry52 = -1001000;
constexpr int kRegistryGlobals52 = 2;

// Adapters giving flavour 2 the 5.1 calls the engine is written against.
const LuaApi& A()
{
    return LuaGlue::Api();
}
int Equal52(lua_State* s, int a, int b)
{
    return A().compare(s, a, b, 0);
}
lua_Number ToNumber52(lua_State* s, int index)
{
    return A().tonumberx(s, index, nullptr);
}
lua_Integer ToInteger52(lua_State* s, int index)
{
    return A().tointegerx(s, index, nullptr);
}
int LoadBuffer52(lua_State* s, const char* buffer, size_t size, const char* name)
{
    return A().loadbufferx(s, buffer, size, name, nullptr);
}
void Call52(lua_State* s, int arguments, int results)
{
    A().callk(s, arguments, results, 0, nullptr);
}
int PCall52(lua_State* s, int arguments, int results, int handler)
{
    return A().pcallk(s, arguments, results, handler, 0, nullptr);
}
// And the 5.1 family the 5.2 global access.
void GetGlobal51(lua_State* s, const char* name)
{
    A().getfield(s, kGlobals51, name);
}
void SetGlobal51(lua_State* s, const char* name)
{
    A().setfield(s, kGlobals51, name);
}

// Looks names up, counting a missing required one against the flavour.
class EntryBinder
{
public:
    explicit EntryBinder(GAME::ModuleHandle module) : mModule(module) {}

    template <typename F> void Required(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(GAME::GetModuleEntry(mModule, name));
        if (slot == nullptr)
        {
            missing = true;
        }
    }
    bool Has(const char* name) { return GAME::GetModuleEntry(mModule, name) != nullptr; }

    bool missing = false;

private:
    GAME::ModuleHandle mModule;
};

} // namespace

LuaGlue::ApiFlavour LuaGlue::BindEntryPoints(GAME::ModuleHandle library, LuaApi& t)
{
    t = LuaApi{};
    if (library == nullptr)
    {
        return kFlavourNone;
    }
    EntryBinder b(library);
    ApiFlavour flavour = kFlavourLua51;
    if (b.Has("lua_getglobal"))
    {
        flavour = kFlavourLua52;
    }
    else if (b.Has("luaJIT_setmode"))
    {
        flavour = kFlavourLuaJIT;
    }

    b.Required(t.gettop, "lua_gettop");
    b.Required(t.settop, "lua_settop");
    b.Required(t.isnumber, "lua_isnumber");
    b.Required(t.isstring, "lua_isstring");
    b.Required(t.isuserdata, "lua_isuserdata");
    b.Required(t.iscfunction, "lua_iscfunction");
    b.Required(t.toboolean, "lua_toboolean");
    b.Required(t.tolstring, "lua_tolstring");
    b.Required(t.tothread, "lua_tothread");
    b.Required(t.tocfunction, "lua_tocfunction");
    b.Required(t.touserdata, "lua_touserdata");
    b.Required(t.type, "lua_type");
    b.Required(t.typename_, "lua_typename");
    b.Required(t.createtable, "lua_createtable");
    b.Required(t.newmetatable, "luaL_newmetatable");
    b.Required(t.newuserdata, "lua_newuserdata");
    b.Required(t.pushnil, "lua_pushnil");
    b.Required(t.pushboolean, "lua_pushboolean");
    b.Required(t.pushnumber, "lua_pushnumber");
    b.Required(t.pushinteger, "lua_pushinteger");
    b.Required(t.pushstring, "lua_pushstring");
    b.Required(t.pushlightuserdata, "lua_pushlightuserdata");
    b.Required(t.pushcclosure, "lua_pushcclosure");
    b.Required(t.pushthread, "lua_pushthread");
    b.Required(t.pushvalue, "lua_pushvalue");
    b.Required(t.remove, "lua_remove");
    b.Required(t.replace, "lua_replace");
    b.Required(t.getfield, "lua_getfield");
    b.Required(t.setfield, "lua_setfield");
    b.Required(t.rawget, "lua_rawget");
    b.Required(t.rawset, "lua_rawset");
    b.Required(t.rawgeti, "lua_rawgeti");
    b.Required(t.rawseti, "lua_rawseti");
    b.Required(t.gettable, "lua_gettable");
    b.Required(t.settable, "lua_settable");
    b.Required(t.getmetatable, "lua_getmetatable");
    b.Required(t.setmetatable, "lua_setmetatable");
    b.Required(t.getupvalue, "lua_getupvalue");
    b.Required(t.newstate, "lua_newstate");
    b.Required(t.newstateaux, "luaL_newstate");
    b.Required(t.loadstring, "luaL_loadstring");
    b.Required(t.openbase, "luaopen_base");
    b.Required(t.opendebug, "luaopen_debug");
    b.Required(t.openio, "luaopen_io");
    b.Required(t.openmath, "luaopen_math");
    b.Required(t.openos, "luaopen_os");
    b.Required(t.openpackage, "luaopen_package");
    b.Required(t.openstring, "luaopen_string");
    b.Required(t.opentable, "luaopen_table");
    b.Required(t.close, "lua_close");
    b.Required(t.atpanic, "lua_atpanic");
    b.Required(t.gc, "lua_gc");
    b.Required(t.getstack, "lua_getstack");
    b.Required(t.getlocal, "lua_getlocal");
    b.Required(t.getinfo, "lua_getinfo");
    b.Required(t.objlen, flavour == kFlavourLua52 ? "lua_rawlen" : "lua_objlen");

    if (flavour == kFlavourLua52)
    {
        b.Required(t.getglobal, "lua_getglobal");
        b.Required(t.setglobal, "lua_setglobal");
        b.Required(t.openbit32, "luaopen_bit32");
        b.Required(t.opencoroutine, "luaopen_coroutine");
        b.Required(t.compare, "lua_compare");
        b.Required(t.tonumberx, "lua_tonumberx");
        b.Required(t.tointegerx, "lua_tointegerx");
        b.Required(t.loadbufferx, "luaL_loadbufferx");
        b.Required(t.callk, "lua_callk");
        b.Required(t.pcallk, "lua_pcallk");
        t.equal = &Equal52;
        t.tonumber = &ToNumber52;
        t.tointeger = &ToInteger52;
        t.loadbuffer = &LoadBuffer52;
        t.call = &Call52;
        t.pcall = &PCall52;
    }
    else
    {
        b.Required(t.equal, "lua_equal");
        b.Required(t.tonumber, "lua_tonumber");
        b.Required(t.tointeger, "lua_tointeger");
        b.Required(t.loadbuffer, "luaL_loadbuffer");
        b.Required(t.call, "lua_call");
        b.Required(t.pcall, "lua_pcall");
        t.getglobal = &GetGlobal51;
        t.setglobal = &SetGlobal51;
    }
    if (flavour == kFlavourLuaJIT)
    {
        b.Required(t.openbit, "luaopen_bit");
        b.Required(t.openjit, "luaopen_jit");
        b.Required(t.openffi, "luaopen_ffi");
        b.Required(t.jitsetmode, "luaJIT_setmode");
    }
    b.Required(t.ref, "luaL_ref");
    b.Required(t.unref, "luaL_unref");
    return b.missing ? kFlavourNone : flavour;
}

bool LuaGlue::BindLuaApi()
{
    if (boundOnce)
    {
        return apiFlavour != kFlavourNone;
    }
    boundOnce = true;
    for (const char* name : kLuaModules)
    {
        module = GAME::FindLoadedModule(name);
        if (module != nullptr)
        {
            break;
        }
    }
    if (module == nullptr)
    {
        return false;
    }
    apiFlavour = BindEntryPoints(module, api);
    registryIndex = apiFlavour == kFlavourLua52 ? kRegistry52 : kRegistry51;
    upvalueBase = apiFlavour == kFlavourLua52 ? kRegistry52 : kGlobals51;
    return apiFlavour != kFlavourNone;
}

void LuaGlue::PushGlobals(lua_State* state)
{
    if (apiFlavour == kFlavourLua52)
    {
        api.rawgeti(state, registryIndex, kRegistryGlobals52);
    }
    else
    {
        api.pushvalue(state, kGlobals51);
    }
}

} // namespace LUAGLUE
