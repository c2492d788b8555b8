/*
 * Creates the render device and its primary surface, owns the canvas and a resource manager for
 * each kind of graphics asset, and turns the player's options into device settings, shadow sizes,
 * texture reduction and a render generation. CreateDevice comes first, then Initialize, which
 * builds the managers and the canvas and applies the options; after that Update draws a frame and
 * PresentSurface shows it. mDeviceSettings is the shared record of what the device was last asked
 * for, and both resets and later option changes start from it. A device reset is split in two:
 * PreDeviceReset lets go of what lives on the device, and PostDeviceReset builds it again from
 * mDeviceSettings. Loading and unloading by name pass straight through to the manager of that
 * kind.
 */
#include "render/graphicsengine.h"

#include "render/graphicsmtrenderer.h"

#include "engine/engine.h"
#include "engine/perftracker.h"
#include "io/options.h"
#include "io/resourcemanager.h"
#include "mesh/graphicsanim.h"
#include "mesh/graphicsmesh.h"
#include "objects/objectmanager.h"
#include "platform/displaymode.h"
#include "platform/systemwindow.h"
#include "render/graphicscursor.h"
#include "render/graphicsfont2.h"
#include "render/graphicsnoisegen.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "ui/display.h"
#include "ui/ewindow.h"
#include "ui/graphicscanvas.h"
#include "world/world.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

namespace GAME
{

GraphicsEngine* GetEngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Null when there is no engine, no graphics engine or no device, so one check by the caller covers
// all three.
RenderDevice* GetEngineRenderDevice()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

namespace
{

// CreateDevice sleeps 100 ms after each failed round, so 100 rounds mean at least 10 seconds of
// trying before it gives up.
constexpr int kPrimarySurfaceAttempts = 100;

// The text goes through "%s", so a percent sign in it is printed and not read as a format. Without
// an engine the message is dropped.
void LogGraphics(LogPriority priority, const char* text)
{
    if (gEngine != nullptr)
    {
        gEngine->Log(priority, gLogGraphics, "%s", text);
    }
}

Options* GraphicsOptions()
{
    return gEngine != nullptr ? gEngine->GetOptions() : nullptr;
}

// Into the engine's settings file, when it has one.
void SaveOptions(const Options* options)
{
    if (gEngine != nullptr && !gEngine->GetNormalSettingsPath().empty())
    {
        options->Save(gEngine->GetNormalSettingsPath());
    }
}

// A missing manager or an empty name gives null without asking the manager, so callers can pass on
// an unset resource name.
const Resource* LoadFrom(BaseResourceManager* manager, const std::string& name)
{
    return manager != nullptr && !name.empty() ? manager->LoadResource(name) : nullptr;
}

// Does nothing when either pointer is null, which lets the destructor give back resources that
// were never loaded.
void UnloadFrom(BaseResourceManager* manager, const Resource* resource)
{
    if (manager != nullptr && resource != nullptr)
    {
        manager->UnloadResource(resource);
    }
}

// Empties the managers in the order listed and skips null ones, so it also works before Initialize
// has built them.
void UnloadAllFrom(std::initializer_list<BaseResourceManager*> managers)
{
    for (BaseResourceManager* manager : managers)
    {
        if (manager != nullptr)
        {
            manager->UnloadAllResources();
        }
    }
}

// With an extent of 800, a position of 10 becomes 10, 790 or 410 for the align values 0, 1 and 2.
// Other values act like 0.
float AlignedCoordinate(float position, float extent, int align)
{
    // 0 keeps the position from the near edge, 1 measures it from the far edge, 2 from the middle.
    switch (align)
    {
    case 1:
        return extent - position;
    case 2:
        return extent / 2.0f + position;
    default:
        return position;
    }
}

// How much of a rectangle's own size lies before its anchor point: for a width of 200 this is 0,
// 200 or 100. The caller subtracts it from the anchor to get the near edge.
float SelfAlignment(float extent, int align)
{
    switch (align)
    {
    case 1:
        return extent;
    case 2:
        return extent / 2.0f;
    default:
        return 0.0f;
    }
}

} // namespace

// x and y are both input and output: they come in as offsets from the chosen edges and leave as
// positions within the given size.
void GraphicsAlign(unsigned int width, unsigned int height, GraphicsXAlign alignX, GraphicsYAlign alignY,
                   float& x, float& y)
{
    x = AlignedCoordinate(x, static_cast<float>(width), alignX);
    y = AlignedCoordinate(y, static_cast<float>(height), alignY);
}

// The offset is aligned within the area's size first, and the area's own origin is added
// afterwards, so the result is in the same space as the area.
Vec2 GraphicsAlign(const Vec2& offset, const Rect& area, GraphicsXAlign alignX, GraphicsYAlign alignY)
{
    return Vec2(area.x + AlignedCoordinate(offset.x, area.width, alignX),
                area.y + AlignedCoordinate(offset.y, area.height, alignY));
}

// rect.x and rect.y are offsets from the area's anchor, not a position. With an offset of 10, a
// width of 200, and both aligns on the far edge of an area 800 wide at 0, the anchor is 790 and
// the result starts at 590, so its right edge stays 10 from the area's.
Rect GraphicsAlign(const Rect& rect, GraphicsXAlign selfX, GraphicsYAlign selfY, const Rect& area,
                   GraphicsXAlign areaX, GraphicsYAlign areaY)
{
    const Vec2 anchor = GraphicsAlign(Vec2(rect.x, rect.y), area, areaX, areaY);
    return Rect(anchor.x - SelfAlignment(rect.width, selfX), anchor.y - SelfAlignment(rect.height, selfY),
                rect.width, rect.height);
}

GraphicsEngine::GraphicsEngine() = default;

// The order matters: resources go back to their managers, then the canvas, the managers, the list
// they share, the objects on the device, and the device itself last.
GraphicsEngine::~GraphicsEngine()
{
    // These need the managers, so they are given back before the loop below deletes them.
    UnloadShader2(mBasicShader);
    UnloadShader2(mOverlayShader);
    UnloadFont(mDefaultFont);
    mBasicShader = nullptr;
    mOverlayShader = nullptr;
    mDefaultFont = nullptr;
    // The canvas goes before the managers because a renderer can hold a shader that it must return
    // to the manager it came from, as the deferred one does.
    delete mCanvas;
    mCanvas = nullptr;
    for (BaseResourceManager** manager : {&mFontManager, &mMeshManager, &mShaderManager, &mTextureManager,
                                          &mCursorManager, &mAnimationManager})
    {
        delete *manager;
        *manager = nullptr;
    }
    // The managers were built with a pointer to this list, so it has to outlive them.
    delete mManagerList;
    mManagerList = nullptr;
    // These objects are destroyed through mDevice, so this must come before the device goes.
    DestroyDeviceResources();
    if (mDevice != nullptr)
    {
        RenderDevice::Destroy(mDevice);
    }
    mDirectoryReductions.clear();
}

void GraphicsEngine::DestroyDeviceResources()
{
    if (mDevice == nullptr)
    {
        return;
    }
    mDevice->DestroyVertexDeclaration(&mBasicVertexDeclaration);
    mDevice->DestroyTexture(&mDefaultTexture);
    mDevice->DestroyTexture(&mEmptyTexture);
    mDevice->DestroySurface(&mPrimarySurface);
}

// mDevice is set only once the new device has initialised. One that fails to initialise is
// destroyed here, so the member never points to a half-built device.
bool GraphicsEngine::CreateDevice(const std::string& name, bool deviceFlag)
{
    RenderDevice* device = RenderDevice::Create(name.c_str(), deviceFlag);
    if (device != nullptr)
    {
        if (device->Initialize())
        {
            mDevice = device;
            if (gEngine != nullptr)
            {
                gEngine->Log(kLogNormal, gLogGraphics, "Renderer Initialized: %s", name.c_str());
            }
            return true;
        }
        RenderDevice::Destroy(device);
    }
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogError, gLogGraphics, "Couldn't create rendering device '%s'!", name.c_str());
    }
    return false;
}

