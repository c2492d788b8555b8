/*
 * Turns a decal's settings into a textured patch of collision geometry, then ages and draws it.
 * Load fills in sizes, times and resources, and CreateGeometry does nothing until it has run. Once
 * the decal is in the world or attached, CreateGeometry gathers the faces, derives the texture
 * axes from their average normal, maps the vertices and uploads static buffers. UpdateSelf
 * advances the elapsed time that GetOpacity and RenderPass read, and retires the decal when its
 * life is over. A device reset drops the buffers and sets a flag, and the next RenderPass projects
 * again before it draws.
 */
#include "fx/decal.h"

#include "engine/core/milliseconds.h"
#include "engine/core/random.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/color.h"
#include "engine/math/mat4.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "engine/uncategorisedlog.h"
#include "fx/effectresourceloading.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace GAME
{

namespace
{

constexpr const char* kDefaultDecalTexture = "FX/Decals/defaultdecal.tex";
constexpr const char* kDefaultDecalShader = "Shaders/Effects/Decal_Standard.ssh";
constexpr uint32_t kWhiteVertexColor = 0xFFFFFFFFu;
// A turn of 2 pi over the generator's 0-32767 range.
constexpr float kRandomAngleScale = 0.00019175345f;
constexpr float kRadiansPerDegree = 0.017453292f;
// Projection boxes: dynamic decals reach further to cover uneven ground around an effect.
constexpr float kDynamicBoxScale = 0.7f;
constexpr float kPlacedBoxScale = 0.5f;
// Temporary decals draw after permanent ones.
constexpr int kTemporarySortOffset = 100;
constexpr int kIndexFormat16 = 2;
// Faces index the vertices with 16 bits.
constexpr size_t kMaxVertices = 0x10000;
// Below this the summed normals point nowhere in particular.
constexpr float kMinNormalSum = 0.1f;
// A cross product shorter than this is taken as parallel vectors.
constexpr float kParallel = 1e-6f;
constexpr float kDebugLift = 0.05f;
constexpr float kDebugAxisLength = 2.0f;

const Vec3 kDecalUp(0.0f, 1.0f, 0.0f);

constexpr Name kDirectionalFade = Name::Create("directionalFade");

// The normalised a x b; where b is parallel to a (or empty), the first of the fallback, world z
// and world x that is not.
Vec3 CrossOr(const Vec3& a, const Vec3& b, const Vec3& fallback)
{
    for (const Vec3& candidate : {b, fallback, Vec3(0.0f, 0.0f, 1.0f), Vec3(1.0f, 0.0f, 0.0f)})
    {
        const Vec3 c = Cross(a, candidate);
        if (c.LengthSquared() > kParallel)
        {
            return Normalize(c);
        }
    }
    // Reached only when a itself is too short to give a direction, since a longer vector cannot be
    // parallel to both world z and world x.
    return Vec3(1.0f, 0.0f, 0.0f);
}

const RenderTexture* DecalRenderTexture(const GraphicsTexture* texture)
{
    return texture != nullptr ? texture->GetTexture() : nullptr;
}

} // namespace

GAME_RTTI_DEFINE(Decal, Entity)

const RenderVertexElement Decal::kVertexElements[4] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {0, 14, 4}};

Decal::Decal()
{
    if (gEngine != nullptr)
    {
        gEngine->RegisterResetObject(this);
    }
    // The device is remembered so that the declaration and buffers are destroyed on the one that
    // made them. Without a device the decal still projects its faces, but CreateGeometry makes no
    // buffers and RenderPass draws nothing.
    mDevice = GetEngineRenderDevice();
    if (mDevice != nullptr)
    {
        mDeclaration = mDevice->CreateVertexDeclaration(kVertexElements, 4);
    }
}

RenderDevice* Decal::LiveDevice(RenderDevice* device)
{
    // The pointer is only compared, not followed, so it may be asked about a device that no longer
    // exists.
    return device != nullptr && device == GetEngineRenderDevice() ? device : nullptr;
}

