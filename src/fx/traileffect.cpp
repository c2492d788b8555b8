/*
 * Draws a textured ribbon behind a moving pair of anchor points. Each update records the anchors
 * as a new segment once they have moved far enough, then shrinks and fades all segments, drops
 * spent ones from the old end and rebuilds a smoothed copy, mFillPoints, which RenderPass turns
 * into a strip. Segments run from oldest to newest and are kept in the frame of the entity's
 * region, so a change of region has to shift them. Nothing is recorded before the trail is active,
 * and nothing is drawn before InitialUpdate has made the vertex declaration. The weapon variant
 * differs in reading its anchors from its parent before each update.
 */
#include "fx/traileffect.h"

#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "engine/uncategorisedlog.h"
#include "engine/worldcoords.h"
#include "fx/effectresourceloading.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

GAME_RTTI_DEFINE(TrailEffect, Entity)
GAME_RTTI_DEFINE(WeaponTrail, TrailEffect)

namespace
{

constexpr const char* kDefaultTrailTexture = "System/Textures/White.tex";
constexpr const char* kDefaultTrailShader = "Shaders/Effects/TrailAdditive.ssh";
// About 1/255, so a record value of 255 becomes 1.
constexpr float kColorFactor = 0.003921569f;
constexpr float kDefaultTextureDistance = 1.0f;
// The longest update that still bridges the gap; a longer one drops the tail.
constexpr int kMaxBridgedUpdateMs = 250;
// The first anchor must move this far before another segment is recorded.
constexpr float kMinSegmentStep = 0.05f;
// A trail whose entity stands this close to its region's origin has no place yet.
constexpr float kMinOriginDistance = 0.1f;
// A pair further apart than this is not smoothed.
constexpr float kMaxSmoothedGap = 10.0f;
// CleanSegmentList uses one of these two limits: the alpha when the trail fades, the width when it
// only shrinks.
constexpr float kDeadAlpha = 0.0001f;
constexpr float kClosedWidth = 0.01f;

// A point at `fraction` of the way from p[1] to p[2] on the chordal Catmull-Rom spline through the four
// points (Barry and Goldman's pyramid). A zero or non-finite knot interval leaves the spline undefined;
// the pair is then joined by a straight line.
Vec3 ChordalCatmullRom(const Vec3 (&p)[4], float fraction)
{
    // Knots are spaced by the distances between the points: points at x = 0, 1, 3 and 4 give knots
    // 0, 1, 3 and 4.
    const float t0 = 0.0f;
    const float t1 = t0 + (p[1] - p[0]).Length();
    const float t2 = t1 + (p[2] - p[1]).Length();
    const float t3 = t2 + (p[3] - p[2]).Length();
    // Written as "not greater than zero" so that a NaN length also takes the straight line; the
    // divisions below need all three intervals to be positive.
    if (!(t1 - t0 > 0.0f) || !(t2 - t1 > 0.0f) || !(t3 - t2 > 0.0f) || !std::isfinite(t3))
    {
        return p[1] + (p[2] - p[1]) * fraction;
    }
    // Fraction 0 lands on p[1] and 1 on p[2]. With the knots 0, 1, 3 and 4, a fraction of 0.5
    // gives t = 2, and every level of the pyramid then yields x = 2.
    const float t = t1 + fraction * (t2 - t1);
    const Vec3 a1 = (p[0] * (t1 - t) + p[1] * (t - t0)) * (1.0f / (t1 - t0));
    const Vec3 a2 = (p[1] * (t2 - t) + p[2] * (t - t1)) * (1.0f / (t2 - t1));
    const Vec3 a3 = (p[2] * (t3 - t) + p[3] * (t - t2)) * (1.0f / (t3 - t2));
    const Vec3 b1 = (a1 * (t2 - t) + a2 * (t - t0)) * (1.0f / (t2 - t0));
    const Vec3 b2 = (a2 * (t3 - t) + a3 * (t - t1)) * (1.0f / (t3 - t1));
    return (b1 * (t2 - t) + b2 * (t - t1)) * (1.0f / (t2 - t1));
}

// Fills p with the four points around the pair i, i + 1 on the chosen side; i + 1 must be a valid
// index. At either end of the list the missing neighbour is the pair's own step repeated outwards:
// with p[1] = 2 and p[2] = 5, p[0] becomes -1 and p[3] becomes 8.
void ControlPoints(const std::vector<TrailSegment>& segments, int i, Vec3 TrailSegment::*side, Vec3 (&p)[4])
{
    p[1] = segments[size_t(i)].*side;
    p[2] = segments[size_t(i + 1)].*side;
    p[0] = i == 0 ? p[1] - (p[2] - p[1]) : segments[size_t(i - 1)].*side;
    p[3] = size_t(i + 2) < segments.size() ? segments[size_t(i + 2)].*side : p[2] + (p[2] - p[1]);
}

// The position in `to`'s frame; the origin without a region of its own.
Vec3 InRegionFrame(const WorldVec3& point, const Region* to)
{
    if (point.region == nullptr)
    {
        return Vec3();
    }
    return point.position + OffsetDifference(point.region->GetOffsetFromWorld(), to->GetOffsetFromWorld());
}

} // namespace

