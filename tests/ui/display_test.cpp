/*
 * Checks the order in which Display and OverlayActivityManager call what they hold, and that their
 * lists may change in the middle of a pass. The fake widgets and activities append their letter to
 * a shared journal string, which a test compares with the expected sequence. OneChange lets a fake
 * add or remove entries from inside the very call that reached it. In a Display the widget added
 * first is updated and offered events first but drawn last, so that it ends up in front. Separate
 * tests cover the line limit of StatisticsDisplay and the event conversions of InputDevice.
 */
#include "ui/display.h"

#include "fixtures/recordingcanvas.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"
#include "ui/inputdevice.h"
#include "ui/overlayactivity.h"
#include "ui/statisticsdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

// The widgets under test never touch the canvas; one without a device stands in.
GraphicsCanvas& NoCanvas()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // for every test.
    static GraphicsCanvas canvas(nullptr, nullptr);
    return canvas;
}

// A widget that records what reaches it in a shared journal.
class JournalWidget : public DisplayWidget
{
public:
    // The journal is held by reference and shared by several widgets, which is what makes their
    // relative order visible. It has to outlive them.
    JournalWidget(std::string& journal, char name, bool consumesKeys)
        : mJournal(journal), mName(name), mConsumesKeys(consumesKeys)
    {
    }
    void Update(int) override
    {
        mJournal += 'u';
        mJournal += mName;
        // The entry is written before the removal, so a widget that removes itself still shows up
        // in the journal.
        if (mDisplay != nullptr)
        {
            mDisplay->RemoveWidget(mRemoveOnUpdate);
        }
    }
    void Render(GraphicsCanvas&) const override
    {
        mJournal += 'r';
        mJournal += mName;
    }
    bool HandleKeyEvent(const InputDevice::ButtonEvent&) override
    {
        mJournal += 'k';
        mJournal += mName;
        // Returning true consumes the key, and the widgets behind this one are not offered it.
        return mConsumesKeys;
    }
    // On Update, removes this widget from that display.
    Display* mDisplay = nullptr;
    DisplayWidget* mRemoveOnUpdate = nullptr;

private:
    std::string& mJournal;
    char mName;
    bool mConsumesKeys;
};

TEST(Display, RendersBackToFrontAndOffersKeysFrontToBack)
{
    std::string journal;
    JournalWidget a(journal, 'A', true);
    JournalWidget b(journal, 'B', false);
    JournalWidget c(journal, 'C', false);
    Display display;
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.AddWidget(&c);

    // A was added first and is drawn last, on top of the others. It is also the first to be
    // offered the key, and since it consumes it, neither B nor C appears in the second journal.
    display.Render(NoCanvas());
    EXPECT_EQ(journal, "rCrBrA");
    journal.clear();
    EXPECT_TRUE(display.HandleKeyEvent(InputDevice::ButtonEvent()));
    EXPECT_EQ(journal, "kA");
}

// Marks its drawing on the canvas's device.
class MarkingWidget : public DisplayWidget
{
public:
    explicit MarkingWidget(const char* name) : mName(name) {}
    // The widget's name is sent to the device as a perf event, so that it is recorded in sequence
    // with the calls Display itself makes.
    void Render(GraphicsCanvas& canvas) const override { canvas.GetRenderDevice()->BeginPerfEvent(mName); }

private:
    const char* mName;
};

using DisplayOnDevice = test::RecordingCanvasTest;

// The colour remap follows every widget, and runs over an empty display too.
TEST_F(DisplayOnDevice, TheColourRemapFollowsTheWidgets)
{
    MarkingWidget a("widget A");
    MarkingWidget b("widget B");
    Display display;
    display.Render(*mCanvas);
    EXPECT_EQ(mDevice.CallsTo("BeginPerfEvent"),
              std::vector<std::string>({"BeginPerfEvent ApplyColorRemap"}));
    // The calls of the empty display are dropped, or its remap would be listed ahead of the
    // widgets.
    mDevice.ClearCalls();
    display.AddWidget(&a);
    display.AddWidget(&b);
    display.Render(*mCanvas);
    EXPECT_EQ(mDevice.CallsTo("BeginPerfEvent"),
              std::vector<std::string>(
                  {"BeginPerfEvent widget B", "BeginPerfEvent widget A", "BeginPerfEvent ApplyColorRemap"}));
}

