#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "render/image.h"
#include "render/renderdevice.h"

#include <cstdint>
#include <string>

namespace GAME
{

class BaseResourceManager;
class Display;
class GraphicsCanvas;
class EWindow;
class Options;
class GraphicsCanvas;
class GraphicsShader2;
class GraphicsTexture;
class ResourceLoader;
class RenderDebugger;

// What the game program fills to create the graphics engine.
struct GraphicsEngineSettings
{
    std::string deviceName = "direct3d11";
    uint32_t width = 0;
    uint32_t height = 0;
    bool forceFullscreen = false;
    bool forceWindowed = false;
    bool deviceFlag = false;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
};

// The statistics of the last rendered frame.
struct GraphicsStats
{
    float memoryUsedMB = 0.0f;
    float freeVideoMemoryMB = 0.0f;
    float framesPerSecond = 0.0f;
    uint32_t facesRendered = 0;
    int facesPerSecond = 0;
    uint32_t drawCalls = 0;
    int reflections = 0;
    int renderedLights = 0;
    int shadowCastingLights = 0;
};

enum PixelShaderVersion : int32_t
{
    kPixelShaderVersionNone = 0,
};

// The root of the renderer: the render device, the primary surface, the resource managers, the
// canvas and the feature toggles.
class GraphicsEngine
{
public:
    GraphicsEngine();
    virtual ~GraphicsEngine();
    GraphicsEngine(const GraphicsEngine&) = delete;
    GraphicsEngine& operator=(const GraphicsEngine&) = delete;

    // Creates the device named by the settings, retrying once with "direct3d", and its primary
    // surface; false when no device could be made.
    bool CreateDevice(EWindow* window, const GraphicsEngineSettings& settings);
    // Creates the managers, the built-in resources and the canvas over the device. Always true.
    bool Initialize(EWindow* window, const GraphicsEngineSettings& settings, ResourceLoader* loader);

    // The frame: begins it on the device, measures the frame rate every 15th engine frame, draws
    // the display (drawDisplay is false while the engine idles), adds the statistic lines that
    // are switched on, ends the frame.
    void Update(bool drawDisplay);
    // Releases the device-bound resources before a device reset; PostDeviceReset makes them again.
    void PreDeviceReset();
    void PostDeviceReset();
    // Evicts the managers' resources unused for that many frames.
    void EvictOldResources(unsigned int ageFrames);
    // Presents the primary surface unless the device is lost or there is none.
    void PresentSurface();
    // Reads the display-sized pixels of the surface (the primary one through the device) and
    // saves them top row up; false when nothing could be read or saved.
    bool SaveRenderSurface(const char* file, Image::FileFormat format, RenderSurface* surface);
    // The resource lists of the fonts, meshes, shaders, textures, cursors and animations.
    void WriteResourceLog(FILE* file) const;

    RenderDevice* GetRenderDevice() const { return mDevice; }
    // Made by Initialize over the device; null before.
    GraphicsCanvas* GetCanvas() const { return mCanvas; }
    RenderSurface* GetPrimarySurface() const { return mPrimarySurface; }
    const RenderDeviceSettings& GetDeviceSettings() const { return mDeviceSettings; }
    int GetWidth() const { return static_cast<int>(mDeviceSettings.width); }
    int GetHeight() const { return static_cast<int>(mDeviceSettings.height); }
    bool IsFullscreen() const { return (mDeviceSettings.flags & 1) != 0; }
    EWindow* GetWindow() const { return mWindow; }
    void SetDisplay(const Display* display) { mDisplay = display; }
    const Display* GetDisplay() const { return mDisplay; }
    RenderTexture* GetDefaultTexture() const { return mDefaultTexture; }
    RenderTexture* GetEmptyTexture() const { return mEmptyTexture; }
    RenderVertexDeclaration* GetBasicVertexDeclaration() const { return mBasicVertexDeclaration; }
    bool IsInitialized() const { return mInitialized; }

    // The renderer's resource managers, made by Initialize over the loader; null before.
    BaseResourceManager* GetTextureManager() const { return mTextureManager; }
    BaseResourceManager* GetCursorManager() const { return mCursorManager; }
    BaseResourceManager* GetFontManager() const { return mFontManager; }
    BaseResourceManager* GetShaderManager() const { return mShaderManager; }
    BaseResourceManager* GetMeshManager() const { return mMeshManager; }
    BaseResourceManager* GetAnimationManager() const { return mAnimationManager; }
    // A shader or texture from its manager, referenced; null without the manager or for an
    // empty name.
    GraphicsShader2* LoadShader2(const std::string& name) const;
    GraphicsTexture* LoadTexture(const std::string& name) const;
    // "Shaders/Basic.ssh", loaded on first use and kept until the engine goes; null without the
    // shader manager.
    GraphicsShader2* GetBasicShader() const;
    // "Shaders/Overlay.ssh" likewise, or the basic shader when the overlay shader is missing.
    GraphicsShader2* GetOverlayShader() const;
    // Drops the reference LoadTexture took; null is ignored.
    void UnloadTexture(const GraphicsTexture* texture) const;

