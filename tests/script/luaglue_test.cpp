#include "engine/core/log.h"
#include "engine/core/md5.h"
#include "fixtures/scriptkit.h"
#include "script/luaglue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::ScriptWorld;
using LUAGLUE::LuaGlue;

namespace
{

const LUAGLUE::LuaApi& Lua()
{
    return LuaGlue::Api();
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
    {
        if (line.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

TEST(LuaGlue, FindsFunctionsByGlobalOrDottedNameAndLeavesTheStackAsItWas)
{
    ScriptWorld world;
    world.Run("t = { n = 5, inner = { f = function() end } } function g() end t.f = g");
    struct Case
    {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"g", true},  {"t.f", true},      {"t.inner.f", true},  {"t.n.f", false},
        {"t", false}, {"nothing", false}, {"nothing.f", false}, {"t.inner.missing", false},
    };
    Lua().pushnumber(world.state, 1);
    for (const Case& c : cases)
    {
        LUAGLUE::LuaFunction function = LuaGlue::GetFunction(world.state, c.name);
        EXPECT_EQ(function.IsValid(), c.found) << c.name;
        EXPECT_EQ(Lua().gettop(world.state), 1) << c.name;
    }
    Lua().settop(world.state, 0);
}

TEST(LuaGlue, AFailedChunkReportsTheMessageAndTheCallStack)
{
    ScriptWorld world;
    world.Run("function inner(depth) local secret = 'x' .. depth error('deep trouble') end "
              "function outer() inner(3) end");
    // Raised inside functions: frames, and the named locals of every level.
    EXPECT_FALSE(world.manager.RunCode("outer()"));
    const std::string report = LuaGlue::GetLastError();
    EXPECT_NE(report.find("deep trouble\n" + std::string(79, '-') + "\nCALL STACK:\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("inner"), std::string::npos) << report;
    EXPECT_NE(report.find("LOCALS:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\tsecret = x3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\tdepth = 3\n"), std::string::npos) << report;
    EXPECT_TRUE(Contains(world.Lines(kLogScriptError), "deep trouble"));

    // Raised at the top level of a chunk, nothing named in sight.
    EXPECT_FALSE(world.manager.RunCode("error('plain')"));
    const std::string plain = LuaGlue::GetLastError();
    EXPECT_NE(plain.find("CALL STACK:\n"), std::string::npos);
    EXPECT_EQ(plain.find("LOCALS:"), std::string::npos) << plain;
    // Lua 5.2 chunks carry their environment as an upvalue, named _ENV.
    if (LuaGlue::GetApiFlavour() == LuaGlue::kFlavourLua52)
    {
        EXPECT_NE(plain.find("UPVALUES:\n\t_ENV = table"), std::string::npos) << plain;
    }
    else
    {
        EXPECT_EQ(plain.find("UPVALUES:"), std::string::npos) << plain;
    }

    // A syntax error never runs.
    EXPECT_FALSE(world.manager.RunCode("this is not lua"));
    EXPECT_EQ(Lua().gettop(world.state), 0);
}

// A script that guards its globals makes every unknown name raise. The glue's look-ups, log
// lines and listings are made from native code outside any protected call; such an error there
// would end in Lua's panic.
TEST(LuaGlue, GuardedGlobalsNeverRaiseThroughTheGlue)
{
    ScriptWorld world;
    world.Run("function g() end t = { f = g } "
              "setmetatable(_G, { __index = function(_, key) error('undeclared ' .. key, 2) end })");
    for (const char* name : {"missing", "missing.f", "t.missing", "g", "t.f"})
    {
        const bool expected = std::string(name) == "g" || std::string(name) == "t.f";
        EXPECT_EQ(LuaGlue::GetFunction(world.state, name).IsValid(), expected) << name;
        EXPECT_EQ(Lua().gettop(world.state), 0) << name;
    }
    world.manager.RegisterForUpdates(3, "missing", 10);
    EXPECT_TRUE(Contains(world.Lines(kLogScriptError), "function 'missing' does not exist!"));

    // Without print or tostring: log lines are dropped and the listing leaves the values out.
    world.Run("rawset(_G, 'print', nil) rawset(_G, 'tostring', nil)");
    LuaGlue::Log(world.state, "dropped");
    EXPECT_EQ(Lua().gettop(world.state), 0);
    Lua().pushnumber(world.state, 7);
    std::vector<std::string> lines;
    LuaGlue::DumpStack(world.state, lines);
    EXPECT_EQ(lines, std::vector<std::string>{"Lua stack size is 1"});
    Lua().settop(world.state, 0);
}

// A value whose __tostring raises, visible where an error is reported: the report shows a
// placeholder for it, and the message handler never runs again on the nested error.
TEST(LuaGlue, AReportSurvivesAValueWhoseTostringRaises)
{
    ScriptWorld world;
    EXPECT_FALSE(world.manager.RunCode(
        "local t = setmetatable({}, { __tostring = function() error('tostring refused') end }) "
        "error('a message longer than fifteen characters')"));
    const std::string report = LuaGlue::GetLastError();
    EXPECT_NE(report.find("a message longer than fifteen characters\n" + std::string(79, '-')),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("LOCALS:\n\tt = (tostring failed)\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("tostring refused"), std::string::npos) << report;
    EXPECT_EQ(Lua().gettop(world.state), 0);
}

// The lines of one section of an error report: those after its heading that begin with a tab.
std::vector<std::string> ReportSection(const std::string& report, const std::string& heading)
{
    std::vector<std::string> lines;
    size_t at = report.find("\n" + heading + "\n");
    if (at == std::string::npos)
    {
        return lines;
    }
    at += heading.size() + 2;
    while (at < report.size() && report[at] == '\t')
    {
        const size_t end = std::min(report.find('\n', at), report.size());
        lines.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A recursion bug that raises deep down, with many long locals on every level: the report keeps
// the innermost and the outermost frames and counts those between, lists a bounded number of
// variables a frame and a bounded text of each value. Listing every level and every local made
// a report of megabytes for each such error.
TEST(LuaGlue, ADeepErrorsReportKeepsTheEndsOfTheStackAndBoundsEachValue)
{
    constexpr int kInnermost = LuaGlue::kReportInnermostFrames;
    constexpr int kOutermost = LuaGlue::kReportOutermostFrames;
    constexpr int kVariables = LuaGlue::kReportVariablesPerFrame;
    constexpr size_t kValueBytes = LuaGlue::kReportValueBytes;
    constexpr int kDepth = 300;
    constexpr int kLocals = 150;

    ScriptWorld world;
    std::string code = "local long = string.rep('v', 900) function dive(n) ";
    for (int i = 0; i < kLocals; ++i)
    {
        code += "local a" + std::to_string(i) + " = long ";
    }
    code += "if n == 0 then error('bottom') end dive(n - 1) end";
    world.Run(code.c_str());
    EXPECT_FALSE(world.manager.RunCode(("dive(" + std::to_string(kDepth) + ")").c_str()));
    EXPECT_EQ(Lua().gettop(world.state), 0);
    const std::string report = LuaGlue::GetLastError();
    EXPECT_NE(report.find("bottom\n" + std::string(79, '-') + "\nCALL STACK:\n"), std::string::npos);

    const std::vector<std::string> frames = ReportSection(report, "CALL STACK:");
    ASSERT_EQ(frames.size(), size_t(kInnermost + 1 + kOutermost)) << report.substr(0, 4096);
    EXPECT_NE(frames[kInnermost - 1].find("dive"), std::string::npos) << frames[kInnermost - 1];
    int between = 0;
    EXPECT_EQ(sscanf(frames[kInnermost].c_str(), "\t... %d frames ...", &between), 1) << frames[kInnermost];
    EXPECT_GE(between + kInnermost + kOutermost, kDepth + 1);
    // The outermost frame is the chunk that started the dive.
    EXPECT_NE(frames.back().find("dive(300)"), std::string::npos) << frames.back();

    const std::vector<std::string> locals = ReportSection(report, "LOCALS:");
    EXPECT_LE(locals.size(), size_t(kInnermost + kOutermost) * (kVariables + 1));
    size_t elided = 0;
    for (const std::string& line : locals)
    {
        EXPECT_LE(line.size(), kValueBytes + 16) << line.substr(0, 64);
        elided += line == "\t... " + std::to_string(kLocals + 1 - kVariables) + " more" ? 1 : 0;
    }
    // Each dive frame lists its first locals and counts the rest (its argument is one of them).
    EXPECT_GE(elided, size_t(kInnermost - 2));
    const size_t lineBytes = kValueBytes + 16;
    EXPECT_LE(report.size(), (frames.size() + 2 * locals.size()) * lineBytes + 4096);
}

TEST(LuaGlue, ListsTheStackWithStringsQuoted)
{
    ScriptWorld world;
    Lua().pushnumber(world.state, 7);
    Lua().pushstring(world.state, "seven");
    Lua().pushboolean(world.state, 1);
    std::vector<std::string> lines;
    LuaGlue::DumpStack(world.state, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Lua stack size is 3", "1: 7", "2: 'seven'", "3: true"}));
    // A line longer than the listing's buffer is cut, not overrun.
    Lua().settop(world.state, 0);
    Lua().pushstring(world.state, std::string(1000, 'a').c_str());
    lines.clear();
    LuaGlue::DumpStack(world.state, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].size(), 255u);
    Lua().settop(world.state, 0);
}

TEST(LuaGlue, LogsThroughPrintOnlyWithItsFlags)
{
    ScriptWorld world;
    LuaGlue::logFlags = 0;
    EXPECT_FALSE(LuaGlue::Execute(world.state, "error('x')", nullptr));
    EXPECT_FALSE(Contains(world.Lines(kLogScript), "LuaGlue::Execute"));
    LuaGlue::logFlags = 7;
    EXPECT_FALSE(LuaGlue::Execute(world.state, "error('x')", nullptr));
    LuaGlue::GetFunction(world.state, "print");
    LuaGlue::logFlags = 0;
    EXPECT_TRUE(Contains(world.Lines(kLogScript), "LuaGlue::Execute\nerror('x')\n: failed"));
    EXPECT_TRUE(Contains(world.Lines(kLogScript), "LuaGlue::GetFunction - print: succeeded"));
    // A line past the log buffer is cut.
    LuaGlue::Log(world.state, "%s", std::string(5000, 'b').c_str());
    EXPECT_TRUE(Contains(world.Lines(kLogScript), std::string(2055, 'b')));
    EXPECT_FALSE(Contains(world.Lines(kLogScript), std::string(2056, 'b')));
}

TEST(LuaGlue, AttachesTheClassSystemAndDumpHelpers)
{
    ScriptWorld world;
    world.Run("class 'Animal' "
              "function Animal:__init(name) self.name = name end "
              "function Animal:speak() return self.name .. ' speaks' end "
              "class 'Dog' (Animal) "
              "Dog.__getters = { loud = function(self) return string.upper(self.name) end } "
              "d = Dog('rex') said = d:speak() loud = d.loud version = __luaglue_version");
    EXPECT_EQ(world.Global("said"), "rex speaks");
    EXPECT_EQ(world.Global("loud"), "REX");
    EXPECT_EQ(world.Global("version"), "1.00");
    world.Run("dumpr('t', { a = 'x', deeper = { b = 1 } }, 1)");
    const std::vector<std::string> lines = world.Lines(kLogScript);
    EXPECT_TRUE(Contains(lines, "  a='x'"));
    EXPECT_TRUE(Contains(lines, "  deeper=table"));
    EXPECT_FALSE(Contains(lines, "b=1")); // deeper than the dump's limit
}

TEST(LuaGlue, RefusesPrecompiledChunksEverywhere)
{
    ScriptWorld world;
    world.files.files["scripts/compiled.lua"] = std::string("\x1bLua") + std::string(40, '\0');
    world.Run("local f, message = loadstring(string.dump(function() return 1 end)) refusedString = message "
              "local g, m2 = load(function() if not done then done = true return string.dump(function() end) "
              "end end) "
              "refusedReader = m2 "
              "local h, m3 = loadfile('Scripts/Compiled.lua') refusedFile = m3");
    EXPECT_EQ(world.Global("refusedString"), "precompiled chunks are not accepted");
    EXPECT_EQ(world.Global("refusedReader"), "precompiled chunks are not accepted");
    EXPECT_EQ(world.Global("refusedFile"), "precompiled chunks are not accepted");
    EXPECT_FALSE(world.manager.Load("scripts/compiled.lua"));
    EXPECT_FALSE(LuaGlue::Execute(world.state, "\x1bLua", nullptr));
    size_t refusals = 0;
    for (const auto& record : world.engine.Records())
    {
        refusals += record.mCategory == gLogRelease && record.mPriority == kLogError &&
                    record.mText.find("Refused precompiled Lua chunk") != std::string::npos;
    }
    EXPECT_EQ(refusals, 5u);
    // Source text still loads.
    world.Run("ok = loadstring('return 4')()");
    EXPECT_EQ(world.Global("ok"), "4");
}

TEST(LuaGlue, DofileAndLoadfileReadOnlyTheEngineFiles)
{
    ScriptWorld world;
    world.files.files["scripts/lib.lua"] = "return 40 + 2";
    world.Run("answer = dofile('Scripts\\\\LIB.lua') chunk = loadfile('scripts/lib.lua')() "
              "host, message = loadfile('/etc/passwd') ok = pcall(dofile, '/etc/hostname')");
    EXPECT_EQ(world.Global("answer"), "42");
    EXPECT_EQ(world.Global("chunk"), "42");
    EXPECT_EQ(world.Global("host"), "nil");
    EXPECT_EQ(world.Global("ok"), "false");
    EXPECT_EQ(world.files.opened, (std::vector<std::string>{"scripts/lib.lua", "scripts/lib.lua"}));
}

} // namespace
