/*
 * Draws a straight beam between two world positions as a ribbon with its own end alpha and a
 * scrolling texture. Load sets the look, Generate turns the two ends into four points, UpdateSelf
 * moves only the texture offset, and RenderPass writes the stored points into the canvas and draws
 * them. Generate therefore has to be called again after an end moves, since updating does not
 * rebuild the points. The base class holds the resources and the vertex writing, which work for
 * any list of points.
 */
#include "fx/lineeffect2.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "fx/effectresourceloading.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

GAME_RTTI_DEFINE(LineEffect2, Entity)

namespace
{

constexpr float kConstructedTextureLength = 5.0f;
constexpr float kConstructedFadeDistance = 0.25f;

float PositiveOr(float value, float fallback)
{
    // A value that is not a number fails the comparison too and yields the fallback.
    return value > 0.0f ? value : fallback;
}

} // namespace

GeneratedRibbonEntity::GeneratedRibbonEntity()
{
    mVertexDeclaration = CreateRibbonVertexDeclaration();
}

GeneratedRibbonEntity::~GeneratedRibbonEntity()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
    }
    DestroyRibbonVertexDeclaration(mVertexDeclaration);
}

void GeneratedRibbonEntity::LoadRibbon(const LoadTable& table, const char* defaultTexture)
{
    mColor = Color(table.GetFloat("color.r", 1.0f), table.GetFloat("color.g", 1.0f),
                   table.GetFloat("color.b", 1.0f), table.GetFloat("color.a", 1.0f));
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        // Whatever is held is released first, so loading a second time replaces the resources.
        // Without a graphics engine they stay as they were.
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
        mTexture = graphics->LoadTexture(table.GetValue("texture", defaultTexture));
        mShader = graphics->LoadShader2(table.GetValue("shader", "Shaders/Effects/TrailAdditive.ssh"));
    }
    mLineWidth = table.GetFloat("lineWidth", 0.0f);
    // WriteRibbon divides by this length, so 0 or a negative value is replaced by 5.
    mTextureLength = PositiveOr(table.GetFloat("textureLength", 0.0f), kConstructedTextureLength);
}

RibbonMaterial GeneratedRibbonEntity::Material() const
{
    return RibbonMaterial{mVertexDeclaration, mShader, mTexture, GetObjectName()};
}

void GeneratedRibbonEntity::AddToScene(GraphicsScene& scene, const Frustum*)
{
    scene.AddRenderable(this, GetEffectRegion(*this));
}

ABBox GeneratedRibbonEntity::GetRenderPassBoundingBox() const
{
    return GetRegionBoundingBox(false);
}

unsigned GeneratedRibbonEntity::WriteRibbon(const Vec3* points, unsigned count, const Vec3& start,
                                            const Vec3& forward, float halfWidth, float endAlpha,
                                            RibbonVertex* out, unsigned capacity) const
{
    // The capacity is counted in points, each of which takes two vertices in the output.
    const unsigned n = std::min(count, capacity);
    for (unsigned j = 0; j < n; ++j)
    {
        // The first point has no predecessor and takes the direction from first to last; the
        // others use the segment leading up to them.
        const Vec3 along = j == 0 ? points[count - 1] - points[0] : points[j] - points[j - 1];
        const Vec3 side = Cross(forward, Normalize(along)) * halfWidth;
        // Measured straight from the first point, not along the path. With a texture length of 5,
        // a point 10 units away gets 2 plus the scroll offset.
        const float v = (points[j] - points[0]).Length() / mTextureLength + mTextureOffset;
        // Tests against the full count, so a list cut short by the capacity ends at full alpha.
        const float alpha = (j == 0 || j == count - 1) ? endAlpha : 1.0f;
        const Vec3 centre = start + points[j];
        RibbonVertex& a = out[2 * j];
        RibbonVertex& b = out[2 * j + 1];
        a.position = centre + side;
        a.u = 0.0f;
        a.v = v;
        b.position = centre - side;
        b.u = 1.0f;
        b.v = v;
        SetRibbonColor(a, mColor.r, mColor.g, mColor.b, alpha);
        SetRibbonColor(b, mColor.r, mColor.g, mColor.b, alpha);
    }
    return n;
}

