// The graphics engine over the headless device: what Initialize makes, how the options become
// device settings and toggles, the resource forwarders, UI scaling and alignment, and resets.
#include "render/graphicsengine.h"

#include "engine/core/event.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resource.h"
#include "io/resourceloader.h"
#include "io/resourcetesthelpers.h"
#include "lib/databasewriter.h"
#include "lib/mapwriter.h"
#include "objects/objectmanager.h"
#include "platform/module.h"
#include "platform/systemwindow.h"
#include "render/graphicsfont2.h"
#include "render/graphicstexture.h"
#include "render_headless/headlessconfig.h"
#include "terrain/terrain.h"
#include "terrain/terraintype.h"
#include "ui/display.h"
#include "ui/graphicscanvas.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// Sets the hardware the headless module pretends to be, and the desktop, for one scope.
class Hardware
{
public:
    // Looks the configure function up by name in the headless module. The cast is valid as long as
    // the module exports it with this exact signature.
    Hardware()
    {
        mConfigure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
            GetModuleEntry(LoadFolderModule("headless"), kConfigureHeadlessDeviceEntry));
    }
    // The pretended machine and desktop live outside this object, so they are put back here;
    // otherwise the next test would create its device on the last case's hardware.
    ~Hardware()
    {
        if (mConfigure != nullptr)
        {
            mConfigure(nullptr);
        }
        SystemWindow::SetDesktopMode(DesktopDisplayMode());
    }
    // A copy's destructor would reset the hardware while the other object still relies on it.
    Hardware(const Hardware&) = delete;
    Hardware& operator=(const Hardware&) = delete;

    // Call it before CreateDevice, as both tests do, so that the device is made on this machine.
    // The desktop mode is set even when the module has no configure function; false then tells the
    // caller that the device part did not happen.
    bool Set(const HeadlessDeviceConfig& config, const DesktopDisplayMode& desktop = DesktopDisplayMode())
    {
        SystemWindow::SetDesktopMode(desktop);
        if (mConfigure == nullptr)
        {
            return false;
        }
        mConfigure(&config);
        return true;
    }

private:
    ConfigureHeadlessDeviceFunction mConfigure = nullptr;
};

// Takes megabytes and stores bytes: 512 becomes 536870912. The product is a 32-bit unsigned number
// on the usual platforms, so sizes must stay below 4096; the largest used here is 1024. Adapter 0
// stands for no particular adapter in the tables below.
HeadlessDeviceConfig Machine(RenderGenerationId generation, unsigned int videoMegabytes,
                             unsigned int adapter = 0)
{
    HeadlessDeviceConfig config;
    config.generation = generation;
    config.videoMemorySize = videoMegabytes * 1024u * 1024u;
    config.adapterId = adapter;
    return config;
}

class GraphicsEngineTest : public ::testing::Test
{
protected:
    // The scratch folder becomes the main partition, so a file written by WriteFile can be found
    // under its relative name.
    GraphicsEngineTest()
    {
        files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
        log.SetFileSystem(&files);
    }
    // The log is declared before the file system and so outlives it. It must let go of the pointer
    // before the members are destroyed.
    ~GraphicsEngineTest() override { log.SetFileSystem(nullptr); }

    // The device comes first, then Initialize with the same settings. A failed assertion leaves
    // this helper but not the test that called it.
    void Start()
    {
        const GraphicsEngineSettings settings = test::HeadlessSettings(800, 600);
        ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
        ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
    }
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk when
    // this returns.
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Counts records whose whole text is equal; a line that merely contains the text does not
    // count.
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const auto& record : log.Records())
        {
            count += record.mText == text ? 1 : 0;
        }
        return count;
    }
    // The captured engine's options, which are the ones the graphics engine under test reads.
    Options& options() { return *log.GetOptions(); }

    test::CapturingEngine log;
    test::ScratchFolder folder{"graphicsengine"};
    FileSystem files;
    ResourceLoader loader{1};
    // Declared last and therefore destroyed first, while the loader and the file system it was
    // given still exist.
    GraphicsEngine graphics;
};

TEST_F(GraphicsEngineTest, InitializeMakesTheManagersByNameAndListsTheDeviceBoundOnes)
{
    EXPECT_EQ(graphics.LoadFont("fonts/jura.fnt"), nullptr) << "no manager before Initialize";
    EXPECT_EQ(graphics.GetGraphicsManagers(), nullptr);
    Start();

    // The order matters: the five managers that hold device resources come first and the
    // animations last, so the first five entries can be compared with the device-bound list as
    // they stand.
    const BaseResourceManager* managers[] = {graphics.GetTextureManager(), graphics.GetCursorManager(),
                                             graphics.GetFontManager(),    graphics.GetShaderManager(),
                                             graphics.GetMeshManager(),    graphics.GetAnimationManager()};
    const char* names[] = {"- TextureResourceManager", "- CursorResourceManager",
                           "- FontResourceManager",    "- ShaderResourceManager",
                           "- MeshResourceManager",    "- AnimationResourceManager"};
    for (size_t i = 0; i < 6; ++i)
    {
        // An assertion, since the next line calls through the pointer.
        ASSERT_NE(managers[i], nullptr) << names[i];
        EXPECT_EQ(managers[i]->GetName(), names[i]);
    }
    const GraphicsManagerList* list = graphics.GetGraphicsManagers();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->device, graphics.GetRenderDevice());
    EXPECT_EQ(std::vector<const BaseResourceManager*>(list->managers.begin(), list->managers.end()),
              std::vector<const BaseResourceManager*>(managers, managers + 5))
        << "the animations hold no device resources";

    // The built-in resources, each held once by the engine.
    EXPECT_EQ(graphics.GetFontManager()->GetReferenceCount("fonts/jura.fnt"), 1);
    EXPECT_EQ(graphics.GetShaderManager()->GetReferenceCount("Shaders/Basic.ssh"), 1);
    EXPECT_EQ(graphics.GetShaderManager()->GetReferenceCount("Shaders/Overlay.ssh"), 1);
    ASSERT_NE(graphics.GetBasicVertexDeclaration(), nullptr);
    // The size of one basic vertex in bytes.
    EXPECT_EQ(graphics.GetBasicVertexDeclaration()->GetVertexSize(), 24u);
    ASSERT_NE(graphics.GetCanvas(), nullptr);
    // The canvas must draw on the engine's own primary surface, not on another one of the same
    // size.
    EXPECT_EQ(graphics.GetCanvas()->GetPrimarySurface(), graphics.GetPrimarySurface());
    EXPECT_TRUE(log.LoggedAnywhere("Graphics engine initialized successfully"));
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationDirectX11) << "set from the options' detail";
}