// Picks a device, settles the size and then tries to create the primary surface until it works or
// the attempts run out. False means there is nothing to draw on; the reason has been logged.
bool GraphicsEngine::CreateDevice(EWindow* window, const GraphicsEngineSettings& settings)
{
    mWindow = window;
    // The settings can only switch the force flags on. A false here leaves a flag that was set
    // earlier as it is.
    if (settings.forceFullscreen)
    {
        mForceFullscreen = true;
    }
    if (settings.forceWindowed)
    {
        mForceWindowed = true;
    }

    bool created = CreateDevice(settings.deviceName, settings.deviceFlag);
    // Any other device name falls back to "direct3d" once. When that was the name that failed, a
    // second try would only repeat the failure.
    if (!created && settings.deviceName != "direct3d")
    {
        created = CreateDevice(std::string("direct3d"), settings.deviceFlag);
    }
    if (!created)
    {
        LogGraphics(kLogError, "Couldn't initialize render device!");
        return false;
    }

    Options* options = GraphicsOptions();
    // Both values must be set: a width without a height counts as no size, and the options choose
    // one instead.
    if (settings.width != 0 && settings.height != 0)
    {
        mDeviceSettings.width = settings.width;
        mDeviceSettings.height = settings.height;
    }
    else if (options != nullptr)
    {
        // No size from the game program: the first start on this machine, or settings it asked
        // to forget. The options take what the hardware suits and keep it for the next start.
        SetOptionsToDefaults(options);
        SaveOptions(options);
        const Options::Int2 resolution = options->GetInt2(Options::kResolution);
        // A negative value would turn into a huge unsigned size in the cast, so it is raised to 0
        // first.
        mDeviceSettings.width = static_cast<uint32_t>(std::max(resolution.x, 0));
        mDeviceSettings.height = static_cast<uint32_t>(std::max(resolution.y, 0));
        if (window != nullptr)
        {
            // The window follows the chosen resolution and keeps its style; it is centred
            // afterwards because its size has just changed.
            window->SetSize(resolution.x, resolution.y, window->GetStyle());
            window->Center();
        }
    }
    // These rates last only without options or in editor mode. Otherwise FillDeviceSettings
    // replaces them with the rate from the options, and a zero part becomes 60/1 in either case.
    mDeviceSettings.refreshNumerator = settings.refreshNumerator;
    mDeviceSettings.refreshDenominator = settings.refreshDenominator;
    mDeviceSettings.constant2 = 2;
    mDeviceSettings.constant9 = 9;

    for (int attempt = 0; attempt < kPrimarySurfaceAttempts; ++attempt)
    {
        // Input and output are the same object here. The filling starts from the current values,
        // so a size or rate that the options do not supply survives.
        FillDeviceSettings(mDeviceSettings);
        mPrimarySurface = mDevice->CreatePrimarySurface(window, mDeviceSettings);
        if (mPrimarySurface == nullptr && options != nullptr)
        {
            // Settings the hardware no longer takes (another monitor, another adapter): once more
            // with the defaults, which are kept when they work.
            SetOptionsToDefaults(options);
            mPrimarySurface = mDevice->CreatePrimarySurface(window, mDeviceSettings);
            if (mPrimarySurface != nullptr)
            {
                SaveOptions(options);
            }
        }
        if (mPrimarySurface != nullptr)
        {
            return true;
        }
        // The pause gives a display that is busy for the moment time to settle before the device
        // is initialised again for the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mDevice->Initialize();
    }
    LogGraphics(kLogError, "Couldn't create the primary rendering surface");
    return false;
}

// Starts from the current settings and lays the options over them. The flag bits are 1 for
// fullscreen, 2 for sync to refresh, 4 for triple buffering, 16 for detail objects and 32 for
// advanced effects, so fullscreen with sync and both kinds of detail gives 1 + 2 + 16 + 32 = 51.
void GraphicsEngine::FillDeviceSettings(RenderDeviceSettings& out) const
{
    out = mDeviceSettings;
    const Options* options = GraphicsOptions();
    if (options == nullptr)
    {
        // Without options only the force flags and the refresh rate's fallback apply.
        out.flags = mForceFullscreen && !mForceWindowed ? 1u : 0u;
        // A rate needs both parts, so a zero in either one replaces the pair and not just the
        // missing half.
        if (out.refreshNumerator == 0 || out.refreshDenominator == 0)
        {
            out.refreshNumerator = 60;
            out.refreshDenominator = 1;
        }
        return;
    }
    // Without a device the generation is unknown, which counts as unable to render deferred, so
    // the anti-aliasing option is then used as it stands.
    const RenderGenerationId generation =
        mDevice != nullptr ? mDevice->GetGeneration() : kRenderGenerationUnknown;
    const bool deferredGeneration =
        generation == kRenderGenerationDirectX11 || generation == kRenderGenerationXBoxOne;
    out.device = static_cast<uint32_t>(options->GetInt(Options::kDeviceIndex));
    // Deferred rendering turns multisampling off whatever the anti-aliasing option says, but only
    // on the generations that can render deferred. Elsewhere the deferred option has no effect on
    // it.
    out.multisample = options->GetBool(Options::kDeferredRendering) && deferredGeneration
                          ? 0u
                          : static_cast<uint32_t>(options->GetInt(Options::kAntiAliasing));
    out.anisotropy = static_cast<uint32_t>(options->GetInt(Options::kAnisotropicFiltering));
    out.flags = 0;
    // In editor mode the screen mode, resolution and refresh rate of the options are left out: the
    // size stays the device's own and the fullscreen bit stays clear.
    if (gEngine == nullptr || !gEngine->IsEditorMode())
    {
        // Forced windowed mode wins over both forced fullscreen and the option. A kScreenMode of 0
        // means fullscreen.
        if ((mForceFullscreen && !mForceWindowed) ||
            (options->GetInt(Options::kScreenMode) == 0 && !mForceWindowed))
        {
            out.flags |= 1u;
        }
        // A settings file without a usable resolution keeps the size the device has.
        const Options::Int2 resolution = options->GetInt2(Options::kResolution);
        if (resolution.x > 0 && resolution.y > 0)
        {
            out.width = static_cast<uint32_t>(resolution.x);
            out.height = static_cast<uint32_t>(resolution.y);
        }
        const Options::Int2 refresh = options->GetInt2(Options::kRefreshRate);
        // A negative part becomes 0 here and is then caught by the 60/1 fallback below.
        out.refreshNumerator = static_cast<uint32_t>(std::max(refresh.x, 0));
        out.refreshDenominator = static_cast<uint32_t>(std::max(refresh.y, 0));
    }
    if (out.refreshNumerator == 0 || out.refreshDenominator == 0)
    {
        out.refreshNumerator = 60;
        out.refreshDenominator = 1;
    }
    // Syncing is left out in forced windowed mode, even when the option asks for it.
    if (options->GetBool(Options::kSyncToRefresh) && !mForceWindowed)
    {
        out.flags |= 2u;
    }
    if (options->GetBool(Options::kTripleBuffer))
    {
        out.flags |= 4u;
    }
    if (options->GetBool(Options::kDetailObjects))
    {
        out.flags |= 16u;
    }
    if (options->GetBool(Options::kAdvancedEffects))
    {
        out.flags |= 32u;
    }
}

