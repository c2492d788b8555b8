/*
 * Drives game windows through a stand-alone window system and checks their frames, placement,
 * listeners and the end of the message loop. Messages take two paths: Post queues one until
 * ProcessMessages pumps it, while Send goes straight to the window and returns its answer. A quit
 * taken from the queue makes ProcessMessages answer false, which is how the tests see a window
 * close. Monitors, cursor, gamma ramp and message queue belong to SystemWindow as a whole and not
 * to one window, so what one test leaves there can reach the next.
 */
#include "platform/systemwindow.h"
#include "ui/hwndwindow.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace GAME;

namespace
{

// What a window's listeners heard, in order.
class RecordingHandler : public WindowEventHandler
{
public:
    void OnToggleFullscreen() override { events.push_back("fullscreen"); }
    void OnMinimize() override { events.push_back("minimize"); }
    void OnRestore() override { events.push_back("restore"); }
    void OnActivate(bool active) override { events.push_back(active ? "active" : "inactive"); }
    // One entry per call, so a listener that was told twice shows up as a doubled entry.
    std::vector<std::string> events;
};

// Leaves the desktop as the tests found it.
class WindowTest : public ::testing::Test
{
protected:
    // The monitor list is static, and tests that expect centring on GetDesktopMode rely on it
    // being empty.
    ~WindowTest() override { SystemWindow::SetMonitors({}); }

    // Posts a message to the window and pumps; answers what ProcessMessages answered.
    static bool Deliver(WinWindow& window, uint32_t message, uintptr_t first = 0, intptr_t second = 0)
    {
        // Posting alone changes nothing; the window acts on the message during the pump, so its
        // effects can be checked once this returns.
        SystemWindow::Post(window.GetSystemWindow(), message, first, second);
        return window.ProcessMessages();
    }
};

TEST_F(WindowTest, EachStyleGetsItsFrameAndIsCentredShownAndActive)
{
    struct Case
    {
        EWindow::Style style;
        uint32_t flags;
        bool topmost;
        // What the frame adds to the client size: a captioned window of 640 x 480 is 646 x 509
        // outside, a pop-up has nothing to add.
        int frameWidth;
        int frameHeight;
    };
    const Case cases[] = {
        {EWindow::kStyleWindowed, kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox, false, 6, 29},
        {EWindow::kStyleResizable, kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox, false, 6, 29},
        {EWindow::kStylePopup, kWindowPopup, false, 0, 0},
        {EWindow::kStyleScreenSaver, kWindowPopup, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.style));
        WinWindow window;
        // There is no system window before Initialize makes one.
        EXPECT_EQ(window.GetSystemWindow(), nullptr);
        ASSERT_TRUE(window.Initialize("Game", 10, 20, 640, 480, nullptr, c.style, nullptr));
        const SystemWindow* system = window.GetSystemWindow();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->GetCaption(), "Game");
        // Style 1 is only resizable once SetSize makes it so.
        EXPECT_EQ(system->GetStyle(), c.flags);
        EXPECT_EQ(system->IsTopmost(), c.topmost);
        EXPECT_EQ(system->GetWidth(), 640 + c.frameWidth);
        EXPECT_EQ(system->GetHeight(), 480 + c.frameHeight);
        EXPECT_EQ(window.GetClientWidth(), 640);
        EXPECT_EQ(window.GetClientHeight(), 480);
        // The game window's width is that of the client area, while the system window's includes
        // the frame.
        EXPECT_EQ(window.GetWidth(), 640);
        EXPECT_EQ(window.GetStyle(), c.style);
        const DesktopDisplayMode desktop = SystemWindow::GetDesktopMode();
        // Centring uses the outer size and overrides the position 10, 20 passed to Initialize:
        // half of 646 is 323, so a captioned window starts 323 left of the desktop's middle.
        EXPECT_EQ(window.GetX(), desktop.width / 2 - (640 + c.frameWidth) / 2);
        EXPECT_EQ(window.GetY(), desktop.height / 2 - (480 + c.frameHeight) / 2);
        EXPECT_TRUE(system->IsVisible());
        EXPECT_TRUE(window.IsActive());
    }
}

