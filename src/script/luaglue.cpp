/*
 * Finds a Lua library at run time and fills one table of entry points, adapting the 5.1 and 5.2
 * interfaces to each other so that callers need not tell them apart. BindLuaApi has to succeed
 * before other calls go through that table, and Attach must then prepare a state, because overload
 * binding takes its finalising metatables from the registry slots Attach fills. On top of this sit
 * chunk loading, logging, function lookup, protected calls and the error report. Lua errors can
 * jump over C++ destructors, so work that may raise is mostly moved into small C functions run
 * through pcall.
 */
#include "script/luaglue.h"

#include "script/luabinding.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace LUAGLUE
{

// Bit 0 logs attaching and binding, bit 1 calls dispatched to native overloads, bit 2 function
// lookups, executed text and calls made from C++.
uint32_t LuaGlue::logFlags = 0;
LuaApi LuaGlue::api{};
LuaGlue::ApiFlavour LuaGlue::apiFlavour = LuaGlue::kFlavourNone;
// Set before the search starts, so a failed attempt is remembered as well and later calls return
// the same answer without searching again.
bool LuaGlue::boundOnce = false;
GAME::ModuleHandle LuaGlue::module = nullptr;
int LuaGlue::registryIndex = 0;
// Lua forms the pseudo-index of upvalue i by subtracting i from a base: the globals index in 5.1,
// the registry index in 5.2.
int LuaGlue::upvalueBase = 0;
std::string LuaGlue::lastError;
// Why no library is usable, in words. BindLuaApi replaces it with the actual reason, or empties it
// on success.
std::string LuaGlue::bindFailure = "the Lua library has not been bound yet (Engine::Initialize binds it)";

namespace
{

// The Lua libraries accepted, in the order they are looked for: first among those the process
// has loaded (a program that links one chooses it), then the system's, loaded by name.
constexpr const char* kLuaModules[] = {"lua51.dll", "lua52.dll", "lua5.1.dll"};

// "liblua5.1.so.0, liblua5.2.so.0, libluajit-5.1.so.2": what a failed binding names.
std::string LuaModuleFileNames()
{
    std::string names;
    for (const char* name : kLuaModules)
    {
        names += (names.empty() ? "" : ", ") + GAME::MapModuleName(name);
    }
    return names;
}

// LUA_REGISTRYINDEX differs between the two families, and 5.2 keeps its globals table in the
// registry at LUA_RIDX_GLOBALS, which is 2. These are macros in Lua's headers, so they cannot be
// looked up in the library like functions.
constexpr int kRegistry51 = -10000;
constexpr int kRegistry52 = -1001000;
constexpr int kRegistryGlobals52 = 2;

// Adapters giving flavour 2 the 5.1 calls the engine is written against.
const LuaApi& A()
{
    return LuaGlue::Api();
}
// Operation 0 is LUA_OPEQ, which honours __eq just as lua_equal does in 5.1.
int Equal52(lua_State* s, int a, int b)
{
    return A().compare(s, a, b, 0);
}
// The null result flag means a value that cannot be converted gives 0 with no sign of failure, as
// in 5.1. Test with isnumber first where that matters.
lua_Number ToNumber52(lua_State* s, int index)
{
    return A().tonumberx(s, index, nullptr);
}
lua_Integer ToInteger52(lua_State* s, int index)
{
    return A().tointegerx(s, index, nullptr);
}
// A null mode lets Lua accept both text and bytecode, so this adapter refuses nothing itself.
// LoadChunk makes that check before it gets here.
int LoadBuffer52(lua_State* s, const char* buffer, size_t size, const char* name)
{
    return A().loadbufferx(s, buffer, size, name, nullptr);
}
// Context 0 and no continuation make callk and pcallk behave like the plain 5.1 calls: the called
// function cannot yield across them.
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

    // A missing name leaves the slot null and sets the flag but does not stop the lookups, so the
    // caller checks `missing` once at the end.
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

// Clears the table, guesses the flavour from names only one family exports, then fills the slots.
// With kFlavourNone the table may be partly filled, so the returned flavour decides whether it can
// be used.
LuaGlue::ApiFlavour LuaGlue::BindEntryPoints(GAME::ModuleHandle library, LuaApi& t)
{
    t = LuaApi{};
    if (library == nullptr)
    {
        return kFlavourNone;
    }
    EntryBinder b(library);
    ApiFlavour flavour = kFlavourLua51;
    // In 5.1 lua_getglobal is only a header macro, so an exported function of that name means the
    // 5.2 interface. LuaJIT follows the 5.1 interface and is told apart by its own luaJIT_setmode.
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
    // 5.2 renamed lua_objlen to lua_rawlen. For the strings and userdata whose size is asked, both
    // give the length without metamethods.
    b.Required(t.objlen, flavour == kFlavourLua52 ? "lua_rawlen" : "lua_objlen");
    b.Required(t.error, "lua_error");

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
        // 5.2 turned these 5.1 functions into macros over the longer forms bound just above, so
        // they are not exported and the slots take the adapters instead.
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
    // One missing name rejects the library. A 5.3 library, for instance, exports lua_getglobal and
    // takes the 5.2 branch, but fails here because lua_remove and lua_replace became macros there.
    return b.missing ? kFlavourNone : flavour;
}

// Does the search once and returns whether a usable library was found. The first module found
// settles the matter: if it lacks entry points, binding fails without trying the next name.
bool LuaGlue::BindLuaApi()
{
    if (boundOnce)
    {
        return apiFlavour != kFlavourNone;
    }
    boundOnce = true;
    const char* found = nullptr;
    for (const char* name : kLuaModules)
    {
        module = GAME::FindLoadedModule(name);
        if (module != nullptr)
        {
            found = name;
            break;
        }
    }
    // A game need not link Lua: without one in the process, the system's is loaded.
    std::string reason;
    // The loop ends as soon as a module loads, leaving `found` at its name for the failure text
    // below. If the second name loads, `found` is that second name. When a loaded module was found
    // above, the body does not run.
    for (size_t i = 0; module == nullptr && i < std::size(kLuaModules); ++i)
    {
        module = GAME::LoadSystemModule(kLuaModules[i], reason);
        found = kLuaModules[i];
    }
    if (module == nullptr)
    {
        bindFailure = "no Lua library is loaded in the process and none of " + LuaModuleFileNames() +
                      " loads (" + reason + ")";
        return false;
    }
    apiFlavour = BindEntryPoints(module, api);
    // Both indices depend on the flavour, so they are set only after the entry points are bound.
    // The 5.1 values also stand when binding failed.
    registryIndex = apiFlavour == kFlavourLua52 ? kRegistry52 : kRegistry51;
    upvalueBase = apiFlavour == kFlavourLua52 ? kRegistry52 : kGlobals51;
    bindFailure = apiFlavour != kFlavourNone ? std::string()
                                             : "the Lua library " + GAME::MapModuleName(found) +
                                                   " lacks entry points the engine binds";
    return apiFlavour != kFlavourNone;
}

// Leaves the globals table as one new value on the stack, which the caller pops. 5.2 has no
// globals pseudo-index, hence the read from the registry.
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

namespace LUAGLUE
{

namespace
{

constexpr const char* kGlueVersion = "1.00";
// These sizes include the terminating zero, so the longest text kept is one byte shorter.
constexpr size_t kLogLineBytes = 2056;
constexpr size_t kReportLineBytes = 1024;
constexpr size_t kDumpLineBytes = 256;
const std::string kRule(79, '-');

// The glue's own Lua: the dump helpers and a small class system, one function per chunk.
struct GlueChunk
{
    const char* name;
    const char* code;
    // Also stores the function as a plain global. dump calls dumpr and dumpr calls dumpex by their
    // global names, so clearing this for the latter two would break the dump helpers.
    bool global;
};

// `class 'Dog' (Animal)` makes Dog and then derives it. Reading a field missing from an instance
// tries Dog, Dog's __getters, then the same in Animal through __base. The functions look up
// __luaglue when called, so chunk order does not matter. dump passes a limit of 1: the object's
// own fields are listed, tables inside it only named.
const GlueChunk kGlueChunks[] = {
    {"dump", "function __luaglue.dump(name, obj) dumpr(name, obj, 1) end", true},
    {"dumpr", "function __luaglue.dumpr(name, obj, depth) dumpex(name, obj, 1, depth) end", true},
    {"dumpex", R"(function __luaglue.dumpex(name, obj, depth, max)
  local pad = string.rep('  ', depth - 1)
  local t = type(obj)
  local function meta(o)
    local mt = getmetatable(o)
    if mt ~= nil and type(mt) == 'table' then
      for k, v in pairs(mt) do print(pad .. '  +' .. tostring(k) .. '=' .. tostring(v)) end
    end
  end
  if t == 'string' then
    print(pad .. tostring(name) .. "='" .. obj .. "'")
  elseif t == 'number' or t == 'function' or t == 'nil' or t == 'lightuserdata' then
    print(pad .. tostring(name) .. '=' .. tostring(obj))
  elseif t == 'table' then
    print(pad .. tostring(name) .. '=' .. tostring(obj))
    if depth <= max then
      print(pad .. '{')
      for k, v in pairs(obj) do dumpex(k, v, depth + 1, max) end
      meta(obj)
      print(pad .. '}')
    end
  elseif t == 'userdata' then
    print(pad .. tostring(name) .. '=' .. tostring(obj))
    if getmetatable(obj) ~= nil then
      print(pad .. '{')
      meta(obj)
      print(pad .. '}')
    end
  end
end)",
     true},
    {"readonly",
     "function __luaglue.readonly(self, key, value) if self[key] == nil then rawset(self, key, value) end "
     "end",
     false},
    {"igetter", R"(function __luaglue.igetter(self, key)
  local cls = rawget(getmetatable(self), '__class')
  while cls ~= nil do
    local v = rawget(cls, key)
    if v ~= nil then return v end
    local getters = rawget(cls, '__getters')
    if getters ~= nil and rawget(getters, key) ~= nil then return rawget(getters, key)(self) end
    cls = rawget(cls, '__base')
  end
  return nil
end)",
     false},
    {"isetter", R"(function __luaglue.isetter(self, key, value)
  local cls = rawget(getmetatable(self), '__class')
  while cls ~= nil do
    local setters = rawget(cls, '__setters')
    if setters ~= nil and rawget(setters, key) ~= nil then rawget(setters, key)(self, value) return end
    cls = rawget(cls, '__base')
  end
  rawset(self, key, value)
end)",
     false},
    {"tgetter", R"(function __luaglue.tgetter(self, key)
  local getters = rawget(self, '__getters')
  if getters ~= nil and rawget(getters, key) ~= nil then return rawget(getters, key)(self) end
  return nil
end)",
     false},
    {"tsetter", R"(function __luaglue.tsetter(self, key, value)
  local setters = rawget(self, '__setters')
  if setters ~= nil and rawget(setters, key) ~= nil then rawget(setters, key)(self, value) return end
  rawset(self, key, value)
end)",
     false},
    {"instance", R"(function __luaglue.instance(cls, ...)
  local obj
  if cls.__ctor ~= nil then obj = cls.__ctor(cls, ...) else obj = setmetatable({}, cls.__imt) end
  if cls.__init ~= nil then cls.__init(obj, ...) end
  return obj
end)",
     false},
    {"derive", R"(function __luaglue.derive(cls, base)
  getmetatable(cls).__index = base
  rawset(cls, '__base', base)
end)",
     false},
    {"class", R"(function __luaglue.class(name)
  assert(type(name) == 'string')
  local cls = {}
  local mt = {}
  setmetatable(cls, mt)
  cls.__cname = name
  mt.__call = __luaglue.instance
  cls.__imt = { __class = cls, __index = __luaglue.igetter, __newindex = __luaglue.isetter }
  _G[name] = cls
  return function(base) __luaglue.derive(cls, base) end
end)",
     true},
};

