/*
 * Checks how events are delivered to receivers registered under a numeric type. The receivers of a
 * test append their names to one shared journal, so comparing the journal with a list of names
 * checks who was called, how often and in which order. A receiver can also carry an action that
 * runs inside its call, which is how the tests change the list or send again in the middle of a
 * dispatch. The manager is a singleton, so it is destroyed between tests to keep registrations
 * from carrying over.
 */
#include "objects/eventmanager.h"

#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Carries no data: the type is given to Send as a number and is not part of the event.
class TestEvent : public GameEvent
{
};

// Records each call under its own name into a shared journal, then runs an optional action.
class Receiver : public EventHandlerInterface
{
public:
    Receiver(std::vector<std::string>& journal, std::string name, const char* typeName = "Receiver")
        : mJournal(journal), mName(std::move(name)), mTypeName(typeName)
    {
    }
    void HandleEvent(const GameEvent*) override
    {
        mJournal.push_back(mName);
        if (action)
        {
            action();
        }
    }
    const char* GetTypeName() const override { return mTypeName; }

    // Set by a test after construction, since it often refers to other receivers. When empty, the
    // receiver just records its name.
    std::function<void()> action;

private:
    // Held by reference, so the journal has to outlive the receiver. The fixture's journal does,
    // as receivers are locals of the test bodies.
    std::vector<std::string>& mJournal;
    std::string mName;
    // The pointer is kept without copying the text, so the string passed in must live as long as
    // the receiver.
    const char* mTypeName;
};

class EventManagerTest : public ::testing::Test
{
protected:
    // Runs after the test body, when its local receivers are already gone. Dropping the manager
    // here keeps their old pointers from being called by a later test.
    ~EventManagerTest() override { EventManager::Destroy(); }
    EventManager* manager = EventManager::Get();
    TestEvent event;
    std::vector<std::string> journal;
};

} // namespace

