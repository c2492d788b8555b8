#include "audio/soundmanager.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

TEST(SoundManager, WithoutAWindowNothingLoadsAndStartUpGoesOn)
{
    SoundManager sound(nullptr);
    EXPECT_TRUE(sound.Initialize(nullptr, "no_such_sound_module"));
    EXPECT_FALSE(sound.IsInitialized());
    EXPECT_EQ(sound.GetSoundSystem(), nullptr);
    sound.SetEarsPosition(WorldVec3());
    EXPECT_EQ(sound.GetEarsPosition().GetRegion(), nullptr);
    sound.Update(16, nullptr);
}

TEST(SoundManager, AMissingModuleIsAFailedInitialisation)
{
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr));
    SoundManager sound(nullptr);
    EXPECT_FALSE(sound.Initialize(&window, "no_such_sound_module"));
    EXPECT_EQ(sound.GetState(), SoundManager::kStateOff);
    // A module without the sound entry points is refused too.
    EXPECT_FALSE(sound.Initialize(&window, ENGINE_TEST_MODULE_DIR "/libgame_render_headless.so"));
    EXPECT_EQ(sound.GetSoundSystem(), nullptr);
}

} // namespace