TrailEffect::TrailEffect() = default;

TrailEffect::~TrailEffect()
{
    DestroyRibbonVertexDeclaration(mVertexDeclaration);
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadShader2(mShader);
        graphics->UnloadTexture(mTexture);
    }
}

void TrailEffect::Load(const LoadTable& table)
{
    // Every colour key defaults to 0, so a record that leaves out Alpha256 gives a fully
    // transparent trail.
    mColor = Color(
        float(table.GetInt("Red256", 0)) * kColorFactor, float(table.GetInt("Green256", 0)) * kColorFactor,
        float(table.GetInt("Blue256", 0)) * kColorFactor, float(table.GetInt("Alpha256", 0)) * kColorFactor);
    mFadeTime = table.GetInt("MSFadeTime", 500);
    mTextureName = table.GetValue("Texture", kDefaultTrailTexture);
    mShaderName = table.GetValue("Shader", kDefaultTrailShader);
    mTrailShrinkSpeed = table.GetFloat("TrailShrinkSpeed", 7.0f);
    mTextureRepeat = table.GetBool("TextureRepeat", true);
    mDragUVs = table.GetBool("DragUVs", true);
    mTextureDistance = table.GetFloat("TextureDistance", kDefaultTextureDistance);
    mFadeAlpha = table.GetBool("FadeAlpha", true);
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        // A second load replaces the resources rather than leaking the first pair.
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
        mTexture = graphics->LoadTexture(mTextureName);
        mShader = graphics->LoadShader2(mShaderName);
    }
}

bool TrailEffect::PreLoad(bool queueResources)
{
    if (!Entity::PreLoad(queueResources))
    {
        return false;
    }
    if (queueResources)
    {
        EnqueueEffectResource(mTexture);
        EnqueueEffectResource(mShader);
    }
    return true;
}

void TrailEffect::AddToScene(GraphicsScene& scene, const Frustum*)
{
    // Until both resources are loaded the trail stays out of the scene.
    if (mTexture == nullptr || mShader == nullptr || !mTexture->GetIsLoaded(false) ||
        !mShader->GetIsLoaded(false))
    {
        return;
    }
    mTexture->MarkAsTouched();
    mShader->MarkAsTouched();
    scene.AddRenderable(this, GetEffectRegion(*this));
}

void TrailEffect::UpdateBoundingBox()
{
    // The box has a fixed size around the entity's own position, however far the segments reach;
    // without a region it is centred on zero.
    const Vec3 centre = GetRegion() != nullptr ? GetCoords().origin.position : Vec3();
    SetBBox(ABBox(centre, Vec3(1.0f, 1.0f, 1.0f)));
}

void TrailEffect::SetBBox(const ABBox& box)
{
    SetRegionBoundingBox(box, false);
    SetRegionBoundingBox(box, true);
}

void TrailEffect::InitialUpdate()
{
    Entity::InitialUpdate();
    // The declaration is made once and freed in the destructor; the test keeps a repeated call
    // from leaking the first one.
    if (mVertexDeclaration == nullptr)
    {
        mVertexDeclaration = CreateRibbonVertexDeclaration();
    }
    SetDefaultAnchors();
    UpdateBoundingBox();
}

void TrailEffect::LogInfo() const
{
    LogUncategorised(kLogNormal, "WeaponTrail:");
    Entity::LogInfo();
}

void TrailEffect::Start()
{
    UpdateBoundingBox();
    mActive = true;
}

void TrailEffect::SetAnchorPoints(const WorldVec3& a, const WorldVec3& b)
{
    const Region* region = GetRegion();
    // Anchors are kept in the frame of the entity's region. Without one there is no frame to
    // convert to, so the previous anchors stay.
    if (region == nullptr)
    {
        return;
    }
    mAnchor1 = InRegionFrame(a, region);
    mAnchor2 = InRegionFrame(b, region);
}

void TrailEffect::SetDefaultAnchors()
{
    mAnchor1 = Vec3(0.0f, 0.0f, 0.0f);
    mAnchor2 = Vec3(0.0f, 0.0f, -1.0f);
}

