// The profiler overlay on a started engine with a window: what it samples each frame, how its
// keys move the selection and the scroll, and the three panels it draws into the canvas.
#include "engine/profiledisplay.h"

#include "engine/core/profile.h"
#include "engine/core/singleton.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/overlaykit.h"
#include "fixtures/tempfolder.h"
#include "platform/systemwindow.h"
#include "platform/thread.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

using Kit = test::OverlayKit;
using Item = Kit::Item;

// The pause and sort keys are handed to the display as single events through HandleKeyEvent. The
// frame and scroll keys are posted as pressed or released and take effect when Poll runs.
constexpr uint32_t kPauseKey = 57;
constexpr uint32_t kSortKey = 30;
constexpr uint32_t kNextFrameKey = 27;
constexpr uint32_t kPreviousFrameKey = 26;
constexpr uint32_t kScrollUpKey = 122;
constexpr uint32_t kScrollDownKey = 127;

// Spins on the real performance counter, so the calling thread uses processor time while it waits.
// The count is a lower bound, since a busy machine can stretch the wait. A count of 0 ends at the
// first check.
void SpendCounts(long long counts)
{
    const long long start = GetPerformanceCounter();
    while (GetPerformanceCounter() - start < counts)
    {
    }
}

// Gives the tests a started engine and a display of their own, apart from the one the engine
// holds. Time comes from two sources: Frame moves the kit's system clock by an exact amount, while
// profiled scopes spend real counts.
class ProfileDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mKit.Start();
        // A fatal assertion inside Start returns from Start alone, so SetUp has to ask for it here
        // before it uses the engine.
        ASSERT_FALSE(HasFatalFailure());
        mEngine = &mKit.GetEngine();
        const FontStyle* style = Singleton<StyleManager>::Get()->GetStyle(mEngine->GetUtilityFontStyle());
        // The expected bar ceilings and row positions are worked out from this height, so they
        // follow the style's font size. 12 is the fallback when the style is not found.
        mFontHeight = style != nullptr ? static_cast<int>(style->size) : 12;
        mDisplay = new ProfileDisplay;
        mDisplay->SetShown(true);
    }
    void TearDown() override
    {
        // Deleted here by hand while mKit and its engine still exist; mKit goes later, with the
        // fixture. If SetUp stopped early the pointer is null and delete does nothing.
        delete mDisplay;
        // The profiler is static state that outlives the fixture, so it is switched off before the
        // next test starts.
        Profile::Enable(false);
        Profile::EndFrame();
    }

    // One frame of ms milliseconds on the system clock, sampled by the display.
    void Frame(int ms)
    {
        // The clock and the frame count move before the sample is taken, so the sample carries the
        // new frame's number and its length.
        mKit.AdvanceSystemTime(ms);
        mEngine->SetFrameCount(mEngine->GetFrameCount() + 1);
        mDisplay->CollectFrameStatistics();
    }

    // A profiled frame: each named scope spends the given counts.
    void ProfiledFrame(const std::vector<std::pair<const char*, long long>>& scopes)
    {
        Profile::Enable(true);
        Profile::BeginFrame();
        for (const auto& [name, counts] : scopes)
        {
            // The scope ends with the loop body, so the named scopes follow one another and are
            // not nested.
            Profile scope(name);
            SpendCounts(counts);
        }
        Profile::EndFrame();
        // Sampled after EndFrame, when the profiled frame is complete. The 16 ms are system clock
        // time and do not depend on the counts spent above.
        Frame(16);
    }

    Kit mKit{"profiledisplay"};
    Engine* mEngine = nullptr;
    ProfileDisplay* mDisplay = nullptr;
    int mFontHeight = 12;
};