// Returns true when the settings differ from the current ones, also when there is no device to
// reset yet.
bool GraphicsEngine::ApplyDeviceSettings(const RenderDeviceSettings& settings)
{
    // Equal settings end here, so applying unchanged options does not cost a device reset.
    if (settings == mDeviceSettings)
    {
        return false;
    }
    LogGraphics(kLogWarning, "Resetting device due to settings change.");
    // Stored before the reset because PostDeviceReset creates the new primary surface from
    // mDeviceSettings.
    mDeviceSettings = settings;
    if (mDevice != nullptr)
    {
        mDevice->ResetDevice(mDeviceSettings);
    }
    return true;
}

// Changes the size without touching the options. Outside editor mode the next UpdateFromOptions
// therefore goes back to the resolution in the options, with another reset if the two differ.
void GraphicsEngine::SetResolution(unsigned int width, unsigned int height)
{
    if (width == mDeviceSettings.width && height == mDeviceSettings.height)
    {
        return;
    }
    mDeviceSettings.width = width;
    mDeviceSettings.height = height;
    if (mDevice != nullptr)
    {
        mDevice->ResetDevice(mDeviceSettings);
    }
}

// Resets even when nothing has changed, and comes back windowed. If the options ask for
// fullscreen, the next UpdateFromOptions sees a different flag and resets again to restore it.
void GraphicsEngine::ForceDeviceReset()
{
    FillDeviceSettings(mDeviceSettings);
    // Bit 1 is the fullscreen flag that FillDeviceSettings may just have set; the other bits keep
    // their option values.
    mDeviceSettings.flags &= ~1u;
    if (mDevice != nullptr)
    {
        mDevice->ResetDevice(mDeviceSettings);
    }
}

// Applies the options in an order that later steps rely on: shadow sizes, texture reduction,
// detail level with its generation, then the device settings and gamma. Returns true only when the
// device settings changed, so false can mean either no change or no options at all.
bool GraphicsEngine::UpdateFromOptions()
{
    const Options* options = GraphicsOptions();
    if (options == nullptr)
    {
        return false;
    }
    mReflections = options->GetQuality(Options::kReflectionQuality) != 0;

    struct ShadowSizes
    {
        int directional;
        int point;
    };
    // Indexed by shadow quality: 2 gives a directional map of 2048 and point maps of 512, and 3
    // enlarges only the point maps.
    static constexpr ShadowSizes kShadowSizes[] = {{1024, 256}, {1536, 384}, {2048, 512}, {2048, 1024}};
    const int shadowQuality = options->GetQuality(Options::kShadowQuality);
    // A quality outside 0 to 3 gets the largest sizes, so the table is never read past its end.
    const ShadowSizes sizes =
        shadowQuality >= 0 && shadowQuality < 4 ? kShadowSizes[shadowQuality] : ShadowSizes{4096, 2048};
    const bool sizesChanged =
        sizes.directional != mDirectionalShadowMapSize || sizes.point != mPointShadowMapSize;
    // Stored before ApplyDetailLevel runs, because RecreateRenderTargets reads the sizes from
    // these members.
    mDirectionalShadowMapSize = sizes.directional;
    mPointShadowMapSize = sizes.point;

    const int textureQuality = options->GetQuality(Options::kTextureQuality);
    // Quality 0 reduces textures by 2, quality 1 by 1, and anything above not at all. The textures
    // are unloaded only if this number differs from the current one.
    SetTextureReduction(textureQuality == 0 ? 2 : textureQuality == 1 ? 1 : 0);

    const int detail = options->GetQuality(Options::kDetailLevel);
    ApplyDetailLevel(detail, sizesChanged);
    mLowQualityLighting = options->GetQuality(Options::kLightingQuality) == 0;
    // Terrain has only three levels, so a detail level of 2 or more gives 2.
    mTerrainQuality = detail == 0 ? 0 : detail == 1 ? 1 : 2;

    RenderDeviceSettings settings;
    FillDeviceSettings(settings);
    const bool reset = ApplyDeviceSettings(settings);

    if (mDevice != nullptr)
    {
        // Each control is its low bound plus its range times the option, kept in the range.
        const float brightness =
            std::clamp(0.25f + 0.5f * options->GetFloat(Options::kBrightness), 0.25f, 0.75f);
        const float contrast = std::clamp(0.25f + 0.5f * options->GetFloat(Options::kContrast), 0.25f, 0.75f);
        // The default option of 0.5 gives a gamma of 0.25 + 0.75 = 1, while the same 0.5 puts
        // brightness and contrast at 0.25 + 0.25 = 0.5.
        const float gamma = std::clamp(0.25f + 1.5f * options->GetFloat(Options::kGamma), 0.25f, 1.75f);
        mDevice->SetGamma(brightness, contrast, gamma);
    }
    return reset;
}

// Low detail is reached by treating the hardware as an older generation. Levels 2 to 4 keep the
// device's real generation; other levels step some generations down, and the rest, DirectX 11
// among them, stay as they are.
void GraphicsEngine::ApplyDetailLevel(int detail, bool shadowSizesChanged)
{
    RenderGenerationId generation = mDevice != nullptr ? mDevice->GetGeneration() : kRenderGenerationUnknown;
    if (detail < 2 || detail > 4)
    {
        switch (generation)
        {
        case kRenderGenerationGeForce5:
        case kRenderGenerationGeForce6:
            // Level 1 steps down to GeForce4, and any other level that gets here, such as 0, goes
            // to GeForce3.
            generation = detail == 1 ? kRenderGenerationGeForce4 : kRenderGenerationGeForce3;
            break;
        case kRenderGenerationGeForce4:
            generation = detail == 0 ? kRenderGenerationGeForce3 : generation;
            break;
        case kRenderGenerationRadeon9000:
            generation = kRenderGenerationR200;
            break;
        default:
            break;
        }
    }
    // SetGeneration rebuilds the render targets itself, so changed shadow sizes need their own
    // rebuild only when the generation stays the same.
    if (generation != mGeneration)
    {
        SetGeneration(generation);
    }
    else if (shadowSizesChanged)
    {
        RecreateRenderTargets();
    }
}

// Switching the generation throws away shaders, meshes, textures and cursors and has the world
// reload what depends on it, so it is costly. An unknown or unchanged id stops before any of that.
void GraphicsEngine::SetGeneration(RenderGenerationId id)
{
    if (id == kRenderGenerationUnknown)
    {
        LogGraphics(kLogError, "Invalid Render Generation!");
        return;
    }
    if (id == mGeneration)
    {
        return;
    }
    // Set before the world reloads, because GetPixelShaderVersion and GetMaxNumBones answer from
    // this member and must already give the new generation's values.
    mGeneration = id;
    UnloadAllFrom({mShaderManager, mMeshManager});
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
    {
        world->ReloadGenerationDependentData();
    }
    UnloadAllFrom({mTextureManager, mCursorManager});
    SetClearColorToBlack();
    RecreateRenderTargets();
}

// Hands the stored shadow map sizes to the canvas's scene renderer. Without a canvas nothing
// happens, so the canvas has to exist before the options are first applied.
void GraphicsEngine::RecreateRenderTargets()
{
    if (mCanvas != nullptr)
    {
        mCanvas->GetSceneRenderer().RecreateRenderTargets(
            static_cast<unsigned int>(mDirectionalShadowMapSize),
            static_cast<unsigned int>(mPointShadowMapSize));
    }
}