void TrailEffect::GetUpperPoints(int i, Vec3& p0, Vec3& p1, Vec3& p2, Vec3& p3) const
{
    Vec3 p[4];
    ControlPoints(mSegments, i, &TrailSegment::upper, p);
    p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
}

void TrailEffect::GetLowerPoints(int i, Vec3& p0, Vec3& p1, Vec3& p2, Vec3& p3) const
{
    Vec3 p[4];
    ControlPoints(mSegments, i, &TrailSegment::lower, p);
    p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
}

// The divisor for all texture coordinates. A record value of 0 or less falls back to 1, which
// keeps them finite.
float TrailEffect::GetTextureDistance() const
{
    return mTextureDistance > 0.0f ? mTextureDistance : kDefaultTextureDistance;
}

void TrailEffect::UpdateSelf(int elapsedMs)
{
    Entity::UpdateSelf(elapsedMs);
    if (elapsedMs > kMaxBridgedUpdateMs)
    {
        mSegments.clear();
    }
    // The shift has to come before InternalUpdate, which measures the step from the last segment
    // to the new anchor; both must be in the same frame.
    if (mLastRegion != nullptr && GetRegion() != mLastRegion)
    {
        ShiftForRegionChange();
    }
    else if (mLastRegion == nullptr)
    {
        mLastRegion = GetRegion();
    }
    InternalUpdate(elapsedMs, GetCoords());
    CleanSegmentList();
    // CleanSegmentList leaves at least one segment. On a stopped trail that last one is dropped
    // here, so that a later Start does not join its ribbon to the old place.
    if (!mActive && mSegments.size() == 1)
    {
        mSegments.clear();
    }
    UpdateBoundingBox();
    FillPoints();
    // A liberated trail records nothing more, so with fewer than two segments it has nothing left
    // to draw and ends itself.
    if (mLiberated && mSegments.size() < 2)
    {
        EndSelfEndingEffect(*this);
    }
}

void TrailEffect::InternalUpdate(int elapsedMs, const WorldCoords& coords)
{
    // A trail without a parent sits out its first update: nothing is recorded, shrunk or faded in
    // it.
    if (GetParent() == nullptr && !mFirstUpdateSkipped)
    {
        mFirstUpdateSkipped = true;
        return;
    }
    if (coords.origin.position.Length() < kMinOriginDistance)
    {
        return;
    }
    TrailSegment candidate{mAnchor1, mAnchor2, 0.0f, mColor};
    float step = 0.0f;
    if (!mSegments.empty())
    {
        // The step is measured to the last segment's upper side as it stands now, after earlier
        // shrinking. The texture coordinate grows with it: a step of 0.5 at a texture distance of
        // 2 takes 1.25 to 1.5.
        step = (mAnchor1 - mSegments.back().upper).Length();
        candidate.u = step / GetTextureDistance() + mSegments.back().u;
    }
    // The first segment needs no step. Once mMaxSegments is reached, new ones are turned away
    // until CleanSegmentList frees room at the old end.
    if ((mSegments.empty() || step >= kMinSegmentStep) && mSegments.size() < mMaxSegments && !mLiberated &&
        mActive)
    {
        mSegments.push_back(candidate);
    }
    // Ageing runs even when nothing was recorded, and a segment added above is already shrunk and
    // faded by this update.
    ScaleSegments(elapsedMs);
    DecrementAlpha(elapsedMs);
}

void TrailEffect::ScaleSegments(int elapsedMs)
{
    // Past about 143 ms at the default speed the factor would turn negative and flip every segment inside
    // out; a segment closes to its middle at most.
    const float f = std::clamp(1.0f - float(elapsedMs) * 0.001f * mTrailShrinkSpeed, 0.0f, 1.0f);
    for (TrailSegment& segment : mSegments)
    {
        // Both sides move towards the middle by the same factor, so the centre line stays put. A
        // 20 ms update at speed 7 gives f = 0.86, and a segment 1 wide becomes 0.86 wide.
        const Vec3 middle = (segment.upper + segment.lower) * 0.5f;
        segment.upper = middle + (segment.upper - middle) * f;
        segment.lower = middle + (segment.lower - middle) * f;
    }
}

