#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"
#include "engine/core/name.h"
#include "engine/core/workerthread.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/mat4.h"
#include "engine/math/plane.h"
#include "engine/math/rect.h"
#include "engine/math/sphere.h"
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"
#include "render/lightentry.h"
#include "render/renderdevice.h"
#include "render/viewport.h"

#include <deque>
#include <memory>

namespace GAME
{

struct ABBox;
class Camera;
class Entity;
struct Frustum;
class GraphicsCanvas;
class GraphicsLight;
class GraphicsMTJob;
class GraphicsMTJob_BuildReflection;
class GraphicsMTJob_BuildScene;
class GraphicsMTJob_BuildShadow;
class GraphicsMTJob_PrepareDepth;
class GraphicsMTJob_PrepareReflection;
class GraphicsMTJob_PrepareScene;
class GraphicsMTJob_PrepareShadow;
class GraphicsMTJob_PrepareTransparency;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class Region;
struct ReflectionGroup;
struct GraphicsReflectionPlane;
struct RenderableEntry;
struct RenderablePass;
struct WorldFrustum;

// Draws the world for one camera into the canvas's current targets: it builds a scene from the
// regions the camera sees, collects the scene's render passes in jobs that four worker threads may
// run while the main thread goes on, and draws them. Everything that touches the world, the
// device, the canvas or a shader stays on the thread that calls Render.
class GraphicsMTRenderer
{
public:
    enum RenderMode : int32_t
    {
        kRenderModeForward = 0,
        kRenderModeDeferred = 1,
    };
    enum BackgroundMode : int32_t
    {
        kBackgroundClear = 0,
        kBackgroundGradient = 1,
    };

    static constexpr int kWorkerThreadCount = 4;
    static constexpr int kMaxLargePointShadowTargets = 4;
    static constexpr int kMaxSmallPointShadowTargets = 12;

    // The workers start at once and sleep until multithreading is allowed and a job is queued.
    // Render targets are made later, by RecreateRenderTargets or PostDeviceReset.
    explicit GraphicsMTRenderer(GraphicsCanvas& canvas);
    virtual ~GraphicsMTRenderer();
    GraphicsMTRenderer(const GraphicsMTRenderer&) = delete;
    GraphicsMTRenderer& operator=(const GraphicsMTRenderer&) = delete;

    // One camera's frame, drawn into the canvas's current colour and depth targets, which it
    // leaves as they were. The frustum is in the viewer region's frame; connectedOnly keeps the
    // regions joined to the viewer's, the world frustum (may be null) goes to each region.
    void Render(const Camera& camera, Region* viewerRegion, const Viewport& viewport, const Frustum& frustum,
                unsigned int renderFlags, bool connectedOnly, const WorldFrustum* worldFrustum);
    // A main scene from the pool with its viewer set and nothing in it, for the caller to fill.
    GraphicsScene* GetCustomScene(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                                  const Frustum& frustum, unsigned int renderFlags);
    // Draws a scene from GetCustomScene, gives it back to the pool and nulls the pointer; the
    // canvas's targets and the device viewport are left as they were.
    void RenderCustomScene(GraphicsScene*& scene);

