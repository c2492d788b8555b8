/*
 * Turns polylines into textured ribbons on the CPU and draws them through the canvas's dynamic
 * buffers. A draw always follows the same path: lock the vertices, write two per point, then hand
 * over to the draw call, which unlocks them, fills the indices and renders. LineEffect holds the
 * polylines, the drawn range and the shader and texture; its subclasses supply the points, which
 * are offsets from the start position. FlyingBolt is the plain case, rebuilding one straight
 * polyline on each update.
 */
#include "fx/lineeffect.h"

#include "engine/core/milliseconds.h"
#include "engine/engine.h"
#include "engine/math/mat4.h"
#include "engine/uncategorisedlog.h"
#include "fx/chaosbeam.h"
#include "net/networkentitylist.h"
#include "objects/objectmanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(LineEffect, Entity)
GAME_RTTI_DEFINE(FlyingBolt, LineEffect)

namespace
{

constexpr const char* kDefaultLineTexture = "FX/Textures/LightningBolt256_01.tex";
constexpr const char* kDefaultLineShader = "Shaders/Effects/TrailAdditive.ssh";

// Position (three floats), texture coordinate (two floats), four-byte colour.
constexpr RenderVertexElement kRibbonElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};

// A scaled component as a byte. Record colours are not bounded: an over-bright or negative one (or
// a NaN) saturates instead of wrapping, and one within [0, 1] keeps its truncated byte.
uint8_t RibbonByte(float component, float scale)
{
    const float value = component * 255.0f * scale;
    return static_cast<uint8_t>(value > 0.0f ? (value < 255.0f ? value : 255.0f) : 0.0f);
}

} // namespace

RenderVertexDeclaration* CreateRibbonVertexDeclaration()
{
    RenderDevice* device = GetEngineRenderDevice();
    return device != nullptr ? device->CreateVertexDeclaration(kRibbonElements, std::size(kRibbonElements))
                             : nullptr;
}

void DestroyRibbonVertexDeclaration(RenderVertexDeclaration*& declaration)
{
    // The pointer is nulled even when there is no device, so a second call finds nothing to
    // destroy.
    if (RenderDevice* device = GetEngineRenderDevice(); device != nullptr && declaration != nullptr)
    {
        device->DestroyVertexDeclaration(&declaration);
    }
    declaration = nullptr;
}

void SetRibbonColor(RibbonVertex& vertex, float red, float green, float blue, float alpha)
{
    SetRibbonColor(vertex, Color(red, green, blue, alpha), 1.0f);
}

void SetRibbonColor(RibbonVertex& vertex, const Color& color, float scale)
{
    vertex.color[0] = RibbonByte(color.b, scale);
    vertex.color[1] = RibbonByte(color.g, scale);
    vertex.color[2] = RibbonByte(color.r, scale);
    vertex.color[3] = RibbonByte(color.a, scale);
}

unsigned WriteRibbonStripIndices(uint32_t* out, unsigned quads, unsigned capacity)
{
    unsigned written = 0;
    for (unsigned m = 0; m < quads; ++m)
    {
        // Tests the quad's last index: with a capacity of 3000, quad 499 ends at 2999 and fits,
        // while quad 500 would end at 3005 and is skipped.
        if (6 * m + 5 >= capacity)
        {
            continue;
        }
        // Point m owns vertices 2m and 2m + 1, so a quad joins its own pair to the pair of the
        // next point.
        const uint32_t base = 2 * m;
        const uint32_t quad[6] = {base + 2, base + 3, base + 1, base, base + 2, base + 1};
        std::copy(std::begin(quad), std::end(quad), out + 6 * m);
        written += 6;
    }
    return written;
}

