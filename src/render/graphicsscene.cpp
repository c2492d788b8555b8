/*
 * Fills a scene for one view and answers queries about it. SetViewer comes first: it derives the
 * matrices and fixes the viewer region, against which FindOrAddRegion works out a region's
 * transform the first time that region turns up. AddRegion hands the scene to a region to add its
 * content, and AddRenderable carries a box into scene space and keeps a pointer into the region
 * map. That pointer is why copying a scene ends in RepointEntries and why Release drops entries
 * and transforms together.
 */
#include "render/graphicsscene.h"

#include "engine/math/mathconstants.h"
#include "engine/math/obbox.h"
#include "engine/uncategorisedlog.h"
#include "world/region.h"

#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// The adjugate over the determinant; the determinant is the adjugate's first column against the
// matrix's first row, so the cofactors are worked out once.
Mat4 InverseByAdjoint(const Mat4& m)
{
    Mat4 adjoint;
    m.GetAdjoint(adjoint);
    // The matrix must be invertible, because the reciprocal of this sum scales all sixteen
    // entries. For a pure scale of 2, 4, 5 and 1 the determinant is 40 and the first entry becomes
    // 20 / 40 = 0.5.
    float determinant = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        determinant += m(0, i) * adjoint(i, 0);
    }
    const float reciprocal = 1.0f / determinant;
    Mat4 inverse;
    for (int i = 0; i < 16; ++i)
    {
        inverse.m[i] = adjoint.m[i] * reciprocal;
    }
    return inverse;
}

bool IsFinitePosition(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

GraphicsScene::GraphicsScene(GraphicsMTRenderer& renderer) : mRenderer(&renderer)
{
    mRegionTransforms.max_load_factor(1.0f);
    mRegionTransforms.reserve(8);
}

GraphicsScene::GraphicsScene(const GraphicsScene& other)
    : mRenderer(other.mRenderer), mSceneType(other.mSceneType), mState(other.mState),
      mRenderables(other.mRenderables), mLights(other.mLights), mRegionTransforms(other.mRegionTransforms),
      mCamera(other.mCamera), mViewerRegion(other.mViewerRegion), mViewport(other.mViewport),
      mFrustum(other.mFrustum), mCameraToScreen(other.mCameraToScreen),
      mScreenToCamera(other.mScreenToCamera), mWorldToCamera(other.mWorldToCamera),
      mCameraToWorld(other.mCameraToWorld), mWorldToScreen(other.mWorldToScreen),
      mRenderablePasses(other.mRenderablePasses), mRenderFlags(other.mRenderFlags),
      mLightGroupCounter(other.mLightGroupCounter)
{
    // The copied entries still point into the other scene's map and must be moved to this one's
    // before they are read.
    RepointEntries();
}

GraphicsScene& GraphicsScene::operator=(const GraphicsScene& other)
{
    if (this != &other)
    {
        mRenderer = other.mRenderer;
        mSceneType = other.mSceneType;
        mState = other.mState;
        mRenderables = other.mRenderables;
        mLights = other.mLights;
        mRegionTransforms = other.mRegionTransforms;
        mCamera = other.mCamera;
        mViewerRegion = other.mViewerRegion;
        mViewport = other.mViewport;
        mFrustum = other.mFrustum;
        mCameraToScreen = other.mCameraToScreen;
        mScreenToCamera = other.mScreenToCamera;
        mWorldToCamera = other.mWorldToCamera;
        mCameraToWorld = other.mCameraToWorld;
        mWorldToScreen = other.mWorldToScreen;
        mRenderablePasses = other.mRenderablePasses;
        mRenderFlags = other.mRenderFlags;
        mLightGroupCounter = other.mLightGroupCounter;
        RepointEntries();
    }
    return *this;
}

GraphicsScene::~GraphicsScene() = default;

void GraphicsScene::RepointEntries()
{
    for (RenderableEntry& entry : mRenderables)
    {
        const auto found = mRegionTransforms.find(entry.region);
        entry.regionToScene = found != mRegionTransforms.end() ? &found->second : &Coords::Identity();
    }
}

void GraphicsScene::SetViewer(const Camera& camera, Region* viewerRegion, const Viewport& viewport,
                              const Frustum& frustum)
{
    // Regions already recorded keep their transform to the previous viewer region, so the viewer
    // has to be set before regions and renderables are added.
    mCamera = camera;
    mViewerRegion = viewerRegion;
    mViewport = viewport;
    mFrustum = frustum;
    // Built from the members, so the new camera and viewport must be stored by now.
    mCamera.GetSubCameraToScreenMatrix(mCameraToScreen, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), mViewport);
    mScreenToCamera = InverseByAdjoint(mCameraToScreen);
    mWorldToCamera = mCamera.GetCoords().GetInverseMat4();
    mCameraToWorld = InverseByAdjoint(mWorldToCamera);
    // Row vectors: a world point meets world-to-camera first.
    mWorldToScreen = mWorldToCamera * mCameraToScreen;
}

