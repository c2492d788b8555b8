/*
 * Keeps one level's water in three fixed arrays of slots: flat layers, river paths and shore wave
 * sets. Initialize must come first, because it finds the render device and makes the element space
 * that each new object is built with; until both exist the Add methods return null. An object's
 * index is its slot number, which the Remove methods use to find it again. Each count bounds the
 * occupied slots from above, so loops run to the count and test for null. Scene, reflection and
 * frustum queries go through the element space, while ray and type queries walk the slots.
 */
#include "terrain/water.h"

#include "engine/engine.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "engine/worldcoords.h"
#include "fx/effectentity.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsreflectionplane.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderflag.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwaveset.h"

#include <algorithm>
#include <limits>

namespace GAME
{

namespace
{

constexpr const char* kWavesShaderFile = "shaders/water/waterwaves.ssh";
constexpr Name kWavesStyles[] = {Name::Create("blendStyle"), Name::Create("bumpStyle"),
                                 Name::Create("blendStyle")};
// 64 rows of 10 vertex pairs: 64 * 20 = 1280. CreateIndexBuffers fills the array exactly, so a
// change to either loop there must change this number too.
constexpr unsigned kBlockIndices = 1280;
// 100 quads of 6 indices (600), three strips of 51 pairs (306) and one more strip of 51 pairs
// (102): 600 + 306 + 102 = 1008. The parts lie in that order, so they start at indices 0, 600 and
// 906.
constexpr unsigned kWavesIndices = 1008;

// The first empty slot of a kind; the slot count when every one is taken.
template <class T, size_t N> unsigned FreeSlot(const std::array<std::unique_ptr<T>, N>& slots)
{
    // A lower gap is reused before the array grows: with slots 0, 1 and 3 taken the answer is 2.
    // Callers must compare the result with the slot count before they index with it.
    return unsigned(std::find(slots.begin(), slots.end(), nullptr) - slots.begin());
}

// Empties slot i of a kind; the count drops only when i was the last, never over lower gaps.
template <class T, size_t N>
void ReleaseSlot(std::array<std::unique_ptr<T>, N>& slots, unsigned& count, unsigned i)
{
    // Deletes the object, so pointers to it held elsewhere dangle from here on. With a count of 5,
    // emptying slot 2 leaves 5 and emptying slot 4 gives 4, even if slot 3 is already empty. That
    // is why a slot below the count may be null.
    slots[i].reset();
    if (i + 1 == count)
    {
        --count;
    }
}

// Slot i of a kind below its count: an object or null.
template <class T, size_t N>
T* SlotAt(const std::array<std::unique_ptr<T>, N>& slots, unsigned count, unsigned i)
{
    return i < count ? slots[i].get() : nullptr;
}

} // namespace

// The render interface receives this before the members declared after it, among them the element
// space and the slot arrays, are constructed, so its constructor must not use them.
Water::Water(Region* region) : mRegion(region), mRenderInterface(this) {}

// Defined here rather than in the header because the unique_ptr arrays can delete their objects
// only where WaterLayer, WaterPath and WaterWaveSet are complete types.
Water::~Water()
{
    DestroyContents();
}

const Name& Water::GetWavesStyle(unsigned i) const
{
    // Styles 0 and 2 are the same name. Both results refer to static storage, so the returned
    // reference outlives this water.
    return i < 3 ? kWavesStyles[i] : Name::noName;
}

void Water::CreateIndexBuffers()
{
    // Releases the old pair first, so that both Initialize and PostDeviceReset can call this
    // without losing buffers that still exist.
    DestroyIndexBuffers();
    if (mDevice == nullptr)
    {
        return;
    }
    // 64 strip rows ten vertices wide; a row's pairs run from the next row down to this one.
    uint16_t block[kBlockIndices];
    for (unsigned k = 0; k < 64; ++k)
    {
        for (unsigned j = 0; j < 10; ++j)
        {
            // Row 0 becomes 10, 0, 11, 1, up to 19, 9, and row 1 starts afresh at 20, 10. No
            // indices join the rows, so each run of 20 is a strip of its own with 18 triangles.
            // The last row reaches vertex 649, so drawing all 64 rows needs 650 vertices.
            block[20 * k + 2 * j] = uint16_t(10 * (k + 1) + j);
            block[20 * k + 2 * j + 1] = uint16_t(10 * k + j);
        }
    }
    mBlockIndices = mDevice->CreateIndexBuffer(kBlockIndices, 2, block, 0);

    // 100 quads as a list, three strips over four-vertex columns, one over two-vertex columns.
    uint16_t waves[kWavesIndices];
    uint16_t* out = waves;
    for (unsigned q = 0; q < 100; ++q)
    {
        const uint16_t a = uint16_t(4 * q);
        // Two triangles that share the diagonal from the first to the third vertex: quad 1 gives
        // 4, 5, 6 and 4, 6, 7. The last quad reaches vertex 399.
        for (uint16_t index : {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)})
        {
            *out++ = index;
        }
    }
    // Strip k joins vertices k and k + 1 of each column: strip 1 runs 1, 2, 5, 6, 9, 10. The 51
    // columns bound 50 quads and the highest vertex is 203. The strips start at indices 600, 702
    // and 804.
    for (unsigned k = 0; k < 3; ++k)
    {
        for (unsigned c = 0; c <= 50; ++c)
        {
            *out++ = uint16_t(4 * c + k);
            *out++ = uint16_t(4 * c + k + 1);
        }
    }
    // Two-vertex columns make the indices simply 0 to 101 in order, starting at index 906.
    for (unsigned c = 0; c <= 50; ++c)
    {
        *out++ = uint16_t(2 * c);
        *out++ = uint16_t(2 * c + 1);
    }
    mWavesIndices = mDevice->CreateIndexBuffer(kWavesIndices, 2, waves, 0);
}

