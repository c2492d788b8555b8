/*
 * Checks how render devices are made from names, configured and destroyed, and how the headless
 * device carries out and records calls. The first tests go through RenderDevice::Create and its
 * module table, or through GraphicsEngine, which falls back to "direct3d" when the named device
 * fails. The later ones put a RecordingDevice and its back buffer in a DeviceRig, issue calls and
 * read back pixels, memory counters and the debug snapshot. That snapshot describes the last draw
 * let through, so a changed state shows only after another draw. Hardware set through the module's
 * configuration entry is shared by its devices and must be put back.
 */
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/tempfolder.h"
#include "platform/module.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

const std::string kHeadless = "headless";

TEST(RenderDevice, GenerationNamesIgnoreCaseAndUnknownNamesGiveZero)
{
    struct Case
    {
        const char* name;
        RenderGenerationId id;
    };
    // Upper and lower case may be mixed freely. A name that is not known, an empty one and null
    // all give the same unknown id, so a caller need not test for null first.
    const Case cases[] = {
        {"DirectX11", kRenderGenerationDirectX11}, {"directx11", kRenderGenerationDirectX11},
        {"GEFORCE3", kRenderGenerationGeForce3},   {"XBoxOne", kRenderGenerationXBoxOne},
        {"Voodoo2", kRenderGenerationUnknown},     {"", kRenderGenerationUnknown},
        {nullptr, kRenderGenerationUnknown},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RenderDevice::GetGenerationForName(c.name), c.id) << (c.name != nullptr ? c.name : "null");
    }
    EXPECT_STREQ(RenderDevice::GetNameForGeneration(kRenderGenerationR200), "R200");
}

TEST(RenderDevice, HeadlessModuleMakesADeviceThatKeepsItsResourcesInMemory)
{
    RenderDevice* device = RenderDevice::Create(kHeadless.c_str(), false);
    ASSERT_NE(device, nullptr);
    // The result is the device's place in the table of loaded modules; -1 would mean that it is
    // not listed.
    EXPECT_GE(RenderDevice::FindDeviceLibrary(device), 0);
    ASSERT_TRUE(device->Initialize());
    EXPECT_EQ(device->GetGeneration(), kRenderGenerationDirectX11);

    // The primary surface is what Clear fills and ReadFrameBuffer reads, so it has to exist before
    // both.
    RenderDeviceSettings settings;
    settings.width = 4;
    settings.height = 2;
    RenderSurface* primary = device->CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);
    device->SetClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    device->Clear(1, 1.0f);
    // 4 x 2 pixels of one word each. They start at zero, so the 255s found below must come from
    // the clear.
    uint32_t pixels[8] = {};
    ASSERT_TRUE(device->ReadFrameBuffer(pixels, 4, 2));
    // Read as bytes to check the order in memory: red first, alpha last.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[3], 255);

    const uint8_t texels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Taken before the texture is made, so the check does not depend on what the primary surface
    // already uses.
    const unsigned int before = device->GetFreeVideoMemory();
    RenderTexture* texture = device->CreateTexture(2, 2, 2, texels, 0);
    ASSERT_NE(texture, nullptr);
    // 2 x 2 pixels of 4 bytes take 16.
    EXPECT_EQ(device->GetFreeVideoMemory(), before - 16);
    unsigned int pitch = 0;
    const uint8_t* stored = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
    // A row is 2 pixels of 4 bytes with no padding, so the 16 source bytes lie in one piece and
    // index 15 is the last of them.
    EXPECT_EQ(pitch, 8u);
    EXPECT_EQ(stored[15], 16);
    texture->Unlock();
    device->DestroyTexture(&texture);
    EXPECT_EQ(texture, nullptr);
    // The whole amount comes back, so creating and destroying textures does not wear the memory
    // down.
    EXPECT_EQ(device->GetFreeVideoMemory(), before);

    const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};
    RenderVertexDeclaration* declaration = device->CreateVertexDeclaration(elements, 3);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetVertexSize(), 24u);
    device->DestroyVertexDeclaration(&declaration);
    EXPECT_EQ(declaration, nullptr);

    // The surface goes before the device that made it. Both calls clear the caller's pointer,
    // which keeps it from being used again.
    device->DestroySurface(&primary);
    EXPECT_EQ(primary, nullptr);
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
}

// Tests choose the hardware through the module's configuration entry; live devices follow it.
TEST(RenderDevice, TheHeadlessModuleTakesItsHardwareFromTheConfigurationEntry)
{
    // The test holds the module itself, because the configuration entry is a function inside it
    // and must stay loaded while it is called.
    ModuleHandle module = LoadFolderModule(kHeadless.c_str());
    auto configure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
        GetModuleEntry(module, kConfigureHeadlessDeviceEntry));
    ASSERT_NE(configure, nullptr);
    // Made before the configuration is changed, to show that a device already alive follows it
    // too.
    RenderDevice* live = RenderDevice::Create(kHeadless.c_str(), false);
    ASSERT_NE(live, nullptr);
    RenderDeviceSettings settings;
    settings.width = 8;
    settings.height = 8;
    RenderSurface* primary = live->CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);

    // The values differ from what the device reports without a configuration, such as its
    // DirectX11 generation, so a setting that did not arrive would be noticed.
    HeadlessDeviceConfig config;
    config.generation = kRenderGenerationGeForce5;
    config.adapterId = 0x1234;
    config.videoMemorySize = 4096;
    config.displayModeCount = 1;
    config.displayModes[0] = {640, 480, 0, 75, 1};
    config.supportsDepthRenderTargets = false;
    config.canSampleDepthSurface = true;
    config.supports16bitColorWithDepth = false;
    config.deviceLost = true;
    configure(&config);

    // Made after the change. The loop below expects the same answers from both devices.
    RenderDevice* later = RenderDevice::Create(kHeadless.c_str(), false);
    ASSERT_NE(later, nullptr);
    for (RenderDevice* device : {live, later})
    {
        EXPECT_EQ(device->GetGeneration(), kRenderGenerationGeForce5);
        EXPECT_EQ(device->GetAdapterId(), 0x1234u);
        EXPECT_EQ(device->GetVideoMemorySize(), 4096u);
        mem::vector<RenderDisplayMode> modes;
        device->GetSupportedDisplayModes(modes);
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0], (RenderDisplayMode{640, 480, 0, 75, 1}));
        EXPECT_FALSE(device->SupportsDepthRenderTargets());
        EXPECT_TRUE(device->CanSampleDepthSurface());
        EXPECT_FALSE(device->Supports16bitColorWithDepth());
        EXPECT_TRUE(device->DeviceLost());
        // A lost device starts no frame and cannot be reset while the configuration still says
        // that it is lost.
        EXPECT_FALSE(device->BeginFrame());
        EXPECT_FALSE(device->ResetDevice(settings));
        // 4096 bytes of video memory: a 64 x 64 colour texture does not fit.
        EXPECT_EQ(device->CreateTexture(64, 64, kRenderFormatColor32, nullptr, 0), nullptr);
        EXPECT_TRUE(device->IsOutOfVideoMemory());
        // 8 x 8 x 4 is 256 bytes, which fits. The success also clears the out-of-memory flag the
        // refused texture left behind.
        RenderTexture* small = device->CreateTexture(8, 8, kRenderFormatColor32, nullptr, 0);
        EXPECT_NE(small, nullptr);
        EXPECT_FALSE(device->IsOutOfVideoMemory());
        device->DestroyTexture(&small);
    }

    config.deviceLost = false;
    // This flag refuses textures whatever the size: 1 x 1 takes just 4 bytes of the 4096 and still
    // fails below.
    config.outOfVideoMemory = true;
    configure(&config);
    EXPECT_FALSE(live->DeviceLost());
    EXPECT_TRUE(live->BeginFrame());
    live->EndFrame();
    EXPECT_EQ(live->CreateTexture(1, 1, kRenderFormatColor32, nullptr, 0), nullptr);
    EXPECT_TRUE(live->IsOutOfVideoMemory());

    // Null restores the defaults. The configuration belongs to the module and not to a device, so
    // leaving it changed could reach devices made by later tests.
    configure(nullptr);
    EXPECT_EQ(live->GetGeneration(), kRenderGenerationDirectX11);
    EXPECT_FALSE(live->DeviceLost());
    // The surface goes first, then the devices, and the module last, since the devices' code lies
    // in it.
    live->DestroySurface(&primary);
    RenderDevice::Destroy(live);
    RenderDevice::Destroy(later);
    FreeModule(module);
}