    // Settings read by the next frame. Reset puts most of them back after every frame.
    void SetLightingEnabled(bool enabled) { mLighting = enabled; }
    void SetLightRigsEnabled(bool enabled) { mLightRigs = enabled; }
    void SetSkyAmbientColor(const Color& color) { mSkyAmbientColor = color; }
    void SetGroundAmbientColor(const Color& color) { mGroundAmbientColor = color; }
    // (start, end, strength) is kept as (start, 1 / (end - start), strength).
    void SetDepthFogParams(const Vec3& params);
    void SetHeightFogParams(const Vec3& params);
    void SetFogColor(const Color& color) { mFogColor = color; }
    void SetFogEnabled(bool enabled) { mFogEnabled = enabled; }
    void SetShadowsEnabled(bool enabled) { mShadows = enabled; }
    void SetDepthPassEnabled(bool enabled) { mDepthPass = enabled; }
    void SetReflectionsEnabled(bool enabled) { mReflections = enabled; }
    void SetPostEffectsEnabled(bool enabled) { mPostEffects = enabled; }
    void SetTargetGlowEnabled(bool enabled) { mTargetGlow = enabled; }
    void SetDepthOfFieldEnabled(bool enabled) { mDepthOfField = enabled; }
    void SetFXAAEnabled(bool enabled) { mFXAA = enabled; }
    void SetAmbientOcclusionEnabled(bool enabled) { mAmbientOcclusion = enabled; }
    void SetWireframeEnabled(bool enabled) { mWireframe = enabled; }
    void SetShowLights(bool show) { mShowLights = show; }
    void SetShadowSoftness(float softness) { mShadowSoftness = softness; }
    // Kept across frames.
    void SetCameraTarget(const WorldVec3& target) { mCameraTarget = target; }
    const WorldVec3& GetCameraTarget() const { return mCameraTarget; }
    void SetClearFlags(unsigned int flags) { mClearFlags = flags; }
    // The colours are taken opaque.
    void SetBackgroundMode(BackgroundMode mode, const Color& top, const Color& bottom);
    void SetBackgroundTexture(const GraphicsTexture* texture) { mBackgroundTexture = texture; }
    // Workers take jobs only while both are on; nothing in the engine allows it by itself.
    void SetMultithreadingAllowed(bool allowed) { mMultithreadingAllowed = allowed; }
    void SetMultithreaded(bool multithreaded) { mMultithreaded = multithreaded; }
    void SetRenderMode(RenderMode mode) { mRenderMode = mode; }

    RenderMode GetRenderMode() const { return mRenderMode; }
    bool IsMultithreadingAllowed() const { return mMultithreadingAllowed; }
    bool IsMultithreaded() const { return mMultithreaded; }
    bool IsLightingEnabled() const { return mLighting; }
    bool IsLightRigsEnabled() const { return mLightRigs; }
    bool IsShadowsEnabled() const { return mShadows; }
    bool IsDepthPassEnabled() const { return mDepthPass; }
    bool IsFogEnabled() const { return mFogEnabled; }
    bool IsReflectionsEnabled() const { return mReflections; }
    bool IsPostEffectsEnabled() const { return mPostEffects; }
    bool IsTargetGlowEnabled() const { return mTargetGlow; }
    bool IsDepthOfFieldEnabled() const { return mDepthOfField; }
    bool IsAmbientOcclusionEnabled() const { return mAmbientOcclusion; }
    bool IsFXAAEnabled() const { return mFXAA; }
    bool IsWireframeEnabled() const { return mWireframe; }
    bool IsShowLights() const { return mShowLights; }
    float GetShadowSoftness() const { return mShadowSoftness; }
    const Vec3& GetDepthFogParams() const { return mDepthFogParams; }
    const Vec3& GetHeightFogParams() const { return mHeightFogParams; }
    const Color& GetFogColor() const { return mFogColor; }
    const Color& GetSkyAmbientColor() const { return mSkyAmbientColor; }
    const Color& GetGroundAmbientColor() const { return mGroundAmbientColor; }
    unsigned int GetClearFlags() const { return mClearFlags; }
    BackgroundMode GetBackgroundMode() const { return mBackgroundMode; }
    const Color& GetBackgroundTopColor() const { return mBackgroundTop; }
    const Color& GetBackgroundBottomColor() const { return mBackgroundBottom; }
    const GraphicsTexture* GetBackgroundTexture() const { return mBackgroundTexture; }
    unsigned int GetDirectionalShadowSize() const { return mDirectionalShadowSize; }
    unsigned int GetPointShadowSize() const { return mPointShadowSize; }
    bool AreRenderTargetsCreated() const { return mRenderTargetsCreated; }
    RenderGenerationId GetFrameGeneration() const { return mFrameGeneration; }
    int GetFrameTime() const { return mFrameTime; }
    GraphicsCanvas& GetCanvas() const { return mCanvas; }
    // The depth pass's texture this frame, or null.
    RenderTexture* GetDepthTexture() const;
    // The device's own depth surface.
    virtual RenderSurface* GetDepthBuffer() const;

    // Stores the shadow-map sizes and makes the render targets again.
    void RecreateRenderTargets(unsigned int directionalShadowSize, unsigned int pointShadowSize);
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();

