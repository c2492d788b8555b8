// Shadow maps: handing the frame's shadow targets to the lights, building a shadow scene per
// light, the world-to-shadow matrices and drawing the maps.
//
// The matrices below are worked out as the textbook writes them (column vectors, A x B applies
// B first) and stored transposed, as every Mat4 of the engine takes row vectors: Rows() builds
// one from its textbook rows, and the textbook product A x B is B * A here.
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/convexvolume.h"
#include "engine/math/mat3.h"
#include "engine/math/mathconstants.h"
#include "io/baseresourcemanager.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/rtti.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderpassconstants.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// Below this sine of the angle between view and light the light-space perspective has nothing to
// gain and its near distance overflows.
constexpr float kMinViewLightSine = 1e-3f;

// Point lights have a style of their own, as their matrix is a bare view without a projection.
constexpr Name kPointShadowStyle = Name::Create("pLightShadowStyle");
constexpr Name kDepthLookupTextureParam = Name::Create("depthLookupTexture");

// A transformed point that keeps its w, so that callers can do the perspective divide themselves.
struct Vec4
{
    float x, y, z, w;
};

// A matrix given by its textbook rows (column vectors), stored for row vectors.
Mat4 Rows(const float (&rows)[4][4])
{
    Mat4 out;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // The swapped indices do the transposing. A translation written at rows[0][3] lands in
            // out(3, 0), the element that Transform adds to x.
            out(c, r) = rows[r][c];
        }
    }
    return out;
}

// Multiplies the row vector (p, 1) by the matrix. The result is not divided by w: callers of a
// perspective matrix must do that.
Vec4 Transform(const Mat4& m, const Vec3& p)
{
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2),
            p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3)};
}

// Into the frame with these axes, placed at the eye.
Mat4 ViewMatrix(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& eye)
{
    // The last column subtracts the eye's own coordinates along the axes, so the eye itself lands
    // on 0, 0, 0. The axes must be unit length and perpendicular for distances to be kept.
    return Rows({{x.x, x.y, x.z, -Dot(x, eye)},
                 {y.x, y.y, y.z, -Dot(y, eye)},
                 {z.x, z.y, z.z, -Dot(z, eye)},
                 {0.0f, 0.0f, 0.0f, 1.0f}});
}

// Lets the fitted matrices detect a division by a zero span, which leaves infinities or NaNs in
// them.
bool IsFinite(const Mat4& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float value) { return std::isfinite(value); });
}

// Smallest and largest of the values added. It starts with min above max, so the first Add sets
// both ends, and a range that received nothing can be told by min > max.
struct Range
{
    float min = kInfinity;
    float max = -kInfinity;
    void Add(float value)
    {
        min = std::min(min, value);
        max = std::max(max, value);
    }
    float Span() const { return max - min; }
    float Mid() const { return (min + max) * 0.5f; }
};

// The corners of a caster volume, on the stack.
struct Corners
{
    // The call in the initialiser of count also fills points, so one construction gives both.
    explicit Corners(const Frustum& volume)
        : count(GetConvexVolumeCorners(points, GraphicsMTRenderer::kShadowCasterBoundMaxVertices, volume))
    {
    }
    // Must stay declared before count. Members are initialised in declaration order, so the array
    // has to exist before the call that fills it.
    Vec3 points[GraphicsMTRenderer::kShadowCasterBoundMaxVertices];
    // Entries of points from this index on are not filled, so loops have to stop here.
    unsigned count;
};

// The box's distance along the unit direction to its nearest point.
float NearestAlong(const Vec3& direction, const Vec3& center, const Vec3& halfExtents)
{
    // The extents projected on the direction give the box's half length along it. For light going
    // straight down, a box centred at height 10 with half height 2 gives -10 - 2 = -12, which is
    // its top face.
    return Dot(direction, center) -
           (std::fabs(direction.x) * halfExtents.x + std::fabs(direction.y) * halfExtents.y +
            std::fabs(direction.z) * halfExtents.z);
}

// Gives 0 for a missing target or one without a texture, so the result can go straight into a
// viewport.
int TextureWidth(RenderSurface* target)
{
    const RenderTexture* texture = target != nullptr ? target->GetTexture() : nullptr;
    return texture != nullptr ? texture->GetWidth() : 0;
}

int TextureHeight(RenderSurface* target)
{
    const RenderTexture* texture = target != nullptr ? target->GetTexture() : nullptr;
    return texture != nullptr ? texture->GetHeight() : 0;
}

} // namespace