// Fading is linear and takes a fixed amount per millisecond: with a fade time of 500, a 50 ms
// update takes 0.1. A trail that starts at alpha 0.5 is therefore gone after 250 ms.
void TrailEffect::DecrementAlpha(int elapsedMs)
{
    if (!mFadeAlpha)
    {
        return;
    }
    for (TrailSegment& segment : mSegments)
    {
        // A fade time of 0 or less fades at once rather than dividing by zero.
        segment.color.a = mFadeTime > 0 ? segment.color.a - float(elapsedMs) / float(mFadeTime) : 0.0f;
        if (segment.color.a < 0.0f)
        {
            segment.color.a = 0.0f;
        }
    }
}

// Counts spent segments from the oldest on, stops at the first one still needed and erases them
// together. At least one segment is kept whatever its state.
void TrailEffect::CleanSegmentList()
{
    size_t dead = 0;
    while (mSegments.size() - dead >= 2)
    {
        const TrailSegment& oldest = mSegments[dead];
        // When fading, the next segment must be spent too: the strip between the two blends their
        // alphas, so dropping the oldest earlier would cut off a part that still shows.
        const bool gone = mFadeAlpha
                              ? oldest.color.a <= kDeadAlpha && mSegments[dead + 1].color.a <= kDeadAlpha
                              : (oldest.upper - oldest.lower).Length() <= kClosedWidth;
        if (!gone)
        {
            break;
        }
        ++dead;
    }
    mSegments.erase(mSegments.begin(), mSegments.begin() + std::ptrdiff_t(dead));
}

void TrailEffect::FillPoints()
{
    mFillPoints.clear();
    if (mSegments.size() < 2)
    {
        return;
    }
    // The first segment goes in before the loop, so the write at s + n - 1 has a slot even when n
    // is 0.
    mFillPoints.push_back(mSegments[0]);
    for (int i = 0; i + 1 < int(mSegments.size()); ++i)
    {
        const TrailSegment& from = mSegments[size_t(i)];
        const TrailSegment& to = mSegments[size_t(i + 1)];
        // The wider moving side sets the sample count, so the fast tip of a swing is smoothed as
        // finely as it needs.
        const float gap = std::max((from.upper - to.upper).Length(), (from.lower - to.lower).Length());
        // Such a pair adds no points of its own. The finite test also protects the conversion to
        // int below, which is undefined for NaN or infinity.
        if (gap > kMaxSmoothedGap || !std::isfinite(gap))
        {
            continue;
        }
        // About ten points per unit: a gap of 0.35 gives n = 3, which is samples at 1/3 and 2/3
        // and then the segment itself.
        const int n = std::min(int(gap * 10.0f), kMaxSamplesPerPair);
        const size_t s = mFillPoints.size();
        mFillPoints.resize(s + size_t(n));
        Vec3 upper[4];
        Vec3 lower[4];
        ControlPoints(mSegments, i, &TrailSegment::upper, upper);
        ControlPoints(mSegments, i, &TrailSegment::lower, lower);
        for (int j = 1; j < n; ++j)
        {
            const float fraction = float(j) / float(n);
            TrailSegment& sample = mFillPoints[s + size_t(j) - 1];
            sample.upper = ChordalCatmullRom(upper, fraction);
            sample.lower = ChordalCatmullRom(lower, fraction);
            sample.u = from.u + (to.u - from.u) * fraction;
            sample.color = Lerp(from.color, to.color, fraction);
        }
        // With no samples this replaces the previous last point: segments closer than 0.1 merge.
        mFillPoints[s + size_t(n) - 1] = to;
    }
}

// Moves the stored points from the old region's frame to the new one's, so the trail stays where
// it was in the world. Without a current region it returns with mLastRegion unchanged, and the
// shift is made once the entity has a region again.
void TrailEffect::ShiftForRegionChange()
{
    Region* region = GetRegion();
    if (mLastRegion == nullptr || region == nullptr)
    {
        return;
    }
    const Vec3 offset = OffsetDifference(mLastRegion->GetOffsetFromWorld(), region->GetOffsetFromWorld());
    for (std::vector<TrailSegment>* list : {&mSegments, &mFillPoints})
    {
        for (TrailSegment& point : *list)
        {
            point.upper += offset;
            point.lower += offset;
        }
    }
    mLastRegion = GetCoords().GetRegion();
}

ABBox TrailEffect::GetRenderPassBoundingBox() const
{
    return GetRegionBoundingBox(false);
}