const Coords& GraphicsScene::FindOrAddRegion(Region* region)
{
    auto found = mRegionTransforms.find(region);
    if (found == mRegionTransforms.end())
    {
        const Coords coords = region != nullptr ? region->GetRelativeTransformation(mViewerRegion) : Coords();
        found = mRegionTransforms.emplace(region, coords).first;
    }
    return found->second;
}

void GraphicsScene::AddRegion(Region* region, bool addContents)
{
    const Coords& toScene = FindOrAddRegion(region);
    if (!addContents || region == nullptr)
    {
        return;
    }
    // The region is given the frustum in its own space, hence the inverse on a copy. toScene stays
    // valid while the region adds further regions, because the map's nodes do not move.
    Frustum regionFrustum = mFrustum;
    regionFrustum.Transform(toScene.GetInverse());
    region->AddToScene(*this, toScene, regionFrustum, nullptr);
}

void GraphicsScene::SetRegionToSceneCoords(Region* region, const Coords& coords)
{
    // An existing entry is left alone, so this takes effect only before the region's transform has
    // been recorded.
    mRegionTransforms.emplace(region, coords);
}

bool GraphicsScene::GetRegionToSceneCoords(const Region* region, Coords& out) const
{
    const auto found = mRegionTransforms.find(region);
    if (found == mRegionTransforms.end())
    {
        return false;
    }
    out = found->second;
    return true;
}

const Coords& GraphicsScene::GetRegionToSceneCoords(const Region* region) const
{
    const auto found = mRegionTransforms.find(region);
    return found != mRegionTransforms.end() ? found->second : Coords::Identity();
}

void GraphicsScene::AddRenderable(const GraphicsRenderable* renderable, Region* region)
{
    if (renderable == nullptr)
    {
        return;
    }
    const Coords& toScene = FindOrAddRegion(region);
    const OBBox placed(toScene, renderable->GetRenderPassBoundingBox());
    Vec3 halfExtents;
    // The absolute parts of the three scaled axes add up to an axis-aligned box around the turned
    // one. Half extents of 2, 1 and 1 turned 45 degrees about z give 2 * 0.707 + 1 * 0.707 = 2.12
    // in x and y, and 1 in z.
    for (int k = 0; k < 3; ++k)
    {
        const Vec3 axis = placed.GetAxis(k) * placed.halfExtents[k];
        halfExtents.x += std::fabs(axis.x);
        halfExtents.y += std::fabs(axis.y);
        halfExtents.z += std::fabs(axis.z);
    }
    // A refused box leaves no entry, but its region stays recorded.
    if (IsFinitePosition(placed.center) && IsFinitePosition(halfExtents))
    {
        mRenderables.push_back(RenderableEntry{renderable, region, &toScene, placed.center, halfExtents});
        return;
    }
    LogUncategorised(kLogError, "=======================================");
    LogUncategorised(kLogError, "Invalid bounding box for renderable %p",
                     static_cast<const void*>(renderable));
    LogUncategorised(kLogNormal, "Region to scene coords: (%f, %f, %f)", double(toScene.origin.x),
                     double(toScene.origin.y), double(toScene.origin.z));
    renderable->LogInfo();
    LogUncategorised(kLogError, "=======================================");
}

void GraphicsScene::AddLight(const GraphicsLight& light, bool atFront)
{
    constexpr float kDarkness = 0.03f;
    const Color& color = light.GetColor();
    // All three channels must be dark for the light to go: 0.03, 0.02, 0.5 stays because of its
    // blue.
    if (color.r <= kDarkness && color.g <= kDarkness && color.b <= kDarkness)
    {
        return;
    }
    if (atFront && !mLights.empty())
    {
        mLights.insert(mLights.begin(), light);
    }
    else
    {
        mLights.push_back(light);
    }
}

void GraphicsScene::CalculateSceneBounds(Vec3& min, Vec3& max) const
{
    // Starting inside out lets the first box replace both corners.
    min = Vec3(kInfinity, kInfinity, kInfinity);
    max = Vec3(-kInfinity, -kInfinity, -kInfinity);
    for (const RenderableEntry& entry : mRenderables)
    {
        if (!IsFinitePosition(entry.center) || !IsFinitePosition(entry.halfExtents))
        {
            continue;
        }
        const Vec3 low = entry.center - entry.halfExtents;
        const Vec3 high = entry.center + entry.halfExtents;
        for (int i = 0; i < 3; ++i)
        {
            min[i] = std::fmin(min[i], low[i]);
            max[i] = std::fmax(max[i], high[i]);
        }
    }
}

void GraphicsScene::Release()
{
    mSceneType = kSceneMain;
    mState = kStateBuilding;
    mRenderFlags = kRenderAll;
    mRenderables.clear();
    mLights.clear();
    // The next view may have another viewer region, and FindOrAddRegion would go on returning
    // transforms to the old one.
    mRegionTransforms.clear();
    mLightGroupCounter = 0;
}

} // namespace GAME