TEST_F(ProfileDisplayTest, TheFrameGraphShowsTheLast200FramesWithTheSelectedOneInYellow)
{
    Frame(10);
    Frame(300);
    const mem::vector<Item> graph = Kit::Panel(mKit.Draw(*mDisplay), 600.0f - 110.0f);
    // 200 bars and, as the last item, the label of the selected frame.
    ASSERT_EQ(graph.size(), 201u);
    // The room left for a bar above or below one line of text: with a font height of 12, 96 - 12 =
    // 84 pixels.
    const float ceiling = static_cast<float>(96 - mFontHeight);
    const float barWidth = (800 - 220) / 200; // 2 pixels, a step of 3
    for (uint32_t i = 0; i < 200; ++i)
    {
        const Item& bar = graph[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(bar.kind, Item::kRect);
        EXPECT_EQ(bar.style, Name::Create("normal"));
        // Index 0 is the newest frame and stands at the right: x = 199 * 3 + 10 = 607. Index 199
        // stands at x = 10.
        EXPECT_EQ(bar.rect.x, static_cast<float>((199 - i) * 3 + 10));
        EXPECT_EQ(bar.rect.width, barWidth);
        // 300 ms fills the ceiling; 10 ms is 5% of it, truncated; frames never shown are empty.
        const float height = i == 0   ? ceiling
                             : i == 1 ? static_cast<float>(static_cast<int>(10 * 0.005f * ceiling))
                                      : 0;
        EXPECT_EQ(bar.rect.height, height);
        // Bars share the bottom edge y = 590 and grow upwards, so a taller bar starts at a smaller
        // y.
        EXPECT_EQ(bar.rect.y, 490.0f + 100.0f - height);
        // The green channel tells the selected frame, here the newest, from the others.
        EXPECT_EQ(bar.color.g, i == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(bar.clip, Rect(10, 490, 780, 100));
    }
    EXPECT_EQ(graph[200].text, "Frame 2 (300 ms)");
    EXPECT_EQ(graph[200].x, 12);
    EXPECT_EQ(graph[200].y, 492);
    // The three channels add up to 3, which is white; the box behind the text has no opacity.
    EXPECT_EQ(graph[200].color.r + graph[200].color.g + graph[200].color.b, 3.0f);
    EXPECT_EQ(graph[200].boxColor.a, 0.0f);
}

TEST_F(ProfileDisplayTest, ANarrowDeviceGetsBarsOfNoWidth)
{
    // A second device is needed because the kit's canvas is 800 wide. With the sum of the test
    // above, (100 - 220) / 200 truncates to 0 in whole numbers.
    RenderDevice* device = RenderDevice::Create("headless", false);
    ASSERT_NE(device, nullptr);
    RenderDeviceSettings settings;
    settings.width = 100;
    settings.height = 400;
    RenderSurface* surface = device->CreatePrimarySurface(nullptr, settings);
    Frame(50);
    {
        // The inner block ends the canvas before its surface and device are destroyed below.
        GraphicsCanvas canvas(device, surface);
        canvas.SetKeepDrawnItems(true);
        mDisplay->Render(canvas);
        const mem::vector<Item> graph = Kit::Panel(canvas.GetDrawnItems(), 400.0f - 110.0f);
        ASSERT_EQ(graph.size(), 201u);
        for (uint32_t i = 0; i < 200; ++i)
        {
            EXPECT_EQ(graph[i].rect.width, 0.0f) << i;
            // With no width the step shrinks to 1 pixel, so x runs from 209 down to 10.
            EXPECT_EQ(graph[i].rect.x, static_cast<float>(199 - i + 10)) << i;
        }
    }
    device->DestroySurface(&surface);
    RenderDevice::Destroy(device);
}

TEST_F(ProfileDisplayTest, TheScopeListAveragesTheSelectedScopesOverFiveFrames)
{
    const long long perMs = GetMeasuredClockTicksPerSecond() / 1000;
    // Six frames are profiled in this test and "Gone" is in the first, so the five latest frames
    // no longer hold it.
    ProfiledFrame({{"Gone", 2 * perMs}});
    for (int i = 0; i < 4; ++i)
    {
        ProfiledFrame({{"alpha", perMs / 2}, {"Beta", 2 * perMs}, {"tiny", 0}});
    }
    ProfiledFrame({{"alpha", perMs / 2}, {"Beta", 2 * perMs}, {"tiny", 0}});

    const mem::vector<Item> list = Kit::Panel(mKit.Draw(*mDisplay), 15.0f);
    const std::vector<std::string> texts = Kit::Texts(list);
    // By time, highest first; a scope only older frames had is left out, and so is one that
    // averages under 0.1 ms.
    // The scopes spin on the real clock, so a loaded machine can stretch either of them: the
    // order is checked against the times the list itself shows.
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    // Reads the number after the opening bracket; stod stops at the first character that does not
    // belong to it.
    const auto shownMs = [](const std::string& text) { return std::stod(text.substr(text.find('(') + 1)); };
    EXPECT_GE(shownMs(texts[0]), shownMs(texts[1])) << texts[0] << " / " << texts[1];
    const std::set<std::string> names = {texts[0].substr(0, texts[0].find(' ')),
                                         texts[1].substr(0, texts[1].find(' '))};
    // Compared as a set, because a stretched "alpha" may come out ahead of "Beta".
    EXPECT_EQ(names, (std::set<std::string>{"Beta", "alpha"}));
    // A scope entered once in each of five frames averages 5 / 5 = 1.0 calls.
    EXPECT_NE(texts[0].find("ms 1.0 calls)"), std::string::npos) << texts[0];
    // Two items for each of the two scopes: a bar, then its text.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].rect.x, 15.0f);
    EXPECT_EQ(list[0].rect.y, 15.0f);
    // The top row averages at least 2 ms, whichever scope it is, and a millisecond is 20 pixels
    // wide, so the bar has at least 40. The factor 0.999 leaves room for rounding.
    EXPECT_GE(list[0].rect.width, 2.0f * 20.0f * 0.999f);
    EXPECT_EQ(list[0].rect.height, static_cast<float>(mFontHeight));
    EXPECT_EQ(list[0].color.b, 1.0f);
    EXPECT_EQ(list[2].rect.y, 15.0f + static_cast<float>(mFontHeight + 2));
    EXPECT_EQ(list[0].clip, Rect(15, 15, 770, 350));

    // Sorted by name, without regard to case.
    mDisplay->HandleKeyEvent(Kit::Key(kSortKey));
    const std::vector<std::string> byName = Kit::Texts(Kit::Panel(mKit.Draw(*mDisplay), 15.0f));
    ASSERT_EQ(byName.size(), 2u);
    // Plain character order would put "Beta" first, since 'B' sorts before 'a'. The rfind from
    // position 0 tests for a prefix.
    EXPECT_EQ(byName[0].rfind("alpha (", 0), 0u);
    EXPECT_EQ(byName[1].rfind("Beta (", 0), 0u);
}

TEST_F(ProfileDisplayTest, TheThreadListShowsTheMainThreadsTime)
{
    Frame(20);
    const long long perMs = GetMeasuredClockTicksPerSecond() / 1000;
    for (int i = 0; i < 5; ++i)
    {
        // Real work on this thread, so that it has processor time to show; the system clock then
        // moves by the same 30 ms.
        SpendCounts(30 * perMs);
        Frame(30);
    }
    const mem::vector<Item> list = Kit::Panel(mKit.Draw(*mDisplay), 600.0f - 220.0f);
    char mainLine[64];
    // The expected text stops at the bracket, as the times after it differ from run to run.
    std::snprintf(mainLine, sizeof mainLine, "Main thread(%s) 0x%04x (",
                  ThreadMonitor::GetPriorityText(Platform::GetThreadPriority(Platform::CurrentThreadId())),
                  static_cast<unsigned>(Platform::CurrentThreadId()));
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].kind == Item::kText && list[i].text.rfind(mainLine, 0) == 0)
        {
            found = true;
            // Its two bars come before it: user time, then kernel time right after it.
            ASSERT_GE(i, 2u);
            EXPECT_EQ(list[i - 2].rect.x, 15.0f);
            EXPECT_EQ(list[i - 1].rect.x, 15.0f + list[i - 2].rect.width);
            EXPECT_EQ(list[i - 2].color.g, 0.5f);
            EXPECT_EQ(list[i - 1].color.g, 0.75f);
        }
    }
    // The bar checks above run only for a matching line, so without this the test would pass on a
    // list that lacks the main thread.
    EXPECT_TRUE(found);
}