// printf into a fixed buffer; longer text is cut at the buffer's end.
std::string FormatBounded(size_t bytes, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatBounded(size_t bytes, const char* format, ...)
{
    std::string text(bytes, '\0');
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(text.data(), bytes, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text would have had, not what was written. With 256
    // bytes and a text of 300, 255 characters are kept. A negative result, an encoding error,
    // gives an empty text.
    text.resize(length < 0 ? 0 : std::min(size_t(length), bytes - 1));
    return text;
}

// Null when the value is neither a string nor a number. A number is converted to a string in its
// stack slot, which allocates and so can raise. The pointer belongs to Lua and holds only while
// the value stays reachable.
const char* ToText(lua_State* state, int index)
{
    const LuaApi& lua = LuaGlue::Api();
    return lua.isstring(state, index) != 0 ? lua.tolstring(state, index, nullptr) : nullptr;
}

// What the error handler shows for a value whose tostring raised an error.
constexpr const char* kUnprintable = "(tostring failed)";

// Bodies of the protected calls: they hold nothing that a Lua error could skip.
int ToStringBody(lua_State* state)
{
    const LuaApi& lua = LuaGlue::Api();
    // The global is looked up inside the protected body because a metatable on the globals table
    // can raise too, not just tostring itself.
    lua.getglobal(state, "tostring");
    lua.pushvalue(state, 1);
    lua.call(state, 1, 1);
    return 1;
}

// The global tostring of the argument as a string: a number that a __tostring gave back is
// converted here, where the allocation cannot raise past the error handler's texts.
int ReportTextBody(lua_State* state)
{
    ToStringBody(state);
    if (LuaGlue::Api().type(state, -1) == kTypeNumber)
    {
        LuaGlue::Api().tolstring(state, -1, nullptr);
    }
    return 1;
}

// Pushes the text its light userdata argument points to.
int PushTextBody(lua_State* state)
{
    const LuaApi& lua = LuaGlue::Api();
    lua.pushstring(state, static_cast<const char*>(lua.touserdata(state, 1)));
    return 1;
}

// Expects the object at 1 and the key on top. gettable swaps the key for the value and honours
// __index, which is what may raise.
int GetFieldBody(lua_State* state)
{
    LuaGlue::Api().gettable(state, 1);
    return 1;
}

int PrintBody(lua_State* state)
{
    const LuaApi& lua = LuaGlue::Api();
    lua.getglobal(state, "print");
    if (lua.type(state, -1) == kTypeNil)
    {
        return 0;
    }
    lua.pushvalue(state, 1);
    lua.call(state, 1, 0);
    return 0;
}

// Turns an index relative to the top into a fixed one, as the callers push a closure before they
// use it. With five values on the stack, -1 becomes 5. Pseudo-indices, at or below the registry's,
// are left as they are.
int AbsoluteIndex(lua_State* state, int index)
{
    return index < 0 && index > LuaGlue::RegistryIndex() ? LuaGlue::Api().gettop(state) + index + 1 : index;
}

// Precompiled chunks are refused: bytecode is not checked by the VM and can corrupt it.
constexpr const char* kPrecompiledRefused = "precompiled chunks are not accepted";

bool IsPrecompiled(const char* buffer, size_t size)
{
    // Escape is the first byte of the header of Lua's and LuaJIT's bytecode, and their loaders use
    // it to tell bytecode from source. An empty buffer counts as source.
    return size > 0 && buffer[0] == '\x1b';
}

void LogRefusal(const char* chunkName)
{
    GAME::LogRelease(GAME::kLogError, "Refused precompiled Lua chunk '%s'",
                     chunkName != nullptr ? chunkName : "");
}

} // namespace

// A refusal looks to the caller like a failed load: a non-zero status with one message on the
// stack. On success the compiled function is there instead, not yet run.
int LuaGlue::LoadChunk(lua_State* state, const char* buffer, size_t size, const char* chunkName)
{
    if (IsPrecompiled(buffer, size))
    {
        LogRefusal(chunkName);
        api.pushstring(state, kPrecompiledRefused);
        return kStatusRefused;
    }
    return api.loadbuffer(state, buffer, size, chunkName);
}

// Leaves one new value on the stack whatever happens: the result with status 0, the error
// otherwise. The caller pops it in both cases.
int LuaGlue::ProtectedToString(lua_State* state, int index)
{
    index = AbsoluteIndex(state, index);
    api.pushcclosure(state, &ToStringBody, 0);
    api.pushvalue(state, index);
    return api.pcall(state, 1, 1, 0);
}

// Reads a field with metamethods honoured. The object stays where it was and one value is pushed
// above it, the field or the error, so callers can clean up the same way after either.
int LuaGlue::ProtectedGetField(lua_State* state, int index, const char* key)
{
    index = AbsoluteIndex(state, index);
    api.pushcclosure(state, &GetFieldBody, 0);
    api.pushvalue(state, index);
    api.pushstring(state, key);
    return api.pcall(state, 2, 1, 0);
}

// Does not return: lua_error unwinds to the nearest protected call. The calling frame must hold no
// C++ object that needs destroying, which is why ReportNoMatch builds its report in a separate
// function first.
int LuaGlue::RaiseError(lua_State* state)
{
    return api.error(state);
}

// Cuts the line at kLogLineBytes - 1 characters and leaves the stack as it found it. Text that
// comes from scripts must be passed as an argument to "%s", not as the format.
void LuaGlue::Log(lua_State* state, const char* format, ...)
{
    char line[kLogLineBytes];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    // Callers hold C++ objects: print is looked up and called under protection, and a missing or
    // failing print drops the line.
    api.pushcclosure(state, &PrintBody, 0);
    api.pushstring(state, line);
    // A failed pcall leaves the error value behind. Without this pop, a broken print would grow
    // the caller's stack by one value per line.
    if (api.pcall(state, 1, 0, 0) != 0)
    {
        api.settop(state, -2);
    }
}

// Prepares a state for the glue and must run before functions are bound into it. On failure it
// returns false with the registry tables not yet made, though globals set so far remain.
bool LuaGlue::Attach(lua_State* state)
{
    // This table must exist before the chunks run, since each of them stores its function into it.
    api.createtable(state, 0, 0);
    api.pushstring(state, kGlueVersion);
    api.setfield(state, -2, "version");
    api.setglobal(state, "__luaglue");
    api.pushstring(state, kGlueVersion);
    api.setglobal(state, "__luaglue_version");

    for (const GlueChunk& chunk : kGlueChunks)
    {
        const std::string chunkName = std::string("luaglue-") + chunk.name;
        if (api.loadbuffer(state, chunk.code, std::strlen(chunk.code), chunkName.c_str()) != 0)
        {
            if (const char* message = ToText(state, -1))
            {
                lastError = message;
            }
            api.settop(state, -2);
            return false;
        }
        if (api.pcall(state, 0, 0, 0) != 0)
        {
            api.settop(state, -2);
            return false;
        }
        if (chunk.global)
        {
            api.getglobal(state, "__luaglue");
            api.getfield(state, -1, chunk.name);
            api.setglobal(state, chunk.name);
            api.settop(state, -2);
        }
    }

    // The registry keeps the glue's table reachable even if a script clears the global. The class
    // map made next holds class tables by class number, as ClassOrTypeName reads them.
    api.getglobal(state, "__luaglue");
    api.rawseti(state, registryIndex, kRegistryGlue);
    api.createtable(state, 0, 0);
    api.rawseti(state, registryIndex, kRegistryClassMap);
    // __gc goes into these metatables before any userdata gets them: 5.2 marks an object for
    // finalising only if the field is present when setmetatable runs. Without them bound overloads
    // would not be deleted on collection.
    api.createtable(state, 0, 1);
    api.pushcclosure(state, &CollectFunctionRecord, 0);
    api.setfield(state, -2, "__gc");
    api.rawseti(state, registryIndex, kRegistryFunctionRecord);
    api.createtable(state, 0, 1);
    api.pushcclosure(state, &CollectOwnedBox, 0);
    api.setfield(state, -2, "__gc");
    api.rawseti(state, registryIndex, kRegistryOwnedBox);

    if ((logFlags & 1) != 0)
    {
        // Prints the low 32 bits of the address, as %X takes an unsigned int.
        Log(state, "LuaGlue v%s - Attached to state 0x%08X", kGlueVersion,
            unsigned(reinterpret_cast<uintptr_t>(state) & 0xFFFFFFFFu));
    }
    return true;
}

// Resolves a dotted path and keeps the function through a registry reference. For "Game.UI.Show"
// it reads Game from the globals, UI from Game and Show from UI. The stack ends as it began, and a
// result that was not found is invalid.
LuaFunction LuaGlue::GetFunction(lua_State* state, const char* name)
{
    LuaFunction result;
    const int top = api.gettop(state);
    // From the globals, one segment at a time. A metamethod that raises on the way (a script's
    // guard against unknown globals, say) means no function; its error goes with the stack.
    PushGlobals(state);
    bool found = true;
    for (const char* segment = name;;)
    {
        const char* dot = std::strchr(segment, '.');
        // Only real tables are searched, so a path through a userdata fails even if it has
        // __index. Intermediate values pile up on the stack until the settop below.
        if (api.type(state, -1) != kTypeTable)
        {
            found = false;
            break;
        }
        const std::string part = dot != nullptr ? std::string(segment, size_t(dot - segment)) : segment;
        if (ProtectedGetField(state, -1, part.c_str()) != 0)
        {
            found = false;
            break;
        }
        if (dot == nullptr)
        {
            break;
        }
        segment = dot + 1;
    }
    if (found && api.type(state, -1) == kTypeFunction)
    {
        // luaL_ref pops the function and returns its registry slot. The LuaFunction then owns that
        // slot and gives it back when released.
        const int reference = api.ref(state, registryIndex);
        result = LuaFunction(state, name, reference);
    }
    api.settop(state, top);
    if ((logFlags & 4) != 0)
    {
        Log(state, "LuaGlue::GetFunction - %s: %s", name, result.IsValid() ? "succeeded" : "failed");
    }
    return result;
}

// Compiles and runs source text, dropping its results. `text` must not be null. lastError changes
// only on a failure with a string or number as the error, so read it only after false.
bool LuaGlue::Execute(lua_State* state, const char* text, lua_CFunction handler)
{
    const int top = api.gettop(state);
    int handlerIndex = 0;
    if (handler != nullptr)
    {
        // The handler goes below the chunk and is addressed by absolute index, as pcall requires
        // for a stable position. It sees run-time errors only: compile errors and refusals skip
        // it. Index 0 means no handler.
        api.pushcclosure(state, handler, 0);
        handlerIndex = api.gettop(state);
    }
    int status = 0;
    if (IsPrecompiled(text, std::strlen(text)))
    {
        LogRefusal("code text");
        api.pushstring(state, kPrecompiledRefused);
        status = kStatusRefused;
    }
    else
    {
        status = api.loadstring(state, text);
        if (status == 0)
        {
            status = api.pcall(state, 0, 0, handlerIndex);
        }
    }
    if (status != 0)
    {
        if (const char* message = ToText(state, -1))
        {
            lastError = message;
        }
    }
    api.settop(state, top);
    if ((logFlags & 4) != 0)
    {
        Log(state, "LuaGlue::Execute\n%s\n: %s", text, status == 0 ? "succeeded" : "failed");
    }
    return status == 0;
}

namespace
{

// The error report is made of C++ texts, so while they live nothing may raise a Lua error (any
// allocation of Lua's can): what the report reads from the state does not allocate, and what
// does runs under a protected call through the two bodies the handler pushed first.
struct ReportBodies
{
    // Absolute stack positions of ReportTextBody and PushTextBody. The closures are made
    // beforehand because creating one allocates, while copying one with pushvalue does not.
    int text;
    int push;
};

// The report text of the value on top, at most the report's bytes of it; the value is popped.
std::string PopReportText(lua_State* state, const ReportBodies& bodies)
{
    const LuaApi& lua = LuaGlue::Api();
    std::string text = kUnprintable;
    // The stack goes from value to value, body, copy of value, and after the call to value,
    // result. The settop to -3 then drops both, whether the call succeeded or not.
    lua.pushvalue(state, bodies.text);
    lua.pushvalue(state, -2);
    if (lua.pcall(state, 1, 1, 0) == 0)
    {
        size_t length = 0;
        // If tostring gave back something other than a string, `length` stays 0 and the text
        // becomes empty. The conversion is not tried here, as it could raise past `text`.
        const char* bytes = lua.type(state, -1) == kTypeString ? lua.tolstring(state, -1, &length) : nullptr;
        text.assign(bytes != nullptr ? bytes : "", std::min(length, LuaGlue::kReportValueBytes));
        if (length > LuaGlue::kReportValueBytes)
        {
            text += "...";
        }
    }
    lua.settop(state, -3);
    return text;
}

// The lines of one frame's variables of a kind: `next` pushes the value of the variable at an
// index from 1 and gives its name, null past the last; names `listed` refuses are skipped. The
// first kReportVariablesPerFrame are listed, the rest counted.
template <class Next, class Listed>
void AddVariables(lua_State* state, const ReportBodies& bodies, std::string& text, Next next, Listed listed)
{
    int shown = 0;
    int more = 0;
    for (int index = 1;; ++index)
    {
        const char* name = next(index);
        if (name == nullptr)
        {
            break;
        }
        // Each path must pop the value `next` pushed, since the upvalue reader expects the
        // function back on top. Accepted names past the limit are counted: three too many give
        // "... 3 more".
        if (!listed(name) || shown == LuaGlue::kReportVariablesPerFrame)
        {
            more += listed(name) ? 1 : 0;
            LuaGlue::Api().settop(state, -2);
            continue;
        }
        // Copied first because PopReportText runs script code through tostring, and the name is
        // Lua's memory.
        const std::string variable = name;
        text += FormatBounded(kReportLineBytes, "\t%s = %s\n", variable.c_str(),
                              PopReportText(state, bodies).c_str());
        ++shown;
    }
    if (more > 0)
    {
        text += FormatBounded(kReportLineBytes, "\t... %i more\n", more);
    }
}

// currentline is -1 where there is no line, as in C functions, and name is null when Lua cannot
// tell how the function was called. A full line reads like "main.lua #12 :: update [global]".
std::string FrameLine(const LuaDebug& record)
{
    const char* kind = record.namewhat != nullptr ? record.namewhat : "";
    if (record.currentline != -1 && record.name != nullptr)
    {
        return FormatBounded(kReportLineBytes, "\t%s #%i :: %s [%s]", record.short_src, record.currentline,
                             record.name, kind);
    }
    if (record.currentline != -1)
    {
        return FormatBounded(kReportLineBytes, "\t%s #%i", record.short_src, record.currentline);
    }
    if (record.name != nullptr)
    {
        return FormatBounded(kReportLineBytes, "\t%s :: %s [%s]", record.short_src, record.name, kind);
    }
    return FormatBounded(kReportLineBytes, "\t%s", record.short_src);
}

// The number of stack levels: each look at a level walks the stack down to it, so the depth is
// found by doubling and halving rather than by looking at every level.
int StackDepth(lua_State* state)
{
    LuaDebug record{};
    const auto reaches = [state, &record](int levels)
    { return LuaGlue::Api().getstack(state, levels - 1, &record) != 0; };
    // `low` levels are known to exist and `high` are known not to once the first loop ends. For a
    // depth of 5, the probes 1, 2 and 4 succeed and 8 fails; then 6 fails, 5 succeeds and the
    // answer is 5. An empty stack gives 0.
    int low = 0;
    int high = 1;
    while (reaches(high))
    {
        low = high;
        // Stops before doubling would overflow int.
        if (high > std::numeric_limits<int>::max() / 2)
        {
            return low;
        }
        high *= 2;
    }
    while (high - low > 1)
    {
        const int middle = low + (high - low) / 2;
        if (reaches(middle))
        {
            low = middle;
        }
        else
        {
            high = middle;
        }
    }
    return low;
}

// Builds the report of the error `message` and pushes it, or, when Lua cannot take it, the
// error that refused it.
void PushReport(lua_State* state, const char* message, const ReportBodies& bodies)
{
    const LuaApi& lua = LuaGlue::Api();
    std::string report = message != nullptr ? message : "(error object is not a string)";
    report += "\n" + kRule + "\n";

    std::string frames;
    std::string upvalues;
    std::string locals;
    const int depth = StackDepth(state);
    const int kept = LuaGlue::kReportInnermostFrames + LuaGlue::kReportOutermostFrames;
    LuaDebug record{};
    for (int level = 0; level < depth && lua.getstack(state, level, &record) != 0; ++level)
    {
        if (!frames.empty())
        {
            frames += "\n";
        }
        // Skips the middle of a deep stack; the -1 makes up for the loop's own increment. If the
        // limits were 10 and 5 and the depth 100, level 10 would print "... 85 frames ...", set
        // level to 94 and go on with 95 to 99.
        if (depth > kept && level == LuaGlue::kReportInnermostFrames)
        {
            frames += FormatBounded(kReportLineBytes, "\t... %i frames ...", depth - kept);
            level = depth - LuaGlue::kReportOutermostFrames - 1;
            continue;
        }
        // Names starting with '(' are Lua's own temporaries and loop variables, not ones a script
        // declared.
        AddVariables(
            state, bodies, locals, [&](int index) { return lua.getlocal(state, &record, index); },
            [](const char* name) { return name[0] != '('; });
        // "f" pushes the frame's function, so its upvalues can be read at index -1 until the
        // settop below. Upvalues of C functions have empty names and are left out.
        lua.getinfo(state, "f", &record);
        AddVariables(
            state, bodies, upvalues, [&](int index) { return lua.getupvalue(state, -1, index); },
            [](const char* name) { return name[0] != '\0'; });
        lua.settop(state, -2);
        lua.getinfo(state, "Sln", &record);
        frames += FrameLine(record);
    }
    report += "CALL STACK:\n" + frames + "\n" + kRule + "\n";
    if (!upvalues.empty())
    {
        report += "UPVALUES:\n" + upvalues;
    }
    if (!locals.empty())
    {
        report += "LOCALS:\n" + locals;
    }
    // The status is not checked because one value is left on top either way. `report` must stay
    // alive and unchanged until the call returns, as Lua reads it through the raw address.
    lua.pushvalue(state, bodies.push);
    lua.pushlightuserdata(state, report.data());
    lua.pcall(state, 1, 1, 0);
}

} // namespace

// Replaces the message on top with a full report. It works from the top, not from index 1, because
// LogNoMatch also calls it directly with the script's arguments still below the message.
int LuaGlue::ErrorHandler(lua_State* state)
{
    // What can raise here (a number's conversion, the two closures) comes before any C++ text
    // exists; the message keeps its place, read by PushReport, until the report takes it.
    const int messageIndex = api.gettop(state);
    const char* message = ToText(state, messageIndex);
    api.pushcclosure(state, &ReportTextBody, 0);
    api.pushcclosure(state, &PushTextBody, 0);
    PushReport(state, message, ReportBodies{messageIndex + 1, messageIndex + 2});
    // With the message at m, the closures are at m + 1 and m + 2 and the report at m + 3. replace
    // moves the report to m and settop drops the closures.
    api.replace(state, messageIndex);
    api.settop(state, messageIndex);
    return 1;
}

void LuaGlue::DumpStack(lua_State* state, std::vector<std::string>& lines)
{
    const int top = api.gettop(state);
    lines.push_back(FormatBounded(kDumpLineBytes, "Lua stack size is %i", top));
    for (int index = 1; index <= top; ++index)
    {
        // Asked before the conversion, whose result would look like a string for other types too.
        // The quotes then tell the string '10' from the number 10.
        const bool isString = api.type(state, index) == kTypeString;
        // A missing tostring, or one that raises, leaves the value out of the listing.
        if (ProtectedToString(state, index) == 0)
        {
            const char* text = ToText(state, -1);
            lines.push_back(FormatBounded(kDumpLineBytes, isString ? "%i: '%s'" : "%i: %s", index,
                                          text != nullptr ? text : ""));
        }
        api.settop(state, -2);
    }
}

LuaFunction::LuaFunction(lua_State* state, const char* name, int reference)
    : mState(state), mName(name != nullptr ? name : ""), mReference(reference)
{
}

LuaFunction::~LuaFunction()
{
    Release();
}

LuaFunction::LuaFunction(LuaFunction&& other) noexcept
    : mState(other.mState), mName(std::move(other.mName)), mReference(other.mReference),
      mErrorText(std::move(other.mErrorText))
{
    // -2 is LUA_NOREF. Clearing the source keeps its destructor from releasing the slot this
    // object now owns.
    other.mReference = -2;
    other.mState = nullptr;
}

LuaFunction& LuaFunction::operator=(LuaFunction&& other) noexcept
{
    // Without this test, assigning an object to itself would release its reference and then lose
    // it.
    if (this != &other)
    {
        Release();
        mState = other.mState;
        mName = std::move(other.mName);
        mReference = other.mReference;
        mErrorText = std::move(other.mErrorText);
        other.mReference = -2;
        other.mState = nullptr;
    }
    return *this;
}

void LuaFunction::Release()
{
    // luaL_ref gives negative numbers for nil and for no reference, and these own no slot. The
    // state must still be open here, so release or forget the function before closing it.
    if (mState != nullptr && mReference >= 0)
    {
        LuaGlue::Api().unref(mState, LuaGlue::RegistryIndex(), mReference);
    }
    mReference = -2;
}

// Gives up the reference without touching the state, for a state that is already closed. If it is
// still open, the registry slot stays taken and the function stays alive.
void LuaFunction::Forget()
{
    mReference = -2;
}

void LuaFunction::Push() const
{
    LuaGlue::Api().rawgeti(mState, LuaGlue::RegistryIndex(), mReference);
}

// Expects the handler, if there is one, then the function and its arguments on top of the stack.
// They are consumed, leaving `results` values on success and none on failure. mErrorText is not
// cleared by a success.
bool LuaFunction::PerformCall(int arguments, int results, lua_CFunction handler)
{
    const LuaApi& lua = LuaGlue::Api();
    // Worked out before pcall removes the function and arguments. With one argument and 10 values
    // on the stack, the function is at 9 and the handler at 10 - 1 - 1 = 8.
    const int handlerIndex = handler != nullptr ? lua.gettop(mState) - arguments - 1 : 0;
    const bool succeeded = lua.pcall(mState, arguments, results, handlerIndex) == 0;
    if (!succeeded && lua.gettop(mState) > 0)
    {
        // A non-string error value is dropped as well, so the stack is as before the call.
        const char* message = ToText(mState, -1);
        mErrorText = message != nullptr ? message : "(error object is not a string)";
        lua.settop(mState, -2);
    }
    if (handler != nullptr)
    {
        // Takes the handler out from under the results, which move down by one.
        lua.remove(mState, handlerIndex);
    }
    if ((LuaGlue::logFlags & 4) != 0)
    {
        LuaGlue::Log(mState, "LuaFunction::PerformCall - '%s'\n: %s", mName.c_str(),
                     succeeded ? "succeeded" : "failed");
    }
    return succeeded;
}

bool LuaFunction::CallWithInteger(int value, lua_CFunction handler)
{
    if (!IsValid())
    {
        return false;
    }
    const LuaApi& lua = LuaGlue::Api();
    if (handler != nullptr)
    {
        // The handler must be pushed before the function, since PerformCall looks for it directly
        // below.
        lua.pushcclosure(mState, handler, 0);
    }
    Push();
    lua.pushnumber(mState, lua_Number(value));
    return PerformCall(1, 0, handler);
}

} // namespace LUAGLUE