TEST_F(EventManagerTest, ReceiversHearTheirTypeInRegistrationOrder)
{
    Receiver a(journal, "a"), b(journal, "b"), c(journal, "c");
    manager->Register(1, &b);
    manager->Register(1, &a);
    manager->Register(2, &c);
    // A second registration of b is kept as its own entry, so b is called twice in one dispatch.
    manager->Register(1, &b);
    manager->Send(&event, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "a", "b"}));

    // Unregistering takes the first occurrence only; unknown receivers and types change nothing.
    journal.clear();
    // The list b, a, b loses its front entry and becomes a, b. Removing the last b instead would
    // leave b, a, which the journal below would show.
    manager->UnRegister(1, &b);
    manager->UnRegister(1, &c);
    manager->UnRegister(9, &a);
    manager->Send(&event, 1);
    manager->Send(&event, 9);
    manager->Send(&event, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventManagerTest, ReceiversMayChangeTheListDuringADispatch)
{
    // Four receivers a, b, c, d of type 5; while b runs it makes one change to the list.
    struct Case
    {
        const char* what;
        // Gets the manager, the four registered receivers in order, and a fifth one, e, that is
        // not registered yet.
        std::function<void(EventManager*, Receiver* [4], Receiver*)> change;
        std::vector<std::string> first;  // the dispatch during which the change is made
        std::vector<std::string> second; // the next dispatch (b's change is made only once)
    };
    // The running dispatch follows the list as it changes: removed receivers that were still to
    // come are not called, and added ones are called in the same dispatch. Removing a while b runs
    // moves c from index 2 to index 1, so a walk that simply stepped on to index 2 would skip c.
    // The first journal of that case requires c to be heard.
    const Case cases[] = {
        {"b unregisters itself",
         [](EventManager* m, Receiver* r[4], Receiver*) { m->UnRegister(5, r[1]); },
         {"a", "b", "c", "d"},
         {"a", "c", "d"}},
        {"b unregisters the one before it",
         [](EventManager* m, Receiver* r[4], Receiver*) { m->UnRegister(5, r[0]); },
         {"a", "b", "c", "d"},
         {"b", "c", "d"}},
        {"b unregisters the one after it",
         [](EventManager* m, Receiver* r[4], Receiver*) { m->UnRegister(5, r[2]); },
         {"a", "b", "d"},
         {"a", "b", "d"}},
        {"b unregisters the last",
         [](EventManager* m, Receiver* r[4], Receiver*) { m->UnRegister(5, r[3]); },
         {"a", "b", "c"},
         {"a", "b", "c"}},
        {"b registers a newcomer",
         [](EventManager* m, Receiver* [4], Receiver* e) { m->Register(5, e); },
         {"a", "b", "c", "d", "e"},
         {"a", "b", "c", "d", "e"}},
        {"b registers a second a",
         [](EventManager* m, Receiver* r[4], Receiver*) { m->Register(5, r[0]); },
         {"a", "b", "c", "d", "a"},
         {"a", "b", "c", "d", "a"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The receivers of the previous case no longer exist, so their registrations must go
        // before anything is sent. The fixture's pointer is then fetched again, because the old
        // manager is gone.
        EventManager::Destroy();
        manager = EventManager::Get();
        journal.clear();
        Receiver a(journal, "a"), b(journal, "b"), c(journal, "c"), d(journal, "d"), e(journal, "e");
        Receiver* all[4] = {&a, &b, &c, &d};
        for (Receiver* receiver : all)
        {
            manager->Register(5, receiver);
        }
        // Limits b to one change per case. Without it the newcomer case would register e again in
        // the second dispatch and end in e, e.
        bool changed = false;
        b.action = [&]
        {
            if (!changed)
            {
                changed = true;
                test.change(manager, all, &e);
            }
        };
        manager->Send(&event, 5);
        EXPECT_EQ(journal, test.first);
        journal.clear();
        manager->Send(&event, 5);
        EXPECT_EQ(journal, test.second);
    }
}

TEST_F(EventManagerTest, AReceiverMaySendAgainFromInsideADispatch)
{
    Receiver outer(journal, "outer"), inner(journal, "inner"), last(journal, "last");
    manager->Register(1, &outer);
    manager->Register(1, &last);
    manager->Register(2, &inner);
    // The nested dispatch also unregisters a receiver of the outer type: the outer walk follows.
    inner.action = [&] { manager->UnRegister(1, &outer); };
    // While outer is still running at index 0, the nested dispatch removes it and last moves from
    // index 1 to index 0. The outer walk has to allow for a removal made by another dispatch, or
    // last would be missed.
    outer.action = [&] { manager->Send(&event, 2); };
    manager->Send(&event, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"outer", "inner", "last"}));
}

TEST_F(EventManagerTest, DebuggingReportsTheReceiversByTypeName)
{
    // Collects the lines that the manager reports, so that they can be compared as text below.
    test::CapturingEngine engine;
    manager->EnableDebugging(true);
    // Empty types say nothing, even while debugging.
    manager->Send(&event, 7);
    EXPECT_TRUE(engine.Records().empty());

    // a and c return the same pointer, so they count as one type whether names are compared by
    // address or by text.
    static const char kShared[] = "Shared";
    static const char kOther[] = "Other";
    Receiver a(journal, "a", kShared), b(journal, "b", kOther), c(journal, "c", kShared);
    manager->Register(7, &a);
    manager->Register(7, &b);
    manager->Register(7, &c);
    manager->Send(&event, 7);
    std::vector<std::string> lines;
    for (const auto& record : engine.Records())
    {
        lines.push_back(record.mText);
    }
    // One line gives the total, then one line per type name in order of first appearance. c comes
    // after b but is added to the count of Shared, giving 2 and 1 for the 3 receivers. The event
    // type is printed as eight hex digits.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Event '0x00000007' sent to 3 receivers",
                                        " * 2 receivers of type Shared", " * 1 receivers of type Other"}));
    // Reporting does not alter delivery: the receivers are still called in registration order, not
    // grouped by type.
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "c"}));
}