Decal::~Decal()
{
    if (RenderDevice* device = LiveDevice(mDevice); device != nullptr && mDeclaration != nullptr)
    {
        device->DestroyVertexDeclaration(&mDeclaration);
    }
    DestroyBuffers();
    ReleaseResources();
    if (gEngine != nullptr)
    {
        gEngine->UnregisterResetObject(this);
    }
}

void Decal::ReleaseResources()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadTexture(mBumpTexture);
        graphics->UnloadShader2(mShader);
    }
    // The pointers are cleared even when there is no graphics engine to unload them, so the
    // destructor or another Load cannot release the same resource twice.
    mTexture = nullptr;
    mBumpTexture = nullptr;
    mShader = nullptr;
}

void Decal::Load(const LoadTable& table)
{
    // A second load replaces the resources rather than leaking the first set.
    ReleaseResources();
    mTextureName = table.GetValue("texture", kDefaultDecalTexture);
    mBumpTextureName = table.GetValue("bumpTexture", "");
    mWidth = table.GetFloat("width", 1.0f);
    mHeight = table.GetFloat("height", 1.0f);
    mMinOpacity = table.GetFloat("minOpacity", 1.0f);
    mMaxOpacity = table.GetFloat("maxOpacity", 1.0f);
    mLife = SecondsToMilliseconds(table.GetFloat("life", 0.0f));
    mPeriod = SecondsToMilliseconds(table.GetFloat("period", 0.0f));
    mFadeIn = SecondsToMilliseconds(table.GetFloat("fadeIn", 0.0f));
    mFadeAfter = SecondsToMilliseconds(table.GetFloat("fadeAfter", 0.0f));
    mTerrainOnly = table.GetBool("terrainOnly", false);
    mRotate = table.GetBool("rotate", true);
    // The table gives the steepest slope in degrees and the field keeps the matching lowest
    // elevation of a face normal in radians. A maxAngle of 30 gives 90 - 30 = 60 degrees, about
    // 1.047, whose sine 0.866 CreateGeometry passes to the geometry search; the default of 90
    // gives 0.
    mMinimumElevation = kHalfPi - table.GetFloat("maxAngle", 90.0f) * kRadiansPerDegree;
    // No variants, or a nonsense count, is the whole texture.
    const int variants = std::max(table.GetInt("variantsOnTexture", 1), 1);
    mVariantSize = 1.0f / float(variants);
    // The index counts from 1: with 4 variants, index 3 gives a size of 0.25 and an offset of 2 *
    // 0.25 = 0.5. With a single variant the default index 0 gives -1, which has no effect because
    // MapVertex reads the offset only for sizes below 1.
    mVariantOffset = float(table.GetInt("variantIndex", 0) - 1) * mVariantSize;
    const std::string shader = table.GetValue("shader", kDefaultDecalShader);
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mTexture = graphics->LoadTexture(mTextureName);
        if (!mBumpTextureName.empty())
        {
            mBumpTexture = graphics->LoadTexture(mBumpTextureName);
        }
        mShader = graphics->LoadShader2(shader);
    }
    mActive = true;
    mLoaded = true;
    UpdateBoundingBox();
}

bool Decal::PreLoad(bool)
{
    EnqueueEffectResource(mTexture);
    EnqueueEffectResource(mBumpTexture);
    EnqueueEffectResource(mShader);
    return true;
}