    // Jobs. A creation takes the newest job of its own kind's pool, or makes one when that pool
    // is empty; a destruction resets the job and pools it (build jobs give their scene back).
    GraphicsMTJob_BuildScene* CreateBuildSceneJob(const Camera& camera, Region* region,
                                                  const Viewport& viewport, const Frustum& frustum,
                                                  unsigned int renderFlags, bool connectedOnly,
                                                  const WorldFrustum* worldFrustum);
    GraphicsMTJob_PrepareScene* CreatePrepareSceneJob(const LightEntry* light, GraphicsScene& scene);
    GraphicsMTJob_PrepareDepth* CreatePrepareDepthJob(GraphicsScene& scene);
    GraphicsMTJob_PrepareTransparency* CreatePrepareTransparencyJob(const LightEntry* light,
                                                                    GraphicsScene& scene);
    GraphicsMTJob_BuildReflection* CreateBuildReflectionJob();
    GraphicsMTJob_PrepareReflection* CreatePrepareReflectionJob();
    GraphicsMTJob_BuildShadow* CreateBuildShadowJob();
    GraphicsMTJob_PrepareShadow* CreatePrepareShadowJob();
    void DestroyBuildSceneJob(GraphicsMTJob_BuildScene* job);
    void DestroyPrepareSceneJob(GraphicsMTJob_PrepareScene* job);
    void DestroyPrepareDepthJob(GraphicsMTJob_PrepareDepth* job);
    void DestroyPrepareTransparencyJob(GraphicsMTJob_PrepareTransparency* job);
    void DestroyBuildReflectionJob(GraphicsMTJob_BuildReflection* job);
    void DestroyPrepareReflectionJob(GraphicsMTJob_PrepareReflection* job);
    void DestroyBuildShadowJob(GraphicsMTJob_BuildShadow* job);
    void DestroyPrepareShadowJob(GraphicsMTJob_PrepareShadow* job);

    // With multithreading allowed and on, hands the job to the workers; otherwise runs it here
    // before returning.
    void QueueJob(GraphicsMTJob* job);
    // Runs the job here, on the taken list so WaitForJobs sees it.
    void ExecuteJob(GraphicsMTJob* job);
    // Returns once the queue is empty and every taken job is done; runs the jobs still queued
    // on the calling thread meanwhile.
    void WaitForJobs();
    // Forgets the taken jobs; queued ones stay queued.
    void ClearPendingJobs();

    // Scene pool: scenes are released back to it, never freed before the renderer is.
    GraphicsScene* CreateScene(int sceneType, const Camera& camera, Region* region, const Viewport& viewport,
                               const Frustum& frustum, unsigned int renderFlags);
    void DestroyScene(GraphicsScene* scene);

    // Fills the scene from the viewer region and the regions its frustum reaches; the region
    // list is the caller's scratch.
    void BuildScene(bool connectedOnly, const WorldFrustum* worldFrustum, GraphicsScene& scene,
                    mem::vector<Region*>& regions);
    void ExecuteBuildScene(bool connectedOnly, const WorldFrustum* worldFrustum, GraphicsScene& scene,
                           mem::vector<Region*>& regions)
    {
        BuildScene(connectedOnly, worldFrustum, scene, regions);
    }
    // The region's transform into the scene, recorded on first use from the offsets.
    Coords AddRegionToScene(Region* region, Region* viewer, GraphicsScene& scene);
    void AddRegionElementsToScene(Region* region, Region* viewer, const Frustum& frustum,
                                  const WorldFrustum* worldFrustum, GraphicsScene& scene);
    // The sun or moon, in front of the scene's lights, when the region sees the sky.
    void AddSceneLight(GraphicsScene& scene, Region* region);

    // The per-frame state back to its defaults; run after every frame.
    void Reset();

protected:
    virtual void CreateRenderTargets();
    virtual void DestroyRenderTargets();
    void RenderCamera(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                      const Frustum& frustum, unsigned int renderFlags, bool connectedOnly,
                      const WorldFrustum* worldFrustum);
    void RenderScene(GraphicsScene& scene);