TEST_F(ProfileDisplayTest, PausingHoldsTheRingAndTheNextFrameAfterItIsSelected)
{
    Frame(16);
    Frame(16);
    // The pause takes effect although the call returns false.
    EXPECT_FALSE(mDisplay->HandleKeyEvent(Kit::Key(kPauseKey)));
    EXPECT_TRUE(mDisplay->IsPaused());
    // The same key with 1 as second argument does not toggle the pause back.
    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey, 1));
    EXPECT_TRUE(mDisplay->IsPaused());
    Frame(16);
    // The engine is at frame 3 by now, but the newest sample is still the one of frame 2.
    EXPECT_EQ(mDisplay->GetNewestSampleFrame(), 2u);
    EXPECT_EQ(mDisplay->GetSelected(), 2u);

    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey));
    EXPECT_FALSE(mDisplay->IsPaused());
    Frame(16);
    EXPECT_EQ(mDisplay->GetNewestSampleFrame(), 4u);
    // The selection is a place in the ring, not a frame number: frame 3 fell into the pause, so
    // frame 4 takes the place after 2.
    EXPECT_EQ(mDisplay->GetSelected(), 3u);

    // Hidden, the display takes no keys and no samples.
    mDisplay->SetShown(false);
    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey));
    mDisplay->HandleKeyEvent(Kit::Key(kSortKey));
    Frame(16);
    EXPECT_FALSE(mDisplay->IsPaused());
    EXPECT_FALSE(mDisplay->IsSortedByName());
    EXPECT_EQ(mDisplay->GetNewestSampleFrame(), 4u);
    EXPECT_TRUE(mKit.Draw(*mDisplay).empty());
}

