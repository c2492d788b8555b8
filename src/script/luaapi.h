#pragma once
// The Lua library's entry points as the engine calls them: a table of function pointers bound by
// name at start-up, so the engine library itself links no Lua and works with 5.1, 5.2 or LuaJIT.
#include <cstddef>

struct lua_State;

namespace LUAGLUE
{

using lua_Number = double;
using lua_Integer = ptrdiff_t;
using lua_CFunction = int (*)(lua_State*);
using lua_Alloc = void* (*)(void*, void*, size_t, size_t);

// Lua value types, the same in every accepted library.
enum LuaType : int
{
    kTypeNone = -1,
    kTypeNil = 0,
    kTypeBoolean = 1,
    kTypeLightUserData = 2,
    kTypeNumber = 3,
    kTypeString = 4,
    kTypeTable = 5,
    kTypeFunction = 6,
    kTypeUserData = 7,
    kTypeThread = 8,
};

// The debug-information record. The 5.1 family and 5.2 order the three fields after the current
// line differently, but both keep them in three ints' room, so the short source sits at the same
// place in each.
struct LuaDebug
{
    int event;
    const char* name;
    const char* namewhat;
    const char* what;
    const char* source;
    int currentline;
    int lineFieldsOfTheLibrary[3];
    char short_src[60];
    // The library's private call record, a pointer in 5.2 and an int before.
    alignas(void*) unsigned char privateOfTheLibrary[64];
};

struct LuaApi
{
    // Every flavour.
    int (*gettop)(lua_State*);
    void (*settop)(lua_State*, int);
    int (*isnumber)(lua_State*, int);
    int (*isstring)(lua_State*, int);
    int (*isuserdata)(lua_State*, int);
    int (*iscfunction)(lua_State*, int);
    int (*toboolean)(lua_State*, int);
    const char* (*tolstring)(lua_State*, int, size_t*);
    lua_State* (*tothread)(lua_State*, int);
    lua_CFunction (*tocfunction)(lua_State*, int);
    void* (*touserdata)(lua_State*, int);
    int (*type)(lua_State*, int);
    const char* (*typename_)(lua_State*, int);
    void (*createtable)(lua_State*, int, int);
    int (*newmetatable)(lua_State*, const char*);
    void* (*newuserdata)(lua_State*, size_t);
    void (*pushnil)(lua_State*);
    void (*pushboolean)(lua_State*, int);
    void (*pushnumber)(lua_State*, lua_Number);
    void (*pushinteger)(lua_State*, lua_Integer);
    void (*pushstring)(lua_State*, const char*);
    void (*pushlightuserdata)(lua_State*, void*);
    void (*pushcclosure)(lua_State*, lua_CFunction, int);
    int (*pushthread)(lua_State*);
    void (*pushvalue)(lua_State*, int);
    void (*remove)(lua_State*, int);
    void (*replace)(lua_State*, int);
    void (*getfield)(lua_State*, int, const char*);
    void (*setfield)(lua_State*, int, const char*);
    void (*rawget)(lua_State*, int);
    void (*rawset)(lua_State*, int);
    void (*rawgeti)(lua_State*, int, int);
    void (*rawseti)(lua_State*, int, int);
    void (*gettable)(lua_State*, int);
    void (*settable)(lua_State*, int);
    int (*getmetatable)(lua_State*, int);
    int (*setmetatable)(lua_State*, int);
    const char* (*getupvalue)(lua_State*, int, int);
    lua_State* (*newstate)(lua_Alloc, void*);
    lua_State* (*newstateaux)();
    int (*loadstring)(lua_State*, const char*);
    lua_CFunction openbase;
    lua_CFunction opendebug;
    lua_CFunction openio;
    lua_CFunction openmath;
    lua_CFunction openos;
    lua_CFunction openpackage;
    lua_CFunction openstring;
    lua_CFunction opentable;
    void (*close)(lua_State*);
    lua_CFunction (*atpanic)(lua_State*, lua_CFunction);
    int (*gc)(lua_State*, int, int);
    int (*getstack)(lua_State*, int, LuaDebug*);
    const char* (*getlocal)(lua_State*, const LuaDebug*, int);
    int (*getinfo)(lua_State*, const char*, LuaDebug*);
    size_t (*objlen)(lua_State*, int);
    int (*ref)(lua_State*, int);
    void (*unref)(lua_State*, int, int);
    // Raises the value on top as a Lua error; never returns.
    int (*error)(lua_State*);

    // The 5.1 set; adapters over the 5.2 calls in flavour 2.
    int (*equal)(lua_State*, int, int);
    lua_Number (*tonumber)(lua_State*, int);
    lua_Integer (*tointeger)(lua_State*, int);
    int (*loadbuffer)(lua_State*, const char*, size_t, const char*);
    void (*call)(lua_State*, int, int);
    int (*pcall)(lua_State*, int, int, int);
    // Bound in flavour 2; adapters over the globals pseudo-index otherwise.
    void (*getglobal)(lua_State*, const char*);
    void (*setglobal)(lua_State*, const char*);

    // Lua 5.2 only.
    lua_CFunction openbit32;
    lua_CFunction opencoroutine;
    int (*compare)(lua_State*, int, int, int);
    lua_Number (*tonumberx)(lua_State*, int, int*);
    lua_Integer (*tointegerx)(lua_State*, int, int*);
    int (*loadbufferx)(lua_State*, const char*, size_t, const char*, const char*);
    void (*callk)(lua_State*, int, int, int, lua_CFunction);
    int (*pcallk)(lua_State*, int, int, int, int, lua_CFunction);

    // LuaJIT only.
    lua_CFunction openbit;
    lua_CFunction openjit;
    lua_CFunction openffi;
    int (*jitsetmode)(lua_State*, int, int);
};

} // namespace LUAGLUE