// Device names come from settings: only plain names reach a module, and only in the module folder.
TEST(RenderDevice, OnlyPlainNamesOfModulesInTheModuleFolderMakeDevices)
{
    // The macro has to be a string literal, because it is joined with the file name at compile
    // time.
    const std::string folderModule = ENGINE_TEST_MODULE_DIR "/libgame_render_headless.so";
    struct Case
    {
        std::string name;
        bool created;
    };
    // The long plain name is exactly kMaxPlainModuleName characters: "_headless" adds the 9 that
    // were taken off. It is refused because no such module exists, while the row with one
    // character more is over the length. "Headless" shows that, unlike generation names, device
    // names keep their case.
    const Case cases[] = {
        {"headless", true},
        {"direct3d", true},
        {"direct3d11", true},
        {"libgame_render_headless", true}, // a name the table does not know: "<name>.so"
        {std::string(kMaxPlainModuleName - 9, 'x') + "_headless", false}, // plain, long, missing
        {folderModule, false},                                            // the very file, but as a path
        {folderModule + ".dll", false},                                   // a path in the form the table maps
        {"../modules/libgame_render_headless", false},
        {"libgame_render_headless.so", false},
        {"headless.dll", false},
        {"Headless", false},
        {"head less", false},
        {"headless\n", false},
        {"", false},
        {std::string(kMaxPlainModuleName + 1, 'a'), false},
        {"no_such_device", false},
    };
    for (const Case& c : cases)
    {
        // For refused names the result is null, and Destroy below is given that null as well.
        RenderDevice* device = RenderDevice::Create(c.name.c_str(), false);
        EXPECT_EQ(device != nullptr, c.created) << c.name;
        RenderDevice::Destroy(device);
    }
    // Kept out of the table because a std::string cannot be made from a null pointer.
    EXPECT_EQ(RenderDevice::Create(nullptr, false), nullptr);
}

// With ENGINE_MODULE_PATH set, its folder is the only one looked in, even for a device whose module
// the process has already loaded from the default folder.
TEST(RenderDevice, TheModuleFolderOverrideIsTheOnlyPlaceLookedIn)
{
    // Stays alive through the test, so its module is in the process while the second Create runs.
    // A lookup that settled for a loaded module would succeed there.
    RenderDevice* loaded = RenderDevice::Create("headless", false);
    ASSERT_NE(loaded, nullptr);

    const test::ScratchFolder empty("renderdevice-modules");
    const char* previous = std::getenv("ENGINE_MODULE_PATH");
    // Copied, because the text getenv points at may change or go away once setenv is called. An
    // unset variable is told apart by previous being null.
    const std::string kept = previous != nullptr ? previous : "";
    // The last argument of 1 overwrites a value that is already set.
    setenv("ENGINE_MODULE_PATH", empty.Path().c_str(), 1);
    RenderDevice* stranger = RenderDevice::Create("headless", false);
    // The environment is shared by the whole process, so it is put back before the result is
    // checked. An unset variable is removed again instead of being left empty.
    if (previous != nullptr)
    {
        setenv("ENGINE_MODULE_PATH", kept.c_str(), 1);
    }
    else
    {
        unsetenv("ENGINE_MODULE_PATH");
    }
    // Null although the default folder has the module: the search does not go on there.
    EXPECT_EQ(stranger, nullptr);
    RenderDevice::Destroy(stranger);
    RenderDevice::Destroy(loaded);
}

TEST(RenderDevice, ARefusedNameIsReportedAndFallsBackToDirect3d)
{
    // Made before the graphics engine, so it is there to catch the message logged while the device
    // is created.
    test::CapturingEngine engine;
    GraphicsEngine graphics;
    GraphicsEngineSettings settings = test::HeadlessSettings(64, 64);
    // The name is refused for being a path, before the question of whether its device would start.
    settings.deviceName = ENGINE_TEST_MODULE_DIR "/libgame_render_failing.so";
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    // The message quotes the name as it was given in the settings.
    EXPECT_TRUE(engine.Logged("Couldn't create rendering device '" + settings.deviceName + "'!"));
    // The device in use is the one "direct3d" stands for in these tests.
    EXPECT_STREQ(graphics.GetRenderDevice()->GetDescription(), "Headless render device");
}

TEST(RenderDevice, UnknownDeviceIsForgottenSafely)
{
    // A device not in the table: only the caller's pointer is cleared.
    RenderDevice* stranger = reinterpret_cast<RenderDevice*>(0x1000);
    // The address is made up and points at no object, so Destroy may only compare it with the
    // table. Calling anything on it would crash.
    RenderDevice::Destroy(stranger);
    EXPECT_EQ(stranger, nullptr);
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(nullptr), -1);
}

TEST(RenderDevice, CreatingAndDestroyingDevicesNeverFillsTheTable)
{
    // Three times the table's size. If Destroy left its entry taken, the first creation after
    // kMaxDeviceLibraries would return null.
    for (int i = 0; i < 3 * RenderDevice::kMaxDeviceLibraries; ++i)
    {
        RenderDevice* device = RenderDevice::Create(kHeadless.c_str(), false);
        ASSERT_NE(device, nullptr) << i;
        RenderDevice::Destroy(device);
    }
}