void Decal::CreateGeometry()
{
    // The old projection and its buffers go first, so every way out of this method leaves either a
    // fresh projection or none.
    mVertices.clear();
    mFaces.clear();
    DestroyBuffers();
    if (!mLoaded)
    {
        return;
    }
    const WorldCoords coords = GetCoords();
    const Vec3 centre = coords.origin.position;
    // Half the edge of a cube sized by the longer side, so it holds the decal at any turn about
    // the vertical. A 4 by 2 decal searches 2 units each way when placed and 2.8 when dynamic.
    const float half = (mDynamic ? kDynamicBoxScale : kPlacedBoxScale) * std::max(mWidth, mHeight);
    mem::vector<GeometryBusAdvanced::Vertex> collected;
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    Region* region = GetRegion();
    if (world != nullptr && region != nullptr)
    {
        world->GeometryBusStop(region, ABBox(centre, Vec3(half, half, half)), collected, mFaces,
                               !mTerrainOnly, std::sin(mMinimumElevation));
    }
    // Only what 16-bit indices address is kept, and no face may point past the vertices.
    if (collected.size() > kMaxVertices)
    {
        collected.resize(kMaxVertices);
    }
    // Counted after the cut above, so faces that used a dropped vertex are erased too. DebugRender
    // relies on this when it indexes the vertices without a check.
    const size_t count = collected.size();
    std::erase_if(mFaces,
                  [count](const GeometryBusAdvanced::Face& face) {
                      return face.indices[0] >= count || face.indices[1] >= count || face.indices[2] >= count;
                  });

    // The fallback for an empty projection, and for normals that cancel out below.
    mAverageNormal = kDecalUp;
    if (!mFaces.empty())
    {
        // T runs across the decal's forward and B along it, flattened onto the ground; a forward
        // pointing straight up takes the decal's up as its forward.
        const Vec3 t = CrossOr(kDecalUp, coords.zAxis, coords.yAxis);
        // For a decal facing world z, t is world x and b is world z.
        const Vec3 b = Normalize(Cross(t, kDecalUp));

        Vec3 sum;
        mVertices.reserve(collected.size());
        for (const GeometryBusAdvanced::Vertex& in : collected)
        {
            mVertices.push_back(DecalVertex{in.position, in.normal, 0.0f, 0.0f, kWhiteVertexColor});
            // In a dynamic decal, vertices with a nonzero flag are still mapped and drawn but do
            // not tilt the average normal; a placed decal averages all of them.
            if (!mDynamic || in.flag == 0)
            {
                sum += in.normal;
            }
        }
        if (sum.Length() >= kMinNormalSum)
        {
            mAverageNormal = Normalize(sum);
        }
        // A normal along x takes z for its cross axis.
        const Vec3 s = CrossOr(mAverageNormal, Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f));
        const Vec3 r = Normalize(Cross(mAverageNormal, s));
        // s and r are read as components along t, up and b, which carries the decal's heading into
        // the texture axes. On flat ground s is (0, 0, -1) and r is (-1, 0, 0), so U is -b and V
        // is -t: the width runs along the decal's forward and the height across it.
        mUAxis = t * s.x + kDecalUp * s.y + b * s.z;
        mVAxis = t * r.x + kDecalUp * r.y + b * r.z;
        // A second pass over the vertices, because the axes depend on the average of all the
        // normals.
        for (DecalVertex& vertex : mVertices)
        {
            MapVertex(vertex, centre, mUAxis, mVAxis);
        }
    }
    UpdateBoundingBox();
    if (mDevice != nullptr && !mVertices.empty() && !mFaces.empty())
    {
        mVertexBuffer = mDevice->CreateVertexBuffer(unsigned(mVertices.size() * sizeof(DecalVertex)),
                                                    mVertices.data(), 0);
        // The faces are uploaded as they lie in memory, three indices to a face.
        mIndexBuffer =
            mDevice->CreateIndexBuffer(unsigned(mFaces.size() * 3), kIndexFormat16, mFaces.data(), 0);
    }
}

void Decal::MapVertex(DecalVertex& vertex, const Vec3& centre, const Vec3& uAxis, const Vec3& vAxis) const
{
    const Vec3 p = vertex.position - centre;
    // U is subtracted and V added. On flat ground with a width of 4, a vertex 1 unit ahead of the
    // centre has a dot product of -1 with the U axis, so u is 0.5 + 0.25 = 0.75.
    vertex.u = 0.5f - Dot(p, uAxis) / mWidth;
    if (mVariantSize < 1.0f)
    {
        // Squeezes u into the variant's strip and holds it there, so vertices beyond the decal's
        // edge do not show the neighbouring variant. With size 0.25 and offset 0.5, a u of 0.75
        // becomes 0.6875, while 1.2 would become 0.8 and is held at 0.75.
        vertex.u = std::clamp(vertex.u * mVariantSize + mVariantOffset, mVariantOffset,
                              mVariantOffset + mVariantSize);
    }
    vertex.v = Dot(p, vAxis) / mHeight + 0.5f;
}

