/*
 * Checks how LuaGlue finds a Lua library, fills its table of entry points and works out the
 * flavour. Static hooks in the module layer stand in for the real look-ups: one journals or hides
 * entry names, one hides loaded modules and one replaces the system loader. Since a successful
 * binding is kept for the life of the process, the tests that need an unbound start run in
 * death-test children and report through their exit code. The others use the linked library
 * directly, or bind into a table of their own.
 */
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "platform/module.h"
#include "script/luaglue.h"
#include "script/luamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;
using LUAGLUE::LuaGlue;

namespace
{

// Each test program links one Lua library; this is the flavour it must bind.
constexpr LuaGlue::ApiFlavour kLinkedFlavour = LuaGlue::ApiFlavour(ENGINE_TEST_LUA_FLAVOUR);

// Replaces the loader's entry look-up: records every name asked for, hides one.
struct EntryJournal
{
    // Static because the resolver is a plain function pointer and carries no object; the
    // constructor therefore resets both fields for each journal.
    static std::vector<std::string> asked;
    static const char* hidden;
    static void* Resolve(ModuleHandle module, const char* entry)
    {
        // Recorded before the hiding check, so a hidden name still counts as asked for.
        asked.push_back(entry);
        if (hidden != nullptr && std::strcmp(entry, hidden) == 0)
        {
            return nullptr;
        }
        // The hook is taken out while the real look-up runs, since GetModuleEntry would otherwise
        // come straight back here and recurse without end. The value saved is this hook, which is
        // then reinstalled.
        ModuleEntryResolver loader = SetModuleEntryResolver(nullptr);
        void* address = GetModuleEntry(module, entry);
        SetModuleEntryResolver(loader);
        return address;
    }
    EntryJournal(const char* hide = nullptr)
    {
        asked.clear();
        hidden = hide;
        SetModuleEntryResolver(&Resolve);
    }
    ~EntryJournal() { SetModuleEntryResolver(nullptr); }
};
std::vector<std::string> EntryJournal::asked;
const char* EntryJournal::hidden = nullptr;

// Returns the first of the three module names that is loaded, or null when none is. It goes
// through FindLoadedModule, so a replaced module query changes its answer.
ModuleHandle LinkedLibrary()
{
    for (const char* name : {"lua51.dll", "lua52.dll", "lua5.1.dll"})
    {
        if (ModuleHandle module = FindLoadedModule(name))
        {
            return module;
        }
    }
    return nullptr;
}

TEST(LuaGlue, BindsTheOneLuaLibraryTheProgramCarriesOnce)
{
    EXPECT_TRUE(LuaGlue::BindLuaApi());
    EXPECT_TRUE(LuaGlue::HasBound());
    EXPECT_EQ(LuaGlue::GetApiFlavour(), kLinkedFlavour);
    if (kLinkedFlavour == LuaGlue::kFlavourLua52)
    {
        // Lua 5.2 puts the registry index 1000 below its stack limit of 1000000, and upvalue i
        // lies i below the registry: -1001000 - 1 = -1001001.
        EXPECT_EQ(LuaGlue::RegistryIndex(), -1001000);
        EXPECT_EQ(LuaGlue::UpvalueIndex(1), -1001001);
    }
    else
    {
        // In the 5.1 family upvalues count down from the globals index, -10002, rather than from
        // the registry, so upvalue 1 is -10003.
        EXPECT_EQ(LuaGlue::RegistryIndex(), -10000);
        EXPECT_EQ(LuaGlue::UpvalueIndex(1), -10003);
    }

    EntryJournal journal;
    EXPECT_TRUE(LuaGlue::BindLuaApi());
    // An empty journal means the second call looked up no entry at all. The front() after the
    // check is evaluated only when the check fails, so it is not reached with an empty vector.
    EXPECT_TRUE(journal.asked.empty()) << journal.asked.front();
    EXPECT_EQ(LuaGlue::GetApiFlavour(), kLinkedFlavour);
}

TEST(LuaGlue, TheLuaModuleNamesFindOnlyTheLinkedLibrary)
{
    const char* names[] = {"lua51.dll", "lua52.dll", "lua5.1.dll"};
    for (int i = 0; i < 3; ++i)
    {
        // The names stand in the order of the flavour values: index 0 must be found only when the
        // flavour is 1, index 1 for 2 and index 2 for 3.
        EXPECT_EQ(FindLoadedModule(names[i]) != nullptr, i + 1 == int(kLinkedFlavour)) << names[i];
    }
    // A query never loads: a module nobody loaded is not found.
    EXPECT_EQ(FindLoadedModule("libgame_render_headless.so"), nullptr);
    EXPECT_EQ(FindLoadedModule(""), nullptr);
}

TEST(LuaGlue, AMissingRequiredNameLeavesNoFlavour)
{
    const ModuleHandle library = LinkedLibrary();
    ASSERT_NE(library, nullptr);
    struct Case
    {
        const char* hidden;
        LuaGlue::ApiFlavour flavour;
    };
    // Under LuaJIT the two probes differ: without luaJIT_setmode the library passes for plain 5.1,
    // but with it present and luaopen_ffi hidden no flavour is accepted. For the other flavours
    // hiding either changes nothing.
    const Case cases[] = {
        {nullptr, kLinkedFlavour},
        {"lua_gettop", LuaGlue::kFlavourNone},
        {"luaL_unref", LuaGlue::kFlavourNone},
        // Each flavour's own names, tested last in their groups, are required too.
        {kLinkedFlavour == LuaGlue::kFlavourLua52 ? "lua_pcallk" : "lua_pcall", LuaGlue::kFlavourNone},
        {kLinkedFlavour == LuaGlue::kFlavourLua52 ? "lua_rawlen" : "lua_objlen", LuaGlue::kFlavourNone},
        // The flavour probes are optional: hiding one changes the flavour.
        {"luaJIT_setmode",
         kLinkedFlavour == LuaGlue::kFlavourLuaJIT ? LuaGlue::kFlavourLua51 : kLinkedFlavour},
        {"luaopen_ffi", kLinkedFlavour == LuaGlue::kFlavourLuaJIT ? LuaGlue::kFlavourNone : kLinkedFlavour},
    };
    for (const Case& c : cases)
    {
        EntryJournal journal(c.hidden);
        // Zeroed for every case, so the non-null slots checked below were filled by this very
        // call.
        LUAGLUE::LuaApi table{};
        EXPECT_EQ(LuaGlue::BindEntryPoints(library, table), c.flavour)
            << (c.hidden ? c.hidden : "none hidden");
        // Binding goes on past a missing name: the last slots are filled all the same.
        EXPECT_NE(table.ref, nullptr);
        EXPECT_EQ(journal.asked.back(), "luaL_unref");
        EXPECT_NE(table.getinfo, nullptr);
        EXPECT_NE(table.getglobal, nullptr);
    }
    LUAGLUE::LuaApi table{};
    EXPECT_EQ(LuaGlue::BindEntryPoints(nullptr, table), LuaGlue::kFlavourNone);
}

// Makes every module seem not loaded, which sends the binder on to the system loader.
ModuleHandle NoModule(const std::string&)
{
    return nullptr;
}

// Replaces the system loader: records the file names asked for and loads only `loads` among them,
// as the Lua library this program linked.
struct LoadJournal
{
    static std::vector<std::string> asked;
    static std::string loads;
    static ModuleHandle Load(const std::string& fileName, std::string& reason)
    {
        asked.push_back(fileName);
        // Each attempt writes its own reason, and the test where nothing loads looks for the last
        // of them in the log.
        reason = "no " + fileName + " here";
        if (fileName != loads)
        {
            return nullptr;
        }
        // LinkedLibrary asks the module query, which the tests have replaced with NoModule. The
        // default is put back for this one search, then the replacement returns.
        const LoadedModuleQuery hiding = SetLoadedModuleQuery(nullptr);
        const ModuleHandle library = LinkedLibrary();
        SetLoadedModuleQuery(hiding);
        return library;
    }
};
std::vector<std::string> LoadJournal::asked;
std::string LoadJournal::loads;

TEST(LuaGlue, WithoutALuaLibraryInTheProcessTheSystemsIsLoadedByName)
{
    // Another Lua library loaded beside this program's own would take the program's symbols for
    // its own calls; the program of 5.1 loads the very library it holds.
    if (kLinkedFlavour != LuaGlue::kFlavourLua51)
    {
        GTEST_SKIP() << "the system's Lua 5.1 is loaded only where no other Lua is";
    }
    // A fresh process, so that the binder has not run yet; the program's own Lua library hidden.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checks made in the child would not reach the parent, so every condition is folded into the
    // exit code: 0 only if binding, running a chunk, the flavour and the empty failure text all
    // hold.
    EXPECT_EXIT(
        {
            SetLoadedModuleQuery(&NoModule);
            const bool bound = LuaGlue::BindLuaApi();
            LuaManager manager;
            const bool ran = manager.Initialize() && manager.RunCode("answer = 6 * 7");
            std::exit(bound && ran && LuaGlue::GetApiFlavour() == LuaGlue::kFlavourLua51 &&
                              LuaGlue::GetBindFailure().empty()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LuaGlue, TheSystemsLibrariesAreTriedInTheOrderTheBindingAccepts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> order = {"liblua5.1.so.0", "liblua5.2.so.0", "libluajit-5.1.so.2"};
    // Each round lets one name load and expects the search to stop there. With loads = 1 the
    // journal must hold the 5.1 and 5.2 names and not the LuaJIT one.
    for (size_t loads = 0; loads < order.size(); ++loads)
    {
        EXPECT_EXIT(
            {
                SetLoadedModuleQuery(&NoModule);
                SetSystemModuleLoader(&LoadJournal::Load);
                LoadJournal::loads = order[loads];
                const bool bound = LuaGlue::BindLuaApi();
                const std::vector<std::string> expected(order.begin(), order.begin() + long(loads) + 1);
                std::exit(bound && LoadJournal::asked == expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << order[loads];
    }
}

// No name is chosen for the loader, so all three are refused. HasBound is still true afterwards:
// it tells that binding was attempted, not that it succeeded.
TEST(LuaGlue, WhenNoLuaLibraryLoadsInitializeSaysWhatItLookedFor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetLoadedModuleQuery(&NoModule);
            SetSystemModuleLoader(&LoadJournal::Load);
            const bool bound = LuaGlue::BindLuaApi();
            test::CapturingEngine engine;
            LuaManager manager;
            const bool initialized = manager.Initialize();
            bool said = false;
            for (const auto& record : engine.Records())
            {
                // One single record must carry everything: the release category, error priority,
                // the names in the order tried and the last loader's reason. The engine is created
                // after BindLuaApi, so the line has to come from Initialize.
                said = said || (record.mCategory == gLogRelease && record.mPriority == kLogError &&
                                record.mText.find("Lua is off") != std::string::npos &&
                                record.mText.find("liblua5.1.so.0, liblua5.2.so.0, libluajit-5.1.so.2") !=
                                    std::string::npos &&
                                record.mText.find("no libluajit-5.1.so.2 here") != std::string::npos);
            }
            std::exit(!bound && !initialized && LuaGlue::HasBound() && said ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LuaGlue, TheEngineSwitchesEveryLogLineOnOrOff)
{
    Engine engine;
    engine.SetLuaGlueLogging(true);
    // 7 sets the three lowest flag bits together; switching off clears them all.
    EXPECT_EQ(LuaGlue::logFlags, 7u);
    engine.SetLuaGlueLogging(false);
    EXPECT_EQ(LuaGlue::logFlags, 0u);
}

} // namespace