// The exit code tells what happened: 0 when the device after the last free entry is refused, 1
// when one of the first 32 could not be made, 2 when the extra one was created after all.
TEST(RenderDeviceDeathTest, TheModuleTableHoldsThirtyTwoDevices)
{
    // In a child process: the 32 devices stay alive until it ends.
    EXPECT_EXIT(
        {
            for (int i = 0; i < RenderDevice::kMaxDeviceLibraries; ++i)
            {
                if (RenderDevice::Create(kHeadless.c_str(), false) == nullptr)
                {
                    // _Exit ends the child at once, without running destructors or exit handlers
                    // on the devices still alive.
                    std::_Exit(1);
                }
            }
            std::_Exit(RenderDevice::Create(kHeadless.c_str(), false) == nullptr ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GraphicsEngine, FailingDeviceFallsBackToDirect3dOnce)
{
    GraphicsEngine graphics;
    GraphicsEngineSettings settings;
    // The failing module's device never initialises; "direct3d" is the headless device.
    settings.deviceName = "libgame_render_failing";
    // A size other than a default-looking one shows that the fallback device is created with the
    // caller's settings.
    settings.width = 320;
    settings.height = 200;
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    ASSERT_NE(graphics.GetRenderDevice(), nullptr);
    EXPECT_STREQ(graphics.GetRenderDevice()->GetDescription(), "Headless render device");
    EXPECT_EQ(graphics.GetWidth(), 320);
    EXPECT_EQ(graphics.GetHeight(), 200);
    // CreateDevice has to come first: Initialize works with the device it chose.
    EXPECT_TRUE(graphics.Initialize(nullptr, settings, nullptr));
    // The version is that of the headless device which took over.
    EXPECT_EQ(graphics.GetPixelShaderVersion(), 7);
}

TEST(GraphicsEngine, DirectoryTextureReductionsKeepTheLongestPrefixFirst)
{
    GraphicsEngine graphics;
    const GraphicsEngineSettings settings = test::HeadlessSettings(64, 64);
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    // Fills in the folder list examined below.
    graphics.Initialize(nullptr, settings, nullptr);

    // Longer prefixes come first, so the first match is the most specific one: a path under "level
    // art/flora/trees" must meet that entry before "level art". The lengths here run 22, 21, 21,
    // 9, 5, 2, 2.
    const char* expectedOrder[] = {"terraintextures/plants",
                                   "terraintextures/grass",
                                   "level art/flora/trees",
                                   "level art",
                                   "items",
                                   "ui",
                                   "fx"};
    // An ASSERT, since the loop reads seven entries.
    ASSERT_EQ(graphics.GetDirectoryReductions().size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(graphics.GetDirectoryReductions()[i].prefix, expectedOrder[i]);
    }

    // The general reduction. A path that matches no folder, such as the one under "creatures",
    // gets exactly this 1.
    graphics.SetTextureReduction(1);
    struct Case
    {
        const char* path;
        int reduction;
    };
    // The two "level art/rocks" paths differ only in capitals. The first finds its folder and gets
    // 0; the second finds none and falls back to the general 1.
    const Case cases[] = {
        {"level art/flora/trees/oak.tex", 1},
        {"level art/rocks/stone.tex", 0},
        {"Level Art/rocks/stone.tex", 1}, // the path is compared as given
        {"creatures/boar.tex", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(graphics.GetTextureReduction(std::string(c.path)), c.reduction) << c.path;
    }

    // An existing prefix is replaced in place; backslashes and capitals are normalised.
    graphics.SetDirectoryTextureReduction("UI", 2);
    // Seven entries and one new one make eight, since "UI" only replaced "ui". The new prefix has
    // 15 characters, so it goes behind the three longer ones, to index 3, and before "level art".
    graphics.SetDirectoryTextureReduction("Level Art\\Flora", 3);
    EXPECT_EQ(graphics.GetDirectoryReductions().size(), 8u);
    // The 2 set for the folder is added to the general reduction of 1.
    EXPECT_EQ(graphics.GetTextureReduction(std::string("ui/button.tex")), 3);
    EXPECT_EQ(graphics.GetDirectoryReductions()[3].prefix, "level art/flora");
}

} // namespace

namespace
{

// A recording device with a back buffer of that size.
struct DeviceRig
{
    // The default size is for tests that do not look at pixels.
    explicit DeviceRig(unsigned int width = 4, unsigned int height = 3)
    {
        RenderDeviceSettings settings;
        settings.width = width;
        settings.height = height;
        primary = device.CreatePrimarySurface(nullptr, settings);
    }
    // The body runs before the members are destroyed, so the device is still there to take its
    // surface back.
    ~DeviceRig() { device.DestroySurface(&primary); }

    // The surface's pixels as red, green, blue, alpha words, top row first.
    static std::vector<uint32_t> Read(RenderSurface* surface, int width, int height)
    {
        // The cast comes before the multiplication, so the product is formed as size_t and not as
        // int.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        surface->ReadPixels(pixels.data(), width, height, kRenderFormatColor32);
        return pixels;
    }

    test::RecordingDevice device;
    RenderSurface* primary = nullptr;
};

// Copies the bytes in memory order instead of shifting them, so the word matches a pixel read as
// red, green, blue, alpha on a machine of either byte order.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

} // namespace

// Clear fills every bound colour target (and only those); reads come back red first, top row first.
TEST(HeadlessDevice, ClearFillsTheBoundTargetsAndReadsComeBackTopRowFirst)
{
    DeviceRig rig(4, 3);
    ASSERT_NE(rig.primary, nullptr);
    // Neither surface has a depth part, and both are the size of the primary one, so the same
    // reads work on all three.
    RenderSurface* second =
        rig.device.CreateRenderSurface(4, 3, kRenderFormatColor32, kRenderFormatNone, false);
    RenderSurface* unbound =
        rig.device.CreateRenderSurface(4, 3, kRenderFormatColor32, kRenderFormatNone, false);
    ASSERT_NE(second, nullptr);
    // Bound beside the primary surface, which is already the first target. The other surface is
    // made but never bound.
    rig.device.SetRenderTarget(1, second);
    rig.device.SetClearColor(Color(1.0f, 0.5f, 0.0f, 1.0f));
    rig.device.Clear(kRenderClearColor | kRenderClearDepth, 1.0f);

    // 0.5 * 255 is 127.5, which rounds up to 128.
    const uint32_t orange = Rgba(255, 128, 0, 255);
    for (RenderSurface* surface : {rig.primary, second})
    {
        for (uint32_t pixel : DeviceRig::Read(surface, 4, 3))
        {
            EXPECT_EQ(pixel, orange);
        }
    }
    // Still zero, as it was made.
    EXPECT_EQ(DeviceRig::Read(unbound, 4, 3)[0], 0u);

    // The texture holds blue, green, red, alpha; a distinct top row shows the row order.
    const uint8_t top[4 * 4] = {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
    // Replaces row 0 alone: 4 pixels wide, 1 high, 16 bytes a row. Blue 10, green 20, red 30 must
    // come back with red in front, as 30, 20, 10.
    rig.primary->GetTexture()->Update(top, 0, 0, 4, 1, 16);
    std::vector<uint32_t> frame(12);
    ASSERT_TRUE(rig.device.ReadFrameBuffer(frame.data(), 4, 3));
    EXPECT_EQ(frame[0], Rgba(30, 20, 10, 40));
    // Index 4 is the first pixel of the second row, untouched since the clear. With the rows
    // upside down the new pixels would be in the last row instead.
    EXPECT_EQ(frame[4], orange);

    // Unbinding the target leaves its pixels alone on the next clear.
    rig.device.SetRenderTarget(1, nullptr);
    rig.device.SetClearColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    rig.device.Clear(kRenderClearColor, 1.0f);
    // Index 11 is the last of the 12 pixels, so the whole surface is covered by the check of first
    // and last places.
    EXPECT_EQ(DeviceRig::Read(second, 4, 3)[11], orange);
    EXPECT_EQ(DeviceRig::Read(rig.primary, 4, 3)[11], Rgba(0, 0, 255, 255));
    rig.device.DestroySurface(&second);
    rig.device.DestroySurface(&unbound);
}

// The debug limit lets only the first draws through; faces count those, the debug queries
// describe the last of them with the states it drew with.
TEST(HeadlessDevice, TheDrawLimitDecidesWhichDrawsCountAndWhichOneTheDebuggerSees)
{
    struct Case
    {
        int limit;
        unsigned int faces;
        const char* shader; // of the last draw let through
        const char* object;
        unsigned int srcBlend;
    };
    // Four draws of 1, 2, 4 and 8 faces: the first two by "Shaders/a.ssh" in "rock", the others
    // by "Shaders/b.ssh" in "tree" with SrcAlpha blending.
    const Case cases[] = {
        {-1, 15, "Shaders/b.ssh", "tree", kRenderBlendSrcAlpha},
        {0, 0, "", "", kRenderBlendOne},
        {1, 1, "Shaders/a.ssh", "rock", kRenderBlendOne},
        {3, 7, "Shaders/b.ssh", "tree", kRenderBlendSrcAlpha},
        {9, 15, "Shaders/b.ssh", "tree", kRenderBlendSrcAlpha},
    };
    // A new rig for each limit, so no record or count is carried over from the case before.
    for (const Case& c : cases)
    {
        DeviceRig rig;
        RenderPixelShader* a = rig.device.CreatePixelShader("Shaders/a.ssh", nullptr, 0);
        RenderPixelShader* b = rig.device.CreatePixelShader("Shaders/b.ssh", nullptr, 0);
        RenderPassHandle opaque = rig.device.CreatePass("opaque");
        RenderPassHandle blended = rig.device.CreatePass("blended");
        // Set before the draws, as it is compared with each of them in turn. With a limit of 3 the
        // faces are 1 + 2 + 4 = 7; with -1 or 9 nothing is held back and they are 15.
        rig.device.SetDebugDrawCallLimit(c.limit);
        ASSERT_TRUE(rig.device.BeginFrame());
        const int faces[] = {1, 2, 4, 8};
        for (int i = 0; i < 4; ++i)
        {
            const bool second = i >= 2;
            // The name of the event open at the time of the draw is what GetDebugObjectName gives
            // back.
            rig.device.BeginPerfEvent(second ? "tree" : "rock");
            rig.device.SetPass(second ? blended : opaque, second ? 1u : 0u);
            rig.device.SetPixelShader(second ? b : a);
            rig.device.SetSrcBlend(second ? kRenderBlendSrcAlpha : kRenderBlendOne);
            // A triangle list needs three vertices a face. The doubling counts make each sum of
            // faces stand for one particular set of draws.
            rig.device.Draw(kRenderTriangleList, 0, 3 * faces[i], faces[i], 0, 0);
            rig.device.EndPerfEvent();
        }
        // States changed after the draws do not reach the snapshot.
        rig.device.SetSrcBlend(kRenderBlendInvConstant);

        // Draws held back by the limit are counted as well. The debugger takes its total from
        // here, so lowering the limit must not lower the total.
        EXPECT_EQ(rig.device.GetNumDrawCalls(), 4u) << c.limit;
        EXPECT_EQ(rig.device.GetNumFacesRendered(), c.faces) << c.limit;
        EXPECT_STREQ(rig.device.GetDebugShaderName(), c.shader) << c.limit;
        EXPECT_STREQ(rig.device.GetDebugObjectName(), c.object) << c.limit;
        RenderStateSnapshot states;
        rig.device.GetDebugRenderStates(states);
        // With a limit of 0 no draw got through, so there is nothing to describe: the names are
        // empty and the snapshot is not valid.
        EXPECT_EQ(states.valid, c.limit != 0) << c.limit;
        if (c.limit != 0)
        {
            EXPECT_EQ(states.srcBlend, c.srcBlend) << c.limit;
            // The blend tells which pair of draws the last one belongs to, and so which style and
            // pass index to expect.
            EXPECT_STREQ(rig.device.GetDebugStyleName(),
                         c.srcBlend == kRenderBlendOne ? "opaque" : "blended");
            EXPECT_EQ(rig.device.GetDebugPassIndex(), c.srcBlend == kRenderBlendOne ? 0u : 1u);
        }
        rig.device.EndFrame();

        // A new frame starts the counts again.
        ASSERT_TRUE(rig.device.BeginFrame());
        // The counts drop at BeginFrame, not at the next draw.
        EXPECT_EQ(rig.device.GetNumDrawCalls(), 0u);
        EXPECT_EQ(rig.device.GetNumFacesRendered(), 0u);
        rig.device.EndFrame();
        rig.device.DestroyPass(&opaque);
        rig.device.DestroyPass(&blended);
        EXPECT_EQ(opaque, nullptr);
        // Shaders are passed by value here, so unlike the pass handles these pointers are not
        // cleared.
        rig.device.DestroyPixelShader(a);
        rig.device.DestroyPixelShader(b);
    }
}

// Dynamic buffers are rings: each lock takes the next part, a part that does not fit in the rest
// starts over at the beginning, and requests beyond the capacity are refused.
TEST(HeadlessDevice, DynamicBuffersHandOutTheirSpaceAsRings)
{
    DeviceRig rig;
    RenderDynamicIndexBuffer* indices = rig.device.CreateDynamicIndexBuffer(40); // ten indices
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetSize(), 40u);
    struct Step
    {
        unsigned int count;
        bool given;
        unsigned int start;
    };
    // The first two take 0 to 3 and 4 to 7. The third would need 8 to 11 of ten, so it starts over
    // at 0. Ten do not fit in the six left and start over too. Eleven can never fit, and a request
    // for none is refused.
    const Step steps[] = {{4, true, 0},  {4, true, 4},   {4, true, 0},
                          {10, true, 0}, {11, false, 0}, {0, false, 0}};
    for (const Step& step : steps)
    {
        uint32_t* part = indices->Lock(step.count);
        EXPECT_EQ(part != nullptr, step.given) << step.count;
        if (part != nullptr)
        {
            // The start is counted in indices, not bytes, and belongs to the part just locked.
            EXPECT_EQ(indices->GetStartIndex(), step.start) << step.count;
            // A locked buffer gives nothing more until unlocked.
            EXPECT_EQ(indices->Lock(1), nullptr);
            // Done only after a lock that succeeded. Without it the next step would be refused.
            indices->Unlock();
        }
    }

    RenderDynamicVertexBuffer* vertices = rig.device.CreateDynamicVertexBuffer(100);
    ASSERT_NE(vertices, nullptr);
    auto* first = static_cast<uint8_t*>(vertices->Lock(60));
    ASSERT_NE(first, nullptr);
    vertices->Unlock();
    auto* second = static_cast<uint8_t*>(vertices->Lock(40));
    // 60 + 40 fills the 100 bytes exactly, so the second part still follows the first without
    // starting over.
    EXPECT_EQ(second, first + 60);
    vertices->Unlock();
    // Nothing is left at the end, so even a single byte goes back to the beginning.
    EXPECT_EQ(vertices->Lock(1), first);
    vertices->Unlock();
    EXPECT_EQ(vertices->Lock(101), nullptr);

    rig.device.DestroyDynamicIndexBuffer(&indices);
    rig.device.DestroyDynamicVertexBuffer(&vertices);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(vertices, nullptr);
    // Both buffers were counted as system memory, and destroying them returns all of it.
    EXPECT_EQ(rig.device.GetSystemMemoryUsage(), 0u);
}

// Static buffers keep their bytes; locks outside them are refused.
TEST(HeadlessDevice, StaticBuffersKeepTheirDataAndRefuseLocksOutsideIt)
{
    DeviceRig rig;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RenderVertexBuffer* vertices = rig.device.CreateVertexBuffer(8, bytes, 0);
    ASSERT_NE(vertices, nullptr);
    struct Case
    {
        unsigned int offset;
        unsigned int bytes;
        int first; // the byte the lock points at, -1 for a refused lock
    };
    // A length of 0 is accepted at offset 6 but not at 9, past the end. 7 + 2 is one byte too
    // many. In the last row the 32-bit sum wraps round to 1, so comparing offset + bytes with the
    // size would let it through.
    const Case cases[] = {{0, 8, 1},  {4, 4, 5},  {6, 0, 7},           {7, 2, -1},
                          {8, 1, -1}, {9, 0, -1}, {0xffffffffu, 2, -1}};
    for (const Case& c : cases)
    {
        auto* locked = static_cast<const uint8_t*>(vertices->Lock(c.offset, c.bytes, 0));
        // The byte at the pointer also shows that the offset was applied: offset 4 must find the
        // value 5.
        EXPECT_EQ(locked != nullptr ? *locked : -1, c.first) << c.offset << "+" << c.bytes;
        // Called after refused locks as well, so it has to put up with a buffer that is not
        // locked.
        vertices->Unlock();
    }
    EXPECT_EQ(vertices->GetSize(), 8u);

    const uint16_t faces[3] = {0, 1, 2};
    // Three indices of 2 bytes each, hence the size of 6.
    RenderIndexBuffer* indices = rig.device.CreateIndexBuffer(3, 2, faces, 0);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetSize(), 6u);
    EXPECT_EQ(indices->Lock()[2], 2);
    indices->Unlock();
    // An index size of 4 is refused, and so is a buffer of no indices.
    EXPECT_EQ(rig.device.CreateIndexBuffer(3, 4, nullptr, 0), nullptr);
    EXPECT_EQ(rig.device.CreateIndexBuffer(0, 2, nullptr, 0), nullptr);

    rig.device.DestroyVertexBuffer(&vertices);
    rig.device.DestroyIndexBuffer(&indices);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
}

// Texture writes are clipped to the texture; copies between textures and surfaces need room and
// the same format.
TEST(HeadlessDevice, TextureAndSurfaceCopiesStayInsideTheirTargets)
{
    DeviceRig rig(4, 4);
    RenderTexture* big = rig.device.CreateTexture(4, 4, kRenderFormatColor32, nullptr, 0);
    // Four different values, so a pixel copied to the wrong place can be told from the right one.
    const uint32_t two[4] = {1, 2, 3, 4};
    RenderTexture* small = rig.device.CreateTexture(2, 2, kRenderFormatColor32, two, 0);
    RenderTexture* alpha = rig.device.CreateTexture(2, 2, kRenderFormatAlpha8, nullptr, 0);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(alpha, nullptr);

    struct Case
    {
        int x;
        int y;
        bool copied;
    };
    // A 2 x 2 texture at 2,2 ends exactly at the edge of 4. At 3,2 it would reach 5, and the whole
    // copy is refused rather than clipped, unlike Update below.
    const Case cases[] = {{0, 0, true}, {2, 2, true}, {3, 2, false}, {-1, 0, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(big->CopyFrom(*small, c.x, c.y), c.copied) << c.x << "," << c.y;
    }
    // There is room for it, so the refusal comes from the different format.
    EXPECT_FALSE(big->CopyFrom(*alpha, 0, 0));
    unsigned int pitch = 0;
    const auto* pixels = static_cast<const uint32_t*>(big->Lock(&pitch, 0));
    EXPECT_EQ(pitch, 16u);
    // Row 2, column 2 holds the first pixel of the copy at 2,2, and row 3, column 3 its last.
    EXPECT_EQ(pixels[2 * 4 + 2], 1u);
    EXPECT_EQ(pixels[3 * 4 + 3], 4u);

    // A rectangle hanging over the right and bottom edges writes only what lies inside.
    const uint32_t block[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    // Nine pixels offered from 3,3 on, with 12 bytes a row, of which one lies inside. It replaces
    // the 4 checked above. The texture is still locked, so the same pointer shows the change.
    big->Update(block, 3, 3, 3, 3, 12);
    EXPECT_EQ(pixels[3 * 4 + 3], 7u);
    // Column 1 of the same row is outside the rectangle and stays as it was.
    EXPECT_EQ(pixels[3 * 4 + 1], 0u);
    big->Unlock();

    RenderSurface* target = rig.device.CreateSurfaceForTexture(4, 4, big, kRenderFormatNone);
    ASSERT_NE(target, nullptr);
    // The surface draws into the texture itself, not into a copy.
    EXPECT_EQ(target->GetTexture(), big);
    const Rect corner(0.0f, 0.0f, 2.0f, 2.0f);
    EXPECT_TRUE(target->CopyTo(rig.primary, &corner, true));
    // The first pixel of the texture is the word 1, whose lowest byte comes first in memory and is
    // blue.
    EXPECT_EQ(DeviceRig::Read(rig.primary, 4, 4)[0], Rgba(0, 0, 1, 0)); // stored blue first
    // Lies completely outside the 4 x 4 surface, so there is nothing to copy.
    const Rect outside(8.0f, 8.0f, 2.0f, 2.0f);
    EXPECT_FALSE(target->CopyTo(rig.primary, &outside, false));
    EXPECT_FALSE(target->CopyTo(nullptr, nullptr, false));
    // The texture is 4 x 4, too small for a surface of 8 x 8.
    EXPECT_EQ(rig.device.CreateSurfaceForTexture(8, 8, big, kRenderFormatNone), nullptr);

    rig.device.DestroySurface(&target);
    EXPECT_NE(big->GetWidth(), 0); // the texture outlives the surface drawn into it
    for (RenderTexture** texture : {&big, &small, &alpha})
    {
        rig.device.DestroyTexture(texture);
        EXPECT_EQ(*texture, nullptr);
    }
    // Zero while the rig's primary surface still exists, so the back buffer is not part of this
    // count.
    EXPECT_EQ(rig.device.GetTextureMemoryUsage(), 0u);
}

// A render target holds video memory as a texture does, its own colour and depth, and gives it
// back when destroyed; one that does not fit is refused as a texture is.
TEST(HeadlessDevice, RenderSurfacesHoldVideoMemoryUntilDestroyed)
{
    struct Case
    {
        const char* what;
        RenderTextureFormat color; // none with overTexture: over a 16 x 8 colour texture
        RenderTextureFormat depth;
        bool overTexture;
        unsigned int held;
    } const cases[] = {
        {"colour", kRenderFormatColor32, kRenderFormatNone, false, 16 * 8 * 4},
        {"colour and depth", kRenderFormatColor32, kRenderFormatTargetDepth, false, 16 * 8 * 8},
        {"one-byte colour", kRenderFormatAlpha8, kRenderFormatNone, false, 16 * 8},
        {"depth only", kRenderFormatNone, kRenderFormatTargetDepth, false, 16 * 8 * 4},
        {"over a texture", kRenderFormatNone, kRenderFormatNone, true, 0},
        {"over a texture, with depth", kRenderFormatNone, kRenderFormatTargetDepth, true, 16 * 8 * 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DeviceRig rig;
        RenderTexture* texture =
            c.overTexture ? rig.device.CreateTexture(16, 8, kRenderFormatColor32, nullptr, 0) : nullptr;
        // Measured after the texture is made: a surface over it adds only its own depth, because
        // the colour is already counted with the texture.
        const unsigned int used = rig.device.GetTextureMemoryUsage();
        const unsigned int free = rig.device.GetFreeVideoMemory();
        RenderSurface* surface = c.overTexture
                                     ? rig.device.CreateSurfaceForTexture(16, 8, texture, c.depth)
                                     : rig.device.CreateRenderSurface(16, 8, c.color, c.depth, false);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(rig.device.GetTextureMemoryUsage(), used + c.held);
        // What is added to the use is taken from the free memory, so the two figures have to move
        // together.
        EXPECT_EQ(rig.device.GetFreeVideoMemory(), free - c.held);
        rig.device.DestroySurface(&surface);
        EXPECT_EQ(rig.device.GetTextureMemoryUsage(), used);
        EXPECT_EQ(rig.device.GetFreeVideoMemory(), free);
        // The pointer is null in the rows without a texture, and DestroyTexture is called all the
        // same.
        rig.device.DestroyTexture(&texture);
    }

    // 4096 bytes of video memory: a 32 x 32 target fits, with depth it does not.
    DeviceRig rig;
    // Given straight to this one device, without going through the module's entry, so no other
    // device is affected.
    HeadlessDeviceConfig config;
    config.videoMemorySize = 4096;
    rig.device.Configure(config);
    // 32 x 32 x 4 is 4096 bytes of colour alone; the depth would double it. After the refusal the
    // full amount must still be free, or the next surface would not fit.
    EXPECT_EQ(rig.device.CreateRenderSurface(32, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false),
              nullptr);
    EXPECT_TRUE(rig.device.IsOutOfVideoMemory());
    RenderSurface* fits =
        rig.device.CreateRenderSurface(32, 32, kRenderFormatColor32, kRenderFormatNone, false);
    EXPECT_NE(fits, nullptr);
    // A creation that succeeds clears the flag again.
    EXPECT_FALSE(rig.device.IsOutOfVideoMemory());
    EXPECT_EQ(rig.device.GetFreeVideoMemory(), 0u);
    rig.device.DestroySurface(&fits);
}

// A reset with a new size gives a back buffer of that size; the calls are logged in order.
TEST(HeadlessDevice, AResetResizesTheBackBufferAndTheLogKeepsTheOrder)
{
    DeviceRig rig(4, 3);
    // Starts from the settings in use, so the size is the only thing the reset changes.
    RenderDeviceSettings settings = rig.device.GetSettings();
    settings.width = 8;
    settings.height = 6;
    ASSERT_TRUE(rig.device.ResetDevice(settings));
    EXPECT_EQ(rig.device.GetWidth(), 8);
    EXPECT_EQ(rig.device.GetViewport().width, 8);
    // The surface pointer handed out earlier stays in use across the reset; what changes is the
    // texture behind it.
    EXPECT_EQ(rig.primary->GetTexture()->GetWidth(), 8);
    settings.width = 0;
    // A width of 0 is refused.
    EXPECT_FALSE(rig.device.ResetDevice(settings));

    // Drops what creation and the resets logged, so the three calls below are the entire log.
    rig.device.ClearCalls();
    rig.device.SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    rig.device.Clear(33, 1.0f);
    rig.device.Present(rig.primary);
    // Arguments are logged as plain text, and a pointer as "ptr", so that the log does not depend
    // on addresses.
    EXPECT_EQ(rig.device.Calls(),
              (std::vector<std::string>{"SetClearColor 0,0,0,1", "Clear 33 1", "Present ptr"}));
    // SetClearColor is not counted, although its name contains the word.
    EXPECT_EQ(rig.device.CountCalls("Clear"), 1u);
}

// A draw that would read past its index source draws nothing; the call still counts.
TEST(HeadlessDevice, DrawsReadingPastTheirIndicesDrawNothing)
{
    struct Case
    {
        RenderPrimitiveType type;
        int start;
        int primitives;
        bool drawn;
    };
    // Six 16-bit indices bound.
    const Case cases[] = {
        {kRenderTriangleList, 0, 2, true},   {kRenderTriangleList, 3, 1, true},
        {kRenderTriangleList, 3, 2, false},  {kRenderTriangleStrip, 0, 4, true},
        {kRenderTriangleStrip, 1, 4, false}, {kRenderLineList, 0, 3, true},
        {kRenderLineList, 0, 4, false},      {kRenderTriangleList, -1, 1, false},
    };
    for (const Case& c : cases)
    {
        DeviceRig rig;
        // No data is given: how many indices there are matters here, not their values.
        RenderIndexBuffer* indices = rig.device.CreateIndexBuffer(6, 2, nullptr, 0);
        rig.device.SetIndices(indices);
        ASSERT_TRUE(rig.device.BeginFrame());
        rig.device.Draw(c.type, c.start, 4, c.primitives, 0, 0);
        EXPECT_EQ(rig.device.GetNumDrawCalls(), 1u);
        // A triangle list reads 3 indices a primitive, a line list 2, and a strip 2 more than its
        // primitives. From 3, two triangles would end at 9 of 6; a strip of 4 ends at 6 from 0 but
        // at 7 from 1. Such a draw is dropped whole, not shortened.
        EXPECT_EQ(rig.device.GetNumFacesRendered(), c.drawn ? static_cast<unsigned int>(c.primitives) : 0u)
            << c.type << " from " << c.start << ", " << c.primitives;
        rig.device.EndFrame();
        rig.device.DestroyIndexBuffer(&indices);
    }
}

// Font pages arrive block-compressed: 8 bytes per 4 x 4 block for kind 0, 16 for kinds 1 and 2.
// Their blocks are never treated as pixels.
TEST(HeadlessDevice, CompressedTexturesKeepTheirBlocksAndRefusePixelOperations)
{
    struct Case
    {
        unsigned int kind;
        unsigned int width;
        unsigned int height;
        unsigned int dataSize;
        unsigned int kept; // bytes of video memory, 0 for a refused texture
    };
    // 8 x 8 pixels are four blocks, 32 or 64 bytes. 6 x 5 is rounded up to whole blocks and needs
    // four as well. The refused rows are one byte short, of an unknown kind, and without width.
    const Case cases[] = {
        {0, 8, 8, 32, 32}, {1, 8, 8, 64, 64}, {2, 6, 5, 64, 64},
        {0, 8, 8, 31, 0},  {3, 8, 8, 64, 0},  {1, 0, 8, 64, 0},
    };
    const std::vector<uint8_t> data(64, 0x5a);
    for (const Case& c : cases)
    {
        DeviceRig rig;
        RenderTexture* texture =
            rig.device.CreateCompressedTexture(c.kind, c.width, c.height, data.data(), c.dataSize);
        EXPECT_EQ(texture != nullptr, c.kept != 0) << c.kind << " " << c.width << "x" << c.height;
        EXPECT_EQ(rig.device.GetTextureMemoryUsage(), c.kept);
        // The refused rows end here, after showing that they took no memory.
        if (texture == nullptr)
        {
            continue;
        }
        unsigned int pitch = 0;
        const auto* blocks = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
        // The pitch is that of a row of blocks, not of pixels: 8 wide makes 2 blocks, so 16 bytes
        // for kind 0 and 32 for the others.
        EXPECT_EQ(pitch, (c.width + 3) / 4 * (c.kind == 0 ? 8u : 16u));
        EXPECT_EQ(blocks[c.kept - 1], 0x5a);
        texture->Unlock();

        const uint32_t pixels[64] = {};
        // Zero pixels over the whole texture: if they were written, the blocks' 0x5a would be
        // gone.
        texture->Update(pixels, 0, 0, 8, 8, 32);
        EXPECT_EQ(blocks[0], 0x5a);
        // Source and target agree in size and format here, so the refusal can only come from the
        // compression.
        EXPECT_FALSE(texture->CopyFrom(*texture, 0, 0));
        EXPECT_EQ(rig.device.CreateSurfaceForTexture(texture->GetWidth(), texture->GetHeight(), texture, 0),
                  nullptr);
        rig.device.DestroyTexture(&texture);
        EXPECT_EQ(rig.device.GetTextureMemoryUsage(), 0u);
    }
}

// Each render state reaches its own field of the debugger's snapshot, starting from the defaults
// the engine restores.
TEST(HeadlessDevice, EveryRenderStateReachesItsFieldOfTheSnapshot)
{
    using Set = void (*)(RenderDevice&);
    using Get = uint32_t (*)(const RenderStateSnapshot&);
    // Lambdas without captures turn into plain function pointers, so a setter and a getter fit in
    // one row. Getters return a number, so flags and fractions are converted first.
    struct Case
    {
        const char* state;
        Set set;
        Get get;
        uint32_t before;
        uint32_t after;
    };
    // An alpha reference of 0.5 is a fraction, 0.5 * 255 rounded to 128, while 200 is taken as
    // bytes. Any alpha function but "always" switches the alpha test on. The second argument of
    // SetStencilOp picks pass with 1 and fail with 0. The blend factor is packed with alpha
    // highest, so opaque red is 0xffff0000. A depth bias of 0.25 is compared as 25, and the
    // scissor row joins its flag and y into 1 * 1000 + 2.
    const Case cases[] = {
        {"depth function", [](RenderDevice& d) { d.SetDepthFunction(kRenderCompareGreater); },
         [](const RenderStateSnapshot& s) { return s.depthFunction; }, kRenderCompareLessEqual,
         kRenderCompareGreater},
        {"alpha function", [](RenderDevice& d) { d.SetAlphaFunction(kRenderCompareLess); },
         [](const RenderStateSnapshot& s) { return s.alphaFunction; }, kRenderCompareAlways,
         kRenderCompareLess},
        {"alpha test", [](RenderDevice& d) { d.SetAlphaFunction(kRenderCompareLess); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.alphaTest); }, 0, 1},
        {"alpha reference", [](RenderDevice& d) { d.SetAlphaReference(0.5f); },
         [](const RenderStateSnapshot& s) { return s.alphaReference; }, 0, 128},
        {"alpha reference in bytes", [](RenderDevice& d) { d.SetAlphaReference(200.0f); },
         [](const RenderStateSnapshot& s) { return s.alphaReference; }, 0, 200},
        {"alpha to coverage", [](RenderDevice& d) { d.SetAlphaToCoverage(true); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.alphaToCoverage); }, 0, 1},
        {"stencil function", [](RenderDevice& d) { d.SetStencilFunction(kRenderCompareEqual); },
         [](const RenderStateSnapshot& s) { return s.stencilFunction; }, kRenderCompareAlways,
         kRenderCompareEqual},
        {"stencil reference", [](RenderDevice& d) { d.SetStencilRef(3); },
         [](const RenderStateSnapshot& s) { return s.stencilRef; }, 0, 3},
        {"stencil mask", [](RenderDevice& d) { d.SetStencilMask(0x0f); },
         [](const RenderStateSnapshot& s) { return s.stencilMask; }, 0xffffffffu, 0x0f},
        {"stencil pass", [](RenderDevice& d) { d.SetStencilOp(2, 1); },
         [](const RenderStateSnapshot& s) { return s.stencilPass; }, 0, 2},
        {"stencil fail", [](RenderDevice& d) { d.SetStencilOp(5, 0); },
         [](const RenderStateSnapshot& s) { return s.stencilFail; }, 0, 5},
        {"stencil", [](RenderDevice& d) { d.SetStencilEnable(1); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.stencil); }, 0, 1},
        {"depth test", [](RenderDevice& d) { d.SetDepthTest(0); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.depthTest); }, 1, 0},
        {"depth write", [](RenderDevice& d) { d.SetDepthWrite(0); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.depthWrite); }, 1, 0},
        {"cull mode", [](RenderDevice& d) { d.SetCullMode(2); },
         [](const RenderStateSnapshot& s) { return s.cullMode; }, 1, 2},
        {"depth bias", [](RenderDevice& d) { d.SetDepthBias(0.25f); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.depthBias * 100.0f); }, 0, 25},
        {"slope bias", [](RenderDevice& d) { d.SetSlopeScaledDepthBias(2.0f); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.slopeScaledDepthBias); }, 0, 2},
        {"source blend", [](RenderDevice& d) { d.SetSrcBlend(kRenderBlendSrcAlpha); },
         [](const RenderStateSnapshot& s) { return s.srcBlend; }, kRenderBlendOne, kRenderBlendSrcAlpha},
        {"destination blend", [](RenderDevice& d) { d.SetDstBlend(kRenderBlendInvSrcAlpha); },
         [](const RenderStateSnapshot& s) { return s.dstBlend; }, kRenderBlendZero, kRenderBlendInvSrcAlpha},
        {"blend factor", [](RenderDevice& d) { d.SetBlendFactor(1.0f, 0.0f, 0.0f, 1.0f); },
         [](const RenderStateSnapshot& s) { return s.blendFactor; }, 0xffffffffu, 0xffff0000u},
        {"alpha blend", [](RenderDevice& d) { d.SetAlphaBlend(1); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.alphaBlend); }, 0, 1},
        {"scissor", [](RenderDevice& d) { d.SetScissorRect(Rect(1.0f, 2.0f, 3.0f, 4.0f)); },
         [](const RenderStateSnapshot& s) { return uint32_t(s.scissor) * 1000 + uint32_t(s.scissorY); }, 0,
         1002},
    };
    for (const Case& c : cases)
    {
        // A new device, so the first draw shows the defaults and not what the row before has set.
        DeviceRig rig;
        ASSERT_TRUE(rig.device.BeginFrame());
        RenderStateSnapshot states;
        // There is no snapshot without a draw, so one is made before the state changes.
        rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
        rig.device.GetDebugRenderStates(states);
        EXPECT_EQ(c.get(states), c.before) << c.state;
        c.set(rig.device);
        // The change reaches the snapshot with this draw. Reading without it would give the old
        // value.
        rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
        rig.device.GetDebugRenderStates(states);
        EXPECT_EQ(c.get(states), c.after) << c.state;
        rig.device.EndFrame();
    }
}