// From clip space to texture space: x from -1..1 to 0..1, y turned over so that 1 becomes 0 and -1
// becomes 1, depth unchanged.
const Mat4 GraphicsMTRenderer::kDirectionalShadowMatrix = Rows({{0.5f, 0.0f, 0.0f, 0.5f},
                                                                {0.0f, -0.5f, 0.0f, 0.5f},
                                                                {0.0f, 0.0f, 1.0f, 0.0f},
                                                                {0.0f, 0.0f, 0.0f, 1.0f}});

RenderSurface* GraphicsMTRenderer::GetLargePointShadowTarget(int index) const
{
    return index >= 0 && index < kMaxLargePointShadowTargets ? mLargePointShadowTargets[index] : nullptr;
}

RenderSurface* GraphicsMTRenderer::GetSmallPointShadowTarget(int index) const
{
    return index >= 0 && index < kMaxSmallPointShadowTargets ? mSmallPointShadowTargets[index] : nullptr;
}

// ---- Targets and jobs ----

void GraphicsMTRenderer::BuildShadows(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildShadow*>& jobs,
                                      bool runNow)
{
    // Reset ahead of the mShadows test, so the counts are also right for a frame without shadows.
    mLargePointShadowTargetsUsed = 0;
    mSmallPointShadowTargetsUsed = 0;
    mDirectionalShadowTargetUsed = false;
    if (!mShadows)
    {
        return;
    }
    Vec3 boundsMin;
    Vec3 boundsMax;
    // Computed once and shared by all lights; the directional path cuts its frustum with these
    // bounds.
    scene.CalculateSceneBounds(boundsMin, boundsMax);
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    // Collects what may cast a shadow. Without a graphics engine all three kinds are switched on.
    unsigned mask = 0;
    if (graphics == nullptr || graphics->IsTerrainEnabled())
    {
        mask |= kShadowMaskTerrain;
    }
    if (graphics == nullptr || graphics->AreGridTilesEnabled())
    {
        mask |= kShadowMaskGridTiles;
    }
    if (graphics == nullptr || graphics->AreMeshesEnabled())
    {
        mask |= kShadowMaskMeshes;
    }

    for (LightEntry& entry : mLightEntries)
    {
        if (!entry.light->GetCastsShadows())
        {
            continue;
        }
        if (entry.light->GetType() == GraphicsLight::kPoint)
        {
            // Targets are given out in the order of mLightEntries: the large ones first, then the
            // small ones. Once both have run out, a point light keeps the target it came with.
            if (mLargePointShadowTargetsUsed < kMaxLargePointShadowTargets)
            {
                entry.shadowTarget = mLargePointShadowTargets[mLargePointShadowTargetsUsed++];
            }
            else if (mSmallPointShadowTargetsUsed < kMaxSmallPointShadowTargets)
            {
                entry.shadowTarget = mSmallPointShadowTargets[mSmallPointShadowTargetsUsed++];
            }
        }
        else if (!mDirectionalShadowTargetUsed)
        {
            // One map holds one light's depth: a second directional caster drawing into it would
            // make the first sample the second's depth through its own matrix.
            entry.shadowTarget = mDirectionalShadowTarget;
            mDirectionalShadowTargetUsed = true;
        }
        // A light without a real target gets no job, so its worldToShadow is not computed.
        if (entry.shadowTarget == nullptr || entry.shadowTarget == mNoShadowTarget)
        {
            continue;
        }
        // The job keeps the address of the entry, so mLightEntries must not move its elements
        // until the shadows are drawn.
        GraphicsMTJob_BuildShadow* job = CreateBuildShadowJob(scene, boundsMin, boundsMax, mask, entry);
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

GraphicsMTJob_BuildShadow* GraphicsMTRenderer::CreateBuildShadowJob(GraphicsScene& scene,
                                                                    const Vec3& boundsMin,
                                                                    const Vec3& boundsMax, unsigned mask,
                                                                    LightEntry& entry)
{
    GraphicsMTJob_BuildShadow* job = CreateBuildShadowJob();
    job->boundsMin = boundsMin;
    job->boundsMax = boundsMax;
    job->lightEntry = &entry;
    // The camera, frustum and viewport are the main scene's. The directional build derives its
    // volume from that frustum, and both builds replace the viewport with one of the target's
    // size.
    job->scene = CreateScene(GraphicsScene::kSceneShadow, scene.GetCamera(), scene.GetCameraRegion(),
                             scene.GetViewport(), scene.GetFrustum(), mask);
    return job;
}

GraphicsMTJob_PrepareShadow* GraphicsMTRenderer::CreatePrepareShadowJob(const LightEntry& entry,
                                                                        GraphicsScene& shadowScene)
{
    GraphicsMTJob_PrepareShadow* job = CreatePrepareShadowJob();
    job->lightEntry = &entry;
    job->scene = &shadowScene;
    return job;
}

void GraphicsMTRenderer::PrepareShadows(GraphicsScene& scene)
{
    // Built in place, because the prepare jobs queued below collect passes from the renderables
    // that the builds add.
    BuildShadows(scene, mFrameBuildShadowJobs, true);
    for (GraphicsMTJob_BuildShadow* build : mFrameBuildShadowJobs)
    {
        GraphicsMTJob_PrepareShadow* prepare = CreatePrepareShadowJob(*build->lightEntry, *build->scene);
        QueueJob(prepare);
        mFramePrepareShadowJobs.push_back(prepare);
    }
}

// Draws from the pass lists that the prepare jobs filled, so those have to be finished before this
// runs.
void GraphicsMTRenderer::RenderShadows()
{
    for (GraphicsMTJob_PrepareShadow* job : mFramePrepareShadowJobs)
    {
        if (job->lightEntry->light->GetType() == GraphicsLight::kPoint)
        {
            RenderShadowPoint(*job->lightEntry, *job->scene);
        }
        else
        {
            RenderShadowDirectional(*job->lightEntry, *job->scene);
        }
    }
}

// Chooses the build by light type. The scene bounds matter to directional lights alone; entities
// is a scratch list that both paths clear before use.
void GraphicsMTRenderer::ExecuteBuildShadow(const Vec3& boundsMin, const Vec3& boundsMax, LightEntry& entry,
                                            GraphicsScene& shadowScene, mem::vector<Entity*>& entities)
{
    if (entry.light->GetType() == GraphicsLight::kPoint)
    {
        BuildShadowPoint(entry, shadowScene, entities);
    }
    else
    {
        BuildShadowDirectional(boundsMin, boundsMax, entry, shadowScene, entities);
    }
}

void GraphicsMTRenderer::ExecutePrepareShadow(const LightEntry& entry, GraphicsScene& shadowScene) const
{
    // Has to select by the same test as the build, since the style must suit the matrix that the
    // build stored.
    const Name& style = entry.light->GetType() == GraphicsLight::kPoint ? kPointShadowStyle : kShadowStyle;
    CollectPassesForStyle(style, 0, kMaxSort, shadowScene.GetRenderables(), shadowScene.GetRenderablePasses(),
                          nullptr);
}

// ---- Shadow scenes ----

void GraphicsMTRenderer::BuildShadowPoint(LightEntry& entry, GraphicsScene& shadowScene,
                                          mem::vector<Entity*>& entities)
{
    const GraphicsLight& light = *entry.light;
    Region* viewer = shadowScene.GetCameraRegion();
    const WorldCoords& lightCoords = light.GetObjectToWorldCoords();
    Vec3 position;
    // Brings the light into the viewer region's space, in which the shadow scene is laid out. A
    // light without a region keeps the default position.
    if (lightCoords.GetRegion() != nullptr)
    {
        position = lightCoords.GetOrigin().position + OffsetBetweenRegions(lightCoords.GetRegion(), viewer);
    }
    // Fixed axes: the map's layout does not turn with the light.
    const Mat4 view =
        ViewMatrix(Vec3(-1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), position);
    // A pure view matrix, without projection. With the light at (5, 2, 0), a point at (3, 2, -4)
    // becomes (2, 0, 4): relative to the light, with x and z negated.
    shadowScene.SetWorldToScreenMatrix(view);
    shadowScene.SetViewport(
        Viewport(0, 0, TextureWidth(entry.shadowTarget), TextureHeight(entry.shadowTarget)));

    entities.clear();
    if (viewer != nullptr)
    {
        // Nothing farther from the light than its radius is lit by it, so casters are sought
        // inside that sphere.
        viewer->GetEntitiesInSphere(entities, Sphere(position, light.GetRadius()), false,
                                    kEntityListInitialized);
    }
    for (Entity* entity : entities)
    {
        Actor* actor = DynamicCast<Actor>(entity);
        if (actor == nullptr)
        {
            continue;
        }
        const GraphicsMeshInstance* mesh = actor->GetMeshInstance();
        // The mesh can refuse this particular light by its id. An actor without a mesh is judged
        // by ShouldCastShadows alone.
        if ((mesh != nullptr && !mesh->GetCastsShadows(light.GetId())) || !actor->ShouldCastShadows())
        {
            continue;
        }
        // An attached actor draws in the region of the entity it hangs from.
        Region* region = actor->GetRegion();
        // Without a region the actor has no place in the scene's space.
        if (region == nullptr)
        {
            continue;
        }
        // The region goes in ahead of the actor, so that the scene knows the region's transform
        // when the actor is added.
        AddRegionToScene(region, viewer, shadowScene);
        actor->AddToScene(shadowScene, nullptr);
    }
    // The same matrix is used to draw the map and to look it up; unlike the directional one it
    // gets no mapping to texture space.
    entry.worldToShadow = view;
}

void GraphicsMTRenderer::BuildShadowDirectional(const Vec3& boundsMin, const Vec3& boundsMax,
                                                LightEntry& entry, GraphicsScene& shadowScene,
                                                mem::vector<Entity*>& entities)
{
    // The light's z axis points back at the light; L is the way its light travels.
    const Vec3 light = Normalize(-entry.light->GetObjectToWorldCoords().zAxis);
    Region* viewer = shadowScene.GetCameraRegion();

    Frustum bounded = shadowScene.GetFrustum();
    // The normals point into the box, so inside points are on the positive side of all six planes.
    // With x bounds of -20 and 30, a point at x = 5 gives 5 + 20 = 25 and -5 + 30 = 25.
    const Plane boxPlanes[6] = {Plane(Vec3(1, 0, 0), -boundsMin.x), Plane(Vec3(-1, 0, 0), boundsMax.x),
                                Plane(Vec3(0, 1, 0), -boundsMin.y), Plane(Vec3(0, -1, 0), boundsMax.y),
                                Plane(Vec3(0, 0, 1), -boundsMin.z), Plane(Vec3(0, 0, -1), boundsMax.z)};
    for (const Plane& plane : boxPlanes)
    {
        bounded.AddPlane(plane);
    }
    Frustum volume;
    // Built from the frustum already cut by the scene bounds, so the caster volume depends on the
    // scene's extent and not just on the far plane.
    GetShadowCasterVolume(volume, bounded, light);

    entities.clear();
    if (viewer != nullptr)
    {
        viewer->GetEntitiesInFrustum(entities, volume, false, kEntityListInitialized, false);
    }
    // Smallest distance along the light over the accepted casters; kInfinity means that none was
    // found.
    float nearest = kInfinity;
    for (Entity* entity : entities)
    {
        Actor* actor = DynamicCast<Actor>(entity);
        if (actor == nullptr ||
            (actor->GetVisibility() != kVisibilityNoAttached &&
             actor->GetVisibility() != kVisibilityVisible) ||
            !actor->GetCastsShadows())
        {
            continue;
        }
        Region* region = actor->GetRegion();
        if (region == nullptr)
        {
            continue;
        }
        const ABBox& box = actor->GetRegionBoundingBox(false);
        // Adds the region and returns its placement. Shifting the centre is enough because regions
        // are offset from one another and not turned, so the half extents hold in the scene's
        // space too.
        const Coords toScene = AddRegionToScene(region, viewer, shadowScene);
        nearest = std::min(nearest, NearestAlong(light, box.center + toScene.origin, box.halfExtents));
        actor->AddToScene(shadowScene, nullptr);
    }
    // With no casters the face of the scene bounds nearest to the light takes their place, so the
    // volume still gets an end on that side.
    if (nearest == kInfinity)
    {
        nearest = NearestAlong(light, (boundsMin + boundsMax) * 0.5f, (boundsMax - boundsMin) * 0.5f);
    }
    // The volume starts at the caster nearest to the light.
    if (std::isfinite(nearest))
    {
        // Keeps the points whose distance along the light is at least nearest. With nearest = -12,
        // a point at -10 gives 2 and stays, one at -15 gives -3 and is cut off. This spares depth
        // range for the stretch that holds casters.
        volume.AddPlane(Plane(light, -nearest));
    }

    Mat4 matrix;
    const Camera& camera = shadowScene.GetCamera();
    // An unknown method leaves before the entry's matrix and the scene's matrix and viewport are
    // set.
    switch (mDirectionalShadowMethod)
    {
    case kShadowMethodUniform:
        UniformShadowMapMatrix(camera, light, volume, static_cast<float>(TextureWidth(entry.shadowTarget)),
                               matrix);
        break;
    case kShadowMethodLightSpacePerspective:
        LightSpacePerspectiveShadowMapMatrix(camera, light, volume, matrix);
        break;
    case kShadowMethodTrapezoidal:
        TrapezoidalShadowMapMatrix(camera, light, kTrapezoidFocusDistance, volume, matrix);
        break;
    default:
        return;
    }
    // Row vectors apply the left matrix first: world to clip, then clip to texture. The scene
    // below gets the matrix without the second step, because drawing needs clip coordinates.
    entry.worldToShadow = matrix * kDirectionalShadowMatrix;
    shadowScene.SetWorldToScreenMatrix(matrix);
    shadowScene.SetViewport(
        Viewport(0, 0, TextureWidth(entry.shadowTarget), TextureHeight(entry.shadowTarget)));
}

// ---- Directional matrices ----

void GraphicsMTRenderer::UniformShadowMapMatrix(const Camera& camera, const Vec3& light,
                                                const Frustum& volume, float size, Mat4& out) const
{
    // A frame looking along the light. The camera's position serves as its origin, so the ranges
    // below are measured relative to the camera.
    const Coords frame = Coords::LookIn(camera.GetCoords().origin, light, light.GetPerpendicular());
    const Corners corners(volume);
    Range x;
    Range y;
    Range z;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        const Vec3 local = corners.points[i] - frame.origin;
        x.Add(Dot(frame.xAxis, local));
        y.Add(Dot(frame.yAxis, local));
        z.Add(Dot(frame.zAxis, local));
    }
    // Centred on the volume in x and y and placed at its near end in z, so the nearest corner gets
    // depth 0.
    const Vec3 eye = frame.origin + frame.xAxis * x.Mid() + frame.yAxis * y.Mid() + frame.zAxis * z.min;
    const Mat4 view = ViewMatrix(frame.xAxis, frame.yAxis, frame.zAxis, eye);
    // A fixed width, whatever the casters' size: the map's texels keep their size as the view turns.
    const float width = 2.0f * kUniformShadowHalfWidth;
    // A corner half the width away from the centre reaches the edge of the map at -1 or 1; casters
    // beyond that fall outside it. Depth is divided by its span: over a span of 50, a corner 25
    // deep gets 0.5.
    const Mat4 projection = Rows({{-2.0f / width, 0.0f, 0.0f, 0.0f},
                                  {0.0f, 2.0f / width, 0.0f, 0.0f},
                                  {0.0f, 0.0f, 1.0f / z.Span(), 0.0f},
                                  {0.0f, 0.0f, 0.0f, 1.0f}});
    const Mat4 matrix = view * projection;

    // The world origin goes on a texel corner, so the map does not shimmer as the camera moves.
    const Vec4 origin = Transform(matrix, Vec3());
    const float u = origin.x / origin.w;
    const float v = origin.y / origin.w;
    // Clip space is 2 wide, so half the size is the number of texels per clip unit. The size must
    // be above zero, since the snapping divides by this.
    const float half = size * 0.5f;
    // Moves the origin down to the texel corner below it, by less than one texel. For a map of 8
    // texels half is 4: u = 0.3 is texel 1.2, floored to 1, which is 0.25, so dx = -0.05.
    const float dx = std::floor(u * half) / half - u;
    const float dy = std::floor(v * half) / half - v;
    const Mat4 snap = Rows(
        {{1.0f, 0.0f, 0.0f, dx}, {0.0f, 1.0f, 0.0f, dy}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}});
    // Applied after the projection, as the shift is in clip units.
    out = matrix * snap;
}

void GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(const Camera& camera, const Vec3& light,
                                                              const Frustum& volume, Mat4& out) const
{
    const Vec3& eye = camera.GetCoords().origin;
    const Vec3& view = camera.GetCoords().zAxis;
    const Vec3 toLight = -light;
    // Both vectors have unit length, so the dot product is the cosine. The max below keeps a
    // rounding error from putting a negative number under the square root.
    const float cosine = Dot(view, light);
    const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    // Looking along the light there is no perspective to redistribute: the near distance below
    // divides by the sine.
    if (!(sine > kMinViewLightSine))
    {
        UniformShadowMapMatrix(camera, light, volume, static_cast<float>(mDirectionalShadowSize), out);
        return;
    }
    // The part of the view direction that is perpendicular to the light. With light straight down
    // and a view of (0, -0.6, 0.8), the cross products leave (0, 0, 0.8), normalised to (0, 0, 1).
    // It has no length when the two are parallel, which the test above rules out.
    const Vec3 up = Normalize(Cross(toLight, Cross(view, toLight)));
    const Coords first = Coords::LookIn(eye, up, toLight);
    const Corners corners(volume);
    // The volume's extent along up, the direction in which the perspective will spread the map.
    Range depth;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        depth.Add(Dot(first.zAxis, corners.points[i] - eye));
    }
    const float d = std::fabs(depth.Span());
    // Near distance of the light-space perspective. With a sine of 1 and d = 99 it is 1 +
    // sqrt(100) = 11, and f becomes 110. As the sine shrinks n grows, f / n nears 1 and the warp
    // fades out.
    const float n = (1.0f / sine + std::sqrt((d * sine + 1.0f / sine) / sine)) / sine;
    const float f = n + d;

    // Steps back against up, as n exceeds 1 when the sine is at most 1. For n = 11 the eye moves
    // back by 100.
    const Vec3 lightEye = eye - up * (10.0f * (n - 1.0f));
    const Coords second = Coords::LookIn(lightEye, up, toLight);
    const Mat4 lightView = ViewMatrix(second.xAxis, second.yAxis, second.zAxis, lightEye);
    // The third row sends distance n to -1 and f to 1 after the divide, and the last row copies
    // the distance into w. With n = 11 and f = 110, a point at 11 gives 13.44 - 24.44 = -11, and
    // divided by 11 that is -1.
    const Mat4 perspective = Rows({{-1.0f, 0.0f, 0.0f, 0.0f},
                                   {0.0f, 1.0f, 0.0f, 0.0f},
                                   {0.0f, 0.0f, (f + n) / (f - n), -2.0f * f * n / (f - n)},
                                   {0.0f, 0.0f, 1.0f, 0.0f}});
    const Mat4 viewPerspective = lightView * perspective;
    // Bounds of the volume after the perspective. The fit below stretches them over the map: an x
    // range of -0.5 to 0.3 has a span of 0.8, so x = -0.5 gives -1.25 + 0.25 = -1 and x = 0.3
    // gives 1.
    Range x;
    Range y;
    Range z;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        const Vec4 p = Transform(viewPerspective, corners.points[i]);
        // The divide is needed before taking bounds, because the fit is computed for divided
        // coordinates.
        x.Add(p.x / p.w);
        y.Add(p.y / p.w);
        z.Add(p.z / p.w);
    }
    // The perspective depth becomes the map's y; the light-space y becomes the depth.
    const Mat4 fit = Rows({{2.0f / x.Span(), 0.0f, 0.0f, -(x.min + x.max) / x.Span()},
                           {0.0f, 0.0f, 2.0f / z.Span(), -(z.min + z.max) / z.Span()},
                           {0.0f, -1.0f / y.Span(), 0.0f, y.max / y.Span()},
                           {0.0f, 0.0f, 0.0f, 1.0f}});
    out = viewPerspective * fit;
    // A volume that is flat in one of the three ranges has a zero span; the uniform matrix then
    // takes over.
    if (!IsFinite(out))
    {
        UniformShadowMapMatrix(camera, light, volume, static_cast<float>(mDirectionalShadowSize), out);
    }
}