TEST(Display, AWidgetRemovedDuringTheUpdateMakesNoOtherSkipOrRepeat)
{
    // B removes one widget while it is updated: those after it still update once each.
    struct Case
    {
        char removed;
        const char* journal;
        const char* left;
    };
    // When A is removed, B and C move down one place, and a walk by plain index would step over C.
    // When C is removed it has not been reached yet, so it must not be updated at all.
    const Case cases[] = {
        {'A', "uAuBuC", "BC"},
        {'B', "uAuBuC", "AC"},
        {'C', "uAuB", "AB"},
    };
    for (const Case& test : cases)
    {
        std::string journal;
        JournalWidget a(journal, 'A', false);
        JournalWidget b(journal, 'B', false);
        JournalWidget c(journal, 'C', false);
        JournalWidget* widgets[] = {&a, &b, &c};
        Display display;
        for (JournalWidget* widget : widgets)
        {
            display.AddWidget(widget);
        }
        // The letter gives the index: 'C' - 'A' is 2, the third widget.
        b.mRemoveOnUpdate = widgets[test.removed - 'A'];
        b.mDisplay = &display;
        display.Update();
        EXPECT_EQ(journal, test.journal) << test.removed;
        b.mDisplay = nullptr;
        journal.clear();
        display.Render(NoCanvas());
        std::string left;
        // Rendering writes pairs such as "rCrB", back to front. Reading every second character
        // from the end picks out the names in list order, here "BC".
        for (size_t i = journal.size(); i >= 2; i -= 2)
        {
            left += journal[i - 1];
        }
        EXPECT_EQ(left, test.left) << test.removed;
        // Removing what is not listed does nothing.
        display.RemoveWidget(widgets[test.removed - 'A']);
        EXPECT_EQ(display.GetWidgets().size(), 2u);
    }
}

// A change to a list that runs once, from inside a call the list's walk makes.
struct OneChange
{
    void operator()()
    {
        // The change is moved out before it runs because it may set a new one on this same object,
        // as the raising test does. Called in place, the function would be replaced while still
        // running.
        const std::function<void()> once = std::move(change);
        // A moved-from function is in an unspecified state, so it is emptied explicitly. This must
        // come before the call, or it would wipe out a change set during it.
        change = nullptr;
        if (once)
        {
            once();
        }
    }
    std::function<void()> change;
};

// A widget that, whatever reaches it, notes its name in the journal and then makes its change.
class ChangingWidget : public DisplayWidget
{
public:
    ChangingWidget(std::string& journal, char name) : mJournal(journal), mName(name) {}
    void Update(int) override { Note(); }
    // Render is const, but making the change uses it up. The cast is allowed because the tests
    // create these widgets as non-const objects.
    void Render(GraphicsCanvas&) const override { const_cast<ChangingWidget*>(this)->Note(); }
    bool HandleKeyEvent(const InputDevice::ButtonEvent&) override { return Note(); }
    bool HandleMouseEvent(const InputDevice::MouseEvent&) override { return Note(); }
    bool HandleJoystickEvent(const InputDevice::JoystickEvent&) override { return Note(); }
    bool HandleControllerEvent(const InputDevice::ControllerEvent&) override { return Note(); }

    OneChange change;

private:
    // The name goes in before the change, so a widget that removes itself is still noted.
    // Returning false leaves the event unconsumed, and it travels on through the whole list.
    bool Note()
    {
        mJournal += mName;
        change();
        return false;
    }

    std::string& mJournal;
    char mName;
};