RibbonVertex* LockRibbonVertices(GraphicsCanvas& canvas)
{
    // Both buffers are checked before locking, so a canvas without an index buffer never leaves
    // the vertices locked.
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    if (vertices == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
    {
        return nullptr;
    }
    return static_cast<RibbonVertex*>(vertices->Lock(kRibbonMaxVertices * sizeof(RibbonVertex)));
}

bool DrawRibbonStrip(GraphicsCanvas& canvas, const GraphicsScene& scene, const RibbonMaterial& material,
                     unsigned quads)
{
    // A ribbon of q quads has q + 1 points. Clamping first keeps the vertex count within the 1,002
    // that were locked: 500 quads make 501 points.
    const unsigned points = std::min(quads, kRibbonMaxQuads) + 1;
    return DrawRibbonRuns(canvas, scene, material, &points, 1);
}

bool DrawRibbonRuns(GraphicsCanvas& canvas, const GraphicsScene& scene, const RibbonMaterial& material,
                    const unsigned* runPoints, unsigned runCount)
{
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    // The vertices arrive still locked from LockRibbonVertices and are released before anything
    // here can fail, so every return leaves them unlocked.
    vertices->Unlock();
    uint32_t* indexTarget = indices->Lock(kRibbonMaxIndices);
    if (indexTarget == nullptr)
    {
        return false;
    }
    unsigned points = 0;
    unsigned quads = 0;
    for (unsigned run = 0; run < runCount; ++run)
    {
        // An empty run has to be skipped, since 0 - 1 would wrap to a huge unsigned quad count.
        if (runPoints[run] == 0)
        {
            continue;
        }
        // A run of p points has p - 1 quads, cut to what is left of the 500 shared by all runs.
        // Runs of 3 and 4 points give 2 and 3 quads; the second run's indices start at 12 and are
        // shifted by 6 vertices, so no quad bridges the two.
        const unsigned runQuads = std::min(runPoints[run] - 1, kRibbonMaxQuads - quads);
        const unsigned written =
            WriteRibbonStripIndices(indexTarget + 6 * quads, runQuads, kRibbonMaxIndices - 6 * quads);
        // Each run's strip starts at its own first vertex.
        for (unsigned i = 0; i < written; ++i)
        {
            indexTarget[6 * quads + i] += 2 * points;
        }
        // Advances by the run's full point count even when its quads were cut, because the caller
        // wrote all of its vertices and the next run starts after them.
        points += runPoints[run];
        quads += runQuads;
    }
    indices->Unlock();
    RenderDevice* device = canvas.GetRenderDevice();
    // Tested only after the index buffer is unlocked, so a missing shader or device does not leave
    // it locked.
    if (material.shader == nullptr || device == nullptr)
    {
        return false;
    }
    vertices->Bind(0, sizeof(RibbonVertex));
    indices->Bind();
    device->SetVertexDeclaration(material.declaration);
    auto* shader = const_cast<GraphicsShader2*>(material.shader);
    shader->Begin();
    shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, scene.GetWorldToScreenMatrix());
    shader->SetTexture(ShaderParameters::baseTexture, 0,
                       material.texture != nullptr ? material.texture->GetTexture() : nullptr);
    shader->Render(material.eventName, device, kRenderTriangleList, int(indices->GetStartIndex()),
                   int(2 * points), int(2 * quads), 0, 0);
    shader->End();
    return true;
}

Region* GetEffectRegion(const Entity& effect)
{
    return effect.GetParent() != nullptr ? effect.GetParent()->GetRegion() : effect.GetRegion();
}

void EndSelfEndingEffect(Entity& effect)
{
    // Client removal and region removal both depend on finding a region; an effect without one
    // goes straight to destruction.
    if (Region* region = GetEffectRegion(effect))
    {
        if (NetworkEntityList* list = gEngine != nullptr ? gEngine->GetNetworkEntityList() : nullptr)
        {
            list->RemoveEntityFromAllClients(&effect);
        }
        region->RemoveEntity(&effect, true);
    }
    if (ObjectManager::HasInstantiated())
    {
        ObjectManager::Get()->DestroyObjectEx(&effect, nullptr, 0);
    }
}

int RibbonRenderable::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 1;
}

int RibbonRenderable::GetRenderPassSortOrder(int pass, const Name& style, unsigned, RenderGenerationId) const
{
    // Asks through the virtual GetShader2, so each effect is sorted by the shader it supplies
    // itself.
    const GraphicsShader2* shader = GetShader2(pass, style);
    return shader != nullptr ? shader->GetStyleSortOrder(style) : 0;
}

