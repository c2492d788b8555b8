/*
 * Checks how a HookPack turns the key and function-name pairs of a record into script calls. Small
 * subclasses override LoadHooks to tie slot indexes to event keys; loading keeps the function
 * names, and the first execution looks up the functions for the whole pack. The plain tests use a
 * pack of three slots, once with a journalling resolver and once with no Lua manager at all. The
 * fixture tests run a pack of four slots in a real Lua state through LuaResolver, then compare
 * what the scripts logged with the error lines the engine captured.
 */
#include "script/hookpack.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scriptkit.h"
#include "io/loadtable.h"
#include "script/luaglue.h"

#include <gtest/gtest.h>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::JournalResolver;

namespace
{

// Returns the writer it was given, so the record is already added when EntityWorld is built from
// it in one expression.
DatabaseWriter& Records(DatabaseWriter& writer)
{
    // A flat list of key and value pairs: "first" names the function "one" and "third" names
    // "missingThree". Nothing here is meant for slot 1, which stays without a name.
    writer.AddTextRecord("records/hooks.dbr", "first,one,third,missingThree,");
    return writer;
}

// Reads two of its three hooks by key.
class TwoKeyPack : public HookPack
{
public:
    TwoKeyPack() : HookPack(3) {}
    bool LoadHooks(unsigned owner, const LoadTable& table) override
    {
        HookPack::LoadHooks(owner, table);
        LoadEventHook(table, 0, "first");
        LoadEventHook(table, 2, "third");
        LoadEventHook(table, 9, "first"); // outside the pack
        return true;
    }
};

} // namespace

TEST(HookPack, NamedHooksBindOnTheFirstExecutionAndCallWithTheArgument)
{
    DatabaseWriter writer;
    EntityWorld world(Records(writer));
    JournalResolver resolver;
    TwoKeyPack pack;
    EXPECT_TRUE(pack.LoadFromFile(42, "records/hooks.dbr"));
    EXPECT_EQ(pack.GetOwner(), 42u);
    EXPECT_EQ(pack.GetFunctionName(0), "one");
    EXPECT_EQ(pack.GetFunctionName(1), "");
    EXPECT_EQ(pack.GetFunctionName(9), "");
    EXPECT_FALSE(pack.IsBound(0));
    EXPECT_TRUE(resolver.names.empty());

    pack.ExecuteEventHook(1, 5); // unbound: nothing, but every name is bound now
    // Slot 1 has no name, yet executing it resolved slot 0: binding covers the whole pack, not
    // just the slot asked for.
    EXPECT_EQ(resolver.names, (std::vector<std::string>{"one"}));
    EXPECT_TRUE(pack.IsBound(0));
    EXPECT_FALSE(pack.IsBound(2)); // its function does not exist
    pack.ExecuteEventHook(0, 7);
    pack.ExecuteEventHook(2, 8);
    pack.ExecuteEventHook(3, 9);
    // One call out of three executions: slot 2 has a name but no function behind it, and index 3
    // is one past the last slot.
    EXPECT_EQ(resolver.calls, (std::vector<std::string>{"one(7)"}));

    // A record the depot cannot load leaves every hook without a function.
    TwoKeyPack empty;
    EXPECT_TRUE(empty.LoadFromFile(1, "records/nowhere.dbr"));
    EXPECT_EQ(empty.GetFunctionName(0), "");
}

TEST(HookPack, WithoutAScriptStateNothingBindsAndNothingIsReported)
{
    test::CapturingEngine engine;
    ASSERT_EQ(engine.GetLuaManager(), nullptr);
    DatabaseWriter writer;
    EntityWorld world(Records(writer));
    TwoKeyPack pack;
    pack.LoadFromFile(3, "records/hooks.dbr");
    pack.ExecuteEventHook(0, 1);
    EXPECT_FALSE(pack.ExecuteQueryHook(2));
    // The name comes from the record and is kept even though no state exists to look it up in;
    // only the binding is absent.
    EXPECT_EQ(pack.GetFunctionName(0), "one");
    EXPECT_FALSE(pack.IsBound(0));
    EXPECT_FALSE(engine.LoggedAnywhere("HookPack"));
}

namespace
{

// The entity's four hooks, read from a record, called in a real Lua state.
class LifePack : public HookPack
{
public:
    LifePack() : HookPack(4) {}
    bool LoadHooks(unsigned owner, const LoadTable& table) override
    {
        HookPack::LoadHooks(owner, table);
        LoadEventHook(table, 0, "onAddToWorld");
        LoadEventHook(table, 1, "onRemoveFromWorld");
        LoadEventHook(table, 2, "onInitialUpdate");
        LoadEventHook(table, 3, "onDestroy");
        return true;
    }
};

class LuaHookTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the writer exists before the world reads its
    // records, and the scripts before the resolver takes the manager's address.
    LuaHookTest() : world(LifeRecords(writer)), resolver(&scripts.manager)
    {
        // The resolver is shared by all packs, so the one it replaces is kept and put back by the
        // destructor, whose body runs before the resolver member is destroyed.
        previous = HookPack::SetFunctionResolver(&resolver);
        // The functions append to "seen", which log() joins with commas, so a test can check both
        // which hooks ran and in what order. The yes, one and none functions give the query test a
        // true, a number and no result.
        scripts.Run("seen = {} function added(id) seen[#seen + 1] = 'added ' .. id end "
                    "hooks = { gone = function(id) seen[#seen + 1] = 'gone ' .. id end } "
                    "function raises(id) error('hook failed for ' .. id) end "
                    "function yes() return true end function one() return 1 end function none() end "
                    "function log() return table.concat(seen, ',') end");
    }
    ~LuaHookTest() override { HookPack::SetFunctionResolver(previous); }