// The last draw's record is copied only when something it reads has changed, so every way one
// can change between two draws must reach it.
TEST(HeadlessDevice, TheDebuggersRecordFollowsWhatChangedBetweenDraws)
{
    DeviceRig rig;
    RenderTexture* texture = rig.device.CreateTexture(1, 1, kRenderFormatColor32, nullptr, 0);
    RenderPixelShader* first = rig.device.CreatePixelShader("Shaders/first.ssh", nullptr, 0);
    // Too long for the small buffer inside common std::string implementations, so the name lies in
    // separate memory and a record that kept a pointer to it would be left behind when the pass is
    // destroyed.
    RenderPassHandle pass = rig.device.CreatePass("aLongStyleNameThatIsNotKeptInline");
    RenderPassHandle other = rig.device.CreatePass("other");
    ASSERT_TRUE(rig.device.BeginFrame());
    rig.device.SetTexture(nullptr, 1, texture);
    rig.device.SetPixelShader(first);
    rig.device.SetPass(pass, 0);
    // Two events are opened, one inside the other. The inner one names the object until it ends.
    rig.device.BeginPerfEvent("outer");
    rig.device.BeginPerfEvent("rock");
    rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);

    // Compares the whole record after each change, including the parts that should have stayed the
    // same. The last argument says in a failure which step it belongs to.
    const auto expect = [&](const char* shader, const char* style, const char* object, size_t samplers,
                            const char* line, const char* after)
    {
        EXPECT_STREQ(rig.device.GetDebugShaderName(), shader) << after;
        EXPECT_STREQ(rig.device.GetDebugStyleName(), style) << after;
        EXPECT_STREQ(rig.device.GetDebugObjectName(), object) << after;
        RenderStateSnapshot states;
        rig.device.GetDebugRenderStates(states);
        EXPECT_EQ(states.samplers.size(), samplers) << after;
        ASSERT_EQ(rig.device.GetDebugInfoLineCount(), 1u) << after;
        EXPECT_STREQ(rig.device.GetDebugInfoLine(0), line) << after;
    };
    expect("Shaders/first.ssh", "aLongStyleNameThatIsNotKeptInline", "rock", 1, "Primitives: 1",
           "first draw");

    // The same states set again, and more primitives.
    rig.device.SetPixelShader(first);
    rig.device.SetPass(pass, 0);
    rig.device.SetTexture(nullptr, 1, texture);
    // Only the primitives differ from the first draw, so the info line must be renewed even when
    // the states are not.
    rig.device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    expect("Shaders/first.ssh", "aLongStyleNameThatIsNotKeptInline", "rock", 1, "Primitives: 2",
           "same states");

    // Another pass, and back.
    rig.device.SetPass(other, 1);
    rig.device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    expect("Shaders/first.ssh", "other", "rock", 1, "Primitives: 2", "other pass");
    // Set back without a draw in between. The next draw has to record the first style again and
    // not keep "other".
    rig.device.SetPass(pass, 0);

    // The event ended, another begun at the same depth, a sampler state, and the bound texture
    // destroyed.
    rig.device.EndPerfEvent();
    rig.device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    // Ending the inner event makes the outer one current again.
    expect("Shaders/first.ssh", "aLongStyleNameThatIsNotKeptInline", "outer", 1, "Primitives: 2", "ended");
    // Opens at the depth "rock" had, so comparing the number of open events alone would miss the
    // new name.
    rig.device.BeginPerfEvent("tree");
    rig.device.SetSamplerState(1, kRenderSamplerMinFilter, kRenderSamplerPoint);
    rig.device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    {
        RenderStateSnapshot states;
        rig.device.GetDebugRenderStates(states);
        ASSERT_EQ(states.samplers.size(), 1u);
        // The texture is bound to stage 1, yet its sampler is the first in the list: stages
        // without a texture take no place in it.
        EXPECT_EQ(states.samplers[0].minFilter, kRenderSamplerPoint);
    }
    rig.device.DestroyTexture(&texture);
    // The test does not unbind the texture itself. Destroying it must do so, or the record would
    // still list one sampler.
    rig.device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    expect("Shaders/first.ssh", "aLongStyleNameThatIsNotKeptInline", "tree", 0, "Primitives: 2",
           "texture destroyed");

    // The shader and the pass destroyed and others made, perhaps where they were.
    rig.device.DestroyPixelShader(first);
    rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
    // The destroyed shader was still set, and the draw after it reports no name instead of the old
    // one. The style stays.
    expect("", "aLongStyleNameThatIsNotKeptInline", "tree", 0, "Primitives: 1", "shader destroyed");
    rig.device.DestroyPass(&pass);
    rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
    expect("", "", "tree", 0, "Primitives: 1", "pass destroyed");
    // New objects can get the addresses of those just destroyed, so a record that compared
    // pointers alone could take them for the old ones and keep stale names.
    RenderPixelShader* second = rig.device.CreatePixelShader("Shaders/second.ssh", nullptr, 0);
    pass = rig.device.CreatePass("short");
    rig.device.SetPixelShader(second);
    rig.device.SetPass(pass, 0);
    rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
    expect("Shaders/second.ssh", "short", "tree", 0, "Primitives: 1", "replaced");

    // Two ends, for "tree" and for "outer".
    rig.device.EndPerfEvent();
    rig.device.EndPerfEvent();
    rig.device.EndFrame();
    rig.device.DestroyPass(&pass);
    rig.device.DestroyPass(&other);
    rig.device.DestroyPixelShader(second);
}