TEST_F(WindowTest, SetSizeReframesEveryStyleButTheScreenSaverOnes)
{
    struct Case
    {
        EWindow::Style style;
        uint32_t flags;
        // Outer size after asking for a client area of 800 x 600. The resizable frame is wider
        // than the windowed one, 16 x 39 against 6 x 29, which gives 816 x 639.
        int windowWidth;
        int windowHeight;
    };
    const Case cases[] = {
        {EWindow::kStyleWindowed, kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox, 806, 629},
        {EWindow::kStyleResizable, kWindowOverlappedWindow, 816, 639},
        {EWindow::kStylePopup, kWindowPopup, 800, 600},
        // Screen-saver styles keep the window as it was made.
        {EWindow::kStyleScreenSaver, kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox, 646, 509},
        {EWindow::kStyleScreenSaverPreview, kWindowCaption | kWindowSystemMenu | kWindowMinimizeBox, 646,
         509},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.style));
        WinWindow window;
        // Each case starts from the same windowed frame, so a style that skips reframing still
        // shows 646 x 509.
        ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        const int x = window.GetX();
        window.SetSize(800, 600, c.style);
        // The requested size and style are remembered for the screen-saver styles too, although
        // their system window does not change; the two sizes then differ.
        EXPECT_EQ(window.GetWidth(), 800);
        EXPECT_EQ(window.GetHeight(), 600);
        EXPECT_EQ(window.GetStyle(), c.style);
        const SystemWindow* system = window.GetSystemWindow();
        EXPECT_EQ(system->GetStyle(), c.flags);
        EXPECT_EQ(system->GetWidth(), c.windowWidth);
        EXPECT_EQ(system->GetHeight(), c.windowHeight);
        // A new size keeps the left edge where it was; centring again is up to the caller.
        EXPECT_EQ(window.GetX(), x);
    }
}

TEST_F(WindowTest, CentresOnTheNearestConfiguredMonitorAndReportsItsAreas)
{
    // The first rectangle is the whole monitor, the second its work area, here 40 units shorter at
    // the bottom.
    const SystemMonitor left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    const SystemMonitor right{{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}};
    SystemWindow::SetMonitors({left, right});
    WinWindow window;
    // The position is not kept but picks the monitor: x = 3000 lies on the right one, which spans
    // 1920 to 4480. The window is centred there at 1920 + 1280 - 500 = 2700.
    ASSERT_TRUE(window.Initialize("Game", 3000, 100, 1000, 700, nullptr, EWindow::kStylePopup, nullptr));
    EXPECT_EQ(window.GetX(), 1920 + 2560 / 2 - 500);
    EXPECT_EQ(window.GetY(), 1440 / 2 - 350);
    WindowRect rect;
    // The flag chooses between the whole monitor (false, bottom 1440) and its work area (true,
    // bottom 1400).
    window.GetMonitorRect(rect, false);
    EXPECT_EQ(rect.left, 1920);
    EXPECT_EQ(rect.bottom, 1440);
    window.GetMonitorRect(rect, true);
    EXPECT_EQ(rect.bottom, 1400);

    // A window off every monitor belongs to the nearest one.
    window.GetSystemWindow()->SetWindowRect({-900, 200, -100, 800});
    window.Center();
    EXPECT_EQ(window.GetX(), 960 - 400);
    // Maximising fills the work area; restoring brings the rectangle back.
    window.Maximize();
    EXPECT_EQ(window.GetSystemWindow()->GetWindowRect(), left.work);
    SystemWindow::Send(window.GetSystemWindow(), kMsgSysCommand, kCommandRestore, 0);
    EXPECT_EQ(window.GetX(), 960 - 400);
}

TEST_F(WindowTest, ListenersHearTheFullScreenKeyActivationMinimiseAndRestore)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    RecordingHandler first;
    RecordingHandler second;
    window.RegisterEventHandler(&first);
    // Registering a listener twice must not make it hear things twice; the single entry checked
    // below depends on it.
    window.RegisterEventHandler(&first);
    window.RegisterEventHandler(&second);

    // Return toggles full screen when it comes as a system key with the Alt bit set. The next two
    // messages each lack one of these conditions, so one event is expected from three keys.
    EXPECT_TRUE(Deliver(window, kMsgSysKeyDown, kKeyReturn, kKeyAltHeldBit));
    EXPECT_TRUE(Deliver(window, kMsgKeyDown, kKeyReturn, 0));
    EXPECT_TRUE(Deliver(window, kMsgSysKeyDown, kKeyReturn, 0));
    EXPECT_EQ(first.events, std::vector<std::string>{"fullscreen"});
    EXPECT_EQ(second.events, std::vector<std::string>{"fullscreen"});

    // Alt alone never opens the window menu.
    EXPECT_TRUE(Deliver(window, kMsgSysKeyDown, kKeyAlt, kKeyAltHeldBit));
    EXPECT_TRUE(Deliver(window, kMsgSysKeyUp, kKeyAlt, 0));
    EXPECT_FALSE(window.GetSystemWindow()->IsMenuOpen());

    first.events.clear();
    // From here the second listener's list must stay at its single entry.
    window.UnregisterEventHandler(&second);
    EXPECT_TRUE(Deliver(window, kMsgActivate, 0));
    EXPECT_TRUE(Deliver(window, kMsgActivate, 1));
    // Activation changes of a minimised window are not news.
    EXPECT_TRUE(Deliver(window, kMsgActivate, 0x10000));
    EXPECT_TRUE(Deliver(window, kMsgSysCommand, kCommandMinimize));
    EXPECT_TRUE(window.GetSystemWindow()->IsMinimized());
    EXPECT_FALSE(window.IsActive());
    EXPECT_TRUE(Deliver(window, kMsgSysCommand, kCommandRestore));
    EXPECT_FALSE(window.GetSystemWindow()->IsMinimized());
    // Minimising left the window inactive without an extra "inactive" entry.
    EXPECT_EQ(first.events, (std::vector<std::string>{"inactive", "active", "minimize", "restore"}));
    EXPECT_EQ(second.events.size(), 1u);
    // Minimising by call only shows the window minimised.
    window.Minimize();
    EXPECT_EQ(first.events.size(), 4u);
}