// Each toggle is first set to the opposite of what Initialize should leave, so a toggle that
// Initialize did not touch fails the check.
TEST_F(GraphicsEngineTest, InitializeSetsEveryToggleToItsStartingState)
{
    using Getter = bool (GraphicsEngine::*)() const;
    using Setter = void (GraphicsEngine::*)(bool);
    // Setter and getter are held as member pointers, which lets one loop serve the whole table.
    struct Toggle
    {
        const char* name;
        Setter set;
        Getter get;
        bool afterInitialize;
    };
    const Toggle toggles[] = {
        {"show lights", &GraphicsEngine::EnableShowLights, &GraphicsEngine::IsShowLightsEnabled, false},
        {"wireframe", &GraphicsEngine::EnableWireframe, &GraphicsEngine::IsWireframeEnabled, false},
        {"statistics", &GraphicsEngine::EnableStats, &GraphicsEngine::AreStatsEnabled, false},
        {"fps", &GraphicsEngine::EnableFPS, &GraphicsEngine::IsFPSEnabled, false},
        {"shadows", &GraphicsEngine::EnableShadows, &GraphicsEngine::AreShadowsEnabled, true},
        {"lighting", &GraphicsEngine::EnableLighting, &GraphicsEngine::IsLightingEnabled, true},
        {"rendering", &GraphicsEngine::EnableRendering, &GraphicsEngine::IsRenderingEnabled, true},
        {"fog", &GraphicsEngine::EnableFog, &GraphicsEngine::GetIsFogEnabled, true},
        {"terrain", &GraphicsEngine::EnableTerrain, &GraphicsEngine::IsTerrainEnabled, true},
        {"grass", &GraphicsEngine::EnableGrass, &GraphicsEngine::IsGrassEnabled, true},
        {"grid tiles", &GraphicsEngine::EnableGridTiles, &GraphicsEngine::AreGridTilesEnabled, true},
        {"meshes", &GraphicsEngine::EnableMeshes, &GraphicsEngine::AreMeshesEnabled, true},
        {"effects", &GraphicsEngine::EnableEffects, &GraphicsEngine::AreEffectsEnabled, true},
        {"decals", &GraphicsEngine::EnableDecals, &GraphicsEngine::AreDecalsEnabled, true},
        {"water", &GraphicsEngine::EnableWater, &GraphicsEngine::IsWaterEnabled, true},
        {"transparency", &GraphicsEngine::EnableTransparency, &GraphicsEngine::IsTransparencyEnabled, true},
        {"bloom", &GraphicsEngine::EnableBloom, &GraphicsEngine::ArePostEffectsEnabled, true},
        {"shadow debugging", &GraphicsEngine::SetShadowDebugging, &GraphicsEngine::GetShadowDebugging, false},
        {"optimization test", &GraphicsEngine::SetOptimizationTest, &GraphicsEngine::GetOptimizationTest,
         false},
    };
    const GraphicsEngineSettings settings = test::HeadlessSettings(800, 600);
    // Start is not used here because the toggles have to be changed between creating the device
    // and Initialize.
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    for (const Toggle& toggle : toggles)
    {
        (graphics.*toggle.set)(!toggle.afterInitialize);
    }
    // The region list is kept out of the table because Initialize is expected to leave it alone:
    // switched on before, still on afterwards.
    graphics.EnableRegionList(true);
    ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
    for (const Toggle& toggle : toggles)
    {
        EXPECT_EQ((graphics.*toggle.get)(), toggle.afterInitialize) << toggle.name;
    }
    EXPECT_TRUE(graphics.IsRegionListEnabled()) << "only the constructor clears it";

    // Two getters also ask the options.
    options().SetBool(Options::kShadows, false);
    options().SetBool(Options::kAdvancedEffects, false);
    // Both toggles are still on from Initialize, so the false here comes from the options: these
    // getters need toggle and option together.
    EXPECT_FALSE(graphics.AreShadowsEnabled());
    EXPECT_FALSE(graphics.ArePostEffectsEnabled());
}

TEST_F(GraphicsEngineTest, DefaultTexturesHoldTheirExactPixels)
{
    Start();
    RenderTexture* checker = graphics.GetDefaultTexture();
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetWidth(), 64);
    EXPECT_EQ(checker->GetHeight(), 64);
    unsigned int pitch = 0;
    const uint8_t* pixels = static_cast<const uint8_t*>(checker->Lock(&pitch, 0));
    ASSERT_NE(pixels, nullptr);
    // 64 pixels of four bytes give 256 bytes a row, with no padding. The offsets below use the
    // pitch for the rows.
    ASSERT_EQ(pitch, 256u);
    // 8 x 8 checks: dark blue where row check + column check is even, yellow where it is odd.
    struct Pixel
    {
        int row;
        int column;
        uint8_t bytes[4];
    };
    // Points on both sides of the check borders. For row 15, column 16 the checks are 1 and 2,
    // their sum 3 is odd, and the pixel is yellow; for 63, 63 they are 7 and 7, the sum is even,
    // and it is blue.
    const Pixel cases[] = {
        {0, 0, {0, 0, 255, 255}},    {7, 7, {0, 0, 255, 255}},   {0, 8, {255, 255, 0, 255}},
        {8, 0, {255, 255, 0, 255}},  {8, 8, {0, 0, 255, 255}},   {15, 16, {255, 255, 0, 255}},
        {63, 0, {255, 255, 0, 255}}, {63, 63, {0, 0, 255, 255}}, {56, 7, {255, 255, 0, 255}},
    };
    for (const Pixel& c : cases)
    {
        // A row is pitch bytes long and a pixel four, so row 8, column 0 starts at byte 2048.
        const uint8_t* pixel = pixels + c.row * pitch + c.column * 4;
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4))
            << c.row << "," << c.column;
    }
    // The pixel pointer belongs to the lock and is not used after this.
    checker->Unlock();

    RenderTexture* empty = graphics.GetEmptyTexture();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetWidth(), 16);
    EXPECT_EQ(empty->GetHeight(), 16);
    const uint8_t* grey = static_cast<const uint8_t*>(empty->Lock(&pitch, 0));
    ASSERT_EQ(pitch, 64u);
    // 16 rows of 64 bytes, all 128, so the alpha byte is half as well and not opaque.
    EXPECT_EQ(std::vector<uint8_t>(grey, grey + 16 * 64), std::vector<uint8_t>(16 * 64, 128));
    empty->Unlock();
}