// Needs a canvas as well as a device. Initialize sets the same colour directly because its canvas
// does not exist yet at that point.
void GraphicsEngine::SetClearColorToBlack()
{
    if (mCanvas != nullptr && mDevice != nullptr)
    {
        mDevice->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
}

namespace
{

// Graphics defaults an adapter is known to need, whatever its generation and memory say.
struct AdapterDefaults
{
    // Compared with the number that the device returns from GetAdapterId.
    std::initializer_list<unsigned int> ids;
    int detail;
    int reflection;
    int texture;
    int shadow;
    // Turns shadows on or off altogether, separately from the shadow quality above.
    bool shadows;
};

// Each row gives detail, reflection, texture, shadow and the shadow switch. The search stops at
// the first match, so an id should stand in one row only.
const AdapterDefaults kAdapterDefaults[] = {
    {{2060, 2056, 2058, 2073}, 0, 1, 0, 0, true},
    {{2057, 2059, 2053, 2055, 2074}, 0, 1, 1, 0, true},
    {{2072, 2104, 2049, 2152, 2150, 2151}, 0, 1, 1, 1, true},
    {{2095, 2097, 2096, 2090, 2089}, 1, 1, 1, 1, true},
    {{1037, 1038, 1040}, 0, 0, 0, 0, false},
};

// The starting values are also the answer when no listed mode fits: 1024 x 768 at 60/1.
struct DisplayChoice
{
    int width = 1024;
    int height = 768;
    Options::Int2 refresh{60, 1};
};

// The listed mode of the desktop's size whose rate is the desktop's (the last such), else the one
// of that size with the highest rate (the first such); 1024 x 768 when the size is not listed.
DisplayChoice ChooseDisplayMode(const mem::vector<RenderDisplayMode>& modes,
                                const DesktopDisplayMode& desktop)
{
    DisplayChoice choice;
    // A known desktop rate replaces 60/1 even if no listed mode matches later on.
    if (desktop.refreshRate != 0)
    {
        choice.refresh = {desktop.refreshRate, 1};
    }
    // Portrait and square desktops stop here and keep the fallback size, just like an empty mode
    // list.
    if (modes.empty() || desktop.width <= desktop.height || desktop.height <= 0)
    {
        return choice;
    }
    const RenderDisplayMode* exact = nullptr;
    const RenderDisplayMode* best = nullptr;
    // Starts below zero so that a mode whose rate comes out as 0 can still be chosen when it is
    // the only one of the right size.
    long long bestRate = -1;
    for (const RenderDisplayMode& mode : modes)
    {
        if (mode.width <= mode.height || mode.width != static_cast<uint32_t>(desktop.width) ||
            mode.height != static_cast<uint32_t>(desktop.height))
        {
            continue;
        }
        // Whole-number division drops the fraction, so 59940/1000 gives 59. A zero denominator
        // counts as a rate of 0 instead of dividing by it.
        const long long rate =
            mode.refreshDenominator != 0 ? mode.refreshNumerator / mode.refreshDenominator : 0;
        const bool sameRate = static_cast<long long>(mode.refreshNumerator) == desktop.refreshRate &&
                              mode.refreshDenominator == 1;
        // The tolerance of 1 makes up for that lost fraction: 59 still matches a desktop at 60,
        // while 144 does not and competes for the highest rate instead.
        if (sameRate || std::llabs(rate - desktop.refreshRate) <= 1)
        {
            exact = &mode;
        }
        else if (rate > bestRate)
        {
            best = &mode;
            bestRate = rate;
        }
    }
    // A match with the desktop's rate wins over a faster mode. With a desktop at 60, listed rates
    // of 60 and 144 give 60.
    const RenderDisplayMode* chosen = exact != nullptr ? exact : best;
    if (chosen != nullptr)
    {
        choice.width = static_cast<int>(chosen->width);
        choice.height = static_cast<int>(chosen->height);
        choice.refresh = {static_cast<int>(chosen->refreshNumerator),
                          static_cast<int>(chosen->refreshDenominator)};
    }
    return choice;
}

} // namespace

// Chooses in three steps, each overriding the one before: the generation, then the video memory,
// then the table of known adapters. The deferred rendering and sync options are not written, so
// they keep their values. Nothing is saved here; that is left to the caller.
void GraphicsEngine::SetOptionsToDefaults(Options* options) const
{
    // The device supplies the generation, memory, adapter and display modes, so without one the
    // options stay untouched.
    if (options == nullptr || mDevice == nullptr)
    {
        return;
    }
    // These middle values stand for any generation that the switch does not list.
    int texture = 1;
    int shadow = 1;
    int detail = 1;
    int reflection = 1;
    int weather = 1;
    int effects = 1;
    bool shadows = true;
    bool detailObjects = true;
    bool advancedEffects = true;

    switch (mDevice->GetGeneration())
    {
    case kRenderGenerationGeForce3:
    case kRenderGenerationR200:
        texture = shadow = detail = reflection = weather = 0;
        // Of the two generations in this case, only R200 starts with shadows on.
        shadows = mDevice->GetGeneration() == kRenderGenerationR200;
        detailObjects = advancedEffects = false;
        break;
    case kRenderGenerationGeForce4:
        shadow = detail = reflection = 0;
        detailObjects = advancedEffects = false;
        break;
    case kRenderGenerationGeForce5:
    case kRenderGenerationRadeon9000:
        detailObjects = false;
        break;
    case kRenderGenerationGeForce6:
        // Texture quality is not raised here: it stays 1 unless the memory check below finds 512
        // MB or more.
        detail = effects = shadow = reflection = weather = 2;
        break;
    case kRenderGenerationDirectX11:
    case kRenderGenerationXBoxOne:
        // Detail 4 is still in the range where ApplyDetailLevel keeps the device's own generation.
        // Effects stay at 1.
        detail = 4;
        shadow = reflection = weather = 2;
        break;
    default:
        break;
    }

    const unsigned int videoMegabytes = mDevice->GetVideoMemorySize() / (1024u * 1024u);
    // Below 96 MB textures and shadows drop to the lowest level, and below 192 MB they are held to
    // 1 at most. From 192 to 511 MB the generation's choice stands, and from 512 MB textures go to
    // 2 even on a generation that started at 0.
    if (videoMegabytes < 96)
    {
        texture = shadow = 0;
    }
    else if (videoMegabytes < 192)
    {
        texture = std::min(texture, 1);
        shadow = std::min(shadow, 1);
    }
    else if (videoMegabytes >= 512)
    {
        texture = 2;
    }

    const unsigned int adapter = mDevice->GetAdapterId();
    // The table has the last word, over memory too: adapter 2095 with 1024 MB first gets texture
    // quality 2 and then goes back to 1.
    for (const AdapterDefaults& row : kAdapterDefaults)
    {
        if (std::find(row.ids.begin(), row.ids.end(), adapter) != row.ids.end())
        {
            detail = row.detail;
            reflection = row.reflection;
            texture = row.texture;
            shadow = row.shadow;
            shadows = row.shadows;
            break;
        }
    }

    const auto quality = [](int value) { return static_cast<Options::Quality>(value); };
    options->SetInt2(Options::kWindowPosition, {0, 0});
    options->SetQuality(Options::kTextureQuality, quality(texture));
    options->SetQuality(Options::kShadowQuality, quality(shadow));
    options->SetQuality(Options::kDetailLevel, quality(detail));
    options->SetQuality(Options::kReflectionQuality, quality(reflection));
    options->SetQuality(Options::kWeatherQuality, quality(weather));
    options->SetQuality(Options::kFxQuality, quality(effects));
    // Lighting follows the effects level, which is 1 or 2 here, so the defaults never select the
    // low-quality lighting that UpdateFromOptions turns on at 0.
    options->SetQuality(Options::kLightingQuality, quality(effects));
    options->SetBool(Options::kShadows, shadows);
    options->SetBool(Options::kWeatherEnabled, true);
    options->SetBool(Options::kDetailObjects, detailObjects);
    options->SetBool(Options::kAdvancedEffects, advancedEffects);
    options->SetBool(Options::kTripleBuffer, false);
    options->SetBool(Options::kCameraShake, true);
    options->SetBool(Options::kCritMultipliers, false);
    options->SetBool(Options::kAlphaToCoverage, false);
    options->SetBool(Options::kSoftParticles, false);
    options->SetBool(Options::kGamepadSupport, false);
    options->SetBool(Options::kAmbientOcclusion, false);
    options->SetInt(Options::kAnisotropicFiltering, 1);
    options->SetInt(Options::kAntiAliasing, 1);
    options->SetBool(Options::kFxaa, true);
    // 0 is the value that FillDeviceSettings reads as fullscreen.
    options->SetInt(Options::kScreenMode, 0);
    options->SetFloat(Options::kBrightness, 0.5f);
    options->SetFloat(Options::kContrast, 0.5f);
    options->SetFloat(Options::kGamma, 0.5f);
    options->SetFloat(Options::kInactiveUpdateRate, 0.0f);
    // 0.5 is the middle of the slider, which GetUIScaleFactor turns into a factor of exactly 1.
    options->SetFloat(Options::kUiScale, 0.5f);
    options->SetInt(Options::kColorblind, 0);
    options->SetInt(Options::kDeviceIndex, 0);

    DesktopDisplayMode desktop = SystemWindow::GetDesktopMode();
    int hertz = 0;
    // A failed query gives 0, which ChooseDisplayMode takes as unknown: it then picks the highest
    // listed rate for the desktop's size, or keeps 60/1 if that size is not listed.
    desktop.refreshRate = GetCurrentDisplayRefreshRate(hertz) ? hertz : 0;
    // With a window, the size comes from the monitor it is on and not from the desktop mode, so a
    // window on a second monitor gets that monitor's resolution.
    if (mWindow != nullptr)
    {
        WindowRect monitor;
        mWindow->GetMonitorRect(monitor, false);
        desktop.width = monitor.right - monitor.left;
        desktop.height = monitor.bottom - monitor.top;
    }
    mem::vector<RenderDisplayMode> modes;
    mDevice->GetSupportedDisplayModes(modes);
    const DisplayChoice choice = ChooseDisplayMode(modes, desktop);
    options->SetInt2(Options::kResolution, {choice.width, choice.height});
    options->SetInt2(Options::kRefreshRate, choice.refresh);
}

// Builds the managers, default assets and canvas on the device that CreateDevice made. Without a
// device it returns true and does nothing, so true does not prove that drawing is possible. The
// managers, font, shaders and canvas are made only if they do not exist yet.
bool GraphicsEngine::Initialize(EWindow*, const GraphicsEngineSettings&, ResourceLoader* loader)
{
    if (mDevice == nullptr)
    {
        return true;
    }
    mDevice->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    mDevice->Clear(1, 1.0f);

    if (mManagerList == nullptr)
    {
        mManagerList = new GraphicsManagerList;
        // Set before the managers below are built, since they receive this list to reach the
        // device. The animation manager takes no list.
        mManagerList->device = mDevice;
        mTextureManager =
            new GraphicsResourceManager<GraphicsTexture>("- TextureResourceManager", loader, mManagerList);
        mCursorManager =
            new GraphicsResourceManager<GraphicsCursor>("- CursorResourceManager", loader, mManagerList);
        mFontManager =
            new GraphicsResourceManager<GraphicsFont2>("- FontResourceManager", loader, mManagerList);
        mShaderManager =
            new GraphicsResourceManager<GraphicsShader2>("- ShaderResourceManager", loader, mManagerList);
        mMeshManager =
            new GraphicsResourceManager<GraphicsMesh>("- MeshResourceManager", loader, mManagerList);
        mAnimationManager = new ResourceManager<GraphicsAnim>("- AnimationResourceManager", loader);
    }
    if (mDefaultFont == nullptr)
    {
        // Goes through mFontManager, so it must follow the creation of the managers.
        mDefaultFont = LoadFont("fonts/jura.fnt");
    }

    // Starting values for the switches. With options present, the reflections, low-quality
    // lighting and terrain quality set here are replaced by UpdateFromOptions further down.
    mShowLights = false;
    mWireframe = false;
    mStats = false;
    mFPS = false;
    mShadows = true;
    mLighting = true;
    mRendering = true;
    mReflections = true;
    mFog = true;
    mTerrain = true;
    mGrass = true;
    mGridTiles = true;
    mMeshes = true;
    mEffects = true;
    mDecals = true;
    mWater = true;
    mTransparency = true;
    mBloom = true;
    mShadowDebugging = false;
    mOptimizationTest = false;
    mLowQualityLighting = false;
    mTerrainQuality = 1;

    CreateDefaultTextures();
    LogGraphics(kLogNormal, "Graphics engine initialized successfully");

    if (mBasicShader == nullptr)
    {
        mBasicShader = LoadShader2("Shaders/Basic.ssh");
    }
    if (mOverlayShader == nullptr)
    {
        mOverlayShader = LoadShader2("Shaders/Overlay.ssh");
    }
    const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};
    mBasicVertexDeclaration = mDevice->CreateVertexDeclaration(elements, 3);

    if (mCanvas == nullptr)
    {
        // Must exist before UpdateFromOptions: the first change of generation sizes the render
        // targets through the canvas's scene renderer.
        mCanvas = new GraphicsCanvas(mDevice, mPrimarySurface);
    }
    if (!UpdateFromOptions())
    {
        // Without options the device's own generation stands.
        if (GraphicsOptions() == nullptr)
        {
            mGeneration = mDevice->GetGeneration();
        }
    }
    // Queued only after the options have settled the generation, because a change of generation
    // empties the shader manager.
    mCanvas->QueueShaderLoads();

    // A value of -1 takes back one step of the general reduction: at the lowest texture quality
    // these directories are reduced by 2 - 1 = 1, and at quality 1 by nothing.
    SetDirectoryTextureReduction("fx", -1);
    SetDirectoryTextureReduction("ui", -1);
    SetDirectoryTextureReduction("items", -1);
    // Trees take the full general reduction although the rest of "level art" is spared one step.
    // The longer prefix is found first, so the order of these calls does not matter.
    SetDirectoryTextureReduction("level art/flora/trees", 0);
    SetDirectoryTextureReduction("level art", -1);
    SetDirectoryTextureReduction("terraintextures/grass", -1);
    SetDirectoryTextureReduction("terraintextures/plants", -1);
    mInitialized = true;
    return true;
}