    // ---- Render passes, scene lights and the forward final scene (graphicsmtrendererpasses.cpp) ----
public:
    // Sets a shader's parameters for one scene and light entry before its passes are drawn.
    class ShaderParamsSetter
    {
    public:
        virtual ~ShaderParamsSetter() = default;
        virtual void SetShaderParams(const GraphicsMTRenderer& renderer, const GraphicsScene& scene,
                                     GraphicsShader2* shader, const LightEntry* light) const = 0;
    };
    // Forwards to SetShaderParamsForScene.
    class SceneParamsSetter : public ShaderParamsSetter
    {
    public:
        void SetShaderParams(const GraphicsMTRenderer& renderer, const GraphicsScene& scene,
                             GraphicsShader2* shader, const LightEntry* light) const override;
    };

    // The sphere that means "no sphere" to pass collection: nothing is culled by it.
    static const Sphere kNullSphere;

    // Fills this frame's light entries from the scene's lights: untargeted ones sorted largest
    // screen area first (shadow casters first on low-quality lighting), then, with light rigs on,
    // the targeted ones in scene order. Returns the last untargeted directional entry, or null.
    const LightEntry* SetupLights(GraphicsScene& scene);
    // Appends one entry unless its screen rectangle is empty; returns it for a directional light.
    const LightEntry* SetupLight(const GraphicsLight& light, unsigned group, GraphicsScene& scene);
    // The part of the viewport a sphere can reach, counted from the viewport's corner; empty when
    // the sphere lies wholly behind the camera, the whole viewport when it holds the camera.
    Rect GetSphereScissorRect(const Sphere& sphere, const Camera& camera, const Viewport& viewport) const;
    // The lit style of an entry with or without the ambient term, and the sphere that culls its
    // renderables (radius 0: none). False for a light of another type.
    bool GetLightStyle(const LightEntry& entry, bool ambient, Name& style, Sphere& sphere) const;
    const mem::vector<LightEntry>& GetLightEntries() const { return mLightEntries; }

    // Pass collection. Each appends to `passes` the passes whose sort order lies in
    // [minSort, maxSort]; they only read the scene, the light entries and the switches, so several
    // may run at once on the worker threads. Returns the number of passes appended.
    unsigned CollectPassesForStyle(const Name& style, int minSort, int maxSort,
                                   const mem::vector<RenderableEntry>& entries,
                                   mem::vector<RenderablePass>& passes, const LightEntry* light) const;
    // Only the renderables the light may reach: its targets, or those meeting the sphere.
    void CollectPassesForSphere(const Name& style, int minSort, int maxSort, const Sphere& sphere,
                                const LightEntry& light, const mem::vector<RenderableEntry>& entries,
                                mem::vector<RenderablePass>& passes) const;
    void CollectPassesForLight(const LightEntry& light, bool ambient, int minSort, int maxSort,
                               const mem::vector<RenderableEntry>& entries,
                               mem::vector<RenderablePass>& passes) const;
    // Every light entry; with ambient, the first carries the ambient term (or an unlit ambient
    // style does, when there is no untargeted first entry).
    void CollectPassesForAllLights(bool ambient, int minSort, int maxSort,
                                   const mem::vector<RenderableEntry>& entries,
                                   mem::vector<RenderablePass>& passes) const;
    // Fills one pass of a renderable; false when its sort order is outside the band or its shader
    // or the shader's style is missing.
    virtual bool ConstructRenderPass(RenderablePass& pass, const RenderableEntry& entry, unsigned passIndex,
                                     const Name& style, int minSort, int maxSort, const Sphere& sphere,
                                     const LightEntry* light) const;
    // The bodies of the prepare jobs: the scene's own opaque list, the depth list and the
    // transparent list (ordered back to front).
    virtual void ExecutePrepareScene(GraphicsScene& scene, const LightEntry* mainLight);
    void ExecutePrepareDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes) const;
    void ExecutePrepareTransparency(GraphicsScene& scene, const LightEntry* mainLight,
                                    mem::vector<RenderablePass>& passes) const;

    // Draws passes [first, first + count) (count < 0: to the end), optionally sorted by shader,
    // style, light and texture first, stopping at the first pass sorted above maxSort. Returns
    // the index it stopped at (0 when there was nothing to draw); a list drawn to its end is
    // emptied.
    unsigned RenderScenePasses(GraphicsScene& scene, mem::vector<RenderablePass>& passes, unsigned first,
                               int count, int maxSort, bool sort, bool scissor,
                               const ShaderParamsSetter& setter) const;
    // The parameters every scene pass receives; names the shader does not declare are skipped.
    void SetShaderParamsForScene(const GraphicsScene& scene, GraphicsShader2* shader,
                                 const LightEntry* light) const;
    const ShaderParamsSetter& GetSceneParamsSetter() const { return mSceneParamsSetter; }