TEST_F(ProfileDisplayTest, FrameKeysStepAtMostOncePer80Milliseconds)
{
    Frame(16);
    // Pausing holds the ring, so the selection moves below by the held key alone.
    mDisplay->HandleKeyEvent(Kit::Key(kPauseKey));
    mKit.PostKey(kNextFrameKey, true);
    const struct
    {
        int ms;
        uint32_t selected;
    } steps[] = {{50, 1}, {31, 2}, {40, 2}, {40, 2}, {1, 3}, {81, 4}};
    for (const auto& step : steps)
    {
        mKit.Poll(*mDisplay, step.ms);
        EXPECT_EQ(mDisplay->GetSelected(), step.selected) << step.ms;
    }
    mKit.PostKey(kNextFrameKey, false);
    mKit.PostKey(kPreviousFrameKey, true);
    // From 4 down to 0, then round to 199, the last of the ring's 200 places.
    for (uint32_t expected : {3u, 2u, 1u, 0u, 199u})
    {
        mKit.Poll(*mDisplay, 81);
        EXPECT_EQ(mDisplay->GetSelected(), expected);
    }
    mKit.PostKey(kPreviousFrameKey, false);
}

TEST_F(ProfileDisplayTest, ScrollKeysMoveTheListButNeverAboveItsTop)
{
    mKit.PostKey(kScrollUpKey, true);
    mKit.Poll(*mDisplay, 1);
    EXPECT_EQ(mDisplay->GetScroll(), 0.0f);
    mKit.PostKey(kScrollUpKey, false);
    mKit.PostKey(kScrollDownKey, true);
    mKit.Poll(*mDisplay, 1);
    mKit.Poll(*mDisplay, 1);
    mKit.Poll(*mDisplay, 1);
    // Scrolling has no waiting time: three polls of 1 ms move the list by 3 * 20 = 60.
    EXPECT_EQ(mDisplay->GetScroll(), 60.0f);
    mKit.PostKey(kScrollDownKey, false);
    mKit.PostKey(kScrollUpKey, true);
    mKit.Poll(*mDisplay, 1);
    EXPECT_EQ(mDisplay->GetScroll(), 40.0f);
    mKit.PostKey(kScrollUpKey, false);
    // A frame step puts the list back at its top.
    mKit.PostKey(kNextFrameKey, true);
    // 100 ms is past the 80 ms limit, so this poll does take a step; the scroll stood at 40 before
    // it.
    mKit.Poll(*mDisplay, 100);
    EXPECT_EQ(mDisplay->GetScroll(), 0.0f);
    mKit.PostKey(kNextFrameKey, false);
}

TEST_F(ProfileDisplayTest, TheEngineShowsItAndSwitchesTheProfiler)
{
    // This is the engine's own display; mDisplay plays no part here.
    ProfileDisplay* display = mEngine->GetProfileDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(mEngine->IsProfilerShown());
    mEngine->ShowProfiler(true);
    EXPECT_TRUE(mEngine->IsProfilerShown());
    EXPECT_TRUE(Profile::IsEnabled());
    mEngine->ShowProfiler(false);
    EXPECT_FALSE(Profile::IsEnabled());
}

TEST_F(ProfileDisplayTest, TheEngineDumpsTheProfilerIntoItsUserFolder)
{
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile scope("Dumped");
    }
    Profile::EndFrame();
    mEngine->DumpProfiler();
    const std::string xml = test::ReadFile(mKit.GetFolder() + "/Profile.xml");
    // Compares the start of the file and leaves out what follows the name.
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile>\n<call name=\"Dumped\"", 0),
        0u);
}

} // namespace
} // namespace GAME
