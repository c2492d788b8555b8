// The graphics engine over the headless device: what Initialize makes, how the options become
// device settings and toggles, the resource forwarders, UI scaling and alignment, and resets.
#include "render/graphicsengine.h"

#include "engine/core/event.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resource.h"
#include "io/resourceloader.h"
#include "io/resourcetesthelpers.h"
#include "lib/mapwriter.h"
#include "platform/systemwindow.h"
#include "render/graphicsfont2.h"
#include "render/graphicstexture.h"
#include "ui/graphicscanvas.h"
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

class GraphicsEngineTest : public ::testing::Test
{
protected:
    GraphicsEngineTest()
    {
        files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
        log.SetFileSystem(&files);
    }
    ~GraphicsEngineTest() override { log.SetFileSystem(nullptr); }

    void Start()
    {
        const GraphicsEngineSettings settings = test::HeadlessSettings(800, 600);
        ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
        ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
    }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const auto& record : log.Records())
        {
            count += record.mText == text ? 1 : 0;
        }
        return count;
    }
    Options& options() { return *log.GetOptions(); }

    test::CapturingEngine log;
    test::ScratchFolder folder{"graphicsengine"};
    FileSystem files;
    ResourceLoader loader{1};
    GraphicsEngine graphics;
};

TEST_F(GraphicsEngineTest, InitializeMakesTheManagersByNameAndListsTheDeviceBoundOnes)
{
    EXPECT_EQ(graphics.LoadFont("fonts/jura.fnt"), nullptr) << "no manager before Initialize";
    EXPECT_EQ(graphics.GetGraphicsManagers(), nullptr);
    Start();

    const BaseResourceManager* managers[] = {graphics.GetTextureManager(), graphics.GetCursorManager(),
                                             graphics.GetFontManager(),    graphics.GetShaderManager(),
                                             graphics.GetMeshManager(),    graphics.GetAnimationManager()};
    const char* names[] = {"- TextureResourceManager", "- CursorResourceManager",
                           "- FontResourceManager",    "- ShaderResourceManager",
                           "- MeshResourceManager",    "- AnimationResourceManager"};
    for (size_t i = 0; i < 6; ++i)
    {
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
    EXPECT_EQ(graphics.GetBasicVertexDeclaration()->GetVertexSize(), 24u);
    ASSERT_NE(graphics.GetCanvas(), nullptr);
    EXPECT_EQ(graphics.GetCanvas()->GetPrimarySurface(), graphics.GetPrimarySurface());
    EXPECT_TRUE(log.LoggedAnywhere("Graphics engine initialized successfully"));
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationDirectX11) << "set from the options' detail";
}