TEST(Display, AWidgetChangingTheListMakesNoOtherSkipOrRepeatAnEvent)
{
    // Widgets A, B and C; one of them removes a widget or adds two as the event reaches it. Each
    // widget still listed sees the event once, in order; added ones wait for the next event.
    struct Case
    {
        const char* what;
        char actor;
        char removed; // 0: adds D and E instead
        const char* offered;
        // Drawing walks the list the other way, so the same removal has a different effect. If B
        // removes A, A has already been offered the event but not yet been drawn, giving "ABC" and
        // "CB". If B removes C, it is the reverse, "AB" and "CBA".
        const char* drawn;
    } const cases[] = {
        {"the first removes itself", 'A', 'A', "ABC", "CBA"},
        {"the middle one removes itself", 'B', 'B', "ABC", "CBA"},
        {"the middle one removes the first", 'B', 'A', "ABC", "CB"},
        {"the middle one removes the last", 'B', 'C', "AB", "CBA"},
        {"the last removes the first", 'C', 'A', "ABC", "CB"},
        {"the first adds two", 'A', 0, "ABC", "CBA"},
    };
    // Rendering must stay last, because the journal check below picks the expected order by that
    // position. It returns false only to share a signature with the event handlers.
    const std::function<bool(Display&)> kinds[] = {
        [](Display& d) { return d.HandleKeyEvent(InputDevice::ButtonEvent()); },
        [](Display& d) { return d.HandleMouseEvent(InputDevice::MouseEvent()); },
        [](Display& d) { return d.HandleJoystickEvent(InputDevice::JoystickEvent()); },
        [](Display& d) { return d.HandleControllerEvent(InputDevice::ControllerEvent()); },
        [](Display& d)
        {
            d.Render(NoCanvas());
            return false;
        },
    };
    for (const Case& c : cases)
    {
        for (size_t kind = 0; kind < std::size(kinds); ++kind)
        {
            SCOPED_TRACE(::testing::Message() << c.what << ", event kind " << kind);
            std::string journal;
            ChangingWidget a(journal, 'A');
            ChangingWidget b(journal, 'B');
            ChangingWidget cc(journal, 'C');
            ChangingWidget d(journal, 'D');
            ChangingWidget e(journal, 'E');
            ChangingWidget* listed[] = {&a, &b, &cc};
            Display display;
            for (ChangingWidget* widget : listed)
            {
                display.AddWidget(widget);
            }
            // Null stands for the rows that add widgets. The pointer is captured by value in the
            // change, which runs later, from inside the walk.
            ChangingWidget* removed = c.removed != 0 ? listed[c.removed - 'A'] : nullptr;
            listed[c.actor - 'A']->change.change = [&, removed]
            {
                if (removed != nullptr)
                {
                    display.RemoveWidget(removed);
                    return;
                }
                display.AddWidget(&d);
                display.AddWidget(&e);
            };
            EXPECT_FALSE(kinds[kind](display));
            EXPECT_EQ(journal, kind + 1 < std::size(kinds) ? c.offered : c.drawn);
            // Three widgets less the removed one leave 2; with D and E added there are 5, even
            // though neither of them appears in the journal of this pass.
            EXPECT_EQ(display.GetWidgets().size(), c.removed != 0 ? 2u : 5u);
        }
    }
}