// Shadow, texture and detail are the qualities put in; directional, point, reduction and terrain
// are the results expected from them.
TEST_F(GraphicsEngineTest, OptionsChooseShadowSizesReductionTerrainAndLighting)
{
    Start();
    struct Case
    {
        int shadow;
        int directional;
        int point;
        int texture;
        int reduction;
        int detail;
        int terrain;
    };
    // Better textures are reduced less: quality 0 gives reduction 2, 1 gives 1, and from 2 up it
    // is 0. Terrain follows the detail level but stops at 2. A shadow quality of 7, beyond the top
    // level, gives the same sizes as 4.
    const Case cases[] = {
        {0, 1024, 256, 0, 2, 0, 0},  {1, 1536, 384, 1, 1, 1, 1},  {2, 2048, 512, 2, 0, 2, 2},
        {3, 2048, 1024, 3, 0, 3, 2}, {4, 4096, 2048, 4, 0, 4, 2}, {7, 4096, 2048, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        options().SetQuality(Options::kShadowQuality, Options::Quality(c.shadow));
        options().SetQuality(Options::kTextureQuality, Options::Quality(c.texture));
        options().SetQuality(Options::kDetailLevel, Options::Quality(c.detail));
        // The shadow number's parity drives two more options. Even cases set lighting and
        // reflections to quality 0, expecting low lighting and no reflections; odd cases set 1 and
        // expect the reverse.
        options().SetQuality(Options::kLightingQuality, Options::Quality(c.shadow % 2));
        options().SetQuality(Options::kReflectionQuality, Options::Quality(c.shadow % 2));
        graphics.UpdateFromOptions();
        EXPECT_EQ(graphics.GetDirectionalShadowMapSize(), c.directional) << c.shadow;
        EXPECT_EQ(graphics.GetPointShadowMapSize(), c.point) << c.shadow;
        EXPECT_EQ(graphics.GetTextureReduction(), c.reduction) << c.texture;
        EXPECT_EQ(graphics.GetTerrainQuality(), c.terrain) << c.detail;
        EXPECT_EQ(graphics.UseLowQualityLighting(), c.shadow % 2 == 0);
        EXPECT_EQ(graphics.AreReflectionsEnabled(), c.shadow % 2 != 0);
    }
}

// UpdateFromOptions returns whether it reset the device. The reset line in the log is counted
// beside that answer, so the two are checked against each other.
TEST_F(GraphicsEngineTest, OnlyADifferentDeviceSettingResetsTheDevice)
{
    Start();
    const std::string resetLine = "Resetting device due to settings change.";
    // The first application took the options' settings; the same settings again change nothing.
    log.Clear();
    // Nothing has changed since the settings were taken, so there must be neither a reset nor its
    // log line.
    EXPECT_FALSE(graphics.UpdateFromOptions());
    EXPECT_EQ(Count(resetLine), 0);

    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*change)(Options&);
    };
    // The switches are flipped rather than set to a fixed value, so the case is a real change
    // whatever the option started as.
    const Case cases[] = {
        {"device", [](Options& o) { o.SetInt(Options::kDeviceIndex, 1); }},
        {"anti-aliasing", [](Options& o) { o.SetInt(Options::kAntiAliasing, 4); }},
        {"anisotropy", [](Options& o) { o.SetInt(Options::kAnisotropicFiltering, 8); }},
        {"windowed", [](Options& o) { o.SetInt(Options::kScreenMode, 1); }},
        {"resolution",
         [](Options& o) {
             o.SetInt2(Options::kResolution, {1024, 768});
         }},
        {"refresh",
         [](Options& o) {
             o.SetInt2(Options::kRefreshRate, {144, 1});
         }},
        {"vertical sync",
         [](Options& o) { o.SetBool(Options::kSyncToRefresh, !o.GetBool(Options::kSyncToRefresh)); }},
        {"triple buffer",
         [](Options& o) { o.SetBool(Options::kTripleBuffer, !o.GetBool(Options::kTripleBuffer)); }},
        {"detail objects",
         [](Options& o) { o.SetBool(Options::kDetailObjects, !o.GetBool(Options::kDetailObjects)); }},
        {"advanced effects",
         [](Options& o) { o.SetBool(Options::kAdvancedEffects, !o.GetBool(Options::kAdvancedEffects)); }},
    };
    for (const Case& c : cases)
    {
        // The changes add up: options are not put back between cases, so each case differs from
        // the state before it in a single setting.
        c.change(options());
        EXPECT_TRUE(graphics.UpdateFromOptions()) << c.name;
        // The same options a second time must be quiet, which shows that the first call stored
        // what it applied.
        EXPECT_FALSE(graphics.UpdateFromOptions()) << c.name << " again";
    }
    // One line for each case, none for the repeated calls.
    EXPECT_EQ(Count(resetLine), int(std::size(cases)));
    // Set by the resolution case and still in force after the later resets.
    EXPECT_EQ(graphics.GetWidth(), 1024);
    EXPECT_EQ(graphics.GetDeviceSettings().refreshNumerator, 144u);
}

// One set of options is read three ways: by the normal engine, by an engine forced into a window,
// and in editor mode.
TEST_F(GraphicsEngineTest, DeviceSettingsFollowTheOptionsAndTheForceFlags)
{
    Start();
    options().SetInt2(Options::kRefreshRate, {0, 1});
    options().SetInt(Options::kScreenMode, 0);
    options().SetBool(Options::kSyncToRefresh, true);
    options().SetBool(Options::kTripleBuffer, true);
    options().SetBool(Options::kDetailObjects, false);
    options().SetBool(Options::kAdvancedEffects, true);
    options().SetInt(Options::kAntiAliasing, 4);
    options().SetInt(Options::kAnisotropicFiltering, 16);
    options().SetBool(Options::kDeferredRendering, false);
    RenderDeviceSettings settings;
    graphics.FillDeviceSettings(settings);
    // Fullscreen, refresh sync, triple buffering and advanced effects are on and detail objects
    // are off, which leaves four bits, 39 in all.
    EXPECT_EQ(settings.flags, 1u | 2u | 4u | 32u);
    EXPECT_EQ(settings.multisample, 4u);
    EXPECT_EQ(settings.anisotropy, 16u);
    EXPECT_EQ(settings.refreshNumerator, 60u) << "a rate with a zero part is 60 Hz";
    EXPECT_EQ(settings.refreshDenominator, 1u);
    EXPECT_EQ(settings.constant2, 2u);
    EXPECT_EQ(settings.constant9, 9u);

    // Deferred rendering on a DirectX11 device draws without multisampling.
    options().SetBool(Options::kDeferredRendering, true);
    graphics.FillDeviceSettings(settings);
    // The option still says 4; it is deferred rendering that brings the sample count to 0.
    EXPECT_EQ(settings.multisample, 0u);

    // A window forced by the game program never goes fullscreen nor waits for the refresh.
    GraphicsEngine windowed;
    // A second engine, because the force flags come in with the settings that create the device.
    GraphicsEngineSettings forced = test::HeadlessSettings(320, 200);
    forced.forceWindowed = true;
    // Both force flags are set on purpose: the window has to win.
    forced.forceFullscreen = true;
    ASSERT_TRUE(windowed.CreateDevice(nullptr, forced));
    windowed.FillDeviceSettings(settings);
    // The options still ask for fullscreen and for refresh sync, so the two missing bits are the
    // work of the force flag.
    EXPECT_EQ(settings.flags & 3u, 0u);
    EXPECT_FALSE(windowed.IsFullscreen());

    // The editor keeps its own size and rate.
    log.SetEditorMode(true);
    options().SetInt2(Options::kResolution, {1920, 1080});
    graphics.FillDeviceSettings(settings);
    // Switched off before the checks, so the fixture is torn down outside editor mode.
    log.SetEditorMode(false);
    // The width stays the 800 from Start although the option now asks for 1920.
    EXPECT_EQ(settings.width, 800u);
    EXPECT_EQ(settings.flags & 1u, 0u);
}

