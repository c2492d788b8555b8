// Planar reflections: water planes grouped by direction and height, one mirrored scene per group
// in view, drawn into a texture of the canvas with the group's plane as the clip plane.
#include "engine/engine.h"
#include "io/options.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsreflectionplane.h"
#include "render/graphicsscene.h"
#include "render/reflectiongroup.h"
#include "render/renderflag.h"
#include "render/renderpassconstants.h"
#include "render/renderstyles.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"

#include <cmath>
#include <iterator>

namespace GAME
{

namespace
{

// A plane joins a group facing the same way within this dot product of the normals...
constexpr float kGroupNormalDot = 0.95f;
// ... and at most this far from the group's height, in the group region's space.
constexpr float kGroupHeightTolerance = 0.1f;
// Width and height of a reflection's viewport, and so of the texture RenderReflection creates from
// it.
constexpr int kReflectionSize = 512;
// Upper sort bound when passes are collected for a reflection; the glow below collects up to
// kMaxSort instead.
constexpr int kReflectionMaxSort = 8999;
constexpr unsigned kClearColor = 1;

// What reflections show at each "reflectionQuality": actors and mesh instances, then grass, the
// shadow-scene content and emitters. Terrain, grid tiles, decals and water never appear.
constexpr unsigned kReflectionMasks[] = {
    0,
    kRenderActors | kRenderMeshInstances,
    kRenderActors | kRenderMeshInstances | kRenderGrass,
    kRenderActors | kRenderMeshInstances | kRenderGrass | kRenderShadowScene,
    kRenderActors | kRenderMeshInstances | kRenderGrass | kRenderShadowScene | kRenderEmitters,
};

// Compares addresses, not values: a plane is found only through the same object that was handed to
// AddReflectionPlane.
bool HoldsPlane(const ReflectionGroup& group, const GraphicsReflectionPlane& plane)
{
    for (const GraphicsReflectionPlane* member : group.planes)
    {
        if (member == &plane)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Groups ----

void GraphicsMTRenderer::AddReflectionPlane(GraphicsReflectionPlane& plane)
{
    // Without a region there is no space to measure the plane's offset from, so it joins no group.
    if (plane.region == nullptr)
    {
        return;
    }
    for (ReflectionGroup* group : mReflectionGroups)
    {
        // For unit normals 0.95 is an angle of about 18 degrees. Planes facing opposite ways give
        // -1 and stay apart, even at the same height.
        if (Dot(group->plane.normal, plane.plane.normal) <= kGroupNormalDot)
        {
            continue;
        }
        // A copy, so that the plane keeps its bounds in its own region while the group works in
        // the region of its first plane.
        ABBox bounds = plane.bounds;
        bounds.center += OffsetBetweenRegions(plane.region, group->region);
        // The height is that of the merged bounds, so it can drift as planes join. With flat boxes
        // at 2.0 and 2.08 the merged centre is 2.04, and a plane at 2.13 still fits although it is
        // 0.13 from the first.
        if (std::fabs(bounds.center.y - group->bounds.center.y) <= kGroupHeightTolerance)
        {
            // The first group that fits takes the plane. The group's own plane is left as it was:
            // all members are mirrored by the plane that opened the group.
            group->bounds = group->bounds.Merge(bounds);
            group->planes.push_back(&plane);
            return;
        }
    }
    mReflectionGroups.push_back(CreateReflectionGroup(plane));
}

// Records which part of a grouped plane is in view. The box comes in the plane's region space and
// is stored in the group's, where BuildReflections uses it to narrow the mirrored frustum. A plane
// that is in no group is ignored.
void GraphicsMTRenderer::UpdateReflectionPlaneBounds(const GraphicsReflectionPlane& plane, const ABBox& box)
{
    for (ReflectionGroup* group : mReflectionGroups)
    {
        if (HoldsPlane(*group, plane))
        {
            ABBox visible = box;
            visible.center += OffsetBetweenRegions(plane.region, group->region);
            group->visibleBoxes.push_back(visible);
            return;
        }
    }
}

// Takes a group from the pool, or allocates one when the pool is empty. The lists are not cleared
// here: this relies on DestroyReflectionGroup having emptied them before pooling the group.
ReflectionGroup* GraphicsMTRenderer::CreateReflectionGroup(GraphicsReflectionPlane& plane)
{
    ReflectionGroup* group = nullptr;
    if (mReflectionGroupPool.empty())
    {
        group = new ReflectionGroup;
    }
    else
    {
        group = mReflectionGroupPool.back();
        mReflectionGroupPool.pop_back();
    }
    group->plane = plane.plane;
    group->bounds = plane.bounds;
    group->region = plane.region;
    // Stays null until RenderReflection creates the texture.
    group->target = nullptr;
    group->planes.push_back(&plane);
    return group;
}

// Returns a group to the pool without freeing it. The caller has to take it out of
// mReflectionGroups, or the same group could be handed out again while still in use.
void GraphicsMTRenderer::DestroyReflectionGroup(ReflectionGroup* group)
{
    group->visibleBoxes.clear();
    group->planes.clear();
    group->target = nullptr;
    mReflectionGroupPool.push_back(group);
}

void GraphicsMTRenderer::DestroyReflectionGroups()
{
    for (ReflectionGroup* group : mReflectionGroups)
    {
        DestroyReflectionGroup(group);
    }
    // Drops the pointers now owned by the pool. Left in the list, a group would be active and free
    // for reuse at once.
    mReflectionGroups.clear();
}

void GraphicsMTRenderer::DeleteReflectionGroups()
{
    // Moves the active groups into the pool first, so that the one loop below frees both kinds,
    // each of them once.
    DestroyReflectionGroups();
    for (ReflectionGroup* group : mReflectionGroupPool)
    {
        delete group;
    }
    mReflectionGroupPool.clear();
}

void GraphicsMTRenderer::AddRegionReflectionPlanes(Region* region, const Frustum& regionFrustum,
                                                   const GraphicsScene& scene)
{
    Region* viewer = scene.GetCameraRegion();
    // The scene type check keeps a mirrored scene from collecting planes for reflections of its
    // own. The viewer is tested for null before it is asked whether it is underground.
    if (scene.GetSceneType() != GraphicsScene::kSceneMain || !mReflections ||
        !scene.IsRenderFlagSet(kRenderLighting) || viewer == nullptr || viewer->IsUnderground())
    {
        return;
    }
    // Null while the level is being made or loaded.
    Level* level = region->GetLevel(true);
    if (level != nullptr && level->GetWater() != nullptr)
    {
        level->AddReflectionPlanes(*this, regionFrustum);
    }
}

// ---- Reflection scenes ----

Plane GraphicsMTRenderer::GetReflectionPlaneInScene(const ReflectionGroup& group, const Region* viewer)
{
    // The whole offset, not only its height: a tilted plane moves with the region sideways too.
    Plane plane = group.plane;
    // A point p of the group's region is p + o in the viewer's, so n . (p + o) + d' = 0 gives d' =
    // d - n . o. A water plane at height 2 (normal up, d = -2) in a region offset 3 upwards gets d
    // = -5, which is height 5.
    plane.d -= Dot(plane.normal, OffsetBetweenRegions(group.region, viewer));
    return plane;
}

// Reflects a camera through the plane, whose normal must have unit length. A reflection turns a
// right-handed frame into a left-handed one, so the y axis is negated afterwards to restore the
// handedness.
Coords GraphicsMTRenderer::MirrorCoords(const Coords& coords, const Plane& mirror)
{
    const Vec3& n = mirror.normal;
    const auto reflect = [&n](const Vec3& v) { return v - n * (2.0f * Dot(n, v)); };
    Coords mirrored;
    mirrored.xAxis = reflect(coords.xAxis);
    mirrored.yAxis = reflect(coords.yAxis) * -1.0f;
    mirrored.zAxis = reflect(coords.zAxis);
    // Moves the origin by twice its distance from the plane. With the plane at height 2 (d = -2)
    // and a camera at height 5, the distance is 3 and the mirrored camera sits at 5 - 6 = -1.
    mirrored.origin = coords.origin - n * (2.0f * (Dot(n, coords.origin) + mirror.d));
    return mirrored;
}

Plane GraphicsMTRenderer::TransformPlaneToClipSpace(const Plane& plane, const Mat4& worldToScreen)
{
    // With clip = p M, the plane q of clip space must satisfy q . (p M) = plane . p for every p,
    // so q = M^-1 plane with the plane as a column.
    Mat4 adjoint;
    worldToScreen.GetAdjoint(adjoint);
    const float determinant = worldToScreen.GetDeterminant();
    // A matrix without an inverse gives an all-zero plane instead of infinities.
    const float scale = determinant != 0.0f ? 1.0f / determinant : 0.0f;
    const float p[4] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    float q[4] = {};
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // The inverse is the adjoint divided by the determinant; the sum multiplies its row by
            // the plane as a column.
            q[row] += adjoint(row, column) * scale * p[column];
        }
    }
    return Plane(Vec3(q[0], q[1], q[2]), q[3]);
}

void GraphicsMTRenderer::BuildReflections(const GraphicsScene& scene,
                                          mem::vector<GraphicsMTJob_BuildReflection*>& jobs, bool runNow)
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // Without an engine or its options the medium quality applies.
    const int quality = options != nullptr
                            ? static_cast<int>(options->GetQuality(Options::kReflectionQuality))
                            : static_cast<int>(Options::kQualityMedium);
    if (mReflectionGroups.empty() || quality == 0)
    {
        return;
    }
    // The table has entries 0 to 4. A quality outside it, such as 5 or -1, falls back to entry 1,
    // the smallest set that still draws something.
    const unsigned mask = quality > 0 && quality < static_cast<int>(std::size(kReflectionMasks))
                              ? kReflectionMasks[quality]
                              : kReflectionMasks[1];
    const Viewport reflectionViewport(0, 0, kReflectionSize, kReflectionSize);
    Region* viewer = scene.GetCameraRegion();
    for (ReflectionGroup* group : mReflectionGroups)
    {
        // A fresh copy for each group, since the mirroring below overwrites its coordinates.
        Camera camera = scene.GetCamera();
        // The target is square but the camera keeps the main view's aspect. A 1920 by 1080 view is
        // squeezed into 512 by 512, and the mirrored camera covers the same angles as the main
        // one.
        camera.SetCameraAspect(scene.GetViewport().GetAspectRatio());
        camera.SetCoords(MirrorCoords(camera.GetCoords(), GetReflectionPlaneInScene(*group, viewer)));
        Frustum frustum;
        // The boxes are in the group's region, hence the offset to the viewer's. A group that
        // yields no frustum gets no job, and so no texture.
        if (!camera.GetMinFrustum(reflectionViewport, OffsetBetweenRegions(group->region, viewer),
                                  group->visibleBoxes, camera.GetFarPlane(), frustum))
        {
            continue;
        }
        GraphicsMTJob_BuildReflection* job =
            CreateBuildReflectionJob(group, camera, viewer, reflectionViewport, frustum, mask);
        if (runNow)
        {
            ExecuteJob(job);
        }
        else
        {
            QueueJob(job);
        }
        jobs.push_back(job);
    }
}

// The mirrored scene keeps the main scene's viewer region, since the mirrored camera is expressed
// in that region's space.
GraphicsMTJob_BuildReflection*
GraphicsMTRenderer::CreateBuildReflectionJob(ReflectionGroup* group, const Camera& camera,
                                             Region* viewerRegion, const Viewport& viewport,
                                             const Frustum& frustum, unsigned int renderFlags)
{
    GraphicsMTJob_BuildReflection* job = CreateBuildReflectionJob();
    job->group = group;
    job->scene =
        CreateScene(GraphicsScene::kSceneReflection, camera, viewerRegion, viewport, frustum, renderFlags);
    return job;
}

// The job stores plain pointers, so the light, the group and the scene have to outlive it.
GraphicsMTJob_PrepareReflection* GraphicsMTRenderer::CreatePrepareReflectionJob(const LightEntry* light,
                                                                                ReflectionGroup* group,
                                                                                GraphicsScene& scene)
{
    GraphicsMTJob_PrepareReflection* job = CreatePrepareReflectionJob();
    job->light = light;
    job->group = group;
    job->scene = &scene;
    return job;
}

void GraphicsMTRenderer::ExecuteBuildReflection(GraphicsScene& scene, mem::vector<Region*>& regions)
{
    // A reflection is seen from its own viewer region, whatever the main scene's transforms say.
    Region* viewer = scene.GetCameraRegion();
    Coords existing;
    // An existing transform is kept; the local variable just receives the answer.
    if (!scene.GetRegionToSceneCoords(viewer, existing))
    {
        scene.SetRegionToSceneCoords(viewer, Coords::Identity());
    }
    BuildScene(false, nullptr, scene, regions);
}

// Fills the scene's pass list from its renderables, so the scene must already be built.
// RenderReflection later draws that list.
void GraphicsMTRenderer::ExecutePrepareReflection(GraphicsScene& scene, const LightEntry* light) const
{
    CollectPassesForStyle(kReflectionStyle, 0, kReflectionMaxSort, scene.GetRenderables(),
                          scene.GetRenderablePasses(), light);
}

void GraphicsMTRenderer::QueueReflectionJobs(const GraphicsScene& scene, const LightEntry* mainLight)
{
    // Built in place rather than queued: the prepare jobs queued below read the renderables that
    // the build puts into the scene. Both job lists are appended to and not cleared here.
    BuildReflections(scene, mFrameBuildReflectionJobs, true);
    for (GraphicsMTJob_BuildReflection* build : mFrameBuildReflectionJobs)
    {
        GraphicsMTJob_PrepareReflection* prepare =
            CreatePrepareReflectionJob(mainLight, build->group, *build->scene);
        QueueJob(prepare);
        mFramePrepareReflectionJobs.push_back(prepare);
    }
}

// Draws what the prepare jobs collected, so they must have finished by now; there is no wait in
// here.
void GraphicsMTRenderer::RenderReflections(const LightEntry* mainLight)
{
    for (GraphicsMTJob_PrepareReflection* job : mFramePrepareReflectionJobs)
    {
        RenderReflection(*job->scene, mainLight, *job->group);
    }
}

void GraphicsMTRenderer::RenderReflection(GraphicsScene& scene, const LightEntry*, ReflectionGroup& group)
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    const Viewport& viewport = scene.GetViewport();
    group.target = mCanvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, kColorFormat,
                                                         kDepthFormat, false);
    // Kept in a member, so it stays readable while the passes are drawn; the next group overwrites
    // it.
    mReflectionPlane = GetReflectionPlaneInScene(group, scene.GetCameraRegion());
    const Plane clipPlane = TransformPlaneToClipSpace(mReflectionPlane, scene.GetWorldToScreenMatrix());

    // Comes before the two device calls, which ask the canvas for the colour and depth targets
    // that this sets.
    mCanvas.SetTargetSurface(group.target);
    device->SetRenderTarget(0, mCanvas.GetColorTarget());
    device->SetDepthTarget(mCanvas.GetDepthTarget());
    device->SetViewport(viewport);
    // Alpha 0 marks the texels where nothing was drawn.
    device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    device->Clear(kClearColorAndDepth, 1.0f);
    // The mirrored camera lies on the far side of the water, so whatever stands between it and the
    // plane would block the view. The clip plane cuts that away, and has to be cleared again or
    // later draws would be cut too.
    device->SetClipPlane(0, clipPlane);
    RenderScenePasses(scene, scene.GetRenderablePasses(), 0, -1, kMaxSort, true, false, mSceneParamsSetter);
    device->ClearClipPlane(0);

    // All planes of the group share the one texture, which is what makes grouping them worthwhile.
    for (GraphicsReflectionPlane* plane : group.planes)
    {
        plane->reflection = group.target;
    }
    if (GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
        graphics != nullptr)
    {
        graphics->IncrementReflectionCount(1);
    }
}