// Runs one frame: reads the deferred option, clears the per-frame counts, begins the frame,
// refreshes the measured rates every 15 frames, renders the display and ends the frame. Showing
// the result is left to PresentSurface.
void GraphicsEngine::Update(bool drawDisplay)
{
    if (mDevice == nullptr)
    {
        return;
    }
    ++mRenderCount;
    const RenderGenerationId generation = mDevice->GetGeneration();
    const Options* options = GraphicsOptions();
    if (mCanvas != nullptr && options != nullptr &&
        (generation == kRenderGenerationDirectX11 || generation == kRenderGenerationXBoxOne))
    {
        // Read each frame, so a change of the option reaches the canvas at the next Update without
        // waiting for UpdateFromOptions.
        mCanvas->SetDeferredRendering(options->GetBool(Options::kDeferredRendering));
    }
    // These count one frame only. Rendering fills them afterwards, and the statistics text and
    // GetStats read them.
    mReflectionCount = 0;
    mLightCount = 0;
    mRenderedLightCount = 0;
    mShadowCastingLightCount = 0;
    const long long budgetStart = GetPerformanceCounter();
    const long long budgetEnd = GetPerformanceCounter();

    // If the frame cannot begin, nothing is drawn and EndFrame is not called, so the two stay
    // paired. The render count has already gone up by then.
    if (!(mCanvas != nullptr ? mCanvas->BeginFrame() : mDevice->BeginFrame()))
    {
        return;
    }
    mDevice->SetWireframe(false);

    const uint32_t frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    if (frame % 15 == 0)
    {
        const int now = mFrameTimer.GetInternalTime();
        const int elapsed = now - mLastMeasurement;
        mLastMeasurement = now;
        // Two measurements within the same millisecond would divide by zero; the previous figures
        // are kept instead.
        if (elapsed > 0)
        {
            // 15 frames over the elapsed milliseconds: 250 ms gives 15000 / 250 = 60 frames per
            // second.
            mFramesPerSecond = 15000.0f / static_cast<float>(elapsed);
            // Widened before multiplying, because 3,000,000 faces times 1000 no longer fits in 32
            // bits.
            mFacesPerSecond = static_cast<int>(static_cast<long long>(mAccumulatedFaces) * 1000 / elapsed);
        }
        mAccumulatedFaces = 0;
    }

    const long long frequency = GetMeasuredClockTicksPerSecond();
    // Converts clock ticks to milliseconds, and gives 0 when the clock frequency is not known
    // instead of dividing by it.
    const auto milliseconds = [frequency](long long ticks)
    { return frequency > 0 ? static_cast<float>(static_cast<double>(ticks) * 1000.0 / frequency) : 0.0f; };
    float displayTime = 0.0f;
    // A lost device or a false drawDisplay skips only the drawing; the frame that was begun is
    // still ended below.
    if (mDisplay != nullptr && !mDevice->DeviceLost() && drawDisplay)
    {
        const long long displayStart = GetPerformanceCounter();
        if (mCanvas != nullptr)
        {
            Singleton<GraphicsNoiseGen>::Get()->UpdateNoiseTextures(*mCanvas);
            mDisplay->Render(*mCanvas);
        }
        displayTime = milliseconds(GetPerformanceCounter() - displayStart);
        if (gEngine != nullptr && mFPS)
        {
            gEngine->AddStatisticText("%0.0f FPS", mFramesPerSecond);
            gEngine->AddStatisticText("%u Draw Calls", mDevice->GetNumDrawCalls());
            gEngine->AddStatisticText("%d Lights (%d r, %d sc)", mLightCount, mRenderedLightCount,
                                      mShadowCastingLightCount);
        }
        if (gEngine != nullptr && mStats)
        {
            GraphicsStats stats;
            GetStats(stats);
            gEngine->AddStatisticText("%s", mDevice->GetDescription());
            gEngine->AddStatisticText("Generation: %s",
                                      RenderDevice::GetNameForGeneration(mDevice->GetGeneration()));
            gEngine->AddStatisticText("%0.2f MB physical memory used", stats.memoryUsedMB);
            gEngine->AddStatisticText("%0.2f MB video memory free", stats.freeVideoMemoryMB);
            gEngine->AddStatisticText("%0.2f FPS, %d faces, %02fM faces per second", mFramesPerSecond,
                                      static_cast<int>(mDevice->GetNumFacesRendered()),
                                      static_cast<double>(mFacesPerSecond) / 1e6);
            gEngine->AddStatisticText("%d draw calls, %d reflections",
                                      static_cast<int>(mDevice->GetNumDrawCalls()), mReflectionCount);
            gEngine->AddStatisticText("%d lights, %d rendered, %d shadow casting", mLightCount,
                                      mRenderedLightCount, mShadowCastingLightCount);
            // Asked first so that the statistics report zeros, and do not call on the object
            // manager, when there is none.
            const bool objects = ObjectManager::HasInstantiated();
            gEngine->AddStatisticText("%d objects, %d objects pending delete",
                                      objects ? int(ObjectManager::Get()->GetNumObjects()) : 0,
                                      objects ? int(ObjectManager::Get()->GetNumDeletedObjects()) : 0);
            gEngine->AddStatisticText(" -Maintain budget %-3.2f", milliseconds(budgetEnd - budgetStart));
            gEngine->AddStatisticText(" -Display render %-3.2f", displayTime);
        }
    }
    // Added up over the frames until the next measurement turns the sum into faces per second.
    mAccumulatedFaces += mDevice->GetNumFacesRendered();
    (mCanvas != nullptr ? mCanvas->GetRenderDevice() : mDevice)->EndFrame();
}

