#pragma once
#include <cstdint>

namespace LUAGLUE
{

// The binding to the Lua library: the entry points of a Lua library already loaded in the
// process, bound by name at start-up, and the glue's logging flags.
class LuaGlue
{
public:
    enum ApiFlavour : int32_t
    {
        kFlavourNone = 0,
        kFlavourLua51 = 1,
        kFlavourLua52 = 2,
        kFlavourLuaJIT = 3,
    };

    // Binds the entry points of the first loaded Lua library; the first call does the work and
    // every later call gives the same answer. True when a library was bound.
    static bool BindLuaApi();
    static ApiFlavour GetApiFlavour() { return apiFlavour; }
    static bool HasBound() { return boundOnce; }

    // Bit 1 attach and binding lines, bit 2 bound-function calls, bit 4 look-ups and calls.
    static uint32_t logFlags;

private:
    static ApiFlavour apiFlavour;
    static bool boundOnce;
    static void* module;
};

} // namespace LUAGLUE
