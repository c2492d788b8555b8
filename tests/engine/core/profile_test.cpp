// The main thread's scope profiler: the call tree as its XML dump shows it, the flat table as
// GetTimeInfo hands it out, and what other threads and frame boundaries do to both.
#include "engine/core/profile.h"

#include "engine/core/timer.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "platform/ittnotify.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace GAME
{
namespace
{

// One element line of the dump: its name and calls, and its three times.
struct CallLine
{
    std::string name;
    unsigned calls = 0;
    float self = 0.0f;
    float children = 0.0f;
    float total = 0.0f;
};

// The profiler's state is static and outlives a test, so the fixture brings it back to a known
// point before and after each one.
class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scopes on other threads record nothing, so the thread that runs the tests has to be
        // registered as the main one.
        Profile::SetMainThreadId(static_cast<uint32_t>(Platform::CurrentThreadId()));
        // Enable takes effect at a frame boundary, so it is EndFrame that completes the
        // switch-off. GetTimeInfo then drains the flat entries an earlier test left, which would
        // otherwise spoil the counts.
        Profile::Enable(false);
        Profile::EndFrame();
        mem::vector<Profile::TimeInfo> discard;
        Profile::GetTimeInfo(discard);
    }

    void TearDown() override
    {
        // A test may end with profiling still on, so it is switched off here with the EndFrame
        // that makes the change real.
        Profile::Enable(false);
        Profile::EndFrame();
    }

    // The dump's lines; the file must exist.
    std::vector<std::string> Dump()
    {
        const std::string path = mFolder / "Profile.xml";
        EXPECT_TRUE(Profile::DumpToFile(path));
        std::istringstream text(test::ReadFile(path));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    // The dump as element lines and closing lines ("/"). The tree outlives every test, so by
    // default the nodes earlier tests left (zeroed when profiling was switched on again) and
    // their subtrees are dropped.
    std::vector<CallLine> DumpCalls(bool onlyCalled = true)
    {
        // The groups follow the attribute order of the dump, where calls comes last. CallLine
        // holds calls second, which is why match[5] is read ahead of match[2].
        static const std::regex element(
            R"re(<call name="([^"]*)" selftime="([^"]*)" childrentime="([^"]*)" totaltime="([^"]*)" calls="(\d+)">)re");
        std::vector<CallLine> calls;
        // A stack with one flag per element still open; its top tells whether the enclosing
        // element was kept.
        std::vector<bool> kept;
        for (const std::string& line : Dump())
        {
            std::smatch match;
            if (std::regex_match(line, match, element))
            {
                const CallLine call{match[1], static_cast<unsigned>(std::stoul(match[5])),
                                    std::stof(match[2]), std::stof(match[3]), std::stof(match[4])};
                // An element is kept only if its parent was, so one uncalled node drops its whole
                // subtree, even children with calls of their own.
                const bool keep = (kept.empty() || kept.back()) && (!onlyCalled || call.calls != 0);
                // Pushed for dropped elements too, since their closing lines must pop something.
                kept.push_back(keep);
                if (keep)
                {
                    calls.push_back(call);
                }
            }
            else if (line == "</call>" && !kept.empty())
            {
                // A closing mark is written just for a kept element, so opens and closes in the
                // result stay balanced.
                if (kept.back())
                {
                    calls.push_back({"/"});
                }
                kept.pop_back();
            }
        }
        return calls;
    }

    // Reading the table also empties it, so a test gets the entries once and has to hold on to the
    // returned vector if it needs them again.
    static mem::vector<Profile::TimeInfo> TimeInfo()
    {
        mem::vector<Profile::TimeInfo> out;
        Profile::GetTimeInfo(out);
        return out;
    }

    // Must be declared before mFolder, which is initialized from its path.
    test::ScratchFolder mScratch{"profile"};
    std::filesystem::path mFolder{mScratch.Path()};
};

// Looks for the text anywhere in a captured record, so a test depends on a fragment and not on the
// full wording.
bool Logged(const test::CapturingEngine& engine, const std::string& text)
{
    for (const test::CapturingEngine::Record& record : engine.Records())
    {
        if (record.mText.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

// Spins instead of sleeping, so the elapsed counts have a firm lower bound. There is no upper
// bound, because the thread can be preempted.
void SpendProfiledCounts(long long counts)
{
    const long long start = GetPerformanceCounter();
    while (GetPerformanceCounter() - start < counts)
    {
    }
}

TEST_F(ProfileTest, TwoFramesBuildOneBranchWithTheirCallsAndTimes)
{
    Profile::Enable(true);
    // The second frame must find the nodes of the first and add to them; a new branch per frame
    // would show up as extra elements.
    for (int frame = 0; frame < 2; ++frame)
    {
        Profile::BeginFrame();
        {
            // The three objects are destroyed in reverse order, so Physics closes first and Frame
            // last, which is what nests them.
            Profile outer("Frame");
            Profile middle("Update");
            Profile inner("Physics");
            SpendProfiledCounts(2000);
        }
        Profile::EndFrame();
    }

    const std::vector<std::string> lines = Dump();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), R"(<?xml version="1.0" encoding="ISO-8859-1"?>)");
    EXPECT_EQ(lines[1], "<profile>");
    EXPECT_EQ(lines.back(), "</profile>");

    const std::vector<CallLine> calls = DumpCalls();
    // Three names followed by three closings prove a chain. Siblings would put a closing between
    // two names.
    const std::vector<std::string> shape = {"Frame", "Update", "Physics", "/", "/", "/"};
    ASSERT_EQ(calls.size(), shape.size());
    for (size_t i = 0; i < shape.size(); ++i)
    {
        EXPECT_EQ(calls[i].name, shape[i]) << i;
    }
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(calls[i].name);
        EXPECT_EQ(calls[i].calls, 2u);
        EXPECT_GT(calls[i].total, 0.0f);
        // The times went through decimal text, so the sum is compared with a tolerance relative to
        // the total.
        EXPECT_NEAR(calls[i].self + calls[i].children, calls[i].total, calls[i].total * 1e-4f);
    }
    // Two frames of at least 2000 counts each, in seconds.
    EXPECT_GE(calls[2].total, 4000.0f / static_cast<float>(GetMeasuredClockTicksPerSecond()));
    EXPECT_EQ(calls[2].children, 0.0f);
    // Update lies wholly inside Frame, so its total is part of Frame's children time; the factor
    // leaves room for rounding.
    EXPECT_GE(calls[0].children, calls[1].total * 0.999f);

    // The flat table has one entry per scope, each with both calls.
    const mem::vector<Profile::TimeInfo> info = TimeInfo();
    ASSERT_EQ(info.size(), 3u);
    for (const Profile::TimeInfo& entry : info)
    {
        EXPECT_EQ(entry.calls, 2) << entry.name;
        EXPECT_GT(entry.milliseconds, 0.0f) << entry.name;
    }
}

TEST_F(ProfileTest, EqualTextFromTwoBuffersSharesANodeButNotAFlatEntry)
{
    // The profiler keeps the pointers for the rest of the run, as it does a literal's.
    static char first[] = "Twin";
    // Two arrays are certain to have different addresses, whereas equal literals may share one.
    static char second[] = "Twin";
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile parent("TwinParent");
        {
            Profile a(first);
        }
        {
            Profile b(second);
        }
    }
    Profile::EndFrame();

    const std::vector<CallLine> calls = DumpCalls();
    // TwinParent, Twin and two closings. A separate node for the second buffer would make it six
    // lines.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].name, "Twin");
    EXPECT_EQ(calls[1].calls, 2u);

    int twins = 0;
    for (const Profile::TimeInfo& entry : TimeInfo())
    {
        // Compares addresses, not text: the flat table keys its entries by the name's pointer,
        // while the tree matches the characters.
        if (entry.name == first || entry.name == second)
        {
            ++twins;
            EXPECT_EQ(entry.calls, 1);
        }
    }
    EXPECT_EQ(twins, 2);
}