    // The forward frame: background, opaque passes (with ambient occlusion between the geometry
    // band and the rest), post-object passes and the target glow.
    virtual void RenderFinalScene(GraphicsScene& scene);
    // The depth pre-pass for devices whose depth surface cannot be sampled; always empties the list.
    void RenderDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes);
    void RenderTransparentFeatures(GraphicsScene& scene, mem::vector<RenderablePass>& passes);
    void RenderPostObjects(GraphicsScene& scene);
    // Copies what the frame holds so far for passes that sample "screenTexture".
    void UpdateFrameBufferCopy();
    // Clears, then the gradient or the background texture over the viewport.
    void RenderBackground(const Viewport& viewport) const;
    // Full-screen effects over the frame: bloom and colour enhancement of the viewer's
    // environment, depth of field around the camera target, anti-aliasing.
    void RenderPostEffects(const Camera& camera, Region* viewerRegion, const Viewport& viewport);

private:
    // Appends the passes of one renderable for the style that ConstructRenderPass accepts.
    void AppendPasses(const Name& style, int minSort, int maxSort, const Sphere& sphere,
                      const LightEntry* light, const RenderableEntry& entry,
                      mem::vector<RenderablePass>& passes) const;
    // The depth pre-pass writes depth as floats for soft particles and ambient occlusion.
    bool UsesFloatDepthMap() const;
    // Some option draws with the scene's depth.
    bool SceneDepthWanted() const;
    void RestoreSavedTargets();

    mem::vector<LightEntry> mLightEntries;
    // 16 x 16 and white: every light entry's shadow target until shadow building assigns one.
    RenderSurface* mNoShadowTarget = nullptr;
    RenderSurface* mAlphaMaskTarget = nullptr;
    float mAlphaMaskFactor = 0.0f;
    // Temporary surfaces of the canvas, taken during a frame and never destroyed here.
    RenderSurface* mFrameBufferCopy = nullptr;
    RenderSurface* mGlowTarget = nullptr;
    // The plane reflection rendering clips against ("clipPlane").
    Plane mReflectionPlane;
    SceneParamsSetter mSceneParamsSetter;
    // ---- end of render passes, scene lights and the forward final scene ----

    // ---- Debug drawing (graphicsmtrendererdebug.cpp) ----
public:
    // While the graphics engine's shadow debugging is on: this frame's shadow targets as
    // rectangles down the screen's left side, and the numbers of small and large point maps used
    // as two statistics lines. A generation whose shadow maps cannot be shown is switched to R200.
    void RenderDebug();
    // Each light's reach in the scene's frame: an axis sphere for a point light (with axis lines
    // unless it is targeted), an arrow onto the camera target for a directional one.
    void DrawLightBounds(const GraphicsScene& scene, const mem::vector<LightEntry>& entries) const;
    // ---- end of debug drawing ----

    // ---- Shadow maps (graphicsmtrenderershadows.cpp) ----