void Water::DestroyIndexBuffers()
{
    // The buffers can be released only through the device, so without one there is nothing this
    // can do.
    if (mDevice == nullptr)
    {
        return;
    }
    if (mBlockIndices != nullptr)
    {
        mDevice->DestroyIndexBuffer(&mBlockIndices);
    }
    if (mWavesIndices != nullptr)
    {
        mDevice->DestroyIndexBuffer(&mWavesIndices);
    }
}

void Water::DestroyContents()
{
    // Layers, paths and wave sets go before the element space, because each was built with a
    // reference to it and must not outlive it.
    for (std::unique_ptr<WaterLayer>& layer : mLayers)
    {
        layer.reset();
    }
    for (std::unique_ptr<WaterPath>& path : mPaths)
    {
        path.reset();
    }
    for (std::unique_ptr<WaterWaveSet>& waveSet : mWaveSets)
    {
        waveSet.reset();
    }
    mElementSpace.reset();
    DestroyIndexBuffers();
    // The shader belongs to the graphics engine and is handed back rather than deleted. At
    // shutdown the engine may already be gone; the pointer is then just cleared.
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && mWavesShader != nullptr)
    {
        graphics->UnloadShader2(mWavesShader);
    }
    mWavesShader = nullptr;
    mRenderInterface.Destroy();
}