// First half of a device reset. Managed resources go first, then what the canvas holds, and last
// the engine's own textures and the primary surface that the canvas draws to.
void GraphicsEngine::PreDeviceReset()
{
    // The engine waited for the level-loading thread before it paused the loader: with the
    // loader paused a level load that needs it would never end. Unloading withdraws every
    // request and waits, resource by resource, for the one load that may still be running.
    if (mDevice == nullptr)
    {
        return;
    }
    UnloadAllResources();
    if (mCanvas != nullptr)
    {
        mCanvas->PreDeviceReset();
    }
    mDevice->DestroyTexture(&mDefaultTexture);
    mDevice->DestroyTexture(&mEmptyTexture);
    mDevice->DestroySurface(&mPrimarySurface);
}

// Second half of a device reset: it rebuilds from mDeviceSettings, so the wanted size and flags
// must be stored there beforehand. If the primary surface cannot be created the pointer stays null
// and PresentSurface shows nothing.
void GraphicsEngine::PostDeviceReset()
{
    if (mDevice == nullptr)
    {
        return;
    }
    mPrimarySurface = mDevice->CreatePrimarySurface(mWindow, mDeviceSettings);
    if (mPrimarySurface != nullptr)
    {
        if (mCanvas != nullptr)
        {
            // The canvas still holds the surface that PreDeviceReset destroyed, so it has to be
            // given the new one before it draws again.
            mCanvas->SetPrimarySurface(mPrimarySurface);
        }
        CreateDefaultTextures();
    }
    RecreateRenderTargets();
    if (mCanvas != nullptr)
    {
        mCanvas->PostDeviceReset();
    }
}

const GraphicsFont2* GraphicsEngine::LoadFont(const std::string& name) const
{
    // The cast relies on mFontManager having been built for GraphicsFont2. Each loader below
    // depends on the same match between its manager and its type.
    return static_cast<const GraphicsFont2*>(LoadFrom(mFontManager, name));
}

GraphicsTexture* GraphicsEngine::LoadTexture(const std::string& name) const
{
    // The manager hands out const resources. Textures and shaders are returned writable, unlike
    // the other kinds.
    return static_cast<GraphicsTexture*>(const_cast<Resource*>(LoadFrom(mTextureManager, name)));
}

const GraphicsCursor* GraphicsEngine::LoadCursorA(const std::string& name) const
{
    return static_cast<const GraphicsCursor*>(LoadFrom(mCursorManager, name));
}

const GraphicsMesh* GraphicsEngine::LoadMesh(const std::string& name) const
{
    return static_cast<const GraphicsMesh*>(LoadFrom(mMeshManager, name));
}

const GraphicsAnim* GraphicsEngine::LoadAnimation(const std::string& name) const
{
    return static_cast<const GraphicsAnim*>(LoadFrom(mAnimationManager, name));
}