TEST_F(GraphicsEngineTest, ResolutionChangesAndForcedResetsReachTheDevice)
{
    Start();
    graphics.SetResolution(800, 600);
    EXPECT_EQ(graphics.GetWidth(), 800);
    // After a change the engine's own size has to follow as well, because alignment reads it.
    graphics.SetResolution(1280, 720);
    EXPECT_EQ(graphics.GetWidth(), 1280);
    EXPECT_EQ(graphics.GetHeight(), 720);
    // Measured from the right edge of the new width: 1280 - 10 = 1270. With the old width it would
    // be 790.
    EXPECT_EQ(graphics.AlignPositionToScreen(Vec2(10, 20), kGraphicsXAlignRight, kGraphicsYAlignCenter).x,
              1270);

    // Screen mode 0 asks for fullscreen, so the windowed result below comes from the forced reset
    // and not from the option.
    options().SetInt(Options::kScreenMode, 0);
    options().SetInt2(Options::kResolution, {1024, 768});
    graphics.ForceDeviceReset();
    EXPECT_EQ(graphics.GetWidth(), 1024);
    EXPECT_FALSE(graphics.IsFullscreen()) << "a forced reset comes back windowed";
}

// No resource file is written for this test. Loading here means getting the resource object and
// one reference to it; the content is not needed for that.
TEST_F(GraphicsEngineTest, ForwardersLoadAndReleaseThroughTheirManagers)
{
    Start();
    const GraphicsFont2* font = graphics.LoadFont("fonts/small.fnt");
    const GraphicsTexture* texture = graphics.LoadTexture("ui/button.tex");
    const GraphicsCursor* cursor = graphics.LoadCursorA("ui/hand.cur");
    const GraphicsMesh* mesh = graphics.LoadMesh("meshes/rock.msh");
    const GraphicsAnim* animation = graphics.LoadAnimation("anims/walk.anm");
    const GraphicsShader2* shader = graphics.LoadShader2("Shaders/Water.ssh");
    // An empty name gives null and takes no reference, so there is nothing to give back for it.
    EXPECT_EQ(graphics.LoadTexture(""), nullptr);
    struct Case
    {
        const BaseResourceManager* manager;
        const char* name;
        bool loaded;
    };
    // The flags are worked out while the table is built, and the names must be spelled exactly as
    // in the loads above, since the reference count is looked up by name.
    const Case cases[] = {
        {graphics.GetFontManager(), "fonts/small.fnt", font != nullptr},
        {graphics.GetTextureManager(), "ui/button.tex", texture != nullptr},
        {graphics.GetCursorManager(), "ui/hand.cur", cursor != nullptr},
        {graphics.GetMeshManager(), "meshes/rock.msh", mesh != nullptr},
        {graphics.GetAnimationManager(), "anims/walk.anm", animation != nullptr},
        {graphics.GetShaderManager(), "Shaders/Water.ssh", shader != nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.loaded) << c.name;
        EXPECT_EQ(c.manager->GetReferenceCount(c.name), 1) << c.name;
    }
    graphics.UnloadFont(font);
    graphics.UnloadTexture(texture);
    graphics.UnloadCursor(cursor);
    graphics.UnloadMesh(mesh);
    graphics.UnloadAnimation(animation);
    graphics.UnloadShader2(shader);
    // The managers are asked once more after the releases: one load and one unload must bring each
    // count back to zero.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.manager->GetReferenceCount(c.name), 0) << c.name;
    }
    // Releasing null has to be accepted, because a failed load returns it.
    graphics.UnloadTexture(nullptr);
}

TEST_F(GraphicsEngineTest, UnloadingAllAndGenerationChangesDropTheRightData)
{
    Start();
    // This test needs real files, since the loader reads their content and not just the resource
    // object is made.
    WriteFile("fonts/small.fnt", "font");
    WriteFile("ui/button.tex", "texture");
    // The loader fills the resource and needs it non-const, while LoadFont hands out a pointer to
    // const.
    Resource* font = const_cast<GraphicsFont2*>(graphics.LoadFont("fonts/small.fnt"));
    Resource* texture = graphics.LoadTexture("ui/button.tex");
    // Used again after the generation change has dropped the texture, so that UnloadAllResources
    // finds both loaded. The assertions need a function without a return value, which this lambda
    // is.
    const auto loadBoth = [&]
    {
        loader.LoadResource(font);
        loader.LoadResource(texture);
        ASSERT_TRUE(font->GetIsLoaded(false));
        ASSERT_TRUE(texture->GetIsLoaded(false));
    };
    loadBoth();

    // Unknown and the current generation change nothing.
    graphics.SetGeneration(kRenderGenerationUnknown);
    EXPECT_TRUE(log.Logged("Invalid Render Generation!"));
    // The same generation by its name. Had it counted as a change, the texture would have been
    // dropped.
    graphics.SetGeneration("DirectX11");
    EXPECT_TRUE(texture->GetIsLoaded(false));
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationDirectX11);

    // A new generation drops what is prepared for one; fonts stay.
    graphics.SetGeneration("GeForce4");
    // Id, name and bone limit are checked together, since all three must move with the generation.
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationGeForce4);
    EXPECT_STREQ(graphics.GetGenerationName(), "GeForce4");
    EXPECT_EQ(graphics.GetMaxNumBones(), 24);
    EXPECT_FALSE(texture->GetIsLoaded(false));
    EXPECT_TRUE(font->GetIsLoaded(false));

    loadBoth();
    // This drops the content of fonts too, unlike the generation change. The objects stay valid
    // and the references stay held until the two releases below.
    graphics.UnloadAllResources();
    EXPECT_FALSE(texture->GetIsLoaded(false));
    EXPECT_FALSE(font->GetIsLoaded(false));
    graphics.UnloadFont(static_cast<GraphicsFont2*>(font));
    graphics.UnloadTexture(static_cast<GraphicsTexture*>(texture));
}