// Can be called again: what an earlier call built is emptied before anything new is made. The
// terrain and grid are only borrowed. Without a graphics engine the device stays null, but the
// sizes and the element space are still set up.
void Water::Initialize(unsigned width, unsigned height, const TerrainBase* terrain, const GridBase* grid)
{
    mTerrain = terrain;
    mGrid = grid;
    mWidth = width;
    mHeight = height;
    // Every layer's block grid: blocks of 9 units.
    mNumBlocksX = (width + 8) / 9;
    // Adding 8 before dividing by 9 rounds up: a height of 100 gives 108 / 9 = 12 blocks, which
    // reach 108 units, and a height of 90 gives exactly 10.
    mNumBlocksY = (height + 8) / 9;

    GraphicsEngine* graphics = GetEngineGraphics();
    mDevice = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    DestroyContents();
    mRenderInterface.Initialize(mDevice);
    mRipples.SetRenderDevice(mDevice);
    // A water initialised again keeps the declaration it made the first time.
    if (mDevice != nullptr && mRipples.GetVertexDeclaration() == nullptr)
    {
        mRipples.SetVertexDeclaration(mDevice->CreateVertexDeclaration(kWaterVertexElements, 4));
    }
    // The space is square, with half the longer side as its extent both ways. A water of 200 by
    // 100 passes the middle (100, 50) and the extents (100, 100), so the shorter side is covered
    // with room to spare.
    const float half = float(std::max(width, height)) * 0.5f;
    mElementSpace = std::make_unique<WaterElementSpace>(Vec2(float(width) * 0.5f, float(height) * 0.5f),
                                                        Vec2(half, half));
    CreateIndexBuffers();
    mRipples.CreateBuffers();
    if (graphics != nullptr)
    {
        mWavesShader = graphics->LoadShader2(kWavesShaderFile);
        if (ResourceLoader* loader = gEngine->GetResourceLoader();
            loader != nullptr && mWavesShader != nullptr)
        {
            loader->EnqueueResource(mWavesShader, kResourcePriorityHigh, true, false);
        }
    }
}

WaterLayer* Water::GetLayer(unsigned i) const
{
    return SlotAt(mLayers, mNumLayers, i);
}

WaterPath* Water::GetPath(unsigned i) const
{
    return SlotAt(mPaths, mNumPaths, i);
}

WaterLayer* Water::AddWaterLayer(const char* typeName, float height)
{
    if (mDevice == nullptr || mElementSpace == nullptr || mNumLayers >= kMaxLayers)
    {
        return nullptr;
    }
    // The slot number is also given to the layer as its index, and RemoveWaterLayer relies on the
    // two being equal.
    const unsigned i = FreeSlot(mLayers);
    if (i == kMaxLayers)
    {
        return nullptr;
    }
    mLayers[i] =
        std::make_unique<WaterLayer>(i, mNumBlocksX, mNumBlocksY, 9.0f, *mElementSpace, mDevice, this);
    mLayers[i]->Initialize(typeName, height, Vec2(float(mWidth), float(mHeight)));
    // The maximum matters when a gap is filled: with a count of 5, a layer put in slot 2 must
    // leave the count at 5, or slots 3 and 4 would drop out of the loops.
    mNumLayers = std::max(mNumLayers, i + 1);
    return mLayers[i].get();
}

void Water::ReleaseLayerSlot(unsigned i)
{
    ReleaseSlot(mLayers, mNumLayers, i);
}

WaterCurve* Water::AddWaterCurve(const char* typeName, float height, const ControlPoint& first,
                                 WaterCurve::CurveType type)
{
    switch (type)
    {
    case WaterCurve::kWaterPath:
        return AddWaterPath(typeName, height, first);
    case WaterCurve::kWaveSet:
        // Wave sets have no water type here, so the type name is ignored for them.
        return AddWaveSet(height, first);
    }
    return nullptr;
}

WaterPath* Water::AddWaterPath(const char* typeName, float height, const ControlPoint& first)
{
    // The type is checked before a slot is taken, so an unknown name leaves the slots untouched.
    // AddWaterLayer makes no such check.
    if (!WaterTypeManager::Get().IsWaterType(typeName != nullptr ? typeName : "") || mDevice == nullptr ||
        mElementSpace == nullptr || mNumPaths >= kMaxPaths)
    {
        return nullptr;
    }
    const unsigned i = FreeSlot(mPaths);
    if (i == kMaxPaths)
    {
        return nullptr;
    }
    mPaths[i] = std::make_unique<WaterPath>(i, *mElementSpace, mDevice, this);
    mPaths[i]->Initialize(typeName, height, first);
    mNumPaths = std::max(mNumPaths, i + 1);
    return mPaths[i].get();
}