void GraphicsMTRenderer::TrapezoidalShadowMapMatrix(const Camera& camera, const Vec3& light, float focus,
                                                    const Frustum& volume, Mat4& out) const
{
    // A light frame placed at the world origin. Corner depths are taken without subtracting an
    // eye, so lightView below has to use the zero eye as well.
    const Coords frame = Coords::LookIn(Vec3(), light, light.GetPerpendicular());
    const Corners corners(volume);
    // Drops the depth along the light: the trapezoid is worked out in the plane perpendicular to
    // it.
    const auto project = [&frame](const Vec3& p) { return Vec2(Dot(frame.xAxis, p), Dot(frame.yAxis, p)); };
    const auto dot2 = [](const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; };

    const Vec3& eye = camera.GetCoords().origin;
    const Vec3& view = camera.GetCoords().zAxis;
    const Vec2 c = project(eye);
    Vec2 axis = project(view);
    const float axisLength = std::sqrt(dot2(axis, axis));
    if (!(axisLength > kMinViewLightSine) || corners.count == 0)
    {
        // A view along the light has no near and far side to shape a trapezoid by.
        UniformShadowMapMatrix(camera, light, volume, static_cast<float>(mDirectionalShadowSize), out);
        return;
    }
    // Unit length, so that the distances along and beside the axis stay in world units.
    axis = Vec2(axis.x / axisLength, axis.y / axisLength);
    const Vec2 side(-axis.y, axis.x);
    // The point at the focus distance in front of the camera, seen from the light.
    const Vec2 focusPoint = project(eye + view * focus);

    // Extent of the volume along the axis, measured from the projected eye.
    Range along;
    Range z;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        const Vec2 k = project(corners.points[i]);
        along.Add(dot2(Vec2(k.x - c.x, k.y - c.y), axis));
        z.Add(Dot(frame.zAxis, corners.points[i]));
    }
    // The top is the edge nearest to the viewer's side, the base the far one.
    const float top = along.min;
    const float base = along.max;
    const float lambda = base - top;
    // How far the focus lies behind the top line.
    const float delta = dot2(Vec2(focusPoint.x - c.x, focusPoint.y - c.y), axis) - top;
    // The focus line is mapped to 80% of the map's depth.
    const float eta = 0.4f * lambda * delta / (1.6f * lambda - 2.0f * delta);
    // The apex is the centre of projection, eta in front of the top. With lambda = 100 and delta =
    // 20, eta is 800 / 120 = 6.67, and those first 20 units receive 80% of the map. Eta is
    // positive while delta lies between 0 and 0.8 of lambda.
    const float apex = top - eta;
    const float lambdaApex = base - apex;

    Range baseLine;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        const Vec2 k = project(corners.points[i]);
        const Vec2 rel(k.x - c.x, k.y - c.y);
        // Follows the line from the apex through the corner to the base. With top = 0, apex =
        // -6.67 and base = 100, a corner at 20 along and 5 aside lands at 5 * 106.67 / 26.67 = 20.
        baseLine.Add(dot2(rel, side) * lambdaApex / (dot2(rel, axis) - apex));
    }
    Range topLine;
    for (unsigned i = 0; i < corners.count; ++i)
    {
        const Vec2 k = project(corners.points[i]);
        const Vec2 rel(k.x - c.x, k.y - c.y);
        const float t = dot2(rel, axis);
        const float s = dot2(rel, side);
        // A corner on the base line draws no line towards the top one.
        if (!(base - t > 0.0f))
        {
            continue;
        }
        // Extends the line from the end of the base through the corner up to the top, and keeps
        // the outermost hit. With baseLine.min = -20, a corner at 20 along and -5 aside gives -20
        // + 15 * 100 / 80 = -1.25. Taking the extremes keeps the corners inside the slanted sides.
        topLine.min = std::min(topLine.min, baseLine.min - (baseLine.min - s) * lambda / (base - t));
        topLine.max = std::max(topLine.max, baseLine.max - (baseLine.max - s) * lambda / (base - t));
    }
    // No corner lay in front of the base, so the range is still empty. Using the base's width
    // makes the shape a rectangle.
    if (topLine.min > topLine.max)
    {
        topLine = baseLine;
    }
    // Turns a distance along the axis and one beside it back into coordinates of the light plane.
    const auto at = [&](float a, float b)
    { return Vec2(c.x + axis.x * a + side.x * b, c.y + axis.y * a + side.y * b); };
    // The corners go round the shape: along the top, then back along the base. Swapping two of
    // them would make the sides cross.
    const Vec2 quad[4] = {at(top, topLine.min), at(top, topLine.max), at(base, baseLine.max),
                          at(base, baseLine.min)};
    // Takes clip coordinates to the unit square with y turned over: y = 1 becomes 0 and y = -1
    // becomes 1. The elements not set here have to come from the identity, above all the 1 at (2,
    // 2).
    Mat3 toUnit;
    toUnit(0, 0) = 0.5f;
    toUnit(0, 2) = 0.5f;
    toUnit(1, 1) = -0.5f;
    toUnit(1, 2) = 0.5f;
    // The product leads from clip space through the unit square to the trapezoid; its inverse
    // leads from the trapezoid to the full map.
    const Mat3 n = (Mat3::SquareToQuad(quad) * toUnit).GetInverse();

    // Spreads the 3 x 3 map over a 4 x 4 one: its third column becomes the translation and its
    // third row produces w, while z passes through untouched.
    const Mat4 trapezoid = Rows({{n(0, 0), n(0, 1), 0.0f, n(0, 2)},
                                 {n(1, 0), n(1, 1), 0.0f, n(1, 2)},
                                 {0.0f, 0.0f, 1.0f, 0.0f},
                                 {n(2, 0), n(2, 1), 0.0f, n(2, 2)}});
    // Depth from z.min..z.max to 0..1: for a range of 40 to 90, z = 65 gives 1.3 - 0.8 = 0.5.
    const Mat4 depth = Rows({{1.0f, 0.0f, 0.0f, 0.0f},
                             {0.0f, 1.0f, 0.0f, 0.0f},
                             {0.0f, 0.0f, 1.0f / z.Span(), -z.min / z.Span()},
                             {0.0f, 0.0f, 0.0f, 1.0f}});
    const Mat4 lightView = ViewMatrix(frame.xAxis, frame.yAxis, frame.zAxis, Vec3());
    // Light frame first, then depth scaling, then the trapezoid, whose w must come last because it
    // is not carried through a further step.
    out = lightView * depth * trapezoid;
    if (!IsFinite(out))
    {
        UniformShadowMapMatrix(camera, light, volume, static_cast<float>(mDirectionalShadowSize), out);
    }
}