// Raising a widget moves it to the end of the list, which is where the updates and events are
// heading, so a simple walk would meet it again. If A raises B, the list becomes A, C, B and the
// pass reads "ACB". If B raises A, the list becomes B, C, A, but A has had its call and the pass
// stays "ABC".
TEST(Display, AWidgetRaisedDuringAPassIsCalledOnceInIt)
{
    // Widgets A, B and C; one of them raises itself or another (removes it and adds it again) on
    // every call that reaches it. Every widget is called once per pass, the raised one at its new
    // place where it has not been called yet. Drawing is checked where a widget raises itself.
    struct Case
    {
        const char* what;
        char actor;
        char raised;
        const char* updated;
        const char* offered;
        const char* drawn; // null: not checked
    } const cases[] = {
        {"the first raises itself", 'A', 'A', "ABC", "ABC", "CBA"},
        {"the middle one raises itself", 'B', 'B', "ABC", "ABC", "CBA"},
        {"the last raises itself", 'C', 'C', "ABC", "ABC", "CBA"},
        {"the middle one raises the first", 'B', 'A', "ABC", "ABC", nullptr},
        {"the first raises the middle one", 'A', 'B', "ACB", "ACB", nullptr},
    };
    const std::function<void(Display&)> kinds[] = {
        [](Display& d) { d.Update(); },
        [](Display& d) { EXPECT_FALSE(d.HandleKeyEvent(InputDevice::ButtonEvent())); },
        [](Display& d) { EXPECT_FALSE(d.HandleMouseEvent(InputDevice::MouseEvent())); },
        [](Display& d) { EXPECT_FALSE(d.HandleJoystickEvent(InputDevice::JoystickEvent())); },
        [](Display& d) { EXPECT_FALSE(d.HandleControllerEvent(InputDevice::ControllerEvent())); },
        [](Display& d) { d.Render(NoCanvas()); },
    };
    // Rendering is the last entry. The index is used to skip the rows with no expected drawing
    // order and to pick the right journal below.
    const size_t kRender = std::size(kinds) - 1;
    for (const Case& c : cases)
    {
        for (size_t kind = 0; kind < std::size(kinds); ++kind)
        {
            if (kind == kRender && c.drawn == nullptr)
            {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << c.what << ", walk " << kind);
            std::string journal;
            ChangingWidget a(journal, 'A');
            ChangingWidget b(journal, 'B');
            ChangingWidget cc(journal, 'C');
            ChangingWidget* listed[] = {&a, &b, &cc};
            Display display;
            for (ChangingWidget* widget : listed)
            {
                display.AddWidget(widget);
            }
            // The raise is made again on every call, up to a bound, so that a walk that keeps
            // meeting the raised widget still ends.
            ChangingWidget* actor = listed[c.actor - 'A'];
            ChangingWidget* raised = listed[c.raised - 'A'];
            int raises = 0;
            // The function refers to itself, so that it can set itself again on the acting widget
            // for its next call. That works because OneChange has emptied its slot before calling
            // it.
            std::function<void()> raise = [&]
            {
                display.RemoveWidget(raised);
                display.AddWidget(raised);
                if (++raises < 100)
                {
                    actor->change.change = raise;
                }
            };
            actor->change.change = raise;
            kinds[kind](display);
            EXPECT_EQ(journal, kind == 0 ? c.updated : kind == kRender ? c.drawn : c.offered);
            // Counted separately, so that a repeat of the raised widget is reported as such and
            // not only as a different journal.
            EXPECT_EQ(std::count(journal.begin(), journal.end(), c.raised), 1);
            EXPECT_EQ(display.GetWidgets().size(), 3u);
            EXPECT_EQ(display.GetWidgets().back(), raised);
        }
    }
}

// Updates differ from events here: a widget added during an event waits for the next one, while a
// widget added during an update is still reached by that update. The adding widget writes nothing
// itself, so only A and B show.
TEST(Display, AWidgetAddedDuringTheUpdateIsUpdatedInTheSamePass)
{
    std::string journal;
    JournalWidget a(journal, 'A', false);
    JournalWidget b(journal, 'B', false);
    Display display;
    display.AddWidget(&a);
    // A removes nothing on its update; b is listed from inside it below.
    struct Adding : DisplayWidget
    {
        void Update(int) override { display->AddWidget(added); }
        void Render(GraphicsCanvas&) const override {}
        Display* display = nullptr;
        DisplayWidget* added = nullptr;
    } adding;
    adding.display = &display;
    adding.added = &b;
    display.AddWidget(&adding);
    display.Update();
    EXPECT_EQ(journal, "uAuB");
}