void Water::RemoveWaterCurve(WaterCurve* curve)
{
    if (curve == nullptr)
    {
        return;
    }
    const unsigned i = curve->GetIndex();
    // The slot must hold this very curve, not just one with the same index; a curve made elsewhere
    // may carry an index that is in use here.
    if (curve->GetCurveType() == WaterCurve::kWaterPath && i < kMaxPaths && mPaths[i].get() == curve)
    {
        ReleaseSlot(mPaths, mNumPaths, i);
        // ReleaseSlot has already deleted the curve, so running on to the delete below would free
        // it twice.
        return;
    }
    if (curve->GetCurveType() == WaterCurve::kWaveSet && i < kMaxWaveSets && mWaveSets[i].get() == curve)
    {
        ReleaseSlot(mWaveSets, mNumWaveSets, i);
        return;
    }
    delete curve;
}

// The first curve in slot order wins, not the one nearest along the ray, and paths come before
// wave sets.
WaterCurve* Water::SelectCurve(const Ray& ray, WaterCurve::SelectionType& selection,
                               const WorldCoords& reference) const
{
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (WaterPath* path = mPaths[i].get())
        {
            selection = path->SelectPoint(ray, reference);
            if (selection != WaterCurve::kSelectNone)
            {
                return path;
            }
        }
    }
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            selection = waveSet->SelectPoint(ray, reference);
            if (selection != WaterCurve::kSelectNone)
            {
                return waveSet;
            }
        }
    }
    selection = WaterCurve::kSelectNone;
    return nullptr;
}

void Water::DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset,
                                     WaterCurve::CurveType type) const
{
    // The type test sits in the loop condition, so the loop for the other kind ends before its
    // first pass.
    for (unsigned i = 0; type == WaterCurve::kWaterPath && i < mNumPaths; ++i)
    {
        if (const WaterPath* path = mPaths[i].get())
        {
            path->DrawSelectionPoints(drawer, offset);
        }
    }
    for (unsigned i = 0; type == WaterCurve::kWaveSet && i < mNumWaveSets; ++i)
    {
        if (const WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            waveSet->DrawSelectionPoints(drawer, offset);
        }
    }
}

bool Water::IsWaterTypeUsed(const WaterType* type) const
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr && mLayers[i]->GetWaterType() == type)
        {
            return true;
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr && mPaths[i]->GetWaterType() == type)
        {
            return true;
        }
    }
    return false;
}

// Types are compared by address, so this finds the users of that very object, not of another type
// with an equal name. The method can be const because a const unique_ptr still gives access to a
// changeable object.
bool Water::UpdateWaterType(const WaterType* type) const
{
    bool found = false;
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr && mLayers[i]->GetWaterType() == type)
        {
            mLayers[i]->Update();
            found = true;
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr && mPaths[i]->GetWaterType() == type)
        {
            mPaths[i]->Update();
            found = true;
        }
    }
    return found;
}

void Water::RemoveWaterType(const WaterType* type)
{
    // Counts taken first: emptying the last slot lowers them.
    for (unsigned i = 0, n = mNumLayers; i < n; ++i)
    {
        if (mLayers[i] != nullptr && mLayers[i]->GetWaterType() == type)
        {
            ReleaseLayerSlot(i);
        }
    }
    for (unsigned i = 0, n = mNumPaths; i < n; ++i)
    {
        if (mPaths[i] != nullptr && mPaths[i]->GetWaterType() == type)
        {
            ReleaseSlot(mPaths, mNumPaths, i);
        }
    }
}

void Water::RemoveWaterLayer(WaterLayer*& layer)
{
    if (layer == nullptr)
    {
        return;
    }
    // The index is read while the layer is still alive; both branches below delete it. A layer
    // that is not in its slot is deleted directly and the counts stay as they are.
    const unsigned i = layer->GetIndex();
    if (i < kMaxLayers && mLayers[i].get() == layer)
    {
        ReleaseLayerSlot(i);
    }
    else
    {
        delete layer;
    }
    layer = nullptr;
}

WaterLayer* Water::FindLayer(const char* typeName, float height) const
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        WaterLayer* layer = mLayers[i].get();
        // Heights are compared exactly, so a value that went through rounding may miss its layer.
        if (layer != nullptr && layer->GetWaterTypeName() != nullptr && layer->GetHeight() == height &&
            WaterTypeManager::IsSameName(layer->GetWaterTypeName(), typeName != nullptr ? typeName : ""))
        {
            return layer;
        }
    }
    return nullptr;
}