TEST_F(GraphicsEngineTest, ListingNamesEveryManagerInItsOrder)
{
    Start();
    log.Clear();
    graphics.ListLoadedResources();
    std::vector<std::string> headings;
    for (const auto& record : log.Records())
    {
        // Keeps the plain listing lines: no category and normal priority.
        if (record.mCategory == test::CapturingEngine::kUncategorised && record.mPriority == kLogNormal)
        {
            headings.push_back(record.mText);
        }
    }
    // Fonts come first here, which is not the order of the device-bound list. The line break
    // stands in twice, once before the headings and once after them.
    const std::vector<std::string> expected = {"Loaded Resources",
                                               "=================================================",
                                               "\n",
                                               "Fonts",
                                               "Meshes",
                                               "Shaders",
                                               "Textures",
                                               "Cursors",
                                               "Animations",
                                               "\n"};
    std::vector<std::string> seen;
    for (const std::string& line : headings)
    {
        // Lines that are not expected, such as those for single resources, are passed over. Order
        // and repetition of the expected ones are kept, so a swapped or doubled heading still
        // fails.
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
        {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
}

// Two straight lines meet at one half. Below it the factor is 0.7 + 0.6 x option, so 0.25 gives
// 0.85; above it is 1 + 1.6 x (option - 0.5), so 0.75 gives 1.4.
TEST_F(GraphicsEngineTest, UIScaleFollowsTheOptionAroundOneHalf)
{
    Start();
    struct Case
    {
        float option;
        float factor;
        bool enabled;
        Rect scaled;
    };
    // The scaled rectangle is rounded to whole numbers: at 0.85 the x of 10 becomes 8.5 and then
    // 9, the width of 50 becomes 42.5 and then 43. At 0.5001 scaling counts as enabled although
    // rounding leaves the rectangle as it was.
    const Case cases[] = {
        {0.0f, 0.7f, true, Rect(7, 14, 35, 1)},   {0.5f, 1.0f, false, Rect(10, 20, 50, 1)},
        {1.0f, 1.8f, true, Rect(18, 36, 90, 2)},  {0.75f, 1.4f, true, Rect(14, 28, 70, 1)},
        {0.25f, 0.85f, true, Rect(9, 17, 43, 1)}, {0.5001f, 1.00016f, true, Rect(10, 20, 50, 1)},
    };
    for (const Case& c : cases)
    {
        options().SetFloat(Options::kUiScale, c.option);
        // The tolerance is smaller than the 0.00016 that separates the factor for 0.5001 from 1,
        // so that case cannot pass with an unscaled factor.
        EXPECT_NEAR(graphics.GetUIScaleFactor(), c.factor, 1e-4f) << c.option;
        EXPECT_EQ(graphics.IsUIScalingEnabled(), c.enabled) << c.option;
        Rect out;
        graphics.GetUIScaledRect(Rect(10, 20, 50, 1), out);
        EXPECT_EQ(out, c.scaled) << c.option;
    }
}

TEST(GraphicsAlign, PositionsMeasureFromTheChosenAnchor)
{
    struct Case
    {
        GraphicsXAlign x;
        GraphicsYAlign y;
        Vec2 inSize; // from a 200 x 100 screen
        Vec2 inArea; // from the area (10, 20, 200, 100)
        Rect rect;   // a 40 x 20 rectangle at (5, 6), anchored by the same alignment both ways
    };
    // Right and bottom measure inwards: 200 - 5 = 195. The centre adds to the half: 100 + 5 = 105.
    // An area adds its corner, so 105 becomes 115. A rectangle also takes off its own size at the
    // right, 10 + 200 - 5 - 40 = 165, and half of it in the centre, 10 + 100 + 5 - 20 = 95.
    const Case cases[] = {
        {kGraphicsXAlignLeft, kGraphicsYAlignTop, Vec2(5, 6), Vec2(15, 26), Rect(15, 26, 40, 20)},
        {kGraphicsXAlignRight, kGraphicsYAlignBottom, Vec2(195, 94), Vec2(205, 114), Rect(165, 94, 40, 20)},
        {kGraphicsXAlignCenter, kGraphicsYAlignCenter, Vec2(105, 56), Vec2(115, 76), Rect(95, 66, 40, 20)},
    };
    for (const Case& c : cases)
    {
        // Set afresh for each case, because GraphicsAlign writes its result into these two
        // variables.
        float x = 5;
        float y = 6;
        GraphicsAlign(200, 100, c.x, c.y, x, y);
        EXPECT_EQ(Vec2(x, y).x, c.inSize.x) << int(c.x);
        EXPECT_EQ(y, c.inSize.y) << int(c.y);
        const Rect area(10, 20, 200, 100);
        const Vec2 inArea = GraphicsAlign(Vec2(5, 6), area, c.x, c.y);
        EXPECT_EQ(inArea.x, c.inArea.x) << int(c.x);
        EXPECT_EQ(inArea.y, c.inArea.y) << int(c.y);
        // The first pair of alignments picks the rectangle's own anchor, the second the anchor in
        // the area.
        EXPECT_EQ(GraphicsAlign(Rect(5, 6, 40, 20), c.x, c.y, area, c.x, c.y), c.rect) << int(c.x);
    }
    // The rectangle's own anchor and the area's are independent.
    EXPECT_EQ(GraphicsAlign(Rect(0, 0, 40, 20), kGraphicsXAlignRight, kGraphicsYAlignTop,
                            Rect(0, 0, 200, 100), kGraphicsXAlignRight, kGraphicsYAlignTop),
              Rect(160, 0, 40, 20));
}

// Without a size from the game program, the options take the hardware's defaults and are saved.
TEST(GraphicsEngineStart, NoSizeResetsTheGraphicsOptionsAndSavesThem)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("graphicsengine-options");
    const std::string path = folder / "settings.txt";
    // These values differ from the expected defaults, so a reset that did not happen shows in each
    // of them.
    std::ofstream(path) << "textureQuality = low\nresolution = 1600 900\nscreenMode = 1\n";
    log.SetNormalSettingsPath(path);
    // Proves that the file was read; otherwise the new resolution further down would say nothing
    // about a reset.
    ASSERT_EQ(log.GetOptions()->GetInt2(Options::kResolution), (Options::Int2{1600, 900}));

    GraphicsEngine graphics;
    // A size of 0 x 0 is what makes the engine choose for itself.
    ASSERT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings(0, 0)));
    // The headless device lists the desktop's 1920 x 1080; fullscreen, at the DirectX11 levels.
    EXPECT_EQ(graphics.GetWidth(), 1920);
    EXPECT_EQ(graphics.GetHeight(), 1080);
    // A fresh object loaded from the path, so the checks see what reached the disk and not what
    // the running engine holds.
    Options saved;
    ASSERT_TRUE(saved.Load(path));
    EXPECT_EQ(saved.GetInt2(Options::kResolution), (Options::Int2{1920, 1080}));
    EXPECT_EQ(saved.GetInt(Options::kScreenMode), 0);
    EXPECT_EQ(saved.GetQuality(Options::kDetailLevel), Options::kQualityUltra);
    EXPECT_EQ(saved.GetQuality(Options::kTextureQuality), Options::kQualityHigh) << "more than 512 MB";
}