// ---- Drawing ----

void GraphicsMTRenderer::ShadowParamsSetter::SetShaderParams(const GraphicsMTRenderer& renderer,
                                                             const GraphicsScene& scene,
                                                             GraphicsShader2* shader,
                                                             const LightEntry* light) const
{
    // Hands the call back to the renderer, so that RenderScenePasses can set shadow parameters
    // through the same interface as scene ones.
    renderer.SetShaderParamsForShadow(scene, shader, light);
}

void GraphicsMTRenderer::SetShaderParamsForShadow(const GraphicsScene&, GraphicsShader2* shader,
                                                  const LightEntry*) const
{
    if (shader == nullptr)
    {
        return;
    }
    // R200 keeps depth in colour and reads it back through a lookup.
    if (mFrameGeneration == kRenderGenerationR200)
    {
        // Set even without a lookup texture, so the shader does not keep one from an earlier draw.
        shader->SetTexture(kDepthLookupTextureParam, 0,
                           mDepthLookupTexture != nullptr ? mDepthLookupTexture->GetTexture() : nullptr);
    }
    // Scaled by a thousandth: a frame time of 2500 reaches the shader as 2.5.
    shader->SetFloat(ShaderParameters::time, 0, static_cast<float>(mFrameTime) * 0.001f);
}

