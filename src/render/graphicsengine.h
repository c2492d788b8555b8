#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "io/resourcemanager.h"
#include "render/graphicsalign.h"
#include "render/image.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace GAME
{

class BaseResourceManager;
class Display;
class EWindow;
class GraphicsAnim;
class GraphicsCanvas;
class GraphicsCursor;
class GraphicsFont2;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Options;
class ResourceLoader;
class RenderDebugger;

// (x, y) measured from the anchor of a width x height area becomes a position from its top left.
void GraphicsAlign(unsigned int width, unsigned int height, GraphicsXAlign alignX, GraphicsYAlign alignY,
                   float& x, float& y);
// The offset measured from the anchor of the area, as a position.
Vec2 GraphicsAlign(const Vec2& offset, const Rect& area, GraphicsXAlign alignX, GraphicsYAlign alignY);
// The rectangle's position anchored in the area, then moved so that the rectangle's own anchor
// sits there; its size is kept.
Rect GraphicsAlign(const Rect& rect, GraphicsXAlign selfX, GraphicsYAlign selfY, const Rect& area,
                   GraphicsXAlign areaX, GraphicsYAlign areaY);

// The device-bound resource managers and the device they make their resources on: what a device
// reset has to walk. Each manager joins when it is made and leaves when it goes.
struct GraphicsManagerList
{
    RenderDevice* device = nullptr;
    mem::vector<BaseResourceManager*> managers;
};

// A manager of one kind of device-bound resource, a member of the engine's manager list.
template <class T> class GraphicsResourceManager : public ResourceManager<T>
{
public:
    GraphicsResourceManager(const std::string& name, ResourceLoader* loader, GraphicsManagerList* list)
        : ResourceManager<T>(name, loader), mList(list)
    {
        mList->managers.push_back(this);
    }
    ~GraphicsResourceManager() override
    {
        mList->managers.erase(std::remove(mList->managers.begin(), mList->managers.end(), this),
                              mList->managers.end());
    }
    GraphicsManagerList* GetManagerList() const { return mList; }

private:
    GraphicsManagerList* mList;
};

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

// The pixel shader model of a generation, as the shaders' files are chosen by it.
enum PixelShaderVersion : int32_t
{
    kPixelShaderVersionNone = 0,
    kPixelShaderVersion1_1 = 1,
    kPixelShaderVersion1_3 = 3,
    kPixelShaderVersion1_4 = 4,
    kPixelShaderVersion2_0 = 5,
    kPixelShaderVersion3_0 = 6,
    kPixelShaderVersion5_0 = 7,
};

class GraphicsEngine;
// The running engine's graphics engine; null without an engine or before it makes one.
GraphicsEngine* GetEngineGraphics();
// The running engine's render device; null without an engine, a graphics engine or a device.
RenderDevice* GetEngineRenderDevice();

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
    // surface; false when no device could be made. Without a size in the settings the graphics
    // options are reset to what the hardware suits, saved, and their resolution used.
    bool CreateDevice(EWindow* window, const GraphicsEngineSettings& settings);
    // Creates the managers, the built-in resources and the canvas over the device, then applies
    // the options. Always true.
    bool Initialize(EWindow* window, const GraphicsEngineSettings& settings, ResourceLoader* loader);

    // The frame: begins it on the device, measures the frame rate every 15th engine frame, draws
    // the display (drawDisplay is false while the engine idles), adds the statistic lines that
    // are switched on, ends the frame.
    void Update(bool drawDisplay);
    // Releases the device-bound resources before a device reset; PostDeviceReset makes them again.
    void PreDeviceReset();
    void PostDeviceReset();

    // Resources, each through its manager: null without the manager or for an empty name.
    const GraphicsFont2* LoadFont(const std::string& name) const;
    GraphicsTexture* LoadTexture(const std::string& name) const;
    const GraphicsCursor* LoadCursorA(const std::string& name) const;
    const GraphicsMesh* LoadMesh(const std::string& name) const;
    const GraphicsAnim* LoadAnimation(const std::string& name) const;
    GraphicsShader2* LoadShader2(const std::string& name) const;
    // Each drops the reference its Load took; null is ignored.
    void UnloadFont(const GraphicsFont2* font) const;
    void UnloadTexture(const GraphicsTexture* texture) const;
    void UnloadCursor(const GraphicsCursor* cursor) const;
    void UnloadMesh(const GraphicsMesh* mesh) const;
    void UnloadAnimation(const GraphicsAnim* animation) const;
    void UnloadShader2(const GraphicsShader2* shader) const;
    // Every resource of the engine's effect, image and conversation managers and of the
    // renderer's own.
    void UnloadAllResources();
    void UnloadUnreferencedResources();
    // Evicts the managers' resources unused for that many frames.
    void EvictOldResources(unsigned int ageFrames);
    // Logs what every manager holds.
    void ListLoadedResources() const;
    // The resource lists of the fonts, meshes, shaders, textures, cursors and animations.
    void WriteResourceLog(FILE* file) const;

    // Presents the primary surface unless the device is lost or there is none.
    void PresentSurface();
    // Frames Update has begun, a render each: what the fonts count their styles' use in, so text
    // drawn every render stays in use however many engine updates run between renders, and text
    // drawn with no update between renders (a loading screen) still ages.
    uint32_t GetRenderCount() const { return mRenderCount; }
    // Reads the display-sized pixels of the surface (the primary one through the device) and
    // saves them top row up; false when nothing could be read or saved.
    bool SaveRenderSurface(const char* file, Image::FileFormat format, RenderSurface* surface);
    bool SaveScreenShot(const char* file, Image::FileFormat format)
    {
        return SaveRenderSurface(file, format, mPrimarySurface);
    }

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
    const GraphicsFont2* GetDefaultFont() const { return mDefaultFont; }
    // "Shaders/Basic.ssh"; null without the shader manager.
    GraphicsShader2* GetBasicShader() const;
    // "Shaders/Overlay.ssh", or the basic shader when the overlay shader is missing.
    GraphicsShader2* GetOverlayShader() const;
    bool IsInitialized() const { return mInitialized; }
    void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes) const;
    void BeginPerfEvent(const char* name) const;
    void EndPerfEvent() const;

    // A new display size: the device is reset when either dimension differs.
    void SetResolution(unsigned int width, unsigned int height);
    // Resets the device with the options' settings, windowed.
    void ForceDeviceReset();
    // The options' device settings over the current ones.
    void FillDeviceSettings(RenderDeviceSettings& out) const;
    // Applies the graphics options: reflections, shadow-map sizes, texture reduction, generation,
    // lighting and terrain quality, device settings and gamma. False without options; otherwise
    // whether the device was reset.
    bool UpdateFromOptions();
    // Writes the graphics settings that suit the device and the display into the options' current
    // values; the default values stay as they are.
    void SetOptionsToDefaults(Options* options) const;

    // The renderer's resource managers, made by Initialize over the loader; null before.
    BaseResourceManager* GetTextureManager() const { return mTextureManager; }
    BaseResourceManager* GetCursorManager() const { return mCursorManager; }
    BaseResourceManager* GetFontManager() const { return mFontManager; }
    BaseResourceManager* GetShaderManager() const { return mShaderManager; }
    BaseResourceManager* GetMeshManager() const { return mMeshManager; }
    BaseResourceManager* GetAnimationManager() const { return mAnimationManager; }
    // The device-bound managers (all but the animations'); null before Initialize.
    const GraphicsManagerList* GetGraphicsManagers() const { return mManagerList; }

    // Generation: a change unloads what depends on it, so that it loads again for the new one.
    void SetGeneration(RenderGenerationId id);
    void SetGeneration(const char* name) { SetGeneration(RenderDevice::GetGenerationForName(name)); }
    RenderGenerationId GetGenerationId() const { return mGeneration; }
    const char* GetGenerationName() const { return RenderDevice::GetNameForGeneration(mGeneration); }
    PixelShaderVersion GetPixelShaderVersion() const;
    int GetMaxNumBones() const;
    void GetStats(GraphicsStats& stats) const;
    void IncrementReflectionCount(int count) { mReflectionCount += count; }
    void IncrementLightCount(int lights, int rendered, int shadowCasting)
    {
        mLightCount += lights;
        mRenderedLightCount += rendered;
        mShadowCastingLightCount += shadowCasting;
    }

    // Texture reduction: global, and per directory prefix (longest prefix first).
    void SetTextureReduction(int reduction);
    int GetTextureReduction() const { return mTextureReduction; }
    void SetDirectoryTextureReduction(const std::string& directory, int value);
    int GetTextureReduction(const std::string& path) const;

    // Shadow-map sizes in pixels, chosen by the shadow quality.
    int GetDirectionalShadowMapSize() const { return mDirectionalShadowMapSize; }
    int GetPointShadowMapSize() const { return mPointShadowMapSize; }

    // UI scaling by the option "uiScale": 0.7 at 0, 1 at 0.5, 1.8 at 1.
    float GetUIScaleFactor() const;
    bool IsUIScalingEnabled() const;
    void GetUIScaledRect(const Rect& in, Rect& out) const;
    Vec2 AlignPositionToScreen(const Vec2& position, GraphicsXAlign alignX, GraphicsYAlign alignY) const;

    // Feature toggles.
    void EnableShowLights(bool enable) { mShowLights = enable; }
    bool IsShowLightsEnabled() const { return mShowLights; }
    void EnableShowBoundingBoxes(bool enable) { mShowBoundingBoxes = enable; }
    bool IsShowBoundingBoxesEnabled() const { return mShowBoundingBoxes; }
    void EnableRegionList(bool enable) { mRegionList = enable; }
    bool IsRegionListEnabled() const { return mRegionList; }
    void EnableWireframe(bool enable) { mWireframe = enable; }
    bool IsWireframeEnabled() const { return mWireframe; }
    void EnableStats(bool enable) { mStats = enable; }
    bool AreStatsEnabled() const { return mStats; }
    void EnableFPS(bool enable) { mFPS = enable; }
    bool IsFPSEnabled() const { return mFPS; }
    void EnableShadows(bool enable) { mShadows = enable; }
    // The toggle and the option "shadows".
    bool AreShadowsEnabled() const;
    void EnableLighting(bool enable) { mLighting = enable; }
    bool IsLightingEnabled() const { return mLighting; }
    void EnableRendering(bool enable) { mRendering = enable; }
    bool IsRenderingEnabled() const { return mRendering; }
    void EnableReflections(bool enable) { mReflections = enable; }
    bool AreReflectionsEnabled() const { return mReflections; }
    void EnableFog(bool enable) { mFog = enable; }
    bool GetIsFogEnabled() const { return mFog; }
    void EnableTerrain(bool enable) { mTerrain = enable; }
    bool IsTerrainEnabled() const { return mTerrain; }
    void EnableGrass(bool enable) { mGrass = enable; }
    bool IsGrassEnabled() const { return mGrass; }
    void EnableGridTiles(bool enable) { mGridTiles = enable; }
    bool AreGridTilesEnabled() const { return mGridTiles; }
    void EnableMeshes(bool enable) { mMeshes = enable; }
    bool AreMeshesEnabled() const { return mMeshes; }
    void EnableEffects(bool enable) { mEffects = enable; }
    bool AreEffectsEnabled() const { return mEffects; }
    void EnableDecals(bool enable) { mDecals = enable; }
    bool AreDecalsEnabled() const { return mDecals; }
    void EnableWater(bool enable) { mWater = enable; }
    bool IsWaterEnabled() const { return mWater; }
    void EnableTransparency(bool enable) { mTransparency = enable; }
    bool IsTransparencyEnabled() const { return mTransparency; }
    void EnableBloom(bool enable) { mBloom = enable; }
    // The bloom toggle and the option "advancedEffects".
    bool ArePostEffectsEnabled() const;
    void SetShadowDebugging(bool enable) { mShadowDebugging = enable; }
    bool GetShadowDebugging() const { return mShadowDebugging; }
    void SetOptimizationTest(bool enable) { mOptimizationTest = enable; }
    bool GetOptimizationTest() const { return mOptimizationTest; }
    bool UseLowQualityLighting() const { return mLowQualityLighting; }
    int GetTerrainQuality() const { return mTerrainQuality; }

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
    void ApplyDetailLevel(int detail, bool shadowSizesChanged);
    bool ApplyDeviceSettings(const RenderDeviceSettings& settings);
    void RecreateRenderTargets();
    void SetClearColorToBlack();

    RenderDevice* mDevice = nullptr;
    GraphicsCanvas* mCanvas = nullptr;
    GraphicsShader2* mBasicShader = nullptr;
    GraphicsShader2* mOverlayShader = nullptr;
    const GraphicsFont2* mDefaultFont = nullptr;
    GraphicsManagerList* mManagerList = nullptr;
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
    uint32_t mRenderCount = 0;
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
