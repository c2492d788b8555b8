#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "platform/module.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_GE(RenderDevice::FindDeviceLibrary(device), 0);
    ASSERT_TRUE(device->Initialize());
    EXPECT_EQ(device->GetGeneration(), kRenderGenerationDirectX11);

    RenderDeviceSettings settings;
    settings.width = 4;
    settings.height = 2;
    RenderSurface* primary = device->CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);
    device->SetClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    device->Clear(1, 1.0f);
    uint32_t pixels[8] = {};
    ASSERT_TRUE(device->ReadFrameBuffer(pixels, 4, 2));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[3], 255);

    const uint8_t texels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned int before = device->GetFreeVideoMemory();
    RenderTexture* texture = device->CreateTexture(2, 2, 2, texels, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(device->GetFreeVideoMemory(), before - 16);
    unsigned int pitch = 0;
    const uint8_t* stored = static_cast<const uint8_t*>(texture->Lock(&pitch, 0));
    EXPECT_EQ(pitch, 8u);
    EXPECT_EQ(stored[15], 16);
    texture->Unlock();
    device->DestroyTexture(&texture);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->GetFreeVideoMemory(), before);

    const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};
    RenderVertexDeclaration* declaration = device->CreateVertexDeclaration(elements, 3);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetVertexSize(), 24u);
    device->DestroyVertexDeclaration(&declaration);
    EXPECT_EQ(declaration, nullptr);

    device->DestroySurface(&primary);
    EXPECT_EQ(primary, nullptr);
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
}

// Tests choose the hardware through the module's configuration entry; live devices follow it.
TEST(RenderDevice, TheHeadlessModuleTakesItsHardwareFromTheConfigurationEntry)
{
    ModuleHandle module = LoadFolderModule(kHeadless.c_str());
    auto configure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
        GetModuleEntry(module, kConfigureHeadlessDeviceEntry));
    ASSERT_NE(configure, nullptr);
    RenderDevice* live = RenderDevice::Create(kHeadless.c_str(), false);
    ASSERT_NE(live, nullptr);
    RenderDeviceSettings settings;
    settings.width = 8;
    settings.height = 8;
    RenderSurface* primary = live->CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);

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
        EXPECT_FALSE(device->BeginFrame());
        EXPECT_FALSE(device->ResetDevice(settings));
        // 4096 bytes of video memory: a 64 x 64 colour texture does not fit.
        EXPECT_EQ(device->CreateTexture(64, 64, kRenderFormatColor32, nullptr, 0), nullptr);
        EXPECT_TRUE(device->IsOutOfVideoMemory());
        RenderTexture* small = device->CreateTexture(8, 8, kRenderFormatColor32, nullptr, 0);
        EXPECT_NE(small, nullptr);
        EXPECT_FALSE(device->IsOutOfVideoMemory());
        device->DestroyTexture(&small);
    }

    config.deviceLost = false;
    config.outOfVideoMemory = true;
    configure(&config);
    EXPECT_FALSE(live->DeviceLost());
    EXPECT_TRUE(live->BeginFrame());
    live->EndFrame();
    EXPECT_EQ(live->CreateTexture(1, 1, kRenderFormatColor32, nullptr, 0), nullptr);
    EXPECT_TRUE(live->IsOutOfVideoMemory());

    configure(nullptr);
    EXPECT_EQ(live->GetGeneration(), kRenderGenerationDirectX11);
    EXPECT_FALSE(live->DeviceLost());
    live->DestroySurface(&primary);
    RenderDevice::Destroy(live);
    RenderDevice::Destroy(later);
    FreeModule(module);
}

// Device names come from settings: only plain names reach a module, and only in the module folder.
TEST(RenderDevice, OnlyPlainNamesOfModulesInTheModuleFolderMakeDevices)
{
    const std::string folderModule = ENGINE_TEST_MODULE_DIR "/libgame_render_headless.so";
    struct Case
    {
        std::string name;
        bool created;
    };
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
        RenderDevice* device = RenderDevice::Create(c.name.c_str(), false);
        EXPECT_EQ(device != nullptr, c.created) << c.name;
        RenderDevice::Destroy(device);
    }
    EXPECT_EQ(RenderDevice::Create(nullptr, false), nullptr);
}