TEST_F(GraphicsEngineTest, InitializeSetsEveryToggleToItsStartingState)
{
    using Getter = bool (GraphicsEngine::*)() const;
    using Setter = void (GraphicsEngine::*)(bool);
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
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    for (const Toggle& toggle : toggles)
    {
        (graphics.*toggle.set)(!toggle.afterInitialize);
    }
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
    ASSERT_EQ(pitch, 256u);
    // 8 x 8 checks: dark blue where row check + column check is even, yellow where it is odd.
    struct Pixel
    {
        int row;
        int column;
        uint8_t bytes[4];
    };
    const Pixel cases[] = {
        {0, 0, {0, 0, 255, 255}},    {7, 7, {0, 0, 255, 255}},   {0, 8, {255, 255, 0, 255}},
        {8, 0, {255, 255, 0, 255}},  {8, 8, {0, 0, 255, 255}},   {15, 16, {255, 255, 0, 255}},
        {63, 0, {255, 255, 0, 255}}, {63, 63, {0, 0, 255, 255}}, {56, 7, {255, 255, 0, 255}},
    };
    for (const Pixel& c : cases)
    {
        const uint8_t* pixel = pixels + c.row * pitch + c.column * 4;
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4))
            << c.row << "," << c.column;
    }
    checker->Unlock();

    RenderTexture* empty = graphics.GetEmptyTexture();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetWidth(), 16);
    EXPECT_EQ(empty->GetHeight(), 16);
    const uint8_t* grey = static_cast<const uint8_t*>(empty->Lock(&pitch, 0));
    ASSERT_EQ(pitch, 64u);
    EXPECT_EQ(std::vector<uint8_t>(grey, grey + 16 * 64), std::vector<uint8_t>(16 * 64, 128));
    empty->Unlock();
}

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
    const Case cases[] = {
        {0, 1024, 256, 0, 2, 0, 0},  {1, 1536, 384, 1, 1, 1, 1},  {2, 2048, 512, 2, 0, 2, 2},
        {3, 2048, 1024, 3, 0, 3, 2}, {4, 4096, 2048, 4, 0, 4, 2}, {7, 4096, 2048, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        options().SetQuality(Options::kShadowQuality, Options::Quality(c.shadow));
        options().SetQuality(Options::kTextureQuality, Options::Quality(c.texture));
        options().SetQuality(Options::kDetailLevel, Options::Quality(c.detail));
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

TEST_F(GraphicsEngineTest, OnlyADifferentDeviceSettingResetsTheDevice)
{
    Start();
    const std::string resetLine = "Resetting device due to settings change.";
    // The first application took the options' settings; the same settings again change nothing.
    log.Clear();
    EXPECT_FALSE(graphics.UpdateFromOptions());
    EXPECT_EQ(Count(resetLine), 0);

    struct Case
    {
        const char* name;
        void (*change)(Options&);
    };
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
        c.change(options());
        EXPECT_TRUE(graphics.UpdateFromOptions()) << c.name;
        EXPECT_FALSE(graphics.UpdateFromOptions()) << c.name << " again";
    }
    EXPECT_EQ(Count(resetLine), int(std::size(cases)));
    EXPECT_EQ(graphics.GetWidth(), 1024);
    EXPECT_EQ(graphics.GetDeviceSettings().refreshNumerator, 144u);
}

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
    EXPECT_EQ(settings.multisample, 0u);

    // A window forced by the game program never goes fullscreen nor waits for the refresh.
    GraphicsEngine windowed;
    GraphicsEngineSettings forced = test::HeadlessSettings(320, 200);
    forced.forceWindowed = true;
    forced.forceFullscreen = true;
    ASSERT_TRUE(windowed.CreateDevice(nullptr, forced));
    windowed.FillDeviceSettings(settings);
    EXPECT_EQ(settings.flags & 3u, 0u);
    EXPECT_FALSE(windowed.IsFullscreen());

    // The editor keeps its own size and rate.
    log.SetEditorMode(true);
    options().SetInt2(Options::kResolution, {1920, 1080});
    graphics.FillDeviceSettings(settings);
    log.SetEditorMode(false);
    EXPECT_EQ(settings.width, 800u);
    EXPECT_EQ(settings.flags & 1u, 0u);
}

TEST_F(GraphicsEngineTest, ResolutionChangesAndForcedResetsReachTheDevice)
{
    Start();
    graphics.SetResolution(800, 600);
    EXPECT_EQ(graphics.GetWidth(), 800);
    graphics.SetResolution(1280, 720);
    EXPECT_EQ(graphics.GetWidth(), 1280);
    EXPECT_EQ(graphics.GetHeight(), 720);
    EXPECT_EQ(graphics.AlignPositionToScreen(Vec2(10, 20), kGraphicsXAlignRight, kGraphicsYAlignCenter).x,
              1270);

    options().SetInt(Options::kScreenMode, 0);
    options().SetInt2(Options::kResolution, {1024, 768});
    graphics.ForceDeviceReset();
    EXPECT_EQ(graphics.GetWidth(), 1024);
    EXPECT_FALSE(graphics.IsFullscreen()) << "a forced reset comes back windowed";
}