TEST(StatisticsDisplay, HoldsAtMostFiftyLines)
{
    StatisticsDisplay statistics;
    // One line more than fits is added, numbered 0 to 50. The last line kept is "49", so a full
    // display refuses new lines and does not push out old ones.
    for (int i = 0; i < 51; ++i)
    {
        statistics.AddTextLine(std::to_string(i).c_str());
    }
    const mem::vector<StatisticsDisplay::Line> lines = statistics.GetLines();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.back().text, "49");
    // Rendering uses the lines up, so they have to be added again for the next frame.
    statistics.Render(NoCanvas());
    EXPECT_TRUE(statistics.GetLines().empty());
}

// An activity that finishes once more than 5000 ms have been added up, and counts its own
// deletion. The counter is an outside variable held by reference, so it can still be read after
// the activity is gone and must outlive it.
class CountingActivity : public OverlayActivity
{
public:
    explicit CountingActivity(int& deleted) : mDeleted(deleted) {}
    ~CountingActivity() override { ++mDeleted; }
    void Update(int ms) override
    {
        mElapsed += ms;
        // The comparison is strict: at exactly 5000 ms the activity is still running, and one more
        // millisecond ends it.
        mFinished = mElapsed > 5000;
    }
    void Render(GraphicsCanvas&) const override {}
    int mElapsed = 0;

private:
    int& mDeleted;
};

TEST(OverlayActivityManager, FinishedActivitiesStopAndClearDeletesEachOnce)
{
    int deleted = 0;
    // Created with new because the manager owns what it is given and deletes it. A local object
    // would be destroyed twice.
    auto* activity = new CountingActivity(deleted);
    OverlayActivityManager manager;
    manager.AddActivity(activity);
    manager.Update(5000);
    EXPECT_FALSE(activity->Finished());
    manager.Update(1);
    EXPECT_TRUE(activity->Finished());
    // A finished activity is no longer updated, so these 100 ms are not added and the total stays
    // at 5001.
    manager.Update(100);
    EXPECT_EQ(activity->mElapsed, 5001);

    // Removing returns ownership; adding twice is still deleted once.
    manager.RemoveActivity(activity);
    EXPECT_EQ(manager.GetNumActivities(), 0u);
    manager.AddActivity(activity);
    manager.AddActivity(activity);
    manager.Clear();
    // The activity was added twice, but its destructor ran once. From here on the pointer must not
    // be used.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(manager.GetNumActivities(), 0u);
}

// Notes its name on each update and render, and makes its change on its update.
class ChangingActivity : public OverlayActivity
{
public:
    ChangingActivity(std::string& journal, char name) : mJournal(journal), mName(name) {}
    void Update(int) override
    {
        mJournal += 'u';
        mJournal += mName;
        // The change comes after the entry, so an activity that removes itself has already been
        // noted.
        change();
    }
    void Render(GraphicsCanvas&) const override
    {
        mJournal += 'r';
        mJournal += mName;
    }

    OneChange change;

private:
    std::string& mJournal;
    char mName;
};