void Decal::DestroyBuffers()
{
    DestroyBufferPair(LiveDevice(mDevice), mVertexBuffer, mIndexBuffer);
}

void Decal::UpdateBoundingBox()
{
    // Centred on the origin and aligned with the region's axes, whichever way the decal is turned.
    SetRegionBoundingBox(ABBox(GetCoords().origin.position, Vec3(mWidth, std::max(mWidth, mHeight), mHeight)),
                         false);
}

float Decal::GetOpacity() const
{
    const bool hasLife = mLife > 0;
    const float elapsed = float(mElapsed);
    // A period too short to halve is no pulse.
    if (mPeriod >= 2)
    {
        // A triangle wave from the minimum opacity up to the maximum and back, which takes the
        // place of both fades. With a period of 1000 and opacities 0.2 to 1, times 250 and 750
        // both give w = 0.5 and a pulse of 0.6. A life of 2000 also scales it by the part left, so
        // at 250 the result is 0.875 * 0.6 = 0.525.
        const int h = mPeriod / 2;
        const int c = mElapsed % mPeriod;
        const float w = c > h ? 1.0f - float(c - h) / float(h) : float(c) / float(h);
        const float pulse = mMinOpacity + (mMaxOpacity - mMinOpacity) * w;
        return hasLife ? (1.0f - elapsed / float(mLife)) * pulse : pulse;
    }
    if (!hasLife)
    {
        return mMaxOpacity;
    }
    // The fade in is tested before the fade out and so wins where they overlap. With the elapsed
    // time counting up from 0, a fade in of 0 does not get here and is not divided by.
    if (mElapsed < mFadeIn)
    {
        return std::max(elapsed / float(mFadeIn) * mMaxOpacity, mMinOpacity);
    }
    if (mElapsed > mFadeAfter)
    {
        // Fading after the end of life leaves nothing to fade over: faded out. A negative fade-after
        // takes both differences past what an int holds.
        const int64_t span = int64_t(mLife) - mFadeAfter;
        // With a life of 1000 and a fade-after of 600, time 800 leaves 1 - 200 / 400 = 0.5 of the
        // maximum opacity, which the next line keeps from falling below the minimum. The default
        // fade-after of 0 spreads the fade over the whole life.
        const float left = span > 0 ? 1.0f - float(int64_t(mElapsed) - mFadeAfter) / float(span) : 0.0f;
        return std::max(left * mMaxOpacity, mMinOpacity);
    }
    return mMaxOpacity;
}

int Decal::Advanced(int elapsed, int ms) const
{
    const int64_t advanced = int64_t(elapsed) + ms;
    constexpr int64_t kLargest = std::numeric_limits<int>::max();
    // A decal without a life can stay for weeks of play. Its pulse reads the elapsed time only
    // modulo the period, so the time is folded back by whole periods; without a pulse nothing
    // reads it past the fade in, and it stops at the largest int.
    if (advanced > kLargest && mLife <= 0 && mPeriod >= 2)
    {
        // Takes off the fewest whole periods that bring the time back within an int, rounding the
        // division up. With a period of 1000, 2147483650 is 3 too large, so one period goes and
        // 2147482650 is left, still 650 into its pulse.
        return int(advanced - (advanced - kLargest + mPeriod - 1) / mPeriod * int64_t(mPeriod));
    }
    return AdvancedClock(elapsed, ms);
}

void Decal::UpdateSelf(int ms)
{
    UpdatePunctuation();
    if (!mActive)
    {
        return;
    }
    mElapsed = Advanced(mElapsed, ms);
    if (!IsComplete())
    {
        return;
    }
    const bool editor = gEngine != nullptr && gEngine->IsEditorMode();
    // A placed decal starts its life over in the editor instead of being destroyed, so it stays
    // there to be edited.
    if (editor && !mDynamic)
    {
        mElapsed = 0;
        return;
    }
    // Cleared before the removal so that any later update stops at the check above. A decal that
    // is attached but not itself in the world only goes inactive here and is not destroyed.
    mActive = false;
    if (IsInWorld())
    {
        if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
        {
            world->RemoveEntity(this, true);
        }
        if (ObjectManager::HasInstantiated())
        {
            // Comes last, after the decal has left the world; nothing after it touches the decal.
            ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
        }
    }
}