// The snapshot lists the samplers of the stages with a texture bound.
TEST(HeadlessDevice, TheSnapshotListsTheSamplersOfBoundStages)
{
    DeviceRig rig;
    RenderTexture* texture = rig.device.CreateTexture(1, 1, kRenderFormatColor32, nullptr, 0);
    // Stages 0 and 1 stay empty, so the list should hold a single entry.
    rig.device.SetTexture(nullptr, 2, texture);
    rig.device.SetSamplerState(2, kRenderSamplerMinFilter, kRenderSamplerPoint);
    rig.device.SetSamplerState(2, kRenderSamplerAnisotropy, 7);
    rig.device.SetSamplerState(99, kRenderSamplerMinFilter, kRenderSamplerPoint); // no such stage
    // The state is stored at once and can be read back before any draw.
    EXPECT_EQ(rig.device.GetSamplerState(2, kRenderSamplerMinFilter), kRenderSamplerPoint);
    ASSERT_TRUE(rig.device.BeginFrame());
    rig.device.Draw(kRenderTriangleList, 0, 3, 1, 0, 0);
    RenderStateSnapshot states;
    rig.device.GetDebugRenderStates(states);
    ASSERT_EQ(states.samplers.size(), 1u);
    EXPECT_EQ(states.samplers[0].minFilter, kRenderSamplerPoint);
    EXPECT_EQ(states.samplers[0].magFilter, kRenderSamplerLinear);
    // The 7 asked for is reported as the device's maximum.
    EXPECT_EQ(states.samplers[0].maxAnisotropy, rig.device.GetMaxAnisotropy());

    // Destroying a bound texture unbinds it.
    rig.device.DestroyTexture(&texture);
    // The device would otherwise keep a pointer to a texture that no longer exists.
    EXPECT_EQ(rig.device.GetTexture(2), nullptr);
    rig.device.EndFrame();
}