public:
    enum DirectionalShadowMethod : int32_t
    {
        kShadowMethodUniform = 0,
        kShadowMethodLightSpacePerspective = 1,
        kShadowMethodTrapezoidal = 2,
    };
    // Takes clip x, y in [-1, 1] to texture u, v in [0, 1], v downwards.
    static const Mat4 kDirectionalShadowMatrix;
    // The most corners taken from a caster volume.
    static constexpr unsigned kShadowCasterBoundMaxVertices = 200;
    // The uniform map's square is twice this wide, in world units.
    static constexpr float kUniformShadowHalfWidth = 55.0f;
    // How far along the view the trapezoid's focus point lies.
    static constexpr float kTrapezoidFocusDistance = 40.0f;
    // Shadow scenes draw terrain, grid tiles and meshes only, as far as the engine's switches allow.
    static constexpr unsigned kShadowMaskTerrain = 0x1;
    static constexpr unsigned kShadowMaskGridTiles = 0x4;
    static constexpr unsigned kShadowMaskMeshes = 0x608;

    // Hands this frame's shadow targets to the shadow-casting light entries (large point targets,
    // then small ones, the directional target to the first directional caster) and makes one
    // build job per light that got one; runNow builds it here before returning.
    void BuildShadows(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildShadow*>& jobs, bool runNow);
    // A pooled build job with its shadow scene made from the main scene's viewer and the mask.
    GraphicsMTJob_BuildShadow* CreateBuildShadowJob(GraphicsScene& scene, const Vec3& boundsMin,
                                                    const Vec3& boundsMax, unsigned mask, LightEntry& entry);
    GraphicsMTJob_PrepareShadow* CreatePrepareShadowJob(const LightEntry& entry, GraphicsScene& shadowScene);
    void ExecuteBuildShadow(const Vec3& boundsMin, const Vec3& boundsMax, LightEntry& entry,
                            GraphicsScene& shadowScene, mem::vector<Entity*>& entities);
    // A point light's casting actors within its radius, seen from the light along fixed axes.
    void BuildShadowPoint(LightEntry& entry, GraphicsScene& shadowScene, mem::vector<Entity*>& entities);
    // The actors that can shadow the view, bounded by the view, the scene box and the light.
    void BuildShadowDirectional(const Vec3& boundsMin, const Vec3& boundsMax, LightEntry& entry,
                                GraphicsScene& shadowScene, mem::vector<Entity*>& entities);
    void ExecutePrepareShadow(const LightEntry& entry, GraphicsScene& shadowScene) const;
    // World to shadow clip space (row vectors) for the caster volume seen along the light vector.
    // Uniform: a fixed 110-unit square whose world origin falls on a texel corner of a map of
    // the given size.
    void UniformShadowMapMatrix(const Camera& camera, const Vec3& light, const Frustum& volume, float size,
                                Mat4& out) const;
    // Light-space perspective; a view along the light has no perspective to gain and gets the
    // uniform matrix.
    void LightSpacePerspectiveShadowMapMatrix(const Camera& camera, const Vec3& light, const Frustum& volume,
                                              Mat4& out) const;
    void TrapezoidalShadowMapMatrix(const Camera& camera, const Vec3& light, float focus,
                                    const Frustum& volume, Mat4& out) const;
    void SetShaderParamsForShadow(const GraphicsScene& scene, GraphicsShader2* shader,
                                  const LightEntry* light) const;
    // Draws one shadow map into the entry's target; a point map keeps a one-texel white border.
    void RenderShadowPoint(const LightEntry& entry, GraphicsScene& shadowScene);
    void RenderShadowDirectional(const LightEntry& entry, GraphicsScene& shadowScene);
    void RenderShadow(const LightEntry& entry, GraphicsScene& shadowScene);
    // The box grown so its corners inside the sphere reach the sphere's surface.
    void CalculateShadowBounds(const ABBox& box, const Sphere& sphere, ABBox& out) const;

    DirectionalShadowMethod GetDirectionalShadowMethod() const { return mDirectionalShadowMethod; }
    void SetDirectionalShadowMethod(DirectionalShadowMethod method) { mDirectionalShadowMethod = method; }
    RenderSurface* GetNoShadowTarget() const { return mNoShadowTarget; }
    RenderSurface* GetAlphaMaskTarget() const { return mAlphaMaskTarget; }
    RenderSurface* GetDirectionalShadowTarget() const { return mDirectionalShadowTarget; }
    // Null past the last index.
    RenderSurface* GetLargePointShadowTarget(int index) const;
    RenderSurface* GetSmallPointShadowTarget(int index) const;
    GraphicsTexture* GetDepthLookupTexture() const { return mDepthLookupTexture; }

private:
    class ShadowParamsSetter : public ShaderParamsSetter
    {
    public:
        void SetShaderParams(const GraphicsMTRenderer& renderer, const GraphicsScene& scene,
                             GraphicsShader2* shader, const LightEntry* light) const override;
    };
    // Clears the entry's target white and draws the shadow scene's passes into it.
    void RenderShadowMap(const LightEntry& entry, GraphicsScene& shadowScene, bool border);
    // The frame's shadow step: builds the shadow scenes here and queues their pass collection.
    void PrepareShadows(GraphicsScene& scene);
    // Draws the maps the prepared jobs collected, in the order of the lights.
    void RenderShadows();

    RenderSurface* mDirectionalShadowTarget = nullptr;
    RenderSurface* mLargePointShadowTargets[kMaxLargePointShadowTargets] = {};
    RenderSurface* mSmallPointShadowTargets[kMaxSmallPointShadowTargets] = {};
    GraphicsTexture* mDepthLookupTexture = nullptr;
    DirectionalShadowMethod mDirectionalShadowMethod = kShadowMethodUniform;
    int mLargePointShadowTargetsUsed = 0;
    int mSmallPointShadowTargetsUsed = 0;
    bool mDirectionalShadowTargetUsed = false;
    ShadowParamsSetter mShadowParamsSetter;
    // ---- end of shadow maps ----