void LineEffect2::Load(const LoadTable& table)
{
    LoadRibbon(table, "FX/Textures/beam.tex");
    mTextureSpeed = table.GetFloat("textureSpeed", 0.0f);
    mEndAlpha = table.GetFloat("endAlpha", 0.0f);
    mFadeDistance =
        PositiveOr(table.GetFloat("fadeDistance", kConstructedFadeDistance), kConstructedFadeDistance);
}

bool LineEffect2::PreLoad(bool flag)
{
    if (!Entity::PreLoad(flag))
    {
        return false;
    }
    EnqueueEffectResource(mTexture);
    EnqueueEffectResource(mShader);
    return true;
}

Vec3 LineEffect2::GetDirection() const
{
    return Normalize(mEnd - mStart);
}

float LineEffect2::GetLength() const
{
    return (mEnd - mStart).Length();
}

void LineEffect2::Generate()
{
    // Without both regions the previous points are kept, whereas a beam of 0.1 units or less
    // clears them and is no longer drawn.
    if (mStart.region == nullptr || mEnd.region == nullptr)
    {
        return;
    }
    mPoints.clear();
    const Vec3 delta = mEnd - mStart;
    const float d = delta.Length();
    // Written as a negation so that a length that is not a number is rejected as well.
    if (!(d > 0.1f))
    {
        return;
    }
    const Vec3 u = delta / d;
    // Caps the fade at a tenth of the length so the inner points stay in order. With a fade
    // distance of 0.25, a length of 10 puts them at 0.25 and 9.75, and a length of 1 at 0.1 and
    // 0.9.
    const float fade = std::min(mFadeDistance, 0.1f * d);
    mPoints = {Vec3(), u * fade, u * (d - fade), u * d};
}

void LineEffect2::UpdateSelf(int elapsedMs)
{
    // The speed is in texture repeats per second: 0.5 over 1000 ms lowers the offset by 0.5.
    mTextureOffset -= float(elapsedMs) * 0.001f * mTextureSpeed;
    if (mTextureOffset >= 1.0f)
    {
        mTextureOffset -= 1.0f;
    }
    else if (!(mTextureOffset > -1.0f))
    {
        mTextureOffset += 1.0f;
    }
    // A speed that is not a number would leave the offset so for good.
    if (std::isnan(mTextureOffset))
    {
        mTextureOffset = 0.0f;
    }
}

void LineEffect2::UpdateBoundingBox()
{
    const bool placed = mStart.region != nullptr && mEnd.region != nullptr;
    const Vec3 delta = placed ? mEnd - mStart : Vec3();
    const float half = delta.Length() * 0.5f;
    if (!IsInWorld())
    {
        return;
    }
    // A cube with half the beam's length on each side of its middle holds the line whatever its
    // direction. The middle is found from the entity's own origin, so that origin is expected to
    // lie at the start.
    const ABBox box(GetCoords().origin.position + delta * 0.5f, Vec3(half, half, half));
    SetRegionBoundingBox(box, false);
    SetRegionBoundingBox(box, true);
}

void LineEffect2::LogInfo() const
{
    LogUncategorised(kLogNormal, "LineEffect2:");
    Entity::LogInfo();
}

void LineEffect2::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                             const GraphicsScene& scene) const
{
    // At least two points are needed for a quad, and this also keeps drawn - 1 below from
    // wrapping.
    if (GetRegion() == nullptr || mPoints.size() < 2 || mShader == nullptr)
    {
        return;
    }
    // Locked only after the checks above, because DrawRibbonStrip is what unlocks the buffer.
    RibbonVertex* vertices = LockRibbonVertices(canvas);
    if (vertices == nullptr)
    {
        return;
    }
    const Vec3 start = pass.regionToScene.TransformPoint(mStart.position);
    const Vec3& forward = scene.GetCamera().GetCoords().zAxis;
    const unsigned drawn = WriteRibbon(mPoints.data(), unsigned(mPoints.size()), start, forward,
                                       mLineWidth * 0.5f, mEndAlpha, vertices, kRibbonMaxPoints);
    DrawRibbonStrip(canvas, scene, Material(), std::min(drawn - 1, maxQuads));
}

} // namespace GAME