TEST_F(WindowTest, ACloseRequestEndsTheMessageLoop)
{
    // 0 stands for a plain close message, the other value for the close command of the window
    // menu; both have to end the loop.
    for (const uint32_t command : {uint32_t(0), uint32_t(kCommandClose)})
    {
        WinWindow window;
        ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        EXPECT_TRUE(window.ProcessMessages());
        const bool running =
            command == 0 ? Deliver(window, kMsgClose) : Deliver(window, kMsgSysCommand, command);
        EXPECT_FALSE(running);
        EXPECT_TRUE(window.IsClosed());
        // Closing sticks: with the quit already taken and nothing queued, the answer is still
        // false.
        EXPECT_FALSE(window.ProcessMessages());
        // The window itself stays until its owner lets it go.
        EXPECT_TRUE(window.GetSystemWindow()->IsCreated());
    }
}

TEST_F(WindowTest, OnlyThePopUpSwallowsSizingMovingAndPowerCommands)
{
    const uint32_t commands[] = {kCommandSize, kCommandMove, kCommandMaximize, kCommandScreenSave,
                                 kCommandMonitorPower};
    for (const EWindow::Style style : {EWindow::kStyleWindowed, EWindow::kStylePopup})
    {
        SCOPED_TRACE(int(style));
        WinWindow window;
        ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, style, nullptr));
        for (const uint32_t command : commands)
        {
            // 1 means the window handled the command itself, 0 that it passed it on to default
            // processing.
            EXPECT_EQ(SystemWindow::Send(window.GetSystemWindow(), kMsgSysCommand, command, 0),
                      style == EWindow::kStylePopup ? 1 : 0);
        }
        // The commands that got as far as default processing: all five for the captioned window,
        // none for the pop-up.
        const std::vector<uint32_t> reached = window.GetSystemWindow()->GetDefaultCommands();
        EXPECT_EQ(reached.size(), style == EWindow::kStylePopup ? 0u : 5u);
        // Maximising is among the commands sent, so the captioned window really ends up maximised.
        EXPECT_EQ(window.GetSystemWindow()->IsMaximized(), style != EWindow::kStylePopup);
        // The menu key is held back for both styles, though its answer is 0 and not 1.
        EXPECT_EQ(SystemWindow::Send(window.GetSystemWindow(), kMsgSysCommand, kCommandKeyMenu, 0), 0);
        EXPECT_FALSE(window.GetSystemWindow()->IsMenuOpen());
    }
}

TEST_F(WindowTest, CursorAndSizeLimitsAndGamma)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleResizable, nullptr));
    // Stands in for a cursor handle; its address is all that is compared.
    int cursor = 0;
    window.SetCursor(&cursor);
    EXPECT_EQ(SystemWindow::Send(window.GetSystemWindow(), kMsgSetCursor, 0, 0), 1);
    EXPECT_EQ(SystemWindow::GetShownCursor(), &cursor);
    // From now on the window leaves the cursor to default processing, which shows the arrow.
    window.DisableSetCursor();
    EXPECT_EQ(SystemWindow::Send(window.GetSystemWindow(), kMsgSetCursor, 0, 0), 0);
    EXPECT_EQ(SystemWindow::GetShownCursor(), SystemWindow::kSystemArrowCursor);

    // The window may grow beyond the screen.
    SystemMinMaxInfo limits{1920, 1080};
    EXPECT_EQ(SystemWindow::Send(window.GetSystemWindow(), kMsgGetMinMaxInfo, 0,
                                 reinterpret_cast<intptr_t>(&limits)),
              0);
    EXPECT_EQ(limits.maxTrackWidth, INT_MAX);
    EXPECT_EQ(limits.maxTrackHeight, INT_MAX);

    // Three channels of 256 entries. The values differ from entry to entry and fit 16 bits: the
    // last is 767 x 85 = 65195.
    std::vector<uint16_t> ramp(768);
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = uint16_t(i * 85);
    }
    window.SetGammaRamp(ramp.data());
    EXPECT_EQ(SystemWindow::GetGammaRamp(), ramp);

    window.SetTopmost(true);
    EXPECT_TRUE(window.GetSystemWindow()->IsTopmost());
    window.Show(false);
    EXPECT_FALSE(window.IsActive());
}