// As in the Display tests, entries may be removed or added from inside an update. The difference
// is that activities added during an update wait for the next one: the journal ends at C although
// D and E are already listed.
TEST(OverlayActivityManager, AnActivityChangingTheListMakesNoOtherSkipOrRepeat)
{
    struct Case
    {
        const char* what;
        char actor;
        char removed; // 0: adds D and E instead
        const char* updated;
    } const cases[] = {
        {"the first removes itself", 'A', 'A', "uAuBuC"},
        {"the middle one removes the first", 'B', 'A', "uAuBuC"},
        {"the middle one removes the last", 'B', 'C', "uAuB"},
        {"the first adds two", 'A', 0, "uAuBuC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string journal;
        // The manager owns what it holds at the end: removed ones are deleted here.
        auto* a = new ChangingActivity(journal, 'A');
        auto* b = new ChangingActivity(journal, 'B');
        auto* cc = new ChangingActivity(journal, 'C');
        ChangingActivity* listed[] = {a, b, cc};
        // Declared outside the inner block, so the removed activity is deleted only after the
        // manager is gone.
        std::unique_ptr<OverlayActivity> removed;
        {
            OverlayActivityManager manager;
            for (ChangingActivity* activity : listed)
            {
                manager.AddActivity(activity);
            }
            if (c.removed != 0)
            {
                // Ownership is taken before the update, while the manager still lists the
                // activity. The removal during the update leaves it with one owner; if it did not
                // happen, the activity would be deleted twice.
                removed.reset(listed[c.removed - 'A']);
            }
            listed[c.actor - 'A']->change.change = [&manager, &journal, gone = removed.get()]
            {
                if (gone != nullptr)
                {
                    manager.RemoveActivity(gone);
                    return;
                }
                manager.AddActivity(new ChangingActivity(journal, 'D'));
                manager.AddActivity(new ChangingActivity(journal, 'E'));
            };
            manager.Update(10);
            EXPECT_EQ(journal, c.updated);
            journal.clear();
            manager.Render(NoCanvas());
            EXPECT_EQ(manager.GetNumActivities(), c.removed != 0 ? 2u : 5u);
            // Each render adds two characters, an 'r' and the name, so 2 activities give 4 and 5
            // give 10. D and E are drawn here, though they missed the update.
            EXPECT_EQ(journal.size(), 2 * manager.GetNumActivities());
        }
    }
}

TEST(InputDevice, EventConversions)
{
    struct MouseCase
    {
        int32_t type;
        uint32_t button;
        uint32_t released;
    };
    // Each row gives a mouse event type, the button it turns into and the released flag. Of these
    // types only 12 reports a release.
    const MouseCase mouseCases[] = {{12, 148, 1}, {5, 149, 0}, {3, 147, 0}, {17, 145, 0}, {18, 146, 0}};
    for (const MouseCase& c : mouseCases)
    {
        InputDevice::MouseEvent mouse;
        mouse.type = c.type;
        InputDevice::ButtonEvent button;
        mouse.ConvertToButtonEvent(button);
        EXPECT_EQ(button.button, c.button) << c.type;
        EXPECT_EQ(button.released, c.released) << c.type;
    }

    // A move changes only the modifiers.
    InputDevice::MouseEvent move;
    move.modifiers[0] = 7;
    InputDevice::ButtonEvent untouched;
    // Set to a known button first, so that a conversion which wrote to it would be noticed.
    untouched.button = InputDevice::kButtonEnter;
    move.ConvertToButtonEvent(untouched);
    EXPECT_EQ(untouched.button, InputDevice::kButtonEnter);
    EXPECT_EQ(untouched.modifiers[0], 7);

    // Gamepad A: button 165 pressed, and a left press made from a gamepad at the given position.
    InputDevice::JoystickEvent padA;
    padA.kind = 13;
    padA.pressed = true;
    InputDevice::ButtonEvent button;
    EXPECT_TRUE(padA.ConvertToButtonEvent(button));
    EXPECT_EQ(button.button, 165u);
    EXPECT_EQ(button.released, 0u);
    InputDevice::MouseEvent mouse;
    EXPECT_TRUE(padA.ConvertToMouseEvent(mouse, Vec2(10.0f, 20.0f)));
    EXPECT_EQ(mouse.type, 1);
    EXPECT_EQ(mouse.gamepadPress, 1);
    EXPECT_EQ(mouse.position, Vec2(10.0f, 20.0f));

    // The direction acts as a wheel step only when pressed. Its release returns false, while the
    // press gives the same type 17 that the table above turns into button 145.
    InputDevice::JoystickEvent up;
    up.kind = 1;
    up.pressed = false;
    EXPECT_FALSE(up.ConvertToMouseEvent(mouse, Vec2()));
    up.pressed = true;
    EXPECT_TRUE(up.ConvertToMouseEvent(mouse, Vec2()));
    EXPECT_EQ(mouse.type, 17);
    EXPECT_EQ(mouse.wheel, 100);

    InputDevice::JoystickEvent stick;
    stick.kind = 0;
    EXPECT_FALSE(stick.ConvertToButtonEvent(button));
    // The button still held 165 from the earlier conversion, so a failed conversion resets it to 0
    // and does not leave the old value.
    EXPECT_EQ(button.button, 0u);
}

} // namespace
