#include "script/luaglue.h"

#include <dlfcn.h>

namespace LUAGLUE
{

uint32_t LuaGlue::logFlags = 0;
LuaGlue::ApiFlavour LuaGlue::apiFlavour = LuaGlue::kFlavourNone;
bool LuaGlue::boundOnce = false;
void* LuaGlue::module = nullptr;

namespace
{

// The Lua libraries accepted, in the order they are looked for; the binder only finds a library
// that is already loaded, it never loads one.
constexpr const char* kLuaModules[] = {"liblua5.1.so.0", "liblua5.2.so.0", "libluajit-5.1.so.2"};

} // namespace

bool LuaGlue::BindLuaApi()
{
    if (boundOnce)
    {
        return apiFlavour != kFlavourNone;
    }
    boundOnce = true;
    for (const char* name : kLuaModules)
    {
        module = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
        if (module != nullptr)
        {
            break;
        }
    }
    if (module == nullptr)
    {
        return false;
    }
    if (dlsym(module, "lua_getglobal") != nullptr)
    {
        apiFlavour = kFlavourLua52;
    }
    else if (dlsym(module, "luaJIT_setmode") != nullptr)
    {
        apiFlavour = kFlavourLuaJIT;
    }
    else
    {
        apiFlavour = kFlavourLua51;
    }
    // The entry-point table is filled here with the glue core; a missing name makes the flavour 0.
    if (dlsym(module, "lua_pushstring") == nullptr || dlsym(module, "luaL_ref") == nullptr)
    {
        apiFlavour = kFlavourNone;
    }
    return apiFlavour != kFlavourNone;
}

} // namespace LUAGLUE