// Draws one map from the passes already collected in the scene. The border flag is the sole
// difference between the point and directional versions.
void GraphicsMTRenderer::RenderShadowMap(const LightEntry& entry, GraphicsScene& shadowScene, bool border)
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    // An entry without a target of its own draws into the canvas's primary surface.
    RenderSurface* target = entry.shadowTarget != nullptr ? entry.shadowTarget : mCanvas.GetPrimarySurface();
    // The same surface is bound for colour and for depth.
    mCanvas.SetRenderTarget(0, target);
    mCanvas.SetDepthTarget(target);
    const Viewport& viewport = shadowScene.GetViewport();
    device->SetViewport(viewport);
    // White matches the cleared depth of 1, the farthest value, for maps that keep their depth in
    // colour.
    device->SetClearColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Done before the clipping rectangle is set, so that the clear reaches the rim as well.
    device->Clear(kClearColorAndDepth, 1.0f);
    if (border)
    {
        // A one-texel rim keeps the clear colour: lookups past the map's edge read no shadow.
        mCanvas.SetClippingRect(Rect(static_cast<float>(viewport.x + 1), static_cast<float>(viewport.y + 1),
                                     static_cast<float>(viewport.width - 2),
                                     static_cast<float>(viewport.height - 2)),
                                false);
    }
    RenderScenePasses(shadowScene, shadowScene.GetRenderablePasses(), 0, -1, kMaxSort, false, false,
                      mShadowParamsSetter);
    if (border)
    {
        // Without this the rectangle would also cut the draws that follow.
        mCanvas.ClearClippingRect();
    }
}