TEST_F(ProfileTest, TimeInfoIsHandedOutOnce)
{
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile scope("Once");
    }
    Profile::EndFrame();
    mem::vector<Profile::TimeInfo> out;
    Profile::GetTimeInfo(out);
    ASSERT_EQ(out.size(), 1u);
    // The same vector is passed again: an entry still in the table would be appended a second time
    // and make the size 2.
    Profile::GetTimeInfo(out);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(ProfileTest, ScopesOfOtherThreadsRecordNothing)
{
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile scope("MainOnly");
        std::thread worker(
            []
            {
                Profile other("Worker");
                Profile nested("WorkerNested");
            });
        // Joined while MainOnly is still open, so worker scopes recorded by mistake would land
        // beneath it in the tree.
        worker.join();
    }
    Profile::EndFrame();

    const mem::vector<Profile::TimeInfo> info = TimeInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_STREQ(info[0].name, "MainOnly");
    const std::vector<CallLine> calls = DumpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "MainOnly");
}

TEST_F(ProfileTest, EnablingWaitsForTheFrameBoundaries)
{
    struct Step
    {
        const char* what;
        void (*action)();
        bool recordsAfter;
    };
    // The steps share the profiler's state and build on one another, so their order is the test. A
    // request to enable waits for BeginFrame, and one to disable waits for EndFrame.
    const Step steps[] = {
        {"enabled mid-frame", [] { Profile::Enable(true); }, false},
        {"next BeginFrame", [] { Profile::BeginFrame(); }, true},
        {"disabled mid-frame", [] { Profile::Enable(false); }, true},
        {"next EndFrame", [] { Profile::EndFrame(); }, false},
        {"BeginFrame while disabled", [] { Profile::BeginFrame(); }, false},
    };
    for (const Step& step : steps)
    {
        step.action();
        {
            Profile scope("Boundary");
        }
        // Reading the table empties it, so the size counts just the scope of this step.
        EXPECT_EQ(TimeInfo().size(), step.recordsAfter ? 1u : 0u) << step.what;
    }
}

