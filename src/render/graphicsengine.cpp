#include "render/graphicsengine.h"

#include "engine/engine.h"
#include "engine/perftracker.h"
#include "io/options.h"
#include "io/resourcemanager.h"
#include "mesh/graphicsanim.h"
#include "mesh/graphicsmesh.h"
#include "objects/objectmanager.h"
#include "platform/displaymode.h"
#include "render/graphicscursor.h"
#include "render/graphicsfont2.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "ui/graphicscanvas.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace GAME
{

namespace
{

constexpr int kPrimarySurfaceAttempts = 100;

// When the settings give no size, the device opens at the size the graphics defaults choose on a
// machine that lists no display mode.
constexpr uint32_t kDefaultWidth = 1024;
constexpr uint32_t kDefaultHeight = 768;

void LogGraphics(LogPriority priority, const char* text)
{
    if (gEngine != nullptr)
    {
        gEngine->Log(priority, gLogGraphics, "%s", text);
    }
}

} // namespace

GraphicsEngine::GraphicsEngine() = default;

GraphicsEngine::~GraphicsEngine()
{
    // The shaders and the default font are released here once they exist, before the device goes.
    delete mCanvas;
    mCanvas = nullptr;
    for (BaseResourceManager** manager : {&mTextureManager, &mCursorManager, &mFontManager, &mShaderManager,
                                          &mMeshManager, &mAnimationManager})
    {
        delete *manager;
        *manager = nullptr;
    }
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

bool GraphicsEngine::CreateDevice(EWindow* window, const GraphicsEngineSettings& settings)
{
    mWindow = window;
    if (settings.forceFullscreen)
    {
        mForceFullscreen = true;
    }
    if (settings.forceWindowed)
    {
        mForceWindowed = true;
    }

    bool created = CreateDevice(settings.deviceName, settings.deviceFlag);
    if (!created && settings.deviceName != "direct3d")
    {
        created = CreateDevice(std::string("direct3d"), settings.deviceFlag);
    }
    if (!created)
    {
        LogGraphics(kLogError, "Couldn't initialize render device!");
        return false;
    }

    if (settings.width != 0 && settings.height != 0)
    {
        mDeviceSettings.width = settings.width;
        mDeviceSettings.height = settings.height;
    }
    else
    {
        // The options' resolution takes this place once the options exist.
        mDeviceSettings.width = kDefaultWidth;
        mDeviceSettings.height = kDefaultHeight;
    }
    mDeviceSettings.refreshNumerator = settings.refreshNumerator;
    mDeviceSettings.refreshDenominator = settings.refreshDenominator;
    mDeviceSettings.constant2 = 2;
    mDeviceSettings.constant9 = 9;
    if (mDeviceSettings.refreshNumerator == 0 || mDeviceSettings.refreshDenominator == 0)
    {
        mDeviceSettings.refreshNumerator = 60;
        mDeviceSettings.refreshDenominator = 1;
    }
    if (!mForceFullscreen || mForceWindowed)
    {
        mDeviceSettings.flags &= ~1u;
    }
    else
    {
        mDeviceSettings.flags |= 1u;
    }

    for (int attempt = 0; attempt < kPrimarySurfaceAttempts; ++attempt)
    {
        mPrimarySurface = mDevice->CreatePrimarySurface(window, mDeviceSettings);
        if (mPrimarySurface != nullptr)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mDevice->Initialize();
    }
    LogGraphics(kLogError, "Couldn't create the primary rendering surface");
    return false;
}

void GraphicsEngine::SetOptionsToDefaults(Options* options) const
{
    if (options == nullptr)
    {
        return;
    }
    // The device generation and video memory choose the quality levels once the renderer reports
    // them; until then the device's size, a window and the display's refresh rate are the defaults.
    options->SetInt2(Options::kResolution, {GetWidth(), GetHeight()});
    options->SetInt2(Options::kWindowPosition, {0, 0});
    int hertz = 0;
    options->SetInt2(Options::kRefreshRate,
                     GetCurrentDisplayRefreshRate(hertz) ? Options::Int2{hertz, 1} : Options::Int2{0, 0});
    options->SetInt(Options::kScreenMode, 0);
}

bool GraphicsEngine::Initialize(EWindow*, const GraphicsEngineSettings&, ResourceLoader* loader)
{
    if (mDevice == nullptr)
    {
        return true;
    }
    mDevice->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    mDevice->Clear(1, 1.0f);

    if (mTextureManager == nullptr)
    {
        // The group of device-bound managers that the device reset walks comes with the
        // renderer's device resources.
        mTextureManager = new ResourceManager<GraphicsTexture>("- TextureResourceManager", loader);
        mCursorManager = new ResourceManager<GraphicsCursor>("- CursorResourceManager", loader);
        mFontManager = new ResourceManager<GraphicsFont2>("- FontResourceManager", loader);
        mShaderManager = new ResourceManager<GraphicsShader2>("- ShaderResourceManager", loader);
        mMeshManager = new ResourceManager<GraphicsMesh>("- MeshResourceManager", loader);
        mAnimationManager = new ResourceManager<GraphicsAnim>("- AnimationResourceManager", loader);
    }
    // The default font loads here once fonts are built.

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

    // The basic and overlay shaders load here once the shader manager exists.
    const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};
    mBasicVertexDeclaration = mDevice->CreateVertexDeclaration(elements, 3);

    delete mCanvas;
    mCanvas = new GraphicsCanvas(mDevice, mPrimarySurface);
    // The options' settings and the canvas's shader loads come with the canvas's drawing.
    mGeneration = mDevice->GetGeneration();

    SetDirectoryTextureReduction("fx", -1);
    SetDirectoryTextureReduction("ui", -1);
    SetDirectoryTextureReduction("items", -1);
    SetDirectoryTextureReduction("level art/flora/trees", 0);
    SetDirectoryTextureReduction("level art", -1);
    SetDirectoryTextureReduction("terraintextures/grass", -1);
    SetDirectoryTextureReduction("terraintextures/plants", -1);
    mInitialized = true;
    return true;
}

void GraphicsEngine::Update(bool drawDisplay)
{
    if (mDevice == nullptr)
    {
        return;
    }
    // The canvas chooses deferred rendering here from the "deferredrendering" option.
    mReflectionCount = 0;
    mLightCount = 0;
    mRenderedLightCount = 0;
    mShadowCastingLightCount = 0;
    const long long budgetStart = GetPerformanceCounter();
    const long long budgetEnd = GetPerformanceCounter();

    if (!mDevice->BeginFrame())
    {
        return;
    }

    const uint32_t frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    if (frame % 15 == 0)
    {
        const int now = mFrameTimer.GetInternalTime();
        const int elapsed = now - mLastMeasurement;
        mLastMeasurement = now;
        if (elapsed > 0)
        {
            mFramesPerSecond = 15000.0f / static_cast<float>(elapsed);
            mFacesPerSecond = static_cast<int>(static_cast<long long>(mAccumulatedFaces) * 1000 / elapsed);
        }
        mAccumulatedFaces = 0;
    }

    const long long frequency = GetMeasuredClockTicksPerSecond();
    const auto milliseconds = [frequency](long long ticks)
    { return frequency > 0 ? static_cast<float>(static_cast<double>(ticks) * 1000.0 / frequency) : 0.0f; };
    float displayTime = 0.0f;
    if (mDisplay != nullptr && !mDevice->DeviceLost() && drawDisplay)
    {
        const long long displayStart = GetPerformanceCounter();
        // The noise generator and the display are drawn here on the canvas once it exists.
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
            const bool objects = ObjectManager::HasInstantiated();
            gEngine->AddStatisticText("%d objects, %d objects pending delete",
                                      objects ? int(ObjectManager::Get()->GetNumObjects()) : 0,
                                      objects ? int(ObjectManager::Get()->GetNumDeletedObjects()) : 0);
            gEngine->AddStatisticText(" -Maintain budget %-3.2f", milliseconds(budgetEnd - budgetStart));
            gEngine->AddStatisticText(" -Display render %-3.2f", displayTime);
        }
    }
    mAccumulatedFaces += mDevice->GetNumFacesRendered();
    mDevice->EndFrame();
}

