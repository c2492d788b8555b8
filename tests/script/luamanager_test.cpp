/*
 * Drives the Lua script manager through a ScriptWorld, which supplies files from a map, a captured
 * log and the manager under test. A test puts scripts into the map or runs code directly, calls
 * the manager, and reads the outcome back from Lua globals, log lines and the list of opened
 * files. Each test builds its own world, so nothing carries over between tests. Cases looped over
 * inside one test do share a world, which is why they clear the log or reset a Lua table before
 * they check anything.
 */
#include "engine/core/md5.h"
#include "engine/core/timer.h"
#include "fixtures/scriptkit.h"
#include "script/luaglue.h"

#include <gtest/gtest.h>

using namespace GAME;
using GAME::test::ScriptWorld;

namespace
{

TEST(LuaManager, LoadsAScriptOnceWhateverItsNameLooksLike)
{
    ScriptWorld world;
    // Running the script twice would leave 2 in the global, so the counter exposes a second run
    // even if the file were opened only once.
    const std::string source = "loads = (loads or 0) + 1";
    world.files.files["scripts/start.lua"] = source;
    for (const char* name : {"Scripts\\Start.lua", "scripts/start.lua", "SCRIPTS/START.LUA"})
    {
        EXPECT_TRUE(world.manager.Load(name)) << name;
    }
    // The second and third spelling are answered from the record of the first load. The single log
    // line below shows the name in lower case with forward slashes, although the first request was
    // spelled "Scripts\Start.lua".
    EXPECT_EQ(world.files.opened.size(), 1u);
    EXPECT_EQ(world.Global("loads"), "1");
    const std::string digest = MD5::Compute(source.data(), uint32_t(source.size())).ToString();
    EXPECT_EQ(world.Lines(kLogScript),
              (std::vector<std::string>{"Loaded Lua script 'scripts/start.lua', " +
                                        std::to_string(source.size()) + " bytes [" + digest + "]"}));

    // A missing file is not remembered: a later request looks again.
    EXPECT_FALSE(world.manager.Load("scripts/later.lua"));
    world.files.files["scripts/later.lua"] = "later = true";
    EXPECT_TRUE(world.manager.Load("scripts/later.lua"));
    // Only the first request leaves an error line; the load that succeeds later adds none here.
    EXPECT_EQ(
        world.Lines(kLogScriptError),
        (std::vector<std::string>{"Failed to load Lua script 'scripts/later.lua', file doesn't exist!"}));
}

TEST(LuaManager, AScriptThatFailsIsReportedAndNotTriedAgain)
{
    ScriptWorld world;
    // The first script fails to compile, while the second compiles and then raises from its body,
    // so both ways of failing go through the same report.
    world.files.files["scripts/broken.lua"] = "function (";
    world.files.files["scripts/raises.lua"] = "error('at load')";
    for (const char* name : {"scripts/broken.lua", "scripts/raises.lua"})
    {
        // Clearing the log lets the count of two lines below stand for this script alone.
        world.engine.Clear();
        EXPECT_FALSE(world.manager.Load(name));
        const std::vector<std::string> errors = world.Lines(kLogScriptError);
        ASSERT_EQ(errors.size(), 2u) << name;
        // The first line names the script and the second carries Lua's own message, which
        // GetErrorText still returns afterwards.
        EXPECT_EQ(errors[0], std::string("Failed to load Lua script '") + name + "'");
        EXPECT_NE(errors[1].find("scripts/"), std::string::npos) << errors[1];
        EXPECT_EQ(errors[1], world.manager.GetErrorText());
        // Still a failure, still not opened again.
        EXPECT_FALSE(world.manager.Load(name));
    }
    // Four requests gave two opens: unlike a missing file, a script that was found and failed is
    // remembered.
    EXPECT_EQ(world.files.opened.size(), 2u);
}

TEST(LuaManager, PrintJoinsItsArgumentsIntoOneLine)
{
    ScriptWorld world;
    // A nil in the middle is printed as a word and does not end the list. No arguments and one
    // empty string both give an empty line.
    world.Run("print('a', 1, nil, true, 2.5) print() print('')");
    EXPECT_EQ(world.Lines(kLogScript), (std::vector<std::string>{"a 1 nil true 2.5", "", ""}));
}

// Errors raised inside print's conversions and inside load's reader reach the script as the
// same errors they always were, and print writes nothing. The sanitizer build checks that nothing
// the native side held is left behind.
TEST(LuaManager, ErrorsInsidePrintAndLoadReachTheScriptUnchanged)
{
    ScriptWorld world;
    // Converting this table raises an error, so print is interrupted after it has already dealt
    // with the argument before it.
    world.Run("refusing = setmetatable({}, { __tostring = function() error('tostring refused') end })");
    struct Case
    {
        const char* code;
        const char* error;
    };
    // Strings of more than fifteen characters do not fit the inline buffer of common std::string
    // implementations, so one held when the error is raised would own heap memory that a leak
    // check can see.
    const Case cases[] = {
        {"ok, message = pcall(print, 'a first argument longer than fifteen characters', refusing)",
         "tostring refused"},
        {"local calls = 0 ok, message = pcall(load, function() calls = calls + 1 "
         "if calls == 1 then return 'return \\'a chunk longer than fifteen characters\\'' end "
         "error('reader refused') end)",
         "reader refused"},
        {"ok, message = pcall(loadstring, function() error('first read refused') end)", "first read refused"},
    };
    for (const Case& c : cases)
    {
        world.engine.Clear();
        world.Run(c.code);
        EXPECT_EQ(world.Global("ok"), "false") << c.code;
        // The text is searched for and not compared whole, because Lua's error puts the position
        // of the call before the message.
        EXPECT_NE(world.Global("message").find(c.error), std::string::npos) << world.Global("message");
        // The first argument converts without trouble, yet it must not reach the log: print may
        // write only once all conversions have succeeded.
        EXPECT_TRUE(world.Lines(kLogScript).empty()) << c.code;
    }
    // Unguarded, the error ends the chunk like any other, with the handler's report.
    EXPECT_FALSE(world.manager.RunCode("print('a first argument longer than fifteen characters', refusing)"));
    EXPECT_NE(LUAGLUE::LuaGlue::GetLastError().find("tostring refused"), std::string::npos)
        << LUAGLUE::LuaGlue::GetLastError();
    // Failed calls must leave no values on the Lua stack, or they would pile up with each error.
    EXPECT_EQ(LUAGLUE::LuaGlue::Api().gettop(world.state), 0);
}

TEST(LuaManager, SetsClientAndServerAndReplacesAnEarlierState)
{
    ScriptWorld world(true, false);
    EXPECT_EQ(world.Global("Client"), "true");
    // A role that is not taken leaves its global unset, so it reads nil and not false.
    EXPECT_EQ(world.Global("Server"), "nil");
    world.Run("leftover = 1");
    world.files.files["scripts/a.lua"] = "";
    world.manager.Load("scripts/a.lua");
    // Update passes the id to the function, so if this registration outlived its state, print
    // would log a line after the restart.
    world.manager.RegisterForUpdates(1, "print", 0);

    EXPECT_TRUE(world.manager.Initialize(false, true));
    // Initialize has replaced the state the world was holding, so the pointer is refreshed before
    // Global or Run uses it.
    world.state = world.manager.GetLuaState();
    EXPECT_EQ(world.Global("leftover"), "nil");
    EXPECT_EQ(world.Global("Server"), "true");
    world.engine.Clear();
    world.manager.Update(16); // the old registration went with its state
    EXPECT_TRUE(world.Lines(kLogScript).empty());
    EXPECT_TRUE(world.manager.Load("scripts/a.lua"));
    // The second open shows that the record of loaded scripts was dropped along with the state.
    EXPECT_EQ(world.files.opened.size(), 2u);

    // With no state, the calls that return a result report failure. The others are only required
    // to do nothing and return.
    world.manager.Shutdown();
    EXPECT_FALSE(world.manager.RunCode("x = 1"));
    EXPECT_FALSE(world.manager.Load("scripts/a.lua"));
    world.manager.RegisterForUpdates(1, "print", 0);
    world.manager.CollectGarbage();
    world.manager.EnableGarbageCollection(false);
    world.manager.DumpStack();
    world.manager.LogInfo();
    world.manager.Update(16);
}

TEST(LuaManager, CallsRegistrationsOnTheirCountdown)
{
    ScriptWorld world;
    world.Run("calls = {} function tick(id) calls[#calls + 1] = id end "
              "function frames() local t = {} for i, v in ipairs(calls) do t[i] = v end return "
              "table.concat(t, ',') end");
    world.manager.RegisterForUpdates(7, "tick", 100);
    std::string pattern;
    for (int frame = 1; frame <= 10; ++frame)
    {
        world.Run("calls = {}");
        world.manager.Update(40);
        // One digit is added per frame. An overshoot is not carried over: reloading to 80 after
        // -20 would bring the third call to frame 6 instead of 7.
        pattern += world.Global("#calls");
    }
    // Countdown 0: called, then reloaded to 100 and counted down 60, 20, -20: called.
    EXPECT_EQ(pattern, "1001001001");

    // Not while game time is paused, not even a registration made during the pause.
    world.manager.RegisterForUpdates(8, "tick", 0);
    world.Run("calls = {}");
    PauseGameTime();
    world.manager.Update(40);
    UnpauseGameTime();
    EXPECT_EQ(world.Global("#calls"), "0");
    world.manager.Update(40);
    // Registration 7 was last called in frame 10 and is not due again yet, so the single call is
    // the one for 8.
    EXPECT_EQ(world.Global("#calls"), "1");

    world.manager.RegisterForUpdates(9, "nothing.here", 10);
    EXPECT_EQ(world.Lines(kLogScriptError).back(),
              "Error registering object 9 for updates, function 'nothing.here' does not exist!");
}

TEST(LuaManager, RegistrationsSurviveFunctionsThatUnregister)
{
    ScriptWorld world;
    world.Run(
        "calls = {} "
        "function selfish(id) calls[#calls + 1] = 'selfish' Script.UnregisterForUpdate(id, 'selfish') end "
        "function other(id) calls[#calls + 1] = 'other' end "
        "function everything(id) calls[#calls + 1] = 'everything' "
        "  Script.UnregisterForUpdate(1, 'selfish') Script.UnregisterForUpdate(2, 'other') "
        "  Script.UnregisterForUpdate(3, 'everything') end "
        "function list() return table.concat(calls, ',') end");
    struct Case
    {
        const char* registrations;
        // The Lua list is not cleared between the two updates, so the second text begins with the
        // first.
        const char* first;
        const char* second;
    };
    // The last registration takes the place of one that left, is skipped for this pass and
    // waits its own interval; a function that removes the last registration ends the pass.
    const Case cases[] = {
        {"Script.RegisterForUpdate(1, 'selfish', 0) Script.RegisterForUpdate(2, 'other', 30)", "selfish",
         "selfish,other"},
        {"Script.RegisterForUpdate(1, 'selfish', 0)", "selfish", "selfish"},
        {"Script.RegisterForUpdate(2, 'other', 0) Script.RegisterForUpdate(3, 'everything', 0)",
         "other,everything", "other,everything"},
        {"Script.RegisterForUpdate(2, 'other', 0) Script.RegisterForUpdate(2, 'other', 0) "
         "Script.UnregisterForUpdate(2, 'other')",
         "other", "other,other"},
    };
    for (const Case& c : cases)
    {
        world.Run("calls = {}");
        world.Run(c.registrations);
        // In the first case 'other' would be due in this pass, but it moves into the place of
        // 'selfish' and is passed over. In the last case one of two equal registrations was
        // removed, so one call a pass remains.
        world.manager.Update(30);
        EXPECT_EQ(world.Global("list()"), c.first) << c.registrations;
        world.manager.Update(30);
        EXPECT_EQ(world.Global("list()"), c.second) << c.registrations;
        // An 'other' left from this case would otherwise be called in the next one.
        world.Run("Script.UnregisterForUpdate(2, 'other') Script.UnregisterForUpdate(2, 'other')");
    }
}

TEST(LuaManager, SwitchesGarbageCollectionAndDescribesItself)
{
    ScriptWorld world;
    world.files.files["scripts/a.lua"] = "a = 1";
    world.manager.Load("scripts/a.lua");
    world.manager.EnableGarbageCollection(false);
    // Disabling twice logs once, which is why the enabled message is expected at index 1.
    world.manager.EnableGarbageCollection(false);
    world.manager.EnableGarbageCollection(true);
    world.manager.CollectGarbage();
    world.manager.LogInfo();
    const std::vector<std::string> lines = world.Lines(kLogNormal);
    // The size is asserted because the checks below index up to 6.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Lua: Garbage collection disabled!");
    EXPECT_EQ(lines[1], "Lua: Garbage collection enabled!");
    // rfind with position 0 tests for a prefix; what follows it varies from run to run.
    EXPECT_EQ(lines[2].rfind("Lua VM using ", 0), 0u);
    EXPECT_EQ(lines[3], "1 scripts loaded");
    EXPECT_EQ(lines[4].rfind("+ scripts/a.lua, 5 bytes [", 0), 0u);
    EXPECT_EQ(lines[5], "Garbage Collection: Enabled");
    EXPECT_EQ(lines[6], "Jit Compilation: Enabled");
}

} // namespace
