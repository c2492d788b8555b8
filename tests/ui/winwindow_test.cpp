#include "platform/systemwindow.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

class CountingHandler : public WindowEventHandler
{
public:
    void OnMinimize() override { ++minimized; }
    void OnActivate(bool active) override { activations += active ? 1 : 0; }
    int minimized = 0;
    int activations = 0;
};

TEST(WinWindow, StandsInForAWindowWithPlacementFocusAndQuit)
{
    WinWindow window;
    EXPECT_EQ(window.GetSystemWindow(), nullptr);
    ASSERT_TRUE(window.Initialize("Game", 10, 20, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    ASSERT_NE(window.GetSystemWindow(), nullptr);
    EXPECT_EQ(window.GetSystemWindow()->GetCaption(), "Game");
    EXPECT_EQ(window.GetClientWidth(), 640);
    EXPECT_EQ(window.GetClientHeight(), 480);
    // Centred on the stand-in desktop.
    EXPECT_EQ(window.GetX(), SystemWindow::GetDesktopMode().width / 2 - 320);
    EXPECT_EQ(window.GetY(), SystemWindow::GetDesktopMode().height / 2 - 240);
    EXPECT_TRUE(window.IsActive());

    CountingHandler handler;
    window.RegisterEventHandler(&handler);
    window.RegisterEventHandler(&handler);
    window.Minimize();
    EXPECT_EQ(handler.minimized, 1);
    EXPECT_FALSE(window.IsActive());
    window.UnregisterEventHandler(&handler);
    window.Minimize();
    EXPECT_EQ(handler.minimized, 1);

    window.SetSize(800, 600, EWindow::kStyleResizable);
    EXPECT_EQ(window.GetWidth(), 800);
    EXPECT_EQ(window.GetStyle(), EWindow::kStyleResizable);

    EXPECT_TRUE(window.ProcessMessages());
    window.GetSystemWindow()->PostQuit();
    EXPECT_FALSE(window.ProcessMessages());
    EXPECT_TRUE(window.ProcessMessages());
    window.Close();
    EXPECT_FALSE(window.ProcessMessages());
    EXPECT_TRUE(window.IsClosed());
}

TEST(SystemWindow, InputQueueKeepsOrderAndDropsTheOldestWhenFull)
{
    SystemWindow window;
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
    EXPECT_EQ(window.TakeInput(taken), 0u);
}

} // namespace
