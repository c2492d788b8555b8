#include "script/hookpack.h"

#include "fixtures/entitykit.h"
#include "io/loadtable.h"

#include <gtest/gtest.h>

using namespace GAME;
using GAME::testing::EntityWorld;
using GAME::testing::JournalResolver;

namespace
{

DatabaseWriter& Records(DatabaseWriter& writer)
{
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
    EXPECT_EQ(resolver.names, (std::vector<std::string>{"one"}));
    EXPECT_TRUE(pack.IsBound(0));
    EXPECT_FALSE(pack.IsBound(2)); // its function does not exist
    pack.ExecuteEventHook(0, 7);
    pack.ExecuteEventHook(2, 8);
    pack.ExecuteEventHook(3, 9);
    EXPECT_EQ(resolver.calls, (std::vector<std::string>{"one(7)"}));

    // A record the depot cannot load leaves every hook without a function.
    TwoKeyPack empty;
    EXPECT_TRUE(empty.LoadFromFile(1, "records/nowhere.dbr"));
    EXPECT_EQ(empty.GetFunctionName(0), "");
}

TEST(HookPack, WithoutAScriptStateNothingBinds)
{
    DatabaseWriter writer;
    EntityWorld world(Records(writer));
    TwoKeyPack pack;
    pack.LoadFromFile(3, "records/hooks.dbr");
    pack.ExecuteEventHook(0, 1);
    EXPECT_EQ(pack.GetFunctionName(0), "one");
    EXPECT_FALSE(pack.IsBound(0));
}