// With ENGINE_MODULE_PATH set, its folder is the only one looked in, even for a device whose module
// the process has already loaded from the default folder.
TEST(RenderDevice, TheModuleFolderOverrideIsTheOnlyPlaceLookedIn)
{
    RenderDevice* loaded = RenderDevice::Create("headless", false);
    ASSERT_NE(loaded, nullptr);

    const test::ScratchFolder empty("renderdevice-modules");
    const char* previous = std::getenv("ENGINE_MODULE_PATH");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("ENGINE_MODULE_PATH", empty.Path().c_str(), 1);
    RenderDevice* stranger = RenderDevice::Create("headless", false);
    if (previous != nullptr)
    {
        setenv("ENGINE_MODULE_PATH", kept.c_str(), 1);
    }
    else
    {
        unsetenv("ENGINE_MODULE_PATH");
    }
    EXPECT_EQ(stranger, nullptr);
    RenderDevice::Destroy(stranger);
    RenderDevice::Destroy(loaded);
}

TEST(RenderDevice, ARefusedNameIsReportedAndFallsBackToDirect3d)
{
    test::CapturingEngine engine;
    GraphicsEngine graphics;
    GraphicsEngineSettings settings = test::HeadlessSettings(64, 64);
    settings.deviceName = ENGINE_TEST_MODULE_DIR "/libgame_render_failing.so";
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    EXPECT_TRUE(engine.Logged("Couldn't create rendering device '" + settings.deviceName + "'!"));
    EXPECT_STREQ(graphics.GetRenderDevice()->GetDescription(), "Headless render device");
}

TEST(RenderDevice, UnknownDeviceIsForgottenSafely)
{
    // A device not in the table: only the caller's pointer is cleared.
    RenderDevice* stranger = reinterpret_cast<RenderDevice*>(0x1000);
    RenderDevice::Destroy(stranger);
    EXPECT_EQ(stranger, nullptr);
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(nullptr), -1);
}

TEST(RenderDevice, CreatingAndDestroyingDevicesNeverFillsTheTable)
{
    for (int i = 0; i < 3 * RenderDevice::kMaxDeviceLibraries; ++i)
    {
        RenderDevice* device = RenderDevice::Create(kHeadless.c_str(), false);
        ASSERT_NE(device, nullptr) << i;
        RenderDevice::Destroy(device);
    }
}

TEST(RenderDeviceDeathTest, TheModuleTableHoldsThirtyTwoDevices)
{
    // In a child process: the 32 devices stay alive until it ends.
    EXPECT_EXIT(
        {
            for (int i = 0; i < RenderDevice::kMaxDeviceLibraries; ++i)
            {
                if (RenderDevice::Create(kHeadless.c_str(), false) == nullptr)
                {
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
    settings.width = 320;
    settings.height = 200;
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    ASSERT_NE(graphics.GetRenderDevice(), nullptr);
    EXPECT_STREQ(graphics.GetRenderDevice()->GetDescription(), "Headless render device");
    EXPECT_EQ(graphics.GetWidth(), 320);
    EXPECT_EQ(graphics.GetHeight(), 200);
    EXPECT_TRUE(graphics.Initialize(nullptr, settings, nullptr));
    EXPECT_EQ(graphics.GetPixelShaderVersion(), 7);
}

TEST(GraphicsEngine, DirectoryTextureReductionsKeepTheLongestPrefixFirst)
{
    GraphicsEngine graphics;
    const GraphicsEngineSettings settings = test::HeadlessSettings(64, 64);
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    graphics.Initialize(nullptr, settings, nullptr);

    const char* expectedOrder[] = {"terraintextures/plants",
                                   "terraintextures/grass",
                                   "level art/flora/trees",
                                   "level art",
                                   "items",
                                   "ui",
                                   "fx"};
    ASSERT_EQ(graphics.GetDirectoryReductions().size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(graphics.GetDirectoryReductions()[i].prefix, expectedOrder[i]);
    }

    graphics.SetTextureReduction(1);
    struct Case
    {
        const char* path;
        int reduction;
    };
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
    graphics.SetDirectoryTextureReduction("Level Art\\Flora", 3);
    EXPECT_EQ(graphics.GetDirectoryReductions().size(), 8u);
    EXPECT_EQ(graphics.GetTextureReduction(std::string("ui/button.tex")), 3);
    EXPECT_EQ(graphics.GetDirectoryReductions()[3].prefix, "level art/flora");
}

} // namespace