const Name& RibbonRenderable::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                             const GraphicsLight*) const
{
    return style;
}

float RibbonRenderable::GetOpacity(int, const Name&) const
{
    return 1.0f;
}

bool RibbonRenderable::GetCastsShadows(unsigned) const
{
    return false;
}

unsigned RibbonRenderable::GetLightGroup() const
{
    return 0;
}

LineEffect::LineEffect()
{
    // The box starts inverted, which means empty. A subclass must set both corners before
    // UpdateBoundingBox runs, as FlyingBolt does, or the half extent comes out as minus infinity.
    const float inf = std::numeric_limits<float>::infinity();
    mBoundsMin = Vec3(inf, inf, inf);
    mBoundsMax = Vec3(-inf, -inf, -inf);
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mTexture = graphics->LoadTexture(kDefaultLineTexture);
        mShader = graphics->LoadShader2(kDefaultLineShader);
    }
    mVertexDeclaration = CreateRibbonVertexDeclaration();
}

LineEffect::~LineEffect()
{
    DestroyRibbonVertexDeclaration(mVertexDeclaration);
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
    }
}

void LineEffect::SetTexture(const char* file)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        // The old texture is released before the new one is loaded. Without a graphics engine the
        // pointer simply becomes null, and the ribbon is then drawn with no base texture.
        graphics->UnloadTexture(mTexture);
    }
    mTexture = graphics != nullptr ? graphics->LoadTexture(file) : nullptr;
}

void LineEffect::SetShader(const char* file)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        graphics->UnloadShader2(mShader);
    }
    mShader = graphics != nullptr ? graphics->LoadShader2(file) : nullptr;
}

void LineEffect::SetTopBottomPercent(float top, float bottom)
{
    mTopFraction = top;
    mBottomFraction = bottom;
}

// The polyline index is ignored here; it is there for overrides that fade polylines separately.
// The result multiplies the alpha along with the colour, since SetRibbonColor scales all four
// components.
float LineEffect::GetFadeMultiplier(int) const
{
    return mFadeMultiplier;
}

void LineEffect::UpdateSelf(int elapsedMs)
{
    Entity::UpdateSelf(elapsedMs);
    // A pause stops only this clock; the base update still runs.
    if (!mPaused)
    {
        mClock = AdvancedClock(mClock, elapsedMs);
    }
    // The second flag makes this happen once: after SetPause(false) the clock runs on even though
    // the top is still at the end. The clock has already taken this update's time when the pause
    // sets in.
    if (mPauseAtTargetRequested && !mPausedAtTarget && mTopFraction > 0.9999f)
    {
        mPaused = true;
        mPausedAtTarget = true;
    }
}

void LineEffect::UpdateBoundingBox()
{
    const Vec3 centre = GetRegion() != nullptr ? GetCoords().origin.position : mStart.position;
    // Only the size of the bounds is used, not their position: corners at -1 and 1 give a half
    // extent of 1 around the centre chosen above.
    const Vec3 half = (mBoundsMax - mBoundsMin) * 0.5f;
    const ABBox box(centre, half);
    SetRegionBoundingBox(box, false);
    SetRegionBoundingBox(box, true);
}

void LineEffect::AddToScene(GraphicsScene& scene, const Frustum*)
{
    scene.AddRenderable(this, GetEffectRegion(*this));
}

void LineEffect::LogInfo() const
{
    LogUncategorised(kLogNormal, "LineEffect:");
    Entity::LogInfo();
}

ABBox LineEffect::GetRenderPassBoundingBox() const
{
    return GetRegionBoundingBox(false);
}