WaterWaveSet* Water::GetWaveSet(unsigned i) const
{
    return SlotAt(mWaveSets, mNumWaveSets, i);
}

WaterWaveSet* Water::AddWaveSet(float height, const ControlPoint& first)
{
    if (mDevice == nullptr || mElementSpace == nullptr || mNumWaveSets >= kMaxWaveSets)
    {
        return nullptr;
    }
    const unsigned i = FreeSlot(mWaveSets);
    if (i == kMaxWaveSets)
    {
        return nullptr;
    }
    mWaveSets[i] = std::make_unique<WaterWaveSet>(i, *mElementSpace, mDevice, this);
    mWaveSets[i]->Initialize(height, first);
    mNumWaveSets = std::max(mNumWaveSets, i + 1);
    return mWaveSets[i].get();
}

void Water::Mirror(const Vec3& centre, bool mirrorX, bool mirrorZ, bool mirrorXZ)
{
    // One lambda for all three kinds keeps the order the same for each: XZ first, then X about
    // centre.x, then Z about centre.z. The height of the centre is not used.
    auto mirror = [&](WaterObject& object)
    {
        if (mirrorXZ)
        {
            object.MirrorXZ();
        }
        if (mirrorX)
        {
            object.MirrorX(centre.x);
        }
        if (mirrorZ)
        {
            object.MirrorZ(centre.z);
        }
    };
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr)
        {
            mirror(*mLayers[i]);
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr)
        {
            mirror(*mPaths[i]);
        }
    }
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (mWaveSets[i] != nullptr)
        {
            mirror(*mWaveSets[i]);
        }
    }
}

bool Water::GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                            float maxDistance) const
{
    // An infinite distance stands for no hit, and the return value is judged by it. The surface
    // field is not reset, so it means something only when the result is true.
    result.distance = std::numeric_limits<float>::infinity();
    result.point = Vec3();
    if (ignored == static_cast<PhysicsSurface>(0))
    {
        return false;
    }
    // The surface decides only whether water is ignored: every hit reports water (7).
    auto hit = [&](float d)
    {
        // Only a strictly nearer hit replaces the last one, so at equal distances the earlier slot
        // wins, and a layer wins over a path.
        if (d < result.distance)
        {
            result.distance = d;
            result.point = ray.origin + ray.direction * d;
            result.surface = static_cast<PhysicsSurface>(7);
        }
    };
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        const WaterLayer* layer = mLayers[i].get();
        if (layer == nullptr || layer->GetWaterType() == nullptr ||
            layer->GetWaterType()->GetPhysicsSurface() == ignored)
        {
            continue;
        }
        // The limit shrinks with each hit: with a maximum of 50 and a layer hit at 12, later
        // objects are searched only up to 12, and a path at 8 then takes over.
        hit(layer->RayIntersection(ray, std::min(result.distance, maxDistance)));
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        const WaterPath* path = mPaths[i].get();
        if (path == nullptr || path->GetWaterType() == nullptr ||
            path->GetWaterType()->GetPhysicsSurface() == ignored)
        {
            continue;
        }
        unsigned segment = 0;
        float t = 0.0f;
        hit(path->RayIntersection(ray, std::min(result.distance, maxDistance), segment, t));
    }
    return result.distance < std::numeric_limits<float>::infinity();
}