void GraphicsEngine::PreDeviceReset()
{
    // The level-loading thread is waited for here, and the canvas's resources released, once
    // they exist.
    if (mDevice == nullptr)
    {
        return;
    }
    // The engine has paused the loader, so with requests queued it would never turn idle and a
    // wait for that would never end. Unloading withdraws every request and waits, resource by
    // resource, for the one load that may still be running.
    for (BaseResourceManager* manager :
         {mTextureManager, mCursorManager, mFontManager, mShaderManager, mMeshManager, mAnimationManager})
    {
        if (manager != nullptr)
        {
            manager->UnloadAllResources();
        }
    }
    mDevice->DestroyTexture(&mDefaultTexture);
    mDevice->DestroyTexture(&mEmptyTexture);
    mDevice->DestroySurface(&mPrimarySurface);
}

void GraphicsEngine::PostDeviceReset()
{
    if (mDevice == nullptr)
    {
        return;
    }
    mPrimarySurface = mDevice->CreatePrimarySurface(mWindow, mDeviceSettings);
    if (mPrimarySurface != nullptr)
    {
        CreateDefaultTextures();
    }
    // The canvas's targets and the renderer's render targets are made again here once they exist.
}

GraphicsShader2* GraphicsEngine::LoadShader2(const std::string& name) const
{
    if (mShaderManager == nullptr || name.empty())
    {
        return nullptr;
    }
    return static_cast<GraphicsShader2*>(mShaderManager->LoadResource(name));
}