// Image readers hand over checked data; the device still refuses a layout whose rows would lie
// outside it.
TEST(HeadlessDevice, ImageTexturesKeepTheirRowsInsideTheirData)
{
    struct Case
    {
        RenderTextureFormat format;
        unsigned int pitch;
        unsigned int bytes;
        unsigned int levels;
        bool made;
    };
    // A block format, here with 16 bytes for each 4 x 4 block, so the whole picture is one block.
    const RenderTextureFormat block = HeadlessDevice::kBlockFormatBase + 1;
    // 4 x 4 pixels; with three levels a plain texture takes 64 + 16 + 4 bytes.
    const Case cases[] = {
        {kRenderFormatColor32, 16, 84, 3, true},
        {kRenderFormatColor32, 16, 63, 1, false},
        {kRenderFormatColor32, 12, 84, 3, false},
        {block, 16, 16, 1, true},
        {block, 16, 15, 1, false},
        {kRenderFormatAlpha8, 4, 16, 0, true},
    };
    // As large as the longest case. The shorter ones pass the same data with a smaller byte count,
    // which is what the device has to go by.
    const std::vector<uint8_t> data(84, 9);
    for (const Case& c : cases)
    {
        DeviceRig rig;
        RenderTexture* texture =
            rig.device.CreateImageTexture(4, 4, c.format, c.pitch, data.data(), c.bytes, c.levels);
        EXPECT_EQ(texture != nullptr, c.made) << c.format << " " << c.pitch << " " << c.bytes;
        if (texture != nullptr)
        {
            // A level count of 0 still gives a texture with one level.
            EXPECT_EQ(texture->GetLevelCount(), std::max(c.levels, 1u));
            // The rows that succeed give exactly the bytes their levels need, so the memory used
            // equals the data size.
            EXPECT_EQ(texture->GetVideoMemoryUsage(), c.bytes);
            rig.device.DestroyTexture(&texture);
        }
    }
}