TEST_F(GraphicsEngineTest, ForwardersLoadAndReleaseThroughTheirManagers)
{
    Start();
    const GraphicsFont2* font = graphics.LoadFont("fonts/small.fnt");
    const GraphicsTexture* texture = graphics.LoadTexture("ui/button.tex");
    const GraphicsCursor* cursor = graphics.LoadCursorA("ui/hand.cur");
    const GraphicsMesh* mesh = graphics.LoadMesh("meshes/rock.msh");
    const GraphicsAnim* animation = graphics.LoadAnimation("anims/walk.anm");
    const GraphicsShader2* shader = graphics.LoadShader2("Shaders/Water.ssh");
    EXPECT_EQ(graphics.LoadTexture(""), nullptr);
    struct Case
    {
        const BaseResourceManager* manager;
        const char* name;
        bool loaded;
    };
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
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.manager->GetReferenceCount(c.name), 0) << c.name;
    }
    graphics.UnloadTexture(nullptr);
}

TEST_F(GraphicsEngineTest, UnloadingAllAndGenerationChangesDropTheRightData)
{
    Start();
    WriteFile("fonts/small.fnt", "font");
    WriteFile("ui/button.tex", "texture");
    Resource* font = const_cast<GraphicsFont2*>(graphics.LoadFont("fonts/small.fnt"));
    Resource* texture = graphics.LoadTexture("ui/button.tex");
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
    graphics.SetGeneration("DirectX11");
    EXPECT_TRUE(texture->GetIsLoaded(false));
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationDirectX11);

    // A new generation drops what is prepared for one; fonts stay.
    graphics.SetGeneration("GeForce4");
    EXPECT_EQ(graphics.GetGenerationId(), kRenderGenerationGeForce4);
    EXPECT_STREQ(graphics.GetGenerationName(), "GeForce4");
    EXPECT_EQ(graphics.GetMaxNumBones(), 24);
    EXPECT_FALSE(texture->GetIsLoaded(false));
    EXPECT_TRUE(font->GetIsLoaded(false));

    loadBoth();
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
        if (record.mCategory == test::CapturingEngine::kUncategorised && record.mPriority == kLogNormal)
        {
            headings.push_back(record.mText);
        }
    }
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
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
        {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
}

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
    const Case cases[] = {
        {0.0f, 0.7f, true, Rect(7, 14, 35, 1)},   {0.5f, 1.0f, false, Rect(10, 20, 50, 1)},
        {1.0f, 1.8f, true, Rect(18, 36, 90, 2)},  {0.75f, 1.4f, true, Rect(14, 28, 70, 1)},
        {0.25f, 0.85f, true, Rect(9, 17, 43, 1)}, {0.5001f, 1.00016f, true, Rect(10, 20, 50, 1)},
    };
    for (const Case& c : cases)
    {
        options().SetFloat(Options::kUiScale, c.option);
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
    const Case cases[] = {
        {kGraphicsXAlignLeft, kGraphicsYAlignTop, Vec2(5, 6), Vec2(15, 26), Rect(15, 26, 40, 20)},
        {kGraphicsXAlignRight, kGraphicsYAlignBottom, Vec2(195, 94), Vec2(205, 114), Rect(165, 94, 40, 20)},
        {kGraphicsXAlignCenter, kGraphicsYAlignCenter, Vec2(105, 56), Vec2(115, 76), Rect(95, 66, 40, 20)},
    };
    for (const Case& c : cases)
    {
        float x = 5;
        float y = 6;
        GraphicsAlign(200, 100, c.x, c.y, x, y);
        EXPECT_EQ(Vec2(x, y).x, c.inSize.x) << int(c.x);
        EXPECT_EQ(y, c.inSize.y) << int(c.y);
        const Rect area(10, 20, 200, 100);
        const Vec2 inArea = GraphicsAlign(Vec2(5, 6), area, c.x, c.y);
        EXPECT_EQ(inArea.x, c.inArea.x) << int(c.x);
        EXPECT_EQ(inArea.y, c.inArea.y) << int(c.y);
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
    std::ofstream(path) << "textureQuality = low\nresolution = 1600 900\nscreenMode = 1\n";
    log.SetNormalSettingsPath(path);
    ASSERT_EQ(log.GetOptions()->GetInt2(Options::kResolution), (Options::Int2{1600, 900}));

    GraphicsEngine graphics;
    ASSERT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings(0, 0)));
    // The headless device lists no display mode: 1024 x 768, fullscreen, at the DirectX11 levels.
    EXPECT_EQ(graphics.GetWidth(), 1024);
    EXPECT_EQ(graphics.GetHeight(), 768);
    Options saved;
    ASSERT_TRUE(saved.Load(path));
    EXPECT_EQ(saved.GetInt2(Options::kResolution), (Options::Int2{1024, 768}));
    EXPECT_EQ(saved.GetInt(Options::kScreenMode), 0);
    EXPECT_EQ(saved.GetQuality(Options::kDetailLevel), Options::kQualityUltra);
    EXPECT_EQ(saved.GetQuality(Options::kTextureQuality), Options::kQualityHigh) << "more than 512 MB";
}