bool Water::GetWaterPointInfo(const Vec3& point, Vec3& surface, Vec3& velocity, const WaterType*& type) const
{
    surface = Vec3();
    velocity = Vec3();
    // The direction has length 1 and points straight up, so a ray distance is also the height of
    // the surface above the point.
    const Ray up(point, Vec3(0.0f, 1.0f, 0.0f));
    float best = std::numeric_limits<float>::infinity();
    const WaterLayer* found = nullptr;
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        const WaterLayer* layer = mLayers[i].get();
        const float d = layer != nullptr ? layer->RayIntersection(up, best) : best;
        if (d < best)
        {
            best = d;
            found = layer;
        }
    }
    // A river nearer than every layer gives its own current.
    const WaterPath* river = nullptr;
    unsigned segment = 0;
    float t = 0.0f;
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        const WaterPath* path = mPaths[i].get();
        unsigned s = 0;
        float at = 0.0f;
        // The segment and position go into locals first, so that a path that loses does not
        // overwrite the values of the best river, which the velocity needs later. A river at the
        // same height as a layer loses to it.
        const float d = path != nullptr ? path->RayIntersection(up, best, s, at) : best;
        if (d < best)
        {
            best = d;
            river = path;
            segment = s;
            t = at;
        }
    }
    if (found == nullptr && river == nullptr)
    {
        // The type is left as the caller set it here, while the surface and velocity are already
        // zero.
        return false;
    }
    surface = point + Vec3(0.0f, best, 0.0f);
    if (river != nullptr)
    {
        river->CalcSurfaceVelocity(segment, t, velocity);
        type = river->GetWaterType();
        return true;
    }
    found->CalcSurfaceVelocity(velocity);
    // Unlike GetIntersection, the search does not skip a layer without a type, so this can be null
    // even though the result is true.
    type = found->GetWaterType();
    return true;
}

bool Water::CreateRipple(const Vec3& position, float size, float strength, unsigned splash)
{
    // Starting 2 units lower also finds a surface slightly below the position. For a position at
    // height 10 the probe is at 8, so a surface at 11.5 (3.5 above the probe) counts and one at 12
    // (4 above) is refused.
    const Vec3 probe(position.x, position.y - 2.0f, position.z);
    Vec3 surface, velocity;
    const WaterType* type = nullptr;
    if (!GetWaterPointInfo(probe, surface, velocity, type) || surface.y - probe.y >= 4.0f)
    {
        return false;
    }
    // A weaker touch makes no ripple but can still make a splash, and the result is true either
    // way: it tells that water was found.
    if (strength >= 1.0f)
    {
        mRipples.AddRipple(surface, 0.0f, 4.0f * size);
    }
    const std::string* effect = nullptr;
    if (type != nullptr)
    {
        // A wake shows only where the position is under water.
        effect = splash == 1   ? (surface.y - position.y > 0.0f ? &type->WakeSplashEffect() : nullptr)
                 : splash == 2 ? &type->ObjectSplashEffect()
                 : splash == 3 ? &type->BodySplashEffect()
                               : nullptr;
    }
    if (effect != nullptr && !effect->empty() && ObjectManager::Get() != nullptr)
    {
        if (EffectEntity* entity = ObjectManager::Get()->CreateObjectFromFileChecked<EffectEntity>(*effect))
        {
            entity->StartEmitting();
            Coords at;
            at.origin = surface;
            entity->AddToWorld(WorldCoords(mRegion, at), true);
        }
    }
    return true;
}

void Water::AddToScene(GraphicsScene& scene, const Frustum& frustum)
{
    if (mRegion == nullptr || !scene.IsRenderFlagSet(kRenderWater))
    {
        return;
    }
    if (!mRenderInterface.AddToScene(scene, mRegion, frustum))
    {
        return;
    }
    // Ripples are a detail: they are left out with the detail objects.
    Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // Without an engine or options the ripples are drawn.
    if (options == nullptr || options->GetBool(Options::kDetailObjects))
    {
        scene.AddRenderable(&mRipples, mRegion);
    }
}