    static DatabaseWriter& LifeRecords(DatabaseWriter& writer)
    {
        writer.AddTextRecord("records/life.dbr", "onAddToWorld,added,onRemoveFromWorld,missingRemove,"
                                                 "onInitialUpdate,raises,onDestroy,hooks.gone,");
        writer.AddTextRecord("records/destroyonly.dbr", "onDestroy,hooks.gone,");
        writer.AddTextRecord("records/queries.dbr", "onAddToWorld,yes,onRemoveFromWorld,one,"
                                                    "onInitialUpdate,none,onDestroy,raises,");
        return writer;
    }

    GAME::test::ScriptWorld scripts;
    DatabaseWriter writer;
    EntityWorld world;
    HookPack::LuaResolver resolver;
    HookPack::FunctionResolver* previous = nullptr;
};

} // namespace

TEST_F(LuaHookTest, EventHooksCallTheirFunctionsWithTheOwner)
{
    LifePack pack;
    pack.LoadFromFile(12, "records/life.dbr");
    // This first execution binds all four slots, so the missing function of slot 1 is reported
    // here, ahead of the error that slot 2 raises later.
    pack.ExecuteEventHook(0, 12);
    pack.ExecuteEventHook(1, 12); // missing: nothing
    pack.ExecuteEventHook(2, 12); // raises: reported
    pack.ExecuteEventHook(3, 12); // through a dotted path
    pack.ExecuteEventHook(0, 12);
    EXPECT_EQ(scripts.Global("log()"), "added 12,gone 12,added 12");

    const std::vector<std::string> errors = scripts.Lines(kLogScriptError);
    // One line for the name not found and one for the raise. Executing slot 1 after the binding
    // adds no further line.
    ASSERT_EQ(errors.size(), 2u);
    // The owner is not an object the manager knows: the label is the event key alone, once.
    EXPECT_EQ(errors[0],
              "HookPack: Failed to set event hook 'onRemoveFromWorld', function 'missingRemove' not found!");
    EXPECT_NE(errors[1].find("hook failed for 12"), std::string::npos);
    EXPECT_NE(errors[1].find("CALL STACK:"), std::string::npos);

    // Outside the pack: refused with a line, nothing called.
    EXPECT_FALSE(pack.IsHooked(4));
    pack.ExecuteEventHook(4, 12);
    EXPECT_FALSE(pack.ExecuteQueryHook(9));
    EXPECT_EQ(scripts.Lines(kLogError).size(), 2u);

    LifePack destroyOnly;
    destroyOnly.LoadFromFile(5, "records/destroyonly.dbr");
    destroyOnly.ExecuteEventHook(0, 5);
    EXPECT_FALSE(destroyOnly.IsHooked(0));
    EXPECT_TRUE(destroyOnly.IsHooked(3));
    // Still the two lines of the first pack: keys absent from a record leave their slots unhooked
    // without a report.
    EXPECT_EQ(scripts.Lines(kLogScriptError).size(), 2u);
}

TEST_F(LuaHookTest, QueryHooksAnswerOnlyForTheBooleanTrue)
{
    LifePack pack;
    pack.LoadFromFile(1, "records/queries.dbr");
    // In slot order: yes returns true; one returns the number 1, which Lua counts as true in a
    // condition but which is not the boolean; none returns nothing; raises fails. Only the first
    // answers true.
    const bool expected[] = {true, false, false, false};
    for (unsigned index = 0; index < 4; ++index)
    {
        EXPECT_EQ(pack.ExecuteQueryHook(index), expected[index]) << index;
    }
    EXPECT_EQ(scripts.Lines(kLogScriptError).size(), 1u); // the hook that raised
    // Results and error values must be popped on each of the four paths, or the stack would grow
    // with every query.
    EXPECT_EQ(LUAGLUE::LuaGlue::Api().gettop(scripts.state), 0);
}

TEST_F(LuaHookTest, APackBindsAgainAgainstANewState)
{
    LifePack pack;
    pack.LoadFromFile(3, "records/life.dbr");
    pack.ExecuteEventHook(0, 3);
    EXPECT_TRUE(pack.IsHooked(0));

    scripts.manager.Initialize(true, true);
    // The fixture holds its own copy of the state pointer, which has to be fetched again each time
    // Initialize replaces the state.
    scripts.state = scripts.manager.GetLuaState();
    // The function is not defined in the new state: the old reference is never used.
    EXPECT_FALSE(pack.IsHooked(0));
    // With "added" undefined in this second state there is nothing to call. The version defined
    // next, which would log "again", goes away with that state before the pack executes once more.
    pack.ExecuteEventHook(0, 3);
    scripts.Run("seen = {} function added(id) seen[#seen + 1] = 'again ' .. id end "
                "function log() return table.concat(seen, ',') end");
    scripts.manager.Initialize(true, true);
    scripts.state = scripts.manager.GetLuaState();
    scripts.Run("seen = {} function added(id) seen[#seen + 1] = 'third ' .. id end "
                "function log() return table.concat(seen, ',') end");
    pack.ExecuteEventHook(0, 3);
    // The third state starts with an empty "seen", so this single entry shows that the hook was
    // looked up afresh and ran once.
    EXPECT_EQ(scripts.Global("log()"), "third 3");
}