private:
    friend class GraphicsMTJob;
    class Worker;

    // The body of every worker thread.
    void ProcessJobs();
    // The oldest queued job, moved to the taken list; null when the queue is empty.
    GraphicsMTJob* TakeQueuedJob();
    void BeginFrameState();
    void EndFrameState();
    // A square target cleared to white, sharing the first one's texture when given; null when
    // the device cannot make it.
    RenderSurface* CreateWhiteTarget(int size, RenderTextureFormat format, RenderSurface* first);

    RenderMode mRenderMode = kRenderModeForward;
    bool mRenderTargetsCreated = false;
    bool mMultithreadingAllowed = false;
    bool mMultithreaded = true;
    mem::vector<std::unique_ptr<Worker>> mWorkers;
    RenderGenerationId mFrameGeneration = kRenderGenerationUnknown;
    GraphicsCanvas& mCanvas;
    int mFrameTime = 0;

    // Scheduling: the lock guards the queue, the taken list and the work event's set and reset.
    std::deque<GraphicsMTJob*> mQueue;
    mem::vector<GraphicsMTJob*> mTakenJobs;
    CriticalSection mLock;
    Event mWorkEvent{false};
    Event mQuitEvent{false};

    mem::vector<GraphicsScene*> mScenePool;
    mem::vector<GraphicsMTJob_BuildScene*> mBuildScenePool;
    mem::vector<GraphicsMTJob_PrepareScene*> mPrepareScenePool;
    mem::vector<GraphicsMTJob_PrepareDepth*> mPrepareDepthPool;
    mem::vector<GraphicsMTJob_PrepareTransparency*> mPrepareTransparencyPool;
    mem::vector<GraphicsMTJob_BuildReflection*> mBuildReflectionPool;
    mem::vector<GraphicsMTJob_PrepareReflection*> mPrepareReflectionPool;
    mem::vector<GraphicsMTJob_BuildShadow*> mBuildShadowPool;
    mem::vector<GraphicsMTJob_PrepareShadow*> mPrepareShadowPool;

    Vec3 mDepthFogParams;
    Vec3 mHeightFogParams;
    Color mFogColor;
    bool mFogEnabled = true;
    Color mSkyAmbientColor;
    Color mGroundAmbientColor;
    bool mLighting = true;
    bool mLightRigs = true;
    bool mShadows = true;
    bool mDepthPass = true;
    bool mReflections = true;
    bool mPostEffects = true;
    bool mTargetGlow = false;
    bool mDepthOfField = false;
    bool mAmbientOcclusion = false;
    bool mFXAA = false;
    bool mWireframe = false;
    bool mShowLights = false;
    float mShadowSoftness = 0.0f;
    BackgroundMode mBackgroundMode = kBackgroundClear;
    Color mBackgroundTop{0.0f, 0.0f, 0.0f, 1.0f};
    Color mBackgroundBottom{0.0f, 0.0f, 0.0f, 1.0f};
    const GraphicsTexture* mBackgroundTexture = nullptr;
    unsigned int mClearFlags = 97;

    unsigned int mDirectionalShadowSize = 64;
    unsigned int mPointShadowSize = 64;
    RenderSurface* mDepthTextureSurface = nullptr;
    WorldVec3 mCameraTarget;
    RenderSurface* mSavedColorTarget = nullptr;
    RenderSurface* mSavedDepthTarget = nullptr;
    Viewport mSavedViewport{0, 0, 0, 0};

    // This frame's reflection and shadow jobs, filled and emptied inside RenderScene.
    mem::vector<GraphicsMTJob_BuildReflection*> mFrameBuildReflectionJobs;
    mem::vector<GraphicsMTJob_PrepareReflection*> mFramePrepareReflectionJobs;
    mem::vector<GraphicsMTJob_BuildShadow*> mFrameBuildShadowJobs;
    mem::vector<GraphicsMTJob_PrepareShadow*> mFramePrepareShadowJobs;

    // Reflections and the deferred renderer.