// Resets all reflection surfaces before the early return, so that nothing from an earlier call
// remains when there is no frustum to look through.
void Water::AddReflectionPlanes(GraphicsMTRenderer& renderer, Region* region, const Frustum& frustum) const
{
    // Wave sets have no reflection.
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr)
        {
            mLayers[i]->ResetReflectionSurface();
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr)
        {
            mPaths[i]->ResetReflectionSurface();
        }
    }
    if (mElementSpace == nullptr || frustum.GetNumPlanes() == 0)
    {
        return;
    }
    mVisible.clear();
    mElementSpace->GetInFrustums(mVisible, &frustum, 1, false, true, nullptr);
    mem::vector<GraphicsReflectionPlane*> registered;
    for (const WaterElement* element : mVisible)
    {
        const WaterType* type = element->GetWaterType();
        // Written as a negated comparison so that a reflectivity that is not a number is skipped
        // too.
        if (type == nullptr || !(type->Reflectivity() > 0.0f) || element->GetReflectionSource() == nullptr)
        {
            continue;
        }
        // The element offers its plane as const, but the region must be written into it, so the
        // changeable plane is looked up at its owner.
        GraphicsReflectionPlane* plane = OwnerPlane(element->GetReflectionSource());
        if (plane == nullptr)
        {
            continue;
        }
        // The pieces of one layer share its plane. Five visible pieces add the plane once, and
        // each of the five then passes its own box to the bounds.
        if (std::find(registered.begin(), registered.end(), plane) == registered.end())
        {
            plane->region = region;
            registered.push_back(plane);
            renderer.AddReflectionPlane(*plane);
        }
        renderer.UpdateReflectionPlaneBounds(*plane, element->GetBoundingBox());
    }
    // Emptied at once, so that the member keeps no pointers to pieces that may be deleted before
    // the next call.
    mVisible.clear();
}

GraphicsReflectionPlane* Water::OwnerPlane(const GraphicsReflectionPlane* source) const
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        // Compares addresses, not plane values: two layers at the same height still have separate
        // planes.
        if (mLayers[i] != nullptr && &mLayers[i]->GetReflectionPlane() == source)
        {
            return &mLayers[i]->GetReflectionPlane();
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr && &mPaths[i]->GetReflectionPlane() == source)
        {
            return &mPaths[i]->GetReflectionPlane();
        }
    }
    return nullptr;
}

void Water::UpdateWaveSets(int elapsedMs)
{
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            waveSet->UpdateWaves(elapsedMs);
        }
    }
}

void Water::Update(int elapsedMs)
{
    // A zero or negative time is dropped here, so neither the waves nor the ripples see it.
    if (elapsedMs > 0)
    {
        UpdateWaveSets(elapsedMs);
        mRipples.Update(elapsedMs);
    }
}

void Water::GetBlocksInFrustum(mem::vector<WaterElement*>& out, const Frustum* frustums, unsigned count) const
{
    if (mElementSpace != nullptr)
    {
        mElementSpace->GetInFrustums(out, frustums, count, false, false, nullptr);
    }
}

void Water::PreLoadFrustums(const Frustum* frustums, unsigned count)
{
    // Its own list: the reflection planes' list belongs to the scene building.
    mem::vector<WaterElement*> shown;
    GetBlocksInFrustum(shown, frustums, count);
}

void Water::CreatePhysics()
{
    // Paths and wave sets take no part in the simulation.
    PhysicsEngine2* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    for (unsigned i = 0; physics != nullptr && i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->CreatePhysics(*physics);
        }
    }
}

void Water::DestroyPhysics()
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->DestroyPhysics();
        }
    }
}

// Lets go of the geometry and buffers but keeps the objects, their slots and the element space, so
// that PostDeviceReset can rebuild from them. The two must stay in step: geometry or buffers
// released here need a matching call there.
void Water::PreDeviceReset()
{
    DestroyIndexBuffers();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->DestroyBlockGeometry();
            layer->ResetReflectionSurface();
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (WaterPath* path = mPaths[i].get())
        {
            path->DestroySegmentGeometry();
            path->ResetReflectionSurface();
        }
    }
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            waveSet->DestroySegmentGeometry();
        }
    }
    mRipples.DestroyBuffers();
}

void Water::PostDeviceReset()
{
    // The shared index buffers come back first, followed by the geometry of each object.
    // Reflection surfaces are not remade here.
    CreateIndexBuffers();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->ConstructBlockGeometry();
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (WaterPath* path = mPaths[i].get())
        {
            path->ConstructSegmentGeometry();
        }
    }
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            waveSet->ConstructSegmentGeometry();
        }
    }
    mRipples.CreateBuffers();
}

} // namespace GAME
