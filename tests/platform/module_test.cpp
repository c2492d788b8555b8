/*
 * Checks how module names become file names, which names each of the two loaders accepts, and who
 * answers a message box. The loading tests open real libraries, so the engine's headless render
 * module and the system's Lua and zlib libraries must be present.
 */
#include "platform/messagebox.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

TEST(Module, WindowsNamesMapToOurModuleFiles)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"direct3d", "libgame_render_headless.so"},
        {"direct3d11", "libgame_render_headless.so"},
        {"directinput.dll", "libgame_input_window.so"},
        {"mysound.dll", "mysound.so"},
        {"mysound", "mysound.so"},
        {"libfoo.so", "libfoo.so"},
        {"liblua5.1.so.0", "liblua5.1.so.0"},
        {"soundmixer.dll", "libgame_sound_mixer.so"},
        {"/modules/libfoo.so.dll", "/modules/libfoo.so"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MapModuleName(c.name), c.file) << c.name;
    }
}

TEST(Module, LoadsFromTheModuleFolderAndRefusesWhatIsMissing)
{
    ModuleHandle module = LoadModule("direct3d");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetModuleEntry(module, "CreateRenderDevice"), nullptr);
    EXPECT_EQ(GetModuleEntry(module, "NoSuchEntry"), nullptr);
    FreeModule(module);

    EXPECT_EQ(LoadModule("no_such_module"), nullptr);
    EXPECT_EQ(LoadModule(""), nullptr);
    // A null handle, which a failed load returns, gives a null entry, so the lookup tolerates it.
    EXPECT_EQ(GetModuleEntry(nullptr, "CreateRenderDevice"), nullptr);
}

TEST(Module, ASystemLibraryLoadsOnlyThroughTheLoadersSearch)
{
    const struct
    {
        const char* name;
        bool loads;
    } cases[] = {
        // Mapped through the table, as the script binding names it.
        {"lua51.dll", true},
        {"libz.so.1", true},
        // A module of the engine's own folder is not on the loader's search.
        {"direct3d", false},
        {"/usr/lib/x86_64-linux-gnu/libz.so.1", false},
        {"../libz.so.1", false},
        {"", false},
        {"no_such_library", false},
    };
    for (const auto& c : cases)
    {
        // A new string for each case keeps an earlier refusal's text from counting for this one.
        // The reason must be filled exactly when the load fails.
        std::string reason;
        EXPECT_EQ(LoadSystemModule(c.name, reason) != nullptr, c.loads) << c.name;
        EXPECT_EQ(reason.empty(), c.loads) << c.name << ": " << reason;
    }
}

// The hook copies both texts here so that the test can compare them after the box has returned.
std::string gLastCaption;
std::string gLastText;

int RecordingHook(const char* caption, const char* text, unsigned int)
{
    gLastCaption = caption;
    gLastText = text;
    // The same box without a hook is not expected to give this answer, so receiving it shows that
    // the hook's result was passed back.
    return kMessageBoxResultIgnore;
}

TEST(MessageBox, AHookSeesTheBoxAndGivesTheAnswer)
{
    MessageBoxHook previous = SetMessageBoxHook(RecordingHook);
    EXPECT_EQ(ShowMessageBox("Core Info", "two cores", kMessageBoxOk), kMessageBoxResultIgnore);
    EXPECT_EQ(gLastCaption, "Core Info");
    EXPECT_EQ(gLastText, "two cores");
    SetMessageBoxHook(previous);

    ::testing::internal::CaptureStderr();
    // With the recording hook taken out, the box is expected to print its caption and text to
    // stderr and answer OK without waiting for anyone.
    EXPECT_EQ(ShowMessageBox("Fatal Error", "no device", kMessageBoxIconError), kMessageBoxResultOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fatal Error: no device\n");
}

} // namespace