// A device reset waits for the level load in flight, since a level load makes render resources,
// and waits before it pauses the loader, since such a load may need the loader to end.
TEST(GraphicsEngineReset, AResetWaitsForTheLevelLoadInFlightWhileTheLoaderStillWorks)
{
    const std::filesystem::path root = test::FreshFolder("graphicsengine-reset");
    const std::filesystem::path data = root / "data";
    std::filesystem::create_directories(data);
    MapWriter map(8);
    MapWriter::Region region;
    region.name = "held";
    region.level = "WRL not a level";
    map.AddRegion(region);
    ASSERT_TRUE(map.WriteFiles(data.string(), "reset.map"));
    std::ofstream(data / "probe.bin", std::ios::binary) << "probe";
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, data.string(), nullptr, false, false, false);
    Engine* engine = test::CreateGameEngine(root);
    engine->Initialize(nullptr, test::HeadlessSettings(), false, &files, std::string(), false, true,
                       "nosound", false, false);
    World* world = engine->GetWorld();
    ASSERT_TRUE(world->Load("reset.map", false, false));

    // The level load is held inside the map file until this thread lets go of it.
    ASSERT_NE(world->LockMapFile(), nullptr);
    world->GetRegion(0)->BackgroundLoadLevel(false);
    ASSERT_EQ(world->GetNumLevelsLoading(), 1u);

    Event preDone;
    Event finish;
    std::atomic<unsigned> loadingWhenPreReturned{99};
    std::thread reset(
        [&]
        {
            engine->PreDeviceReset();
            loadingWhenPreReturned = world->GetNumLevelsLoading();
            preDone.SetSignaled();
            finish.Wait(10000);
            engine->PostDeviceReset();
        });

    // Meanwhile a request reaches the loader's worker.
    GAME::testing::TestResourceManager probes("- ProbeManager", engine->GetResourceLoader());
    GAME::testing::TestResource* probe = probes.LoadResource("probe.bin");
    Event open;
    open.SetSignaled();
    probe->gate = &open;
    engine->GetResourceLoader()->EnqueueResource(probe, kResourcePriorityHigh, false, false);
    const bool loaderWorked = probe->entered.Wait(10000);

    world->UnlockMapFile();
    const bool returned = preDone.Wait(10000);
    finish.SetSignaled();
    reset.join();
    EXPECT_TRUE(loaderWorked);
    EXPECT_TRUE(returned);
    EXPECT_EQ(loadingWhenPreReturned.load(), 0u) << "the reset began with the level load still running";
    EXPECT_NE(engine->GetGraphicsEngine()->GetPrimarySurface(), nullptr) << "made again after the reset";
    probes.UnloadResource(probe);
    world->Unload();
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(root);
}

} // namespace
