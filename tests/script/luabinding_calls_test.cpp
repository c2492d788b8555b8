#include "fixtures/scriptkit.h"
#include "script/luabinding.h"

#include <gtest/gtest.h>

using namespace GAME;
using GAME::testing::ScriptWorld;
using LUAGLUE::LuaGlue;

namespace
{

std::vector<std::string> gCalls;

void TakesInteger(int32_t value)
{
    gCalls.push_back("int32 " + std::to_string(value));
}
void TakesText(const std::string& text)
{
    gCalls.push_back("string " + text);
}
void TakesTwo(uint32_t object, const std::string& text)
{
    gCalls.push_back("two " + std::to_string(object) + " " + text);
}
int32_t Twice(int32_t value)
{
    return value * 2;
}

class BindingTest : public ::testing::Test
{
protected:
    BindingTest()
    {
        gCalls.clear();
        const LUAGLUE::LuaApi& lua = LuaGlue::Api();
        lua.createtable(world.state, 0, 0);
        const int table = lua.gettop(world.state);
        LuaGlue::BindFunction(world.state, "Game.Take", table, &TakesInteger);
        LuaGlue::BindFunction(world.state, "Game.Take", table, &TakesText);
        LuaGlue::BindFunction(world.state, "Game:Twice", table, &Twice);
        LuaGlue::BindFunction(world.state, "Game.Two", table, &TakesTwo);
        lua.setglobal(world.state, "Game");
    }
    std::string Report()
    {
        const std::vector<std::string> lines = world.Lines(kLogScript);
        return lines.empty() ? std::string() : lines.back();
    }
    ScriptWorld world;
};

TEST_F(BindingTest, PicksTheOverloadByTheArgumentsAndConverts)
{
    struct Case
    {
        const char* code;
        const char* call;
    };
    // A number passes the string test too: with both fitting exactly, the one bound last runs.
    const Case cases[] = {
        {"Game.Take('word')", "string word"},
        {"Game.Take(3.9)", "string 3.9"},
        {"Game.Two(-1, 5)", "two 4294967295 5"},
        {"Game.Two(7.9, 'x')", "two 7 x"},
        // Past the range of the type: the low 32 bits of the truncated number, never undefined.
        {"Game.Two(2^32 + 5, 'x')", "two 5 x"},
        {"Game.Two(1/0, 'inf')", "two 4294967295 inf"},
        {"Game.Two(0/0, 'nan')", "two 0 nan"},
    };
    for (const Case& c : cases)
    {
        gCalls.clear();
        world.Run(c.code);
        EXPECT_EQ(gCalls, (std::vector<std::string>{c.call})) << c.code;
    }
    world.Run("doubled = Game.Twice(-3.9) wrapped = Game.Twice(-1/0)");
    EXPECT_EQ(world.Global("doubled"), "-6");
    EXPECT_EQ(world.Global("wrapped"), "0");
}

TEST_F(BindingTest, ACallThatFitsNoOverloadIsReportedNotRaised)
{
    world.Run("Game.Two(1) after = true");
    EXPECT_EQ(world.Global("after"), "true");
    EXPECT_EQ(Report().rfind("No matching function found for arguments 'number', available overloads are...\n"
                             "void Game.Two(uint32, const string&)\n" +
                                 std::string(79, '-') + "\nCALL STACK:",
                             0),
              0u)
        << Report();

    world.Run("Game.Take()");
    EXPECT_EQ(Report().rfind("No matching function found, available overloads are...\n"
                             "void Game.Take(const string&)\nvoid Game.Take(int32)\n",
                             0),
              0u)
        << Report();

    world.Run("Game.Take({}, nil, true, print)");
    EXPECT_NE(Report().find("for arguments 'table, nil, bool, function'"), std::string::npos) << Report();

    world.Run("Script.RegisterForUpdate(1, 'tick')");
    EXPECT_EQ(Report().rfind(
                  "No matching function found for arguments 'number, string', available overloads are...\n"
                  "void Script.RegisterForUpdate(uint32, const string&, int32)\n",
                  0),
              0u)
        << Report();
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(BindingTest, AnOldSingleClosureNeverUsesItsEmptiedBox)
{
    const LUAGLUE::LuaApi& lua = LuaGlue::Api();
    world.Run("old = Game.Two");
    lua.getglobal(world.state, "Game");
    LuaGlue::BindFunction(world.state, "Game.Two", lua.gettop(world.state), &TakesInteger);
    lua.settop(world.state, 0);
    world.Run("old(1, 'x') Game.Two(2, 'y') Game.Two(3)");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"two 2 y", "int32 3"}));
    // Collecting the state deletes every overload once (the sanitizer build checks).
    world.manager.CollectGarbage();
}

} // namespace