int LineEffect::WritePolylineVertices(int index, const Vec3& start, const Vec3& end, const Vec3& right,
                                      const Vec3& up, const Vec3& forward, RibbonVertex* out) const
{
    const Polyline& points = mPolylines[size_t(index)];
    const int n = int(points.size());
    // The fractions become a half-open range of points [bottom, top), truncated: with 10 points, a
    // top of 0.55 draws up to point 4. A fraction above 1 can pass the end, as 1.1 gives 11, and
    // is reported as -1.
    const int top = int(float(n) * mTopFraction);
    const int bottom = int(float(n) * mBottomFraction);
    if (top > n || bottom > n)
    {
        return -1;
    }
    if (top - bottom < 2)
    {
        return 0;
    }
    const float fade = GetFadeMultiplier(index);
    // Capped at the number of drawn points, so the taper never reaches beyond the range.
    const int taper = std::min(top - bottom, mTaperCount);
    const Vec3 d = start - end;
    // Turns the camera's right axis until it stands across the line from start to end as seen on
    // screen. A line running along the right axis gives an angle of 90 degrees, so the side
    // becomes the up axis.
    const float angle = std::atan2(Dot(right, d), -Dot(up, d));
    const Vec3 cameraSide = right * std::cos(angle) + up * std::sin(angle);
    const bool fullWidthAtEnds = IsA<ChaosBeam>(this);
    // A polyline seen end on has no side across the view; it keeps the camera's side rather than
    // normalizing a zero vector into NaN positions.
    Vec3 alongSide = Cross(forward, points.front() - points.back());
    if (alongSide.LengthSquared() > 0.0f)
    {
        alongSide.Normalize();
    }
    // A stretch of 0 or less would make every texture coordinate infinite.
    const float stretch = mTextureStretch > 0.0f ? mTextureStretch : 5.0f;
    float length = 0.0f;
    int drawn = 0;
    // Starts at 0 rather than at bottom so that the length includes the hidden points; the texture
    // then stays fixed to the polyline when the bottom moves.
    for (int k = 0; k < top; ++k)
    {
        if (k + 1 < n)
        {
            length += (points[size_t(k + 1)] - points[size_t(k)]).Length();
        }
        // Stops writing at 501 points, the room that LockRibbonVertices reserves.
        if (k < bottom || drawn >= int(kRibbonMaxPoints))
        {
            continue;
        }
        float alpha = (k == bottom || k == top - 1) ? mEndAlpha : 1.0f;
        float t = 1.0f;
        // Widens the ribbon from its first drawn point. With a taper of 4 the factors are 0.25,
        // 0.5, 0.75 and 1; with a taper of 1 the inversion is skipped and the first point gets 0.
        if (k < bottom + taper)
        {
            t = float(bottom + taper - k - 1) / float(taper);
            if (taper > 1)
            {
                t = 1.0f - t;
            }
        }
        float t2 = 1.0f;
        // Mirrors the taper at the far end. With top 10 and a taper of 2 the threshold is 7, and
        // points 7, 8 and 9 get 1.5, 1 and 0.5. The fallback to top - 2 serves a taper as long as
        // the whole range, where the first form would be negative.
        const int threshold = top - taper - 1 >= 0 ? top - taper - 1 : top - 2;
        if (k >= threshold)
        {
            t2 = float(taper - top + k) / float(taper);
            if (taper > 1)
            {
                t2 = 1.0f - t2;
            }
        }
        // The smaller factor wins, so values such as 1.5 have no effect. Factors of 0 or less are
        // ignored, which is why a taper of 1 narrows the first point but not the last.
        if (t > t2 && t2 > 0.0f)
        {
            t = t2;
        }
        const float width = mWidth * t;
        // The same factor that narrows the ribbon also fades it.
        alpha *= t;
        Vec3 side;
        if (mOrientAlongPolyline && alongSide.LengthSquared() > 0.0f)
        {
            side = alongSide * (width * 0.5f);
        }
        else
        {
            // A ChaosBeam keeps its full width here, though its alpha still follows the taper.
            side = cameraSide * ((fullWidthAtEnds ? mWidth : width) * 0.5f);
        }
        const Vec3 centre = start + points[size_t(k)];
        const float v = length / stretch;
        RibbonVertex& left = out[2 * drawn];
        RibbonVertex& rightVertex = out[2 * drawn + 1];
        left.position = centre - side;
        left.u = 0.0f;
        left.v = v;
        rightVertex.position = centre + side;
        rightVertex.u = 1.0f;
        rightVertex.v = v;
        SetRibbonColor(left, mColor, fade * alpha);
        // Both edges of a point share one colour, so the converted bytes are copied.
        std::copy(std::begin(left.color), std::end(left.color), rightVertex.color);
        ++drawn;
    }
    return drawn;
}