void GraphicsMTRenderer::RenderShadowPoint(const LightEntry& entry, GraphicsScene& shadowScene)
{
    RenderShadowMap(entry, shadowScene, true);
}

void GraphicsMTRenderer::RenderShadowDirectional(const LightEntry& entry, GraphicsScene& shadowScene)
{
    RenderShadowMap(entry, shadowScene, false);
}

void GraphicsMTRenderer::RenderShadow(const LightEntry& entry, GraphicsScene& shadowScene)
{
    // Picks the border by light type, the same choice RenderShadows makes through the two
    // functions above.
    RenderShadowMap(entry, shadowScene, entry.light->GetType() == GraphicsLight::kPoint);
}

// Grows a caster's box to take in its shadow inside the light's sphere, by pushing the corners
// away from the light until they reach the radius.
void GraphicsMTRenderer::CalculateShadowBounds(const ABBox& box, const Sphere& sphere, ABBox& out) const
{
    Vec3 corners[8];
    box.GetCorners(corners);
    for (Vec3& corner : corners)
    {
        const Vec3 away = corner - sphere.center;
        const float distance = away.Length();
        // A corner exactly at the light's centre has no direction to move in, and dividing by its
        // distance would fail.
        if (distance > 0.0f)
        {
            // With a radius of 10 and a corner 4 away, the factor is 6 / 4, which adds 6 and puts
            // the corner at 10. A corner already outside the radius gets 0 and stays.
            corner = corner + away * (std::max(sphere.radius - distance, 0.0f) / distance);
        }
    }
    // Starts from the box itself, so the result holds the caster as well as the moved corners.
    out = box;
    out.Extend(corners, 8);
}

} // namespace GAME