void TrailEffect::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                             const GraphicsScene& scene) const
{
    // Both lists are tested because segments that lie close together merge, which can leave a
    // single fill point from two segments.
    if (mFillPoints.size() < 2 || mSegments.size() < 2 || mVertexDeclaration == nullptr)
    {
        return;
    }
    RibbonVertex* vertices = LockRibbonVertices(canvas);
    if (vertices == nullptr)
    {
        return;
    }
    const Coords& toScene = pass.regionToScene;
    const float distance = GetTextureDistance();
    // Measured from the newest point, the texture travels along with the anchors. Otherwise the
    // coordinate stored at recording is used and the texture stays where it was laid. A texture
    // shown once is always measured from the newest point, because its cut-off depends on r.
    const bool fromNewest = mDragUVs || !mTextureRepeat;
    // Caps the highest index by the ribbon's point limit; in a longer list the points past it, at
    // the newest end, are not drawn.
    const int newest = std::min(int(mFillPoints.size()) - 1, int(kRibbonMaxPoints) - 2);
    DebugRenderManager* debug =
        gEngine != nullptr && gEngine->GetTrailDebugging() && DebugRenderManager::HasInstantiated()
            ? DebugRenderManager::Get()
            : nullptr;
    const GraphicsShader2* basicShader =
        debug != nullptr && GetEngineGraphics() != nullptr ? GetEngineGraphics()->GetBasicShader() : nullptr;
    // r is the texture coordinate of the point being written and d the step that led to it. Both
    // start at 0 on the newest point and grow towards the oldest.
    float r = 0.0f;
    float d = 0.0f;
    for (int j = newest; j >= 0; --j)
    {
        const TrailSegment& point = mFillPoints[size_t(j)];
        RibbonVertex& upper = vertices[2 * j];
        RibbonVertex& lower = vertices[2 * j + 1];
        upper.position = toScene.TransformPoint(point.upper);
        lower.position = toScene.TransformPoint(point.lower);
        // Without repeat the texture is shown once from the newest point; past it the ribbon is clear.
        const float alpha = !mTextureRepeat && r + d > 0.99f ? 0.0f : point.color.a;
        SetRibbonColor(upper, point.color.r, point.color.g, point.color.b, alpha);
        std::copy(std::begin(upper.color), std::end(upper.color), lower.color);
        if (fromNewest)
        {
            upper.u = r;
            lower.u = r;
            if (j > 0)
            {
                // Advanced after the vertices are written, so the new r belongs to the next older
                // point; the oldest has no neighbour to measure to.
                d = (point.upper - mFillPoints[size_t(j - 1)].upper).Length() / distance;
                r += d;
            }
        }
        else
        {
            upper.u = point.u;
            lower.u = point.u;
        }
        upper.v = 0.0f;
        lower.v = 1.0f;
        // Outlines the quad towards the newer neighbour: both long edges and the cross edge at the
        // newer point. The newest point has no such neighbour.
        if (debug != nullptr && j < newest)
        {
            const TrailSegment& next = mFillPoints[size_t(j + 1)];
            const Color red(1.0f, 0.0f, 0.0f, point.color.a);
            const Vec3 nextUpper = toScene.TransformPoint(next.upper);
            const Vec3 nextLower = toScene.TransformPoint(next.lower);
            debug->RenderLine(GetRegion(), upper.position, nextUpper, red, basicShader);
            debug->RenderLine(GetRegion(), lower.position, nextLower, red, basicShader);
            debug->RenderLine(GetRegion(), nextUpper, nextLower, red, basicShader);
        }
    }
    const RibbonMaterial material{mVertexDeclaration, mShader, mTexture, GetObjectName()};
    // Points 0 to newest are newest + 1 pairs of vertices, which enclose newest quads.
    DrawRibbonStrip(canvas, scene, material, unsigned(newest));
}

void WeaponTrail::UpdateSelf(int elapsedMs)
{
    // The anchors must be fresh before the base update, which records them as the candidate
    // segment.
    GetAnchorPoints();
    TrailEffect::UpdateSelf(elapsedMs);
}

void WeaponTrail::GetAnchorPoints()
{
    Entity* parent = GetParent();
    if (parent == nullptr)
    {
        SetDefaultAnchors();
        return;
    }
    static const Name kAnchors[2][2] = {{Name::Create("Anchor1"), Name::Create("Anchor2")},
                                        {Name::Create("Anchor3"), Name::Create("Anchor4")}};
    // Point set 0 uses the first pair of names; any other index uses the second.
    const Name(&names)[2] = kAnchors[mPointSetIndex == 0 ? 0 : 1];
    mAnchor1 = parent->GetAttachedCoordsInRegion(names[0], true).origin.position;
    mAnchor2 = parent->GetAttachedCoordsInRegion(names[1], true).origin.position;
    // Two anchors at exactly zero count as no usable points, since they would make a segment
    // without width; the default pair is 1 apart.
    if (mAnchor1 == Vec3() && mAnchor2 == Vec3())
    {
        SetDefaultAnchors();
    }
}

} // namespace GAME