GraphicsTexture* GraphicsEngine::LoadTexture(const std::string& name) const
{
    if (mTextureManager == nullptr || name.empty())
    {
        return nullptr;
    }
    return static_cast<GraphicsTexture*>(mTextureManager->LoadResource(name));
}

void GraphicsEngine::UnloadTexture(const GraphicsTexture* texture) const
{
    if (mTextureManager != nullptr && texture != nullptr)
    {
        mTextureManager->UnloadResource(texture);
    }
}

void GraphicsEngine::EvictOldResources(unsigned int ageFrames)
{
    for (BaseResourceManager* manager :
         {mTextureManager, mCursorManager, mFontManager, mShaderManager, mMeshManager, mAnimationManager})
    {
        if (manager != nullptr)
        {
            manager->EvictOldResources(ageFrames, 0xFFFFFFFFu, 0, 0);
        }
    }
}

void GraphicsEngine::PresentSurface()
{
    if (mDevice == nullptr || mDevice->DeviceLost() || mPrimarySurface == nullptr)
    {
        return;
    }
    mDevice->Present(mPrimarySurface);
}

void GraphicsEngine::CreateDefaultTextures()
{
    uint8_t checker[64 * 64 * 4];
    for (int i = 0; i < 64; ++i)
    {
        for (int j = 0; j < 64; ++j)
        {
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
    std::fill(std::begin(grey), std::end(grey), uint8_t{128});
    mEmptyTexture = mDevice->CreateTexture(16, 16, 2, grey, 4);
}

PixelShaderVersion GraphicsEngine::GetPixelShaderVersion() const
{
    static constexpr int32_t kVersions[] = {0, 1, 3, 5, 6, 5, 4, 7, 7};
    if (mGeneration < kRenderGenerationUnknown || mGeneration > kRenderGenerationXBoxOne)
    {
        return kPixelShaderVersionNone;
    }
    return static_cast<PixelShaderVersion>(kVersions[mGeneration]);
}

void GraphicsEngine::GetStats(GraphicsStats& stats) const
{
    stats = GraphicsStats();
    if (mDevice == nullptr)
    {
        return;
    }
    stats.memoryUsedMB = static_cast<float>(GetProcessMemoryUsage()) / (1024.0f * 1024.0f);
    stats.freeVideoMemoryMB = static_cast<float>(mDevice->GetFreeVideoMemory()) / (1024.0f * 1024.0f);
    stats.facesRendered = mDevice->GetNumFacesRendered();
    stats.drawCalls = mDevice->GetNumDrawCalls();
}

void GraphicsEngine::SetTextureReduction(int reduction)
{
    // Reloading the textures at the new reduction joins here with the texture manager.
    mTextureReduction = reduction;
}

void GraphicsEngine::SetDirectoryTextureReduction(const std::string& directory, int value)
{
    std::string prefix = directory;
    for (char& c : prefix)
    {
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (DirectoryReduction& entry : mDirectoryReductions)
    {
        if (entry.prefix == prefix)
        {
            entry.value = value;
            return;
        }
    }
    auto position = mDirectoryReductions.begin();
    while (position != mDirectoryReductions.end() && position->prefix.size() > prefix.size())
    {
        ++position;
    }
    mDirectoryReductions.insert(position, DirectoryReduction{prefix, value});
}

int GraphicsEngine::GetTextureReduction(const std::string& path) const
{
    int value = 0;
    for (const DirectoryReduction& entry : mDirectoryReductions)
    {
        if (path.compare(0, entry.prefix.size(), entry.prefix) == 0)
        {
            value = entry.value;
            break;
        }
    }
    const int sum = value + mTextureReduction;
    return sum < 0 ? 0 : sum;
}

} // namespace GAME