void Decal::AddToWorld(const WorldCoords& coords)
{
    WorldCoords placed = coords;
    if (mRotate)
    {
        const float angle = float(Rand()) * kRandomAngleScale;
        const Vec3 d(std::cos(angle), 0.0f, std::sin(angle));
        // Rebuilds the other two axes around the unchanged y axis. With y pointing up and an angle
        // of 0, d is (1, 0, 0), which makes z (0, 0, -1) and x equal to d.
        placed.zAxis = Cross(placed.yAxis, d);
        placed.xAxis = Cross(placed.zAxis, placed.yAxis);
    }
    SetCoords(placed);
    if (Region* region = placed.GetRegion(); region != nullptr && GetRegion() == nullptr)
    {
        // The faces are not projected by this method itself; that is left to InitialUpdate,
        // OnMoveInLevel or RebuildMesh.
        region->AddEntity(this, placed, true, true);
    }
}

void Decal::RebuildMesh()
{
    if (IsPlaced())
    {
        CreateGeometry();
    }
}

void Decal::InitialUpdate()
{
    if (IsPlaced())
    {
        CreateGeometry();
    }
    Entity::InitialUpdate();
}

void Decal::OnMoveInLevel(Level* level)
{
    if (IsPlaced())
    {
        CreateGeometry();
    }
    Entity::OnMoveInLevel(level);
}

void Decal::AddToScene(GraphicsScene& scene, const Frustum*)
{
    if ((scene.GetRenderFlags() & kRenderDecals) != 0)
    {
        scene.AddRenderable(this, GetRegion());
    }
}

void Decal::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const
{
    // An infinite distance means no hit. The point and surface are written only on a hit, so a
    // caller must test the distance first.
    out.distance = std::numeric_limits<float>::infinity();
    if (gEngine == nullptr || !gEngine->IsEditorMode() || mDynamic)
    {
        return;
    }
    const float distance = Sphere(GetCoords().origin.position, kPickRadius).GetIntersection(ray);
    if (distance != std::numeric_limits<float>::infinity())
    {
        out.distance = distance;
        out.point = ray.origin + ray.direction * distance;
        out.surface = PhysicsSurface(0);
    }
}

void Decal::DebugRender() const
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    Region* region = GetRegion();
    const Color colour = mDynamic ? Color(0.0f, 0.75f, 0.0f, 0.25f) : Color(0.75f, 0.0f, 0.75f, 0.25f);
    // Raises the triangles slightly so they do not coincide with the ground they were taken from.
    const Vec3 lift(0.0f, kDebugLift, 0.0f);
    for (const GeometryBusAdvanced::Face& face : mFaces)
    {
        const Vec3 a = mVertices[face.indices[0]].position + lift;
        const Vec3 b = mVertices[face.indices[1]].position + lift;
        const Vec3 c = mVertices[face.indices[2]].position + lift;
        debug->RenderTri(region, a, b, c, colour, nullptr);
        debug->RenderLine(region, a, b, colour, nullptr);
        debug->RenderLine(region, b, c, colour, nullptr);
        debug->RenderLine(region, c, a, colour, nullptr);
    }
    const Vec3 position = GetCoords().origin.position;
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    debug->RenderLine(region, position, position + mAverageNormal * kDebugAxisLength, colour, nullptr);
    debug->RenderLine(region, position, position + mUAxis * kDebugAxisLength, green, nullptr);
    debug->RenderLine(region, position, position + mVAxis * kDebugAxisLength, green, nullptr);
}

void Decal::LogInfo() const
{
    LogUncategorised(kLogNormal, "Decal:");
    Entity::LogInfo();
    LogUncategorised(kLogNormal, "   TextureFile: %s", mTextureName.c_str());
}

int Decal::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    // Styles other than stencil get one pass, which is why the pass number is ignored by the
    // methods below.
    return style == RenderStyles::stencil ? 0 : 1;
}

ABBox Decal::GetRenderPassBoundingBox() const
{
    return GetRegionBoundingBox(false);
}