// The graphics defaults by generation, then video memory, then the adapters known to need less.
TEST(GraphicsEngineDefaults, QualitiesFollowTheGenerationTheVideoMemoryAndTheAdapter)
{
    // The numbers are Options::Quality levels. The effects column is compared with the lighting
    // quality too, because both get the same level.
    struct Case
    {
        const char* name;
        HeadlessDeviceConfig machine;
        int texture, shadow, detail, reflection, weather, effects;
        bool shadows, detailObjects, advancedEffects;
    };
    // The three groups are applied one over the other. Below 96 MB texture and shadow fall to 0,
    // below 192 MB the shadows fall to 1, and from 512 MB the textures rise to 2. The adapter rows
    // use 1024 MB, so their lower values come from the adapter; 2061 lowers nothing.
    const Case cases[] = {
        // By generation, with a memory size that changes nothing.
        {"GeForce3", Machine(kRenderGenerationGeForce3, 256), 0, 0, 0, 0, 0, 1, false, false, false},
        {"R200", Machine(kRenderGenerationR200, 256), 0, 0, 0, 0, 0, 1, true, false, false},
        {"GeForce4", Machine(kRenderGenerationGeForce4, 256), 1, 0, 0, 0, 1, 1, true, false, false},
        {"GeForce5", Machine(kRenderGenerationGeForce5, 256), 1, 1, 1, 1, 1, 1, true, false, true},
        {"Radeon9000", Machine(kRenderGenerationRadeon9000, 256), 1, 1, 1, 1, 1, 1, true, false, true},
        {"GeForce6", Machine(kRenderGenerationGeForce6, 256), 1, 2, 2, 2, 2, 2, true, true, true},
        {"DirectX11", Machine(kRenderGenerationDirectX11, 256), 1, 2, 4, 2, 2, 1, true, true, true},
        {"XBoxOne", Machine(kRenderGenerationXBoxOne, 256), 1, 2, 4, 2, 2, 1, true, true, true},
        {"Unknown", Machine(kRenderGenerationUnknown, 256), 1, 1, 1, 1, 1, 1, true, true, true},
        // By video memory, in whole megabytes.
        {"95 MB", Machine(kRenderGenerationDirectX11, 95), 0, 0, 4, 2, 2, 1, true, true, true},
        {"96 MB", Machine(kRenderGenerationDirectX11, 96), 1, 1, 4, 2, 2, 1, true, true, true},
        {"191 MB", Machine(kRenderGenerationDirectX11, 191), 1, 1, 4, 2, 2, 1, true, true, true},
        {"192 MB", Machine(kRenderGenerationDirectX11, 192), 1, 2, 4, 2, 2, 1, true, true, true},
        {"511 MB", Machine(kRenderGenerationDirectX11, 511), 1, 2, 4, 2, 2, 1, true, true, true},
        {"512 MB", Machine(kRenderGenerationDirectX11, 512), 2, 2, 4, 2, 2, 1, true, true, true},
        // By adapter, over everything before.
        {"2073", Machine(kRenderGenerationDirectX11, 1024, 2073), 0, 0, 0, 1, 2, 1, true, true, true},
        {"2055", Machine(kRenderGenerationDirectX11, 1024, 2055), 1, 0, 0, 1, 2, 1, true, true, true},
        {"2151", Machine(kRenderGenerationDirectX11, 1024, 2151), 1, 1, 0, 1, 2, 1, true, true, true},
        {"2090", Machine(kRenderGenerationDirectX11, 1024, 2090), 1, 1, 1, 1, 2, 1, true, true, true},
        {"1038", Machine(kRenderGenerationDirectX11, 1024, 1038), 0, 0, 0, 0, 2, 1, false, true, true},
        {"2061", Machine(kRenderGenerationDirectX11, 1024, 2061), 2, 2, 4, 2, 2, 1, true, true, true},
    };
    Hardware hardware;
    for (const Case& c : cases)
    {
        // Before the engine is made, since the device takes on the pretended hardware when it is
        // created.
        ASSERT_TRUE(hardware.Set(c.machine));
        GraphicsEngine graphics;
        ASSERT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings(800, 600)));
        Options options;
        // These three start away from their defaults, so the checks at the end of the loop show
        // that they were really written.
        options.SetBool(Options::kTripleBuffer, true);
        options.SetFloat(Options::kUiScale, 0.9f);
        options.SetInt2(Options::kWindowPosition, {40, 40});
        graphics.SetOptionsToDefaults(&options);
        EXPECT_EQ(options.GetQuality(Options::kTextureQuality), c.texture) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kShadowQuality), c.shadow) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kDetailLevel), c.detail) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kReflectionQuality), c.reflection) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kWeatherQuality), c.weather) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kFxQuality), c.effects) << c.name;
        EXPECT_EQ(options.GetQuality(Options::kLightingQuality), c.effects) << c.name;
        EXPECT_EQ(options.GetBool(Options::kShadows), c.shadows) << c.name;
        EXPECT_EQ(options.GetBool(Options::kDetailObjects), c.detailObjects) << c.name;
        EXPECT_EQ(options.GetBool(Options::kAdvancedEffects), c.advancedEffects) << c.name;
        // The rest is fixed.
        EXPECT_FALSE(options.GetBool(Options::kTripleBuffer));
        EXPECT_EQ(options.GetFloat(Options::kUiScale), 0.5f);
        EXPECT_EQ(options.GetInt2(Options::kWindowPosition), (Options::Int2{0, 0}));
    }
}

