// A function bound into Lua with only the header that declares BindFunction: the template's
// definition must come with it, or the program does not link.
#include "script/luaglue.h"

namespace
{

int Twice(int value)
{
    return 2 * value;
}

} // namespace

int main()
{
    // Instantiated, never called: a program without a Lua state still needs the definition.
    void (*bind)(lua_State*, const char*, int, int (*)(int), const char*) =
        &LUAGLUE::LuaGlue::BindFunction<int, int>;
    return bind != nullptr && Twice(2) == 4 ? 0 : 1;
}