    RenderGenerationId GetGenerationId() const { return mGeneration; }
    const char* GetGenerationName() const { return RenderDevice::GetNameForGeneration(mGeneration); }
    PixelShaderVersion GetPixelShaderVersion() const;
    void GetStats(GraphicsStats& stats) const;

    // Texture reduction: global, and per directory prefix (longest prefix first).
    void SetTextureReduction(int reduction);
    int GetTextureReduction() const { return mTextureReduction; }
    void SetDirectoryTextureReduction(const std::string& directory, int value);
    int GetTextureReduction(const std::string& path) const;

    // Writes the graphics settings that suit the device and the display into the options' current
    // values; the default values stay as they are.
    void SetOptionsToDefaults(Options* options) const;

    // Feature toggles.
    void EnableStats(bool enable) { mStats = enable; }
    bool AreStatsEnabled() const { return mStats; }
    void EnableFPS(bool enable) { mFPS = enable; }
    bool IsFPSEnabled() const { return mFPS; }
    void EnableShadows(bool enable) { mShadows = enable; }
    void EnableLighting(bool enable) { mLighting = enable; }
    bool IsLightingEnabled() const { return mLighting; }
    void EnableRendering(bool enable) { mRendering = enable; }
    void EnableFog(bool enable) { mFog = enable; }
    bool GetIsFogEnabled() const { return mFog; }
    bool IsRenderingEnabled() const { return mRendering; }
    void EnableShowBoundingBoxes(bool enable) { mShowBoundingBoxes = enable; }
    bool IsShowBoundingBoxesEnabled() const { return mShowBoundingBoxes; }
    void EnableRegionList(bool enable) { mRegionList = enable; }
    bool IsRegionListEnabled() const { return mRegionList; }

    struct DirectoryReduction
    {
        std::string prefix;
        int value = 0;
    };
    const mem::vector<DirectoryReduction>& GetDirectoryReductions() const { return mDirectoryReductions; }

private:
    bool CreateDevice(const std::string& name, bool deviceFlag);
    void CreateDefaultTextures();
    void DestroyDeviceResources();

    RenderDevice* mDevice = nullptr;
    GraphicsCanvas* mCanvas = nullptr;
    mutable GraphicsShader2* mBasicShader = nullptr;
    mutable GraphicsShader2* mOverlayShader = nullptr;
    BaseResourceManager* mTextureManager = nullptr;
    BaseResourceManager* mCursorManager = nullptr;
    BaseResourceManager* mFontManager = nullptr;
    BaseResourceManager* mShaderManager = nullptr;
    BaseResourceManager* mMeshManager = nullptr;
    BaseResourceManager* mAnimationManager = nullptr;
    RenderSurface* mPrimarySurface = nullptr;
    RenderDeviceSettings mDeviceSettings;
    RenderGenerationId mGeneration = kRenderGenerationUnknown;
    EWindow* mWindow = nullptr;
    const Display* mDisplay = nullptr;
    RenderVertexDeclaration* mBasicVertexDeclaration = nullptr;
    RenderTexture* mDefaultTexture = nullptr;
    RenderTexture* mEmptyTexture = nullptr;
    int mTextureReduction = 0;
    mem::vector<DirectoryReduction> mDirectoryReductions;
    int mTerrainQuality = 1;
    int mDirectionalShadowMapSize = 1024;
    int mPointShadowMapSize = 512;
    bool mForceFullscreen = false;
    bool mForceWindowed = false;
    bool mInitialized = false;

    // Frame statistics.
    SystemTimer mFrameTimer;
    int mLastMeasurement = 0;
    float mFramesPerSecond = 0.0f;
    unsigned int mAccumulatedFaces = 0;
    int mFacesPerSecond = 0;
    int mReflectionCount = 0;
    int mLightCount = 0;
    int mRenderedLightCount = 0;
    int mShadowCastingLightCount = 0;

    bool mShowLights = false;
    bool mShowBoundingBoxes = false;
    bool mRegionList = false;
    bool mWireframe = false;
    bool mStats = false;
    bool mFPS = false;
    bool mShadows = true;
    bool mLighting = true;
    bool mRendering = true;
    bool mReflections = true;
    bool mFog = true;
    bool mTerrain = true;
    bool mGrass = true;
    bool mGridTiles = true;
    bool mMeshes = true;
    bool mEffects = true;
    bool mDecals = true;
    bool mWater = true;
    bool mTransparency = true;
    bool mBloom = true;
    bool mShadowDebugging = false;
    bool mOptimizationTest = false;
    bool mLowQualityLighting = false;
};

} // namespace GAME
