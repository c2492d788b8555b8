#pragma once
// What one view draws in one frame: the viewer (camera, its region, viewport and frustum) and
// the matrices made from it, the renderables and lights that everything visible adds, the
// transform of every region that added something, and the passes the renderer collects from
// them. Scene space is the frame of the viewer region; a region's content is carried into it by
// the difference of the two regions' whole-unit world offsets.
#include "engine/core/containers.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/mat4.h"
#include "engine/math/vec3.h"
#include "render/camera.h"
#include "render/graphicslight.h"
#include "render/graphicsrenderable.h"
#include "render/renderableentry.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "render/viewport.h"

#include <cstdint>

namespace GAME
{

class GraphicsMTRenderer;
class Region;

class GraphicsScene
{
public:
    enum SceneType : int32_t
    {
        // Built for a camera; custom scenes too.
        kSceneMain = 0,
        kSceneShadow = 1,
        kSceneReflection = 2,
    };
    enum State : int32_t
    {
        kStateBuilding = 0,
        kStateReady = 1,
        kStateRendering = 2,
        kStateRendered = 3,
    };

    // An empty main scene of the renderer that admits everything; the matrices wait for
    // SetViewer.
    explicit GraphicsScene(GraphicsMTRenderer& renderer);
    // The copy owns its region transforms: its entries point into its own map.
    GraphicsScene(const GraphicsScene& other);
    GraphicsScene& operator=(const GraphicsScene& other);
    virtual ~GraphicsScene();

    // Overridden by scenes whose projection is not the camera's (a shadow's light matrix).
    virtual const Mat4& GetWorldToScreenMatrix() const { return mWorldToScreen; }

    // Copies the viewer and derives the four camera matrices and world-to-screen from it.
    void SetViewer(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                   const Frustum& frustum);
    void SetViewport(const Viewport& viewport) { mViewport = viewport; }
    void SetFrustum(const Frustum& frustum) { mFrustum = frustum; }
    // Replaces the whole mask (RenderFlag bits).
    void SetRenderFlags(uint32_t flags) { mRenderFlags = flags; }
    uint32_t GetRenderFlags() const { return mRenderFlags; }
    // True when any of the bits is in the mask.
    bool IsRenderFlagSet(uint32_t flags) const { return (mRenderFlags & flags) != 0; }
    // Replaces only world-to-screen (shadow scenes use the light's matrix).
    void SetWorldToScreenMatrix(const Mat4& matrix) { mWorldToScreen = matrix; }
    void SetSceneType(SceneType type) { mSceneType = type; }

    const Viewport& GetViewport() const { return mViewport; }
    const Frustum& GetFrustum() const { return mFrustum; }
    const Camera& GetCamera() const { return mCamera; }
    Region* GetCameraRegion() const { return mViewerRegion; }
    const Mat4& GetWorldToCameraMatrix() const { return mWorldToCamera; }
    const Mat4& GetCameraToWorldMatrix() const { return mCameraToWorld; }
    const Mat4& GetCameraToScreenMatrix() const { return mCameraToScreen; }
    const Mat4& GetScreenToCameraMatrix() const { return mScreenToCamera; }
    const mem::vector<RenderableEntry>& GetRenderables() const { return mRenderables; }
    const mem::vector<GraphicsLight>& GetLights() const { return mLights; }
    mem::vector<RenderablePass>& GetRenderablePasses() { return mRenderablePasses; }
    const mem::vector<RenderablePass>& GetRenderablePasses() const { return mRenderablePasses; }
    GraphicsMTRenderer& GetRenderer() const { return *mRenderer; }
    SceneType GetSceneType() const { return mSceneType; }
    State GetState() const { return mState; }

    void SetReady() { mState = kStateReady; }
    void SetRendering() { mState = kStateRendering; }
    void SetRendered() { mState = kStateRendered; }

    // Records the region's transform (the first one stays); with addContents the region then
    // adds its sky and its level's content, seen through the scene's frustum.
    void AddRegion(Region* region, bool addContents);
    // Records a transform for a region that is not in the scene yet.
    void SetRegionToSceneCoords(Region* region, const Coords& coords);
    // False, out untouched, for a region that is not in the scene.
    bool GetRegionToSceneCoords(const Region* region, Coords& out) const;
    // The identity for a region that is not in the scene.
    const Coords& GetRegionToSceneCoords(const Region* region) const;

    // Adds the renderable with its box carried into scene space; a region not in the scene yet
    // is recorded first. A box that is not finite is refused and logged. No culling: whoever
    // adds culls first.
    void AddRenderable(const GraphicsRenderable* renderable, Region* region);
    // Adds a copy of the light, before the others with atFront; a light with no colour channel
    // above 0.03 is too dark to matter and is dropped.
    void AddLight(const GraphicsLight& light, bool atFront);
    // Hands out the next light group: 1 for the first call after construction or Release.
    unsigned AddLightGroup() const { return ++mLightGroupCounter; }

    // The box around every finite renderable box; min +inf and max -inf when there is none.
    void CalculateSceneBounds(Vec3& min, Vec3& max) const;

    // Makes the scene reusable, keeping the memory: everything added goes, the type, state,
    // flags and light groups start again. The passes stay for the renderer to empty once drawn.
    void Release();

private:
    // The region's transform, recorded from the offsets first when the region is new.
    const Coords& FindOrAddRegion(Region* region);
    // Entries point into the map they were built from; a copied map needs them moved over.
    void RepointEntries();

    GraphicsMTRenderer* mRenderer;
    SceneType mSceneType = kSceneMain;
    State mState = kStateBuilding;
    mem::vector<RenderableEntry> mRenderables;
    mem::vector<GraphicsLight> mLights;
    // Node-based, so entries may point at the values while the scene fills.
    mem::hash_map<const Region*, Coords> mRegionTransforms;
    Camera mCamera;
    Region* mViewerRegion = nullptr;
    Viewport mViewport{0, 0, 0, 0};
    Frustum mFrustum;
    Mat4 mCameraToScreen;
    Mat4 mScreenToCamera;
    Mat4 mWorldToCamera;
    Mat4 mCameraToWorld;
    Mat4 mWorldToScreen;
    mem::vector<RenderablePass> mRenderablePasses;
    uint32_t mRenderFlags = kRenderAll;
    mutable uint32_t mLightGroupCounter = 0;
};

} // namespace GAME