TEST_F(ProfileTest, SwitchingOnAgainZeroesTheTreeButKeepsItsShape)
{
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile outer("Again");
        Profile inner("AgainInner");
    }
    Profile::EndFrame();
    // The EndFrame after this completes the switch-off, which makes the later Enable and
    // BeginFrame a real change from off to on. That change is what zeroes the counts.
    Profile::Enable(false);
    Profile::EndFrame();
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile outer("Again");
    }
    Profile::EndFrame();

    // Uncalled nodes are asked for as well, because AgainInner is expected to be there with zero
    // calls and the default filter would hide it.
    const std::vector<CallLine> calls = DumpCalls(false);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "Again");
    EXPECT_EQ(calls[0].calls, 1u);
    bool innerKept = false;
    for (const CallLine& call : calls)
    {
        if (call.name == "AgainInner")
        {
            innerKept = true;
            EXPECT_EQ(call.calls, 0u);
            EXPECT_EQ(call.total, 0.0f);
        }
    }
    EXPECT_TRUE(innerKept);
}

TEST_F(ProfileTest, AChildBeyondANodesRoomIsTimedButLeftOutOfTheTree)
{
    test::CapturingEngine engine;
    // The profiler keeps the names' pointers for the rest of the run, as it does a literal's.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> made;
        // The bound is inclusive, so this makes kMaxChildren + 2 names. The last two find no room,
        // and names.back() is one of them.
        for (int i = 0; i <= Profile::kMaxChildren + 1; ++i)
        {
            made.push_back("Child" + std::to_string(i));
        }
        return made;
    }();
    // A fresh parent every run, so the test can be repeated in one process.
    static std::deque<std::string> crowded;
    crowded.push_back("Crowded" + std::to_string(crowded.size()));
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile top("CrowdedTop");
        Profile parent(crowded.back().c_str());
        for (const std::string& name : names)
        {
            Profile child(name.c_str());
            // Scopes inside a refused one still close where they opened.
            Profile grandchild("Grandchild");
        }
    }
    {
        // Opened at top level after the crowded scopes have closed. If a refused child had left
        // the current position too deep, this would appear nested and not as the root's name.
        Profile after("AfterCrowded");
    }
    Profile::EndFrame();

    const std::vector<CallLine> calls = DumpCalls();
    int children = 0;
    bool lastChildInTree = false;
    for (const CallLine& call : calls)
    {
        // True only for names that begin with "Child"; "Grandchild" and "Crowded" do not count.
        children += call.name.rfind("Child", 0) == 0 ? 1 : 0;
        lastChildInTree = lastChildInTree || call.name == names.back();
    }
    EXPECT_EQ(children, Profile::kMaxChildren);
    EXPECT_FALSE(lastChildInTree);
    // The root took the last top-level scope's name and no scope was left open.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].name, "AfterCrowded");

    bool lastChildTimed = false;
    for (const Profile::TimeInfo& entry : TimeInfo())
    {
        // Compares the stored pointer with the one passed to the scope, which works because names
        // is static and unchanged.
        lastChildTimed = lastChildTimed || entry.name == names.back().c_str();
    }
    EXPECT_TRUE(lastChildTimed);
    EXPECT_TRUE(Logged(engine, "left out of the call tree"));
}

TEST_F(ProfileTest, AScopeOverItsBudgetIsLogged)
{
    test::CapturingEngine engine;
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile quick("WithinBudget", 1000u);
    }
    {
        Profile slow("OverBudget", 1u);
        // Two milliseconds' worth of counts, enough to exceed a budget of 1, while the empty scope
        // above stays far below its 1000.
        SpendProfiledCounts(GetMeasuredClockTicksPerSecond() / 1000 * 2);
    }
    Profile::EndFrame();
    EXPECT_TRUE(Logged(engine, "OverBudget"));
    EXPECT_FALSE(Logged(engine, "WithinBudget"));
}

TEST_F(ProfileTest, NothingRecordedWritesNoFile)
{
    // A fresh process: nothing has been profiled in it yet.
    const std::string path = (mFolder / "Empty.xml").string();
    // The check runs in a child process and reports through its exit code, which is 0 only if
    // DumpToFile returned false and left no file.
    EXPECT_EXIT(
        {
            const bool written = Profile::DumpToFile(path);
            std::exit(!written && !std::filesystem::exists(path) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProfileTest, TheEngineDomainExistsForExternalProfilers)
{
    const Platform::IttDomain* domain = Platform::FindIttDomain("Engine");
    ASSERT_NE(domain, nullptr);
    EXPECT_STREQ(domain->nameA, "Engine");
    // Creating a domain whose name exists must return the same object, not a second one.
    EXPECT_EQ(Platform::CreateIttDomain("Engine"), domain);
}

} // namespace
} // namespace GAME
