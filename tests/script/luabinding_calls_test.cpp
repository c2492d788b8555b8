#include "fixtures/scriptkit.h"
#include "script/luabinding.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace GAME;
using GAME::test::ScriptWorld;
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

// A full userdata of `size` bytes, its byte after a pointer's room set to `flag` when it has one,
// with the global table `metatable` as its metatable, as the global "u".
void MakeUserdata(ScriptWorld& world, size_t size, unsigned char flag, const char* metatable)
{
    const LUAGLUE::LuaApi& lua = LuaGlue::Api();
    auto* bytes = static_cast<unsigned char*>(lua.newuserdata(world.state, size));
    std::fill(bytes, bytes + size, 0);
    if (size > sizeof(void*))
    {
        bytes[sizeof(void*)] = flag;
    }
    lua.getglobal(world.state, metatable);
    lua.setmetatable(world.state, -2);
    lua.setglobal(world.state, "u");
}

TEST_F(BindingTest, AClassedUserdataIsConstOnlyByTheFlagOfOneTheGlueMade)
{
    world.Run("classed = { __class = { __cname = 'Thing' } }");
    struct Case
    {
        size_t size;
        unsigned char flag;
        const char* name;
    };
    // Userdata a script or another library made can be shorter than a pointer and its flag.
    const Case cases[] = {
        {0, 0, "Thing"},
        {sizeof(void*), 0, "Thing"},
        {sizeof(void*) + 1, 1, "const Thing"},
        {sizeof(void*) + 1, 0, "Thing"},
        {sizeof(void*) + 8, 3, "const Thing"},
    };
    for (const Case& c : cases)
    {
        MakeUserdata(world, c.size, c.flag, "classed");
        world.Run("Game.Two(u)");
        EXPECT_EQ(Report().rfind(std::string("No matching function found for arguments '") + c.name + "'", 0),
                  0u)
            << c.size << "\n"
            << Report();
    }
}

TEST_F(BindingTest, ErrorsWhileReportingNeverLeaveTheReportHalfMade)
{
    // A metamethod that raises while an argument is named: the script sees that error, as ever.
    world.Run("guarded = setmetatable({}, { __index = function(_, key) error('no field ' .. key) end })");
    MakeUserdata(world, sizeof(void*) + 1, 0, "guarded");
    world.engine.Clear();
    world.Run("ok, message = pcall(Game.Two, u, 'a text longer than fifteen characters')");
    EXPECT_EQ(world.Global("ok"), "false");
    EXPECT_NE(world.Global("message").find("no field __class"), std::string::npos) << world.Global("message");
    EXPECT_TRUE(world.Lines(kLogScript).empty());

    // A local whose __tostring raises: the report shows a placeholder and the script goes on.
    world.Run("local t = setmetatable({}, { __tostring = function() error('tostring refused') end }) "
              "Game.Two(t) after = true");
    EXPECT_EQ(world.Global("after"), "true");
    EXPECT_NE(Report().find("for arguments 'table'"), std::string::npos) << Report();
    EXPECT_NE(Report().find("\tt = (tostring failed)\n"), std::string::npos) << Report();
    EXPECT_TRUE(gCalls.empty());
}

// Class names come from tables scripts can change; a signature text holding one is never a format.
TEST_F(BindingTest, SignatureLinesTakeClassNamesAsText)
{
    struct ClassIdGuard
    {
        ClassIdGuard() { LUAGLUE::LuaClassId<int32_t>::id = 77; }
        ~ClassIdGuard() { LUAGLUE::LuaClassId<int32_t>::id = 0; }
    } guard;
    const LUAGLUE::LuaApi& lua = LuaGlue::Api();
    world.Run("hostile = { __cname = '%s%n%s%n' .. string.rep('w', 300) }");
    lua.rawgeti(world.state, LuaGlue::RegistryIndex(), LuaGlue::kRegistryClassMap);
    lua.pushinteger(world.state, 77);
    lua.getglobal(world.state, "hostile");
    lua.rawset(world.state, -3);
    lua.settop(world.state, 0);

    world.Run("Game.Take()");
    const std::string report = Report();
    EXPECT_NE(report.find("\nvoid Game.Take(const string&)\nvoid Game.Take(%s%n%s%n" + std::string(240, 'w')),
              std::string::npos)
        << report;
    // The line keeps its bound: 263 characters, then the next line.
    const size_t line = report.find("void Game.Take(%s");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(report.find('\n', line) - line, 263u) << report;
    // A result type's name comes first, and is cut like any other text.
    world.Run("Game.Twice()");
    EXPECT_NE(Report().find("\n%s%n%s%n" + std::string(255, 'w') + "\n---"), std::string::npos) << Report();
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