TEST_F(WindowTest, AScreenSaverClosesOnInputButItsPreviewDoesNot)
{
    SystemWindow parent;
    SystemWindowDescription host;
    host.width = 152;
    host.height = 112;
    ASSERT_TRUE(parent.Create(host));
    {
        WinWindow preview;
        ASSERT_TRUE(
            preview.Initialize("Preview", 5, 5, 10, 10, nullptr, EWindow::kStyleScreenSaverPreview, &parent));
        EXPECT_EQ(preview.GetWidth(), 152);
        EXPECT_EQ(preview.GetHeight(), 112);
        EXPECT_EQ(preview.GetSystemWindow()->GetStyle(), uint32_t(kWindowChild));
        EXPECT_EQ(preview.GetSystemWindow()->GetParent(), &parent);
        for (const uint32_t message : {kMsgKeyDown, kMsgSysKeyDown, kMsgLeftButtonDown, kMsgRightButtonDown,
                                       kMsgMiddleButtonDown, kMsgMouseMove, kMsgActivate})
        {
            EXPECT_TRUE(Deliver(preview, message)) << message;
        }
        EXPECT_FALSE(Deliver(preview, kMsgClose));
    }
    // A fresh saver for each message, because the first one that counts closes it.
    for (const uint32_t message :
         {kMsgKeyDown, kMsgSysKeyDown, kMsgLeftButtonDown, kMsgRightButtonDown, kMsgMiddleButtonDown})
    {
        WinWindow saver;
        ASSERT_TRUE(saver.Initialize("Saver", 0, 0, 640, 480, nullptr, EWindow::kStyleScreenSaver, nullptr));
        EXPECT_FALSE(Deliver(saver, message)) << message;
        // A screen saver shows no cursor.
        EXPECT_EQ(SystemWindow::Send(saver.GetSystemWindow(), kMsgSetCursor, 0, 0), 1);
        EXPECT_EQ(SystemWindow::GetShownCursor(), nullptr);
    }
    // The move counter is shared and never reset: the first 24 moves are the mouse settling.
    {
        WinWindow saver;
        ASSERT_TRUE(saver.Initialize("Saver", 0, 0, 640, 480, nullptr, EWindow::kStyleScreenSaver, nullptr));
        // The preview's move above was not counted: 24 moves still pass here and the 25th closes
        // the saver. The count runs for the whole process, so moves posted to a saver before this
        // test would use up part of the 24.
        for (int move = 1; move < 25; ++move)
        {
            EXPECT_TRUE(Deliver(saver, kMsgMouseMove)) << move;
        }
        EXPECT_FALSE(Deliver(saver, kMsgMouseMove));
    }
    WinWindow later;
    ASSERT_TRUE(later.Initialize("Saver", 0, 0, 640, 480, nullptr, EWindow::kStyleScreenSaver, nullptr));
    // Losing activation closes a saver at once, with no settling time.
    EXPECT_FALSE(Deliver(later, kMsgActivate, 0));
}

TEST_F(WindowTest, MakingANewWindowLeavesNoQuitBehindForIt)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Saver", 0, 0, 640, 480, nullptr, EWindow::kStyleScreenSaver, nullptr));
    // Initializing again replaces the saver's system window. If its going posted a quit, the new
    // window's loop would end on its first pump.
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    EXPECT_TRUE(window.ProcessMessages());
    {
        WinWindow saver;
        ASSERT_TRUE(saver.Initialize("Saver", 0, 0, 640, 480, nullptr, EWindow::kStyleScreenSaver, nullptr));
    }
    EXPECT_TRUE(window.ProcessMessages());
    // Messages for a window that went are dropped with it.
    SystemWindow::Post(window.GetSystemWindow(), kMsgClose, 0, 0);
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    EXPECT_TRUE(window.ProcessMessages());
}