// The desktop's own mode when the device lists it, else its size at the best rate.
TEST(GraphicsEngineDefaults, TheDisplayModeIsTheDesktopsWhenTheDeviceListsIt)
{
    // The rate is a fraction, so 60000 / 1001 stands for about 59.94 Hz.
    struct Mode
    {
        uint32_t width, height, numerator, denominator;
    };
    struct Case
    {
        const char* name;
        DesktopDisplayMode desktop;
        std::vector<Mode> modes;
        Options::Int2 resolution;
        Options::Int2 refresh;
    };
    // Both 59940 / 1000 and 60000 / 1001 lie within one hertz of 60, and the later one is taken.
    // 240 / 2 equals 120 / 1, and there the earlier one stays; the 144 Hz mode is skipped for its
    // other size. The portrait desktop is listed, yet the resolution falls back to 1024 x 768
    // while its 50 Hz is kept.
    const Case cases[] = {
        {"the desktop's rate",
         {1920, 1080, 60},
         {{1920, 1080, 60, 1}, {1920, 1080, 120, 1}},
         {1920, 1080},
         {60, 1}},
        {"within one hertz, the last",
         {1920, 1080, 60},
         {{1920, 1080, 59940, 1000}, {1920, 1080, 60000, 1001}, {1920, 1080, 75, 1}},
         {1920, 1080},
         {60000, 1001}},
        {"no match: the highest rate, the first of equals",
         {1920, 1080, 144},
         {{1920, 1080, 100, 1}, {1920, 1080, 120, 1}, {1920, 1080, 240, 2}, {1280, 720, 144, 1}},
         {1920, 1080},
         {120, 1}},
        {"no rate reported", {1920, 1080, 0}, {{1920, 1080, 75, 1}}, {1920, 1080}, {75, 1}},
        {"size not listed", {2560, 1440, 60}, {{1920, 1080, 60, 1}}, {1024, 768}, {60, 1}},
        {"size not listed, no rate", {2560, 1440, 0}, {{1920, 1080, 60, 1}}, {1024, 768}, {60, 1}},
        {"portrait desktop", {1080, 1920, 50}, {{1080, 1920, 50, 1}}, {1024, 768}, {50, 1}},
        {"no modes", {1920, 1080, 60}, {}, {1024, 768}, {60, 1}},
    };
    Hardware hardware;
    for (const Case& c : cases)
    {
        HeadlessDeviceConfig machine;
        // Set for every case, also to zero, so the case without modes really offers the device an
        // empty list.
        machine.displayModeCount = static_cast<unsigned int>(c.modes.size());
        for (size_t i = 0; i < c.modes.size(); ++i)
        {
            machine.displayModes[i] = {c.modes[i].width, c.modes[i].height, 0, c.modes[i].numerator,
                                       c.modes[i].denominator};
        }
        ASSERT_TRUE(hardware.Set(machine, c.desktop));
        GraphicsEngine graphics;
        ASSERT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings(800, 600)));
        Options options;
        graphics.SetOptionsToDefaults(&options);
        EXPECT_EQ(options.GetInt2(Options::kResolution), c.resolution) << c.name;
        EXPECT_EQ(options.GetInt2(Options::kRefreshRate), c.refresh) << c.name;
    }
}

// A device reset waits for the level load in flight, since a level load makes render resources,
// and waits before it pauses the loader, since such a load may need the loader to end.
// An engine started the way the game program starts it, over a data folder.
struct StartedEngine
{
    // With a window the engine also makes its input and its statistics display.
    StartedEngine(const char* name, bool withWindow) : root(test::FreshFolder(name)), data(root / "data")
    {
        // The folder has to exist before it is added as a source and before a test writes into it.
        std::filesystem::create_directories(data);
        files.AddSource(FileSystem::kPartitionMain, data.string(), nullptr, false, false, false);
        engine = test::CreateGameEngine(root);
        if (withWindow)
        {
            window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr);
        }
        // Without a window the engine gets null and has no statistics display, so tests that read
        // the lines must ask for one.
        engine->Initialize(withWindow ? &window : nullptr, test::HeadlessSettings(), false, &files,
                           std::string(), false, true, "nosound", false, false);
    }
    // The engine goes first, while the window and the file system it was given are still members,
    // and the folder is removed once nothing of the engine is left to use it.
    ~StartedEngine()
    {
        test::DestroyGameEngine(engine);
        std::filesystem::remove_all(root);
    }
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;

    // Must stay above data: members are initialized in the order of their declaration, and data is
    // built from root.
    std::filesystem::path root;
    std::filesystem::path data;
    FileSystem files;
    WinWindow window;
    Engine* engine = nullptr;
};

// Needs an engine that was started with a window, since the display is used without a check.
std::vector<std::string> StatisticLines(const Engine& engine)
{
    std::vector<std::string> lines;
    for (const auto& line : engine.GetStatisticsDisplay()->GetLines())
    {
        lines.push_back(line.text);
    }
    return lines;
}

TEST(GraphicsEngineFrame, StatisticLinesFollowTheirTogglesAndAFrameThatRuns)
{
    // Started with a window, because the statistics display is not made without one.
    StartedEngine started("graphicsengine-frame", true);
    GraphicsEngine* graphics = started.engine->GetGraphicsEngine();
    StatisticsDisplay* statistics = started.engine->GetStatisticsDisplay();
    ASSERT_NE(statistics, nullptr);
    // A display without widgets leaves the lines where the test reads them.
    const Display* engineDisplay = graphics->GetDisplay();
    Display quiet;
    graphics->SetDisplay(&quiet);

    // Removes lines left from starting the engine, so an empty list afterwards means that Update
    // added none.
    statistics->Clear();
    graphics->Update(true);
    EXPECT_TRUE(StatisticLines(*started.engine).empty()) << "both switched off";

    graphics->EnableFPS(true);
    graphics->EnableStats(true);
    // Counts that are not zero, so the zeros in the later line show that the counts were started
    // afresh.
    graphics->IncrementLightCount(3, 2, 1);
    // With false the display is not drawn, and then no lines appear even though both toggles are
    // on.
    graphics->Update(false);
    EXPECT_TRUE(StatisticLines(*started.engine).empty()) << "the display is not drawn";

    graphics->Update(true);
    const std::vector<std::string> lines = StatisticLines(*started.engine);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], "0 Draw Calls");
    EXPECT_EQ(lines[2], "0 Lights (0 r, 0 sc)") << "the counts start again each frame";
    EXPECT_EQ(lines[3], "Headless render device");
    EXPECT_EQ(lines[4], "Generation: DirectX11");
    // Memory figures and times depend on the machine and the run, so these lines are matched by
    // their fixed part.
    EXPECT_NE(lines[5].find(" MB physical memory used"), std::string::npos);
    EXPECT_NE(lines[6].find(" MB video memory free"), std::string::npos);
    EXPECT_EQ(lines[8], "0 draw calls, 0 reflections");
    EXPECT_EQ(lines[12].rfind(" -Display render ", 0), 0u);

    // The quiet display is a local and goes before the started engine does. The engine must have
    // its own display back by then, or it would shut down with a pointer to a destroyed one.
    graphics->SetDisplay(engineDisplay);
}