void LineEffect::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                            const GraphicsScene& scene) const
{
    if (mStart.region == nullptr)
    {
        return;
    }
    const Coords& toScene = pass.regionToScene;
    const Vec3 start = toScene.TransformPoint(mStart.position);
    // An end without a region counts as the start region's origin.
    const Vec3 endInStartFrame = mEnd.region != nullptr
                                     ? mEnd.position + OffsetDifference(mEnd.region->GetOffsetFromWorld(),
                                                                        mStart.region->GetOffsetFromWorld())
                                     : Vec3();
    // The end serves only to find the ribbon's direction on screen; vertex positions come from the
    // start plus the polyline's offsets.
    const Vec3 end = toScene.TransformPoint(endInStartFrame);
    const Coords& camera = scene.GetCamera().GetCoords();
    const RibbonMaterial material{mVertexDeclaration, mShader, mTexture, GetObjectName()};
    for (int i = 0; i < int(mPolylines.size()); ++i)
    {
        // Repeats the range test of WritePolylineVertices before locking, so a polyline with
        // nothing to draw takes no buffer space. Too few points skip just this polyline, while a
        // range past the end stops the whole pass.
        const int n = int(mPolylines[size_t(i)].size());
        const int top = int(float(n) * mTopFraction);
        const int bottom = int(float(n) * mBottomFraction);
        if (top > n || bottom > n)
        {
            return;
        }
        if (top - bottom < 2)
        {
            continue;
        }
        if (pass.styleIndex == -1 || mShader == nullptr)
        {
            return;
        }
        RibbonVertex* vertices = LockRibbonVertices(canvas);
        if (vertices == nullptr)
        {
            return;
        }
        const int drawn =
            WritePolylineVertices(i, start, end, camera.xAxis, camera.yAxis, camera.zAxis, vertices);
        // Must follow every successful lock, as it does the unlocking. The clamp keeps a negative
        // count from turning into a huge unsigned one.
        if (!DrawRibbonStrip(canvas, scene, material, unsigned(std::max(drawn - 1, 0))))
        {
            return;
        }
    }
}

FlyingBolt::FlyingBolt()
{
    mPolylines.resize(1);
    // The base class starts with both fractions at 0, an empty range, so the bolt has to open the
    // range to be drawn at all.
    mTopFraction = 1.0f;
    mBottomFraction = 0.0f;
    mTaperCount = 2;
    mWidth = 0.7f;
}

void FlyingBolt::Load(const LoadTable&)
{
    mOrientAlongPolyline = true;
    SetTexture("FX/Textures/LightningBolt256_01.tex");
}

void FlyingBolt::UpdateSelf(int elapsedMs)
{
    LineEffect::UpdateSelf(elapsedMs);
    // One texture repeat per bolt length: the last point lies 1.26 along, so its coordinate is
    // 1.26 / 1.4 = 0.9.
    mTextureStretch = kLength;
    const WorldCoords coords = GetCoords();
    const Vec3& z = coords.zAxis;
    mBoundsMin = Vec3(-1.0f, -1.0f, -1.0f);
    mBoundsMax = Vec3(1.0f, 1.0f, 1.0f);
    Polyline& bolt = mPolylines[0];
    // Emptied first, so the bolt holds ten points after each update instead of growing.
    bolt.clear();
    mStart = coords.origin;
    mEnd = WorldVec3(coords.origin.region, coords.origin.position + z * kLength);
    constexpr int kPoints = 10;
    for (int k = 0; k < kPoints; ++k)
    {
        // Offsets from mStart in steps of 0.14, from 0 to 1.26; adding the origin here would count
        // it twice when the vertices are written.
        bolt.push_back(z * (kLength / kPoints * float(k)));
    }
    UpdateBoundingBox();
}

} // namespace GAME