TEST_F(WindowTest, AWrappedWindowIsCommandedButNeitherPumpedNorDestroyed)
{
    SystemWindow system;
    SystemWindowDescription description;
    description.style = kWindowOverlappedWindow;
    description.width = 300;
    description.height = 200;
    ASSERT_TRUE(system.Create(description));
    {
        HwndWindow window(&system);
        // Succeeds without applying its arguments: the wrapped window keeps its 300 x 200 and its
        // style.
        EXPECT_TRUE(window.Initialize("ignored", 0, 0, 1, 1, nullptr, EWindow::kStylePopup, nullptr));
        EXPECT_EQ(window.GetStyle(), EWindow::kStyleWindowed);
        EXPECT_EQ(window.GetWidth(), 300);
        // Here the width includes the frame, so the client area is 16 less: 284.
        EXPECT_EQ(window.GetClientWidth(), 300 - 16);
        window.SetSize(640, 480, EWindow::kStylePopup);
        EXPECT_EQ(system.GetStyle(), uint32_t(kWindowPopup));
        // A pop-up has no frame, so inner and outer width are both 640.
        EXPECT_EQ(window.GetWidth(), 640);
        window.Center();
        EXPECT_EQ(window.GetX(), SystemWindow::GetDesktopMode().width / 2 - 320);
        window.SetCaption("Editor");
        EXPECT_EQ(system.GetCaption(), "Editor");
        window.Activate();
        EXPECT_TRUE(window.IsActive());
        window.Close();
        SystemMessage message;
        // Closing a wrapped window posts a quit and destroys nothing. The test takes the quit off
        // the queue itself, so it does not reach a later pump.
        ASSERT_TRUE(SystemWindow::PeekMessage(message));
        EXPECT_EQ(message.message, uint32_t(kMsgQuit));
        EXPECT_TRUE(window.ProcessMessages());
    }
    EXPECT_TRUE(system.IsCreated());
}

TEST(SystemWindow, TranslatesTypedKeysAndTakesTheQuitLast)
{
    SystemWindow window;
    ASSERT_TRUE(window.Create(SystemWindowDescription()));
    // Posted before the key, yet taken last: a quit waits until the other messages are gone.
    SystemWindow::PostQuit(3);
    SystemWindow::Post(&window, kMsgKeyDown, 'Q', 0);
    std::vector<SystemMessage> taken;
    SystemMessage message;
    while (SystemWindow::PeekMessage(message))
    {
        taken.push_back(message);
        // Translating the key queues a character message while the loop is running, and that one
        // still comes before the quit. Without Shift, 'Q' becomes 'q'.
        SystemWindow::TranslateMessage(message);
    }
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, uint32_t(kMsgKeyDown));
    EXPECT_EQ(taken[1].message, uint32_t(kMsgChar));
    EXPECT_EQ(taken[1].first, uintptr_t('q'));
    EXPECT_EQ(taken[2].message, uint32_t(kMsgQuit));
    EXPECT_EQ(taken[2].first, 3u);
    // Without a procedure every message gets default processing: a close destroys the window.
    EXPECT_FALSE(window.IsMenuOpen());
    SystemWindow::Send(&window, kMsgSysKeyUp, kKeyAlt, 0);
    EXPECT_TRUE(window.IsMenuOpen());
    SystemWindow::Send(&window, kMsgClose, 0, 0);
    EXPECT_FALSE(window.IsCreated());
    // A destroyed window takes no more messages, and Post says so.
    EXPECT_FALSE(SystemWindow::Post(&window, kMsgClose, 0, 0));
}

TEST(SystemWindow, InputQueueKeepsOrderAndDropsTheOldestWhenFull)
{
    SystemWindow window;
    // No Create is needed for the input queue. It holds 4096 entries, so of 5000 the first 904 are
    // dropped and key 904 becomes the oldest.
    for (int i = 0; i < 5000; ++i)
    {
        SystemInputMessage message;
        message.kind = SystemInputMessage::kKeyDown;
        message.key = i;
        window.PostInput(message);
    }
    std::deque<SystemInputMessage> taken;
    EXPECT_EQ(window.TakeInput(taken), 4096u);
    ASSERT_EQ(taken.size(), 4096u);
    EXPECT_EQ(taken.front().key, 5000 - 4096);
    EXPECT_EQ(taken.back().key, 4999);
    taken.clear();
    // The first call emptied the queue.
    EXPECT_EQ(window.TakeInput(taken), 0u);
}

} // namespace