GraphicsShader2* GraphicsEngine::LoadShader2(const std::string& name) const
{
    return static_cast<GraphicsShader2*>(const_cast<Resource*>(LoadFrom(mShaderManager, name)));
}

// Takes back what LoadFont returned. Each unload method goes to the same manager as its loader,
// and a resource must not be given to another kind's method.
void GraphicsEngine::UnloadFont(const GraphicsFont2* font) const
{
    UnloadFrom(mFontManager, font);
}

void GraphicsEngine::UnloadTexture(const GraphicsTexture* texture) const
{
    UnloadFrom(mTextureManager, texture);
}

void GraphicsEngine::UnloadCursor(const GraphicsCursor* cursor) const
{
    UnloadFrom(mCursorManager, cursor);
}

void GraphicsEngine::UnloadMesh(const GraphicsMesh* mesh) const
{
    UnloadFrom(mMeshManager, mesh);
}

void GraphicsEngine::UnloadAnimation(const GraphicsAnim* animation) const
{
    UnloadFrom(mAnimationManager, animation);
}

void GraphicsEngine::UnloadShader2(const GraphicsShader2* shader) const
{
    UnloadFrom(mShaderManager, shader);
}

GraphicsShader2* GraphicsEngine::GetBasicShader() const
{
    return mBasicShader;
}

// Falls back to the basic shader when the overlay shader did not load. The result is still null if
// neither did.
GraphicsShader2* GraphicsEngine::GetOverlayShader() const
{
    return mOverlayShader != nullptr ? mOverlayShader : mBasicShader;
}

// Also empties the engine's effect, image and conversation managers, and does so before the
// graphics ones. PreDeviceReset relies on this to clear the device.
void GraphicsEngine::UnloadAllResources()
{
    if (gEngine != nullptr)
    {
        UnloadAllFrom({gEngine->GetEffectResourceManager(), gEngine->GetImageResourceManager(),
                       gEngine->GetConversationResourceManager()});
    }
    UnloadAllFrom(
        {mFontManager, mMeshManager, mShaderManager, mTextureManager, mCursorManager, mAnimationManager});
    SetClearColorToBlack();
}

// Covers the graphics managers only; the engine's own managers, which UnloadAllResources includes,
// are left alone.
void GraphicsEngine::UnloadUnreferencedResources()
{
    for (BaseResourceManager* manager :
         {mFontManager, mMeshManager, mShaderManager, mTextureManager, mCursorManager, mAnimationManager})
    {
        if (manager != nullptr)
        {
            manager->UnloadUnreferencedResources();
        }
    }
}

// Ages are counted in frames: with 300, the managers in the first loop get limits of 300 and 600.
void GraphicsEngine::EvictOldResources(unsigned int ageFrames)
{
    // Textures, cursors and meshes hold video memory: they also go once unused for twice as long.
    for (BaseResourceManager* manager : {mTextureManager, mCursorManager, mMeshManager})
    {
        if (manager != nullptr)
        {
            // The doubling is unsigned, so an age of 2147483648 or more would wrap round to a
            // small limit.
            manager->EvictOldResources(ageFrames, 2 * ageFrames, 0, 200);
        }
    }
    for (BaseResourceManager* manager : {mFontManager, mShaderManager, mAnimationManager})
    {
        if (manager != nullptr)
        {
            // The largest 32-bit number takes the place of the doubled age, a limit that is in
            // practice never reached.
            manager->EvictOldResources(ageFrames, 0xFFFFFFFFu, 0, 0);
        }
    }
}

void GraphicsEngine::ListLoadedResources() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    gEngine->Log(kLogNormal, "Loaded Resources");
    gEngine->Log(kLogNormal, "=================================================");
    gEngine->Log(kLogNormal, "\n");
    const std::pair<const char*, BaseResourceManager*> managers[] = {
        {"Fonts", mFontManager},       {"Meshes", mMeshManager},    {"Shaders", mShaderManager},
        {"Textures", mTextureManager}, {"Cursors", mCursorManager}, {"Animations", mAnimationManager},
    };
    for (const auto& [heading, manager] : managers)
    {
        gEngine->Log(kLogNormal, "%s", heading);
        gEngine->Log(kLogNormal, "-------------------------------------------------");
        if (manager != nullptr)
        {
            manager->ListLoadedResources();
        }
    }
    gEngine->Log(kLogNormal, "\n");
}

// Does nothing while the device is lost or the primary surface is missing, which can be the case
// after a reset that failed.
void GraphicsEngine::PresentSurface()
{
    if (mDevice == nullptr || mDevice->DeviceLost() || mPrimarySurface == nullptr)
    {
        return;
    }
    // The same choice of device that Update makes when it ends the frame.
    RenderDevice* device = mCanvas != nullptr ? mCanvas->GetRenderDevice() : mDevice;
    device->Present(mPrimarySurface);
}

void GraphicsEngine::GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes) const
{
    if (mDevice != nullptr)
    {
        mDevice->GetSupportedDisplayModes(modes);
    }
}

void GraphicsEngine::BeginPerfEvent(const char* name) const
{
    if (mDevice != nullptr)
    {
        mDevice->BeginPerfEvent(name);
    }
}

void GraphicsEngine::EndPerfEvent() const
{
    if (mDevice != nullptr)
    {
        mDevice->EndPerfEvent();
    }
}

// Maps the option's 0 to 1 onto two slopes that meet at 1, so the slider shrinks less than it
// enlarges: 0 gives 0.7, 0.5 gives 1 and 1 gives 1.8.
float GraphicsEngine::GetUIScaleFactor() const
{
    const Options* options = GraphicsOptions();
    const float value = options != nullptr ? options->GetFloat(Options::kUiScale) : 0.5f;
    const float x = (value - 0.5f) * 2.0f;
    return x >= 0.0f ? 1.0f + 0.8f * x : 1.0f + 0.3f * x;
}

bool GraphicsEngine::IsUIScalingEnabled() const
{
    const Options* options = GraphicsOptions();
    // The exact comparison works because 0.5 has an exact float value and is also what the
    // defaults store.
    return options != nullptr && options->GetFloat(Options::kUiScale) != 0.5f;
}

// The result is built before it is assigned, so in and out may be the same rectangle.
void GraphicsEngine::GetUIScaledRect(const Rect& in, Rect& out) const
{
    const float factor = GetUIScaleFactor();
    // Rounds each value to the nearest whole pixel by itself, so edges can differ by one. At a
    // factor of 1.8, x = 3 and width = 33 become 5 and 59, which end at 64, while the scaled right
    // edge 36 would round to 65.
    const auto scaled = [factor](float value) { return std::floor(value * factor + 0.5f); };
    out = Rect(scaled(in.x), scaled(in.y), scaled(in.width), scaled(in.height));
}

// Aligns against the size in mDeviceSettings, which is the size last asked for, and leaves the
// given position unchanged.
Vec2 GraphicsEngine::AlignPositionToScreen(const Vec2& position, GraphicsXAlign alignX,
                                           GraphicsYAlign alignY) const
{
    Vec2 aligned = position;
    GraphicsAlign(mDeviceSettings.width, mDeviceSettings.height, alignX, alignY, aligned.x, aligned.y);
    return aligned;
}

// The engine's own switch and the player's option must both be on. Without options the switch
// alone decides.
bool GraphicsEngine::AreShadowsEnabled() const
{
    const Options* options = GraphicsOptions();
    return mShadows && (options == nullptr || options->GetBool(Options::kShadows));
}