public:
    // Joins the plane to the first group facing the same way (normals' dot above 0.95) at
    // nearly the same height (0.1), or starts a group of its own. Planes without a region are
    // ignored.
    void AddReflectionPlane(GraphicsReflectionPlane& plane);
    // Records a box of the plane's water that is in view (in the plane region's space) with its
    // group; a plane in no group is ignored.
    void UpdateReflectionPlaneBounds(const GraphicsReflectionPlane& plane, const ABBox& box);
    // A group from the pool (or a new one) with the plane as its only member.
    ReflectionGroup* CreateReflectionGroup(GraphicsReflectionPlane& plane);
    void DestroyReflectionGroup(ReflectionGroup* group);
    const mem::vector<ReflectionGroup*>& GetReflectionGroups() const { return mReflectionGroups; }
    // One reflection scene per group whose water is in view, seen by the main camera mirrored in
    // the group's plane; runNow builds each on this thread before returning. Nothing when the
    // "reflectionQuality" option is 0.
    virtual void BuildReflections(const GraphicsScene& scene,
                                  mem::vector<GraphicsMTJob_BuildReflection*>& jobs, bool runNow);
    // A build job with a fresh reflection scene of the viewer and mask.
    GraphicsMTJob_BuildReflection* CreateBuildReflectionJob(ReflectionGroup* group, const Camera& camera,
                                                            Region* viewerRegion, const Viewport& viewport,
                                                            const Frustum& frustum, unsigned int renderFlags);
    GraphicsMTJob_PrepareReflection* CreatePrepareReflectionJob(const LightEntry* light,
                                                                ReflectionGroup* group, GraphicsScene& scene);
    void ExecuteBuildReflection(GraphicsScene& scene, mem::vector<Region*>& regions);
    void ExecutePrepareReflection(GraphicsScene& scene, const LightEntry* light) const;
    // Draws the reflection scene into a 512 x 512 texture of the canvas (the default target
    // when none can be had), clipped at the group's plane, and hands the texture to every plane
    // of the group.
    void RenderReflection(GraphicsScene& scene, const LightEntry* light, ReflectionGroup& group);
    // The group's plane in the frame of the viewer region.
    static Plane GetReflectionPlaneInScene(const ReflectionGroup& group, const Region* viewer);
    // The frame seen in the mirror, its y axis turned back so that it stays right-handed.
    static Coords MirrorCoords(const Coords& coords, const Plane& mirror);
    // The plane as clip space sees it under the world-to-screen matrix: a point of the plane
    // carried by the matrix gives 0 against the result. Row vectors, so the plane is a column.
    static Plane TransformPlaneToClipSpace(const Plane& plane, const Mat4& worldToScreen);
    // The plane the scene parameters give as "clipPlane".
    const Plane& GetCurrentReflectionPlane() const { return mReflectionPlane; }

private:
    friend class GraphicsDeferredRenderer;
    // The water of a region the main scene reaches registers its planes.
    void AddRegionReflectionPlanes(Region* region, const Frustum& regionFrustum, const GraphicsScene& scene);
    // A prepare job per reflection scene, queued beside the main scene's.
    void QueueReflectionJobs(const GraphicsScene& scene, const LightEntry* mainLight);
    void RenderReflections(const LightEntry* mainLight);
    void DestroyReflectionGroups();
    // The "outlineStyle" passes into a glow target of their own, glowed over the frame; nothing
    // (and no target taken) when there are none. Their depth target is the device's depth
    // surface where it can be sampled, else the frame's own depth surface (`ownDepth`).
    void RenderTargetGlow(GraphicsScene& scene, RenderSurface* ownDepth);
    // The frame's groups and the pool, at the renderer's end.
    void DeleteReflectionGroups();

    mem::vector<ReflectionGroup*> mReflectionGroups;
    mem::vector<ReflectionGroup*> mReflectionGroupPool;
};

} // namespace GAME
