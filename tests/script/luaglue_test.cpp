#include "engine/engine.h"
#include "script/luaglue.h"
#include "script/luamanager.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

TEST(LuaGlue, BindsTheLuaLibraryTheEngineCarriesOnce)
{
    // The engine library brings Lua 5.1 into the process; the binder finds it there.
    EXPECT_TRUE(LUAGLUE::LuaGlue::BindLuaApi());
    EXPECT_TRUE(LUAGLUE::LuaGlue::HasBound());
    EXPECT_EQ(LUAGLUE::LuaGlue::GetApiFlavour(), LUAGLUE::LuaGlue::kFlavourLua51);
    EXPECT_TRUE(LUAGLUE::LuaGlue::BindLuaApi());
    EXPECT_EQ(LUAGLUE::LuaGlue::GetApiFlavour(), LUAGLUE::LuaGlue::kFlavourLua51);
}

TEST(LuaGlue, TheEngineSwitchesEveryLogLineOnOrOff)
{
    Engine engine;
    engine.SetLuaGlueLogging(true);
    EXPECT_EQ(LUAGLUE::LuaGlue::logFlags, 7u);
    engine.SetLuaGlueLogging(false);
    EXPECT_EQ(LUAGLUE::LuaGlue::logFlags, 0u);
}

TEST(LuaManager, StartsWithoutAState)
{
    LuaManager manager;
    EXPECT_FALSE(manager.IsInitialized());
    EXPECT_EQ(manager.GetLuaState(), nullptr);
    EXPECT_TRUE(manager.IsGarbageCollectionEnabled());
    manager.Update(16);
    manager.Shutdown();
}

} // namespace