// ---- Shared by both frames ----

void GraphicsMTRenderer::RenderTargetGlow(GraphicsScene& scene, RenderSurface* ownDepth)
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    // The device test comes first, so nothing is collected without one. With no outlined pass the
    // function ends before a texture is created.
    if (device == nullptr || CollectPassesForStyle(RenderStyles::outline, 0, kMaxSort, scene.GetRenderables(),
                                                   passes, nullptr) == 0)
    {
        return;
    }
    const Viewport& viewport = scene.GetViewport();
    mGlowTarget = mCanvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, kColorFormat,
                                                        kRenderFormatNone, false);
    RenderSurface* depth = device->CanSampleDepthSurface() ? device->GetDepthSurface() : ownDepth;
    mCanvas.SetDepthTarget(depth);
    mCanvas.SetRenderTarget(0, mGlowTarget);
    // Colour alone is cleared, because the depth surface is borrowed and its contents have to
    // survive.
    device->Clear(kClearColor, 1.0f);
    RenderScenePasses(scene, passes, 0, -1, kMaxSort, true, false, mSceneParamsSetter);
    // Has to precede ApplyGlow, which reads mGlowTarget: that texture must no longer be bound as
    // the render target.
    RestoreSavedTargets();
    mCanvas.ApplyGlow(mGlowTarget, 1.25f, 1.0f);
}

} // namespace GAME