// Follows the same rule with the bloom switch and the advanced effects option, so turning bloom
// off disables post effects as a whole.
bool GraphicsEngine::ArePostEffectsEnabled() const
{
    const Options* options = GraphicsOptions();
    return mBloom && (options == nullptr || options->GetBool(Options::kAdvancedEffects));
}

// Uses mGeneration and not the device's real one, so a detail level that steps down to GeForce4
// also lowers the limit from 27 to 24.
int GraphicsEngine::GetMaxNumBones() const
{
    return mGeneration == kRenderGenerationGeForce3 || mGeneration == kRenderGenerationGeForce4 ? 24 : 27;
}

// Makes the two built-in textures on the device. mDevice must not be null; both callers check that
// first.
void GraphicsEngine::CreateDefaultTextures()
{
    uint8_t checker[64 * 64 * 4];
    for (int i = 0; i < 64; ++i)
    {
        for (int j = 0; j < 64; ++j)
        {
            // Squares of 8 by 8 pixels alternate: the one at the origin has the bytes 0, 0, 255,
            // 255, and its neighbours have 255, 255, 0, 255.
            const uint8_t c = ((i / 8 + j / 8) % 2) != 0 ? 255 : 0;
            uint8_t* pixel = &checker[(i * 64 + j) * 4];
            pixel[0] = c;
            pixel[1] = c;
            pixel[2] = static_cast<uint8_t>(255 - c);
            pixel[3] = 255;
        }
    }
    mDefaultTexture = mDevice->CreateTexture(64, 64, 2, checker, 4);

    uint8_t grey[16 * 16 * 4];
    // The fill covers all four bytes of each pixel, so the fourth is 128 as well and not 255 as in
    // the checker.
    std::fill(std::begin(grey), std::end(grey), uint8_t{128});
    mEmptyTexture = mDevice->CreateTexture(16, 16, 2, grey, 4);
}

PixelShaderVersion GraphicsEngine::GetPixelShaderVersion() const
{
    // Indexed directly by the generation's value, so a new generation needs an entry at the
    // matching place. The check below keeps values outside the known range from reading past the
    // table.
    static constexpr int32_t kVersions[] = {0, 1, 3, 5, 6, 5, 4, 7, 7};
    if (mGeneration < kRenderGenerationUnknown || mGeneration > kRenderGenerationXBoxOne)
    {
        return kPixelShaderVersionNone;
    }
    return static_cast<PixelShaderVersion>(kVersions[mGeneration]);
}

void GraphicsEngine::GetStats(GraphicsStats& stats) const
{
    // Cleared first, so without a device the caller gets the default values and not leftovers from
    // an earlier call.
    stats = GraphicsStats();
    if (mDevice == nullptr)
    {
        return;
    }
    stats.memoryUsedMB = static_cast<float>(GetProcessMemoryUsage()) / (1024.0f * 1024.0f);
    stats.freeVideoMemoryMB = static_cast<float>(mDevice->GetFreeVideoMemory()) / (1024.0f * 1024.0f);
    stats.framesPerSecond = mFramesPerSecond;
    stats.facesRendered = mDevice->GetNumFacesRendered();
    stats.facesPerSecond = mFacesPerSecond;
    stats.drawCalls = mDevice->GetNumDrawCalls();
    stats.reflections = mReflectionCount;
    stats.renderedLights = mRenderedLightCount;
    stats.shadowCastingLights = mShadowCastingLightCount;
}

// Sets the general step that GetTextureReduction adds to the value of a directory. An unchanged
// value returns early and keeps the loaded textures.
void GraphicsEngine::SetTextureReduction(int reduction)
{
    if (reduction == mTextureReduction)
    {
        return;
    }
    mTextureReduction = reduction;
    // Unloaded, the textures load again at the new reduction when next asked for.
    UnloadAllFrom({mTextureManager});
}

// Keeps one entry per directory, sorted from the longest prefix to the shortest, which lets
// GetTextureReduction stop at the first match. Loaded textures are not unloaded here, so a new
// value counts from the next load on.
void GraphicsEngine::SetDirectoryTextureReduction(const std::string& directory, int value)
{
    std::string prefix = directory;
    for (char& c : prefix)
    {
        // Brings the name to one spelling, so "Level Art\Flora" and "level art/flora" share an
        // entry.
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (DirectoryReduction& entry : mDirectoryReductions)
    {
        if (entry.prefix == prefix)
        {
            // The prefix, and so its length, is the same as before, so the entry can keep its
            // place in the order.
            entry.value = value;
            return;
        }
    }
    auto position = mDirectoryReductions.begin();
    // Stops at the first entry that is not longer. The order among equal lengths does not matter,
    // since two different prefixes of the same length cannot both start the same path.
    while (position != mDirectoryReductions.end() && position->prefix.size() > prefix.size())
    {
        ++position;
    }
    mDirectoryReductions.insert(position, DirectoryReduction{prefix, value});
}

// The path is compared as given, so it must already be in lower case with forward slashes to match
// the stored prefixes. A path under no listed directory gets the general reduction alone.
int GraphicsEngine::GetTextureReduction(const std::string& path) const
{
    int value = 0;
    for (const DirectoryReduction& entry : mDirectoryReductions)
    {
        // A path shorter than the prefix simply does not match. "level art/flora/trees" stands
        // before "level art", so a tree texture takes 0 and not -1.
        if (path.compare(0, entry.prefix.size(), entry.prefix) == 0)
        {
            value = entry.value;
            break;
        }
    }
    const int sum = value + mTextureReduction;
    // At full texture quality a directory with -1 would come to 0 - 1 = -1; it is held at 0, since
    // a texture cannot be enlarged past its source.
    return sum < 0 ? 0 : sum;
}

// The image takes the size in mDeviceSettings whichever surface is passed. False covers missing
// arguments, a failed read of the frame buffer and a failed save.
bool GraphicsEngine::SaveRenderSurface(const char* file, Image::FileFormat format, RenderSurface* surface)
{
    if (mDevice == nullptr || surface == nullptr || file == nullptr)
    {
        return false;
    }
    const unsigned width = mDeviceSettings.width;
    const unsigned height = mDeviceSettings.height;
    Image image;
    image.Create(width, height, Image::kFormatRGBA, nullptr);
    // The primary surface is read through the device's frame buffer, which can report failure;
    // other surfaces are read directly and give no result to check.
    if (surface == mPrimarySurface)
    {
        if (!mDevice->ReadFrameBuffer(reinterpret_cast<uint32_t*>(image.GetPixels()), static_cast<int>(width),
                                      static_cast<int>(height)))
        {
            return false;
        }
    }
    else
    {
        surface->ReadPixels(image.GetPixels(), static_cast<int>(width), static_cast<int>(height), 2);
    }
    // Done after both ways of reading, so the rows end up in the same order in the file whichever
    // surface was saved.
    image.FlipVertically();
    // A failed save is reported, so a game never tells its player a screenshot was taken when
    // none was written.
    return image.Save(file, format) == Image::kErrorNone;
}

// Has each existing manager write its part under its title and skips missing ones. The file is
// neither opened nor closed here, so that stays with the caller.
void GraphicsEngine::WriteResourceLog(FILE* file) const
{
    const std::pair<const char*, BaseResourceManager*> managers[] = {
        {"Fonts", mFontManager},       {"Meshes", mMeshManager},    {"Shaders", mShaderManager},
        {"Textures", mTextureManager}, {"Cursors", mCursorManager}, {"Animations", mAnimationManager},
    };
    for (const auto& [title, manager] : managers)
    {
        if (manager != nullptr)
        {
            manager->WriteResourceLog(title, file);
        }
    }
}

} // namespace GAME