int Decal::GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const
{
    if (mShader == nullptr)
    {
        return 0;
    }
    const unsigned index = mShader->FindStyleByName(style);
    if (index == GraphicsShader2::kNoStyle)
    {
        return 0;
    }
    // The shader's own order for the style comes first; a missing shader or an unknown style has
    // already returned 0.
    return mShader->GetSortOrder(index) + (mLife > 0 ? kTemporarySortOffset : 0);
}

const GraphicsShader2* Decal::GetShader2(int, const Name&) const
{
    return mShader;
}

const Name& Decal::GetShaderStyle(int, const Name& style, RenderGenerationId, const GraphicsLight*) const
{
    // Hands back the caller's own reference, so the result lives only as long as the argument.
    return style;
}

const GraphicsTexture* Decal::GetTexture(int, const Name&) const
{
    return mTexture;
}

void Decal::SetTransformParameters(GraphicsShader2& shader, const RenderablePass& pass,
                                   const GraphicsScene& scene)
{
    const Mat4 objectToWorld = pass.regionToScene.ToMat4();
    shader.SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld);
    // Products apply from left to right: object to world, then world to screen. The normal matrix
    // below uses a rigid inverse, which holds only while the pass's transform has no scale.
    shader.SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0,
                       objectToWorld * scene.GetWorldToScreenMatrix());
    shader.SetFloat4x4(ShaderParameters::normalMatrix, 0,
                       RigidInverseTransposed(objectToWorld * scene.GetWorldToCameraMatrix()));
}

void Decal::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                       const GraphicsScene& scene) const
{
    if (mRebuild)
    {
        // The projection is the decal's own state, kept through a const draw only after a reset.
        Decal& self = const_cast<Decal&>(*this);
        // Cleared even when the decal is not placed; it will be projected anyway when
        // InitialUpdate or OnMoveInLevel finds it placed.
        self.mRebuild = false;
        if (IsPlaced())
        {
            self.CreateGeometry();
        }
    }
    // Drawn on the canvas's device, which is the one the buffers were made on in a running game.
    RenderDevice* device = canvas.GetRenderDevice();
    // Tested after the rebuild, since a reset leaves both buffers null until CreateGeometry has
    // made them again.
    if (mFaces.empty() || mVertexBuffer == nullptr || mIndexBuffer == nullptr || device == nullptr ||
        mShader == nullptr)
    {
        return;
    }
    device->SetStreamSource(0, mVertexBuffer, 0, sizeof(DecalVertex));
    device->SetIndices(mIndexBuffer);
    device->SetVertexDeclaration(mDeclaration);
    mShader->Begin();
    SetTransformParameters(*mShader, pass, scene);
    mShader->SetTexture(ShaderParameters::baseTexture, 0, DecalRenderTexture(mTexture));
    mShader->SetFloat(ShaderParameters::opacity, 0, GetOpacity());
    // Runs from 1 down to 0 over the fade in: 50 ms into a fade of 200 gives 0.75. It depends on
    // the fade in alone, so it also applies to endless and pulsing decals, whose opacity ignores
    // that time.
    mShader->SetFloat(kDirectionalFade, 0,
                      mFadeIn > 0 ? 1.0f - std::clamp(float(mElapsed) / float(mFadeIn), 0.0f, 1.0f) : 0.0f);
    mShader->SetFloat(ShaderParameters::shadowBias, 0, 0.0f);
    if (mBumpTexture != nullptr)
    {
        mShader->SetTexture(ShaderParameters::bumpTexture, 0, DecalRenderTexture(mBumpTexture));
    }
    mShader->Render(GetObjectName(), device, kRenderTriangleList, 0, int(mFaces.size() * 3),
                    int(mFaces.size()), 0, 0);
    mShader->End();
}

void Decal::PreDeviceReset()
{
    // Only the device buffers go; the vertices, faces and vertex declaration are kept.
    DestroyBuffers();
}

void Decal::PostDeviceReset()
{
    // Only marks the work, so a decal that is not drawn again after the reset costs no new
    // projection.
    mRebuild = true;
}

} // namespace GAME