TEST(GraphicsEngineGeneration, ANewGenerationReloadsTheBumpMapsOfTheWorldsGround)
{
    StartedEngine started("graphicsengine-generation", false);
    DatabaseWriter writer;
    // Field names and values alternate, separated by commas: Class is TerrainType,
    // BumpMapFileName1 is the texture's path.
    writer.AddTextRecord("records/terrain/bumpy.dbr",
                         "Class,TerrainType,BumpMapFileName1,textures/bumpy.tex,");
    const std::string records = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(records.data(), records.size(), "terrain.arz"));
    // The depot gets a pointer to a local archive, so it is taken away again at the end of the
    // test.
    ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&archive);
    World* world = started.engine->GetWorld();
    Region* region =
        world->GetRegion(world->AddRegion("ground", IntVec3(), ABBox(Vec3(), Vec3(8, 8, 8)), RegionId()));
    // Handed to the region by the next line; the test does not delete it.
    auto* level = new Level(region);
    region->SetLevel(level);
    level->NewTerrain(4, 4);
    ASSERT_TRUE(level->GetEditableTerrain()->AddLayer("records/terrain/bumpy.dbr"));
    // The same terrain type object is asked after both changes, so its bump maps have to be
    // dropped and loaded in place.
    const TerrainType* type = level->GetTerrain()->GetLayerTerrainType(0);
    ASSERT_NE(type, nullptr);

    // The ground of one generation draws without bump maps, the other's with them.
    GraphicsEngine* graphics = started.engine->GetGraphicsEngine();
    // The engine starts on another generation, so this is a real change; going back below is the
    // second one.
    graphics->SetGeneration("GeForce4");
    EXPECT_EQ(type->GetNumBumpMaps(), 0u);
    graphics->SetGeneration("DirectX11");
    // An assertion, because the next line reads the bump map at index 0.
    ASSERT_EQ(type->GetNumBumpMaps(), 1u);
    EXPECT_EQ(type->GetBumpMapTexture(0)->GetFileName(), "textures/bumpy.tex");

    // The ground made from the record goes before the archive that holds the record is withdrawn.
    world->Unload();
    ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(nullptr);
}

// Three threads of work meet: the level load waits for the map file, the reset waits for the level
// load, and a probe shows that the loader still serves requests meanwhile. Letting go of the map
// file then releases the chain in that order.
TEST(GraphicsEngineReset, AResetWaitsForTheLevelLoadInFlightWhileTheLoaderStillWorks)
{
    StartedEngine started("graphicsengine-reset", false);
    Engine* engine = started.engine;
    const std::filesystem::path& data = started.data;
    MapWriter map(8);
    MapWriter::Region region;
    region.name = "held";
    // No valid level is needed: the test depends on a load that is in flight and comes to an end,
    // not on what it yields.
    region.level = "WRL not a level";
    map.AddRegion(region);
    ASSERT_TRUE(map.WriteFiles(data.string(), "reset.map"));
    std::ofstream(data / "probe.bin", std::ios::binary) << "probe";
    World* world = engine->GetWorld();
    ASSERT_TRUE(world->Load("reset.map", false, false));

    // The level load is held inside the map file until this thread lets go of it.
    ASSERT_NE(world->LockMapFile(), nullptr);
    world->GetRegion(0)->BackgroundLoadLevel(false);
    // Asserted before the reset starts, because without a load in flight there would be nothing to
    // wait for.
    ASSERT_EQ(world->GetNumLevelsLoading(), 1u);

    Event preDone;
    Event finish;
    // Starts at 99 so that the expected 0 can come only from the reset thread's own reading.
    std::atomic<unsigned> loadingWhenPreReturned{99};
    std::atomic<bool> canvasLetGo{false};
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    std::thread reset(
        [&]
        {
            engine->PreDeviceReset();
            // Read at once after PreDeviceReset returns, before anything else can give the load
            // more time to finish.
            loadingWhenPreReturned = world->GetNumLevelsLoading();
            // Taken between the two halves of the reset, the one moment when surfaces and built-in
            // textures are meant to be gone; PostDeviceReset makes them again.
            canvasLetGo = graphics->GetCanvas()->GetPrimarySurface() == nullptr &&
                          graphics->GetPrimarySurface() == nullptr &&
                          graphics->GetDefaultTexture() == nullptr;
            preDone.SetSignaled();
            // Holds the second half back until the main thread has seen the first one end. The
            // wait is bounded, so it goes on even if the signal does not come.
            finish.Wait(10000);
            engine->PostDeviceReset();
        });

    // Meanwhile a request reaches the loader's worker.
    GAME::test::TestResourceManager probes("- ProbeManager", engine->GetResourceLoader());
    GAME::test::TestResource* probe = probes.LoadResource("probe.bin");
    Event open;
    // The probe's gate is opened in advance, so the probe itself does not hold up the loader's
    // worker.
    open.SetSignaled();
    probe->gate = &open;
    engine->GetResourceLoader()->EnqueueResource(probe, kResourcePriorityHigh, false, false);
    // Waited for while the map file is still locked. Had the reset paused the loader before
    // waiting for the level load, the probe would not be entered and this would time out as false.
    const bool loaderWorked = probe->entered.Wait(10000);

    // The level load can now end, and with it the wait inside PreDeviceReset.
    world->UnlockMapFile();
    const bool returned = preDone.Wait(10000);
    // Signalled whether or not the first half came back in time, so the join below is not kept
    // waiting for it.
    finish.SetSignaled();
    // Joined before the checks: the thread has then finished with the graphics engine, and the
    // assertion further down cannot leave the test with a running thread.
    reset.join();
    EXPECT_TRUE(loaderWorked);
    EXPECT_TRUE(returned);
    EXPECT_EQ(loadingWhenPreReturned.load(), 0u) << "the reset began with the level load still running";
    EXPECT_TRUE(canvasLetGo) << "the surfaces and built-in textures go during the reset";
    ASSERT_NE(graphics->GetPrimarySurface(), nullptr) << "made again after the reset";
    // The canvas keeps its own pointers, so the new surface has to be handed to it as primary
    // surface and as colour target.
    EXPECT_EQ(graphics->GetCanvas()->GetPrimarySurface(), graphics->GetPrimarySurface());
    EXPECT_EQ(graphics->GetCanvas()->GetColorTarget(), graphics->GetPrimarySurface());
    EXPECT_NE(graphics->GetDefaultTexture(), nullptr);
    // The probe goes back to its manager while both the manager and the engine's loader are still
    // there.
    probes.UnloadResource(probe);
    world->Unload();
}

} // namespace
