#include "terrain/water.h"

#include "engine/core/asciicase.h"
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
#include "terrain/watertype.h"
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
constexpr unsigned kBlockIndices = 1280;
constexpr unsigned kWavesIndices = 1008;

} // namespace

Water::Water(Region* region) : mRegion(region), mRenderInterface(this) {}

Water::~Water()
{
    DestroyContents();
}

const Name& Water::GetWavesStyle(unsigned i) const
{
    return i < 3 ? kWavesStyles[i] : Name::noName;
}

void Water::CreateIndexBuffers()
{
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
        for (uint16_t index : {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)})
        {
            *out++ = index;
        }
    }
    for (unsigned k = 0; k < 3; ++k)
    {
        for (unsigned c = 0; c <= 50; ++c)
        {
            *out++ = uint16_t(4 * c + k);
            *out++ = uint16_t(4 * c + k + 1);
        }
    }
    for (unsigned c = 0; c <= 50; ++c)
    {
        *out++ = uint16_t(2 * c);
        *out++ = uint16_t(2 * c + 1);
    }
    mWavesIndices = mDevice->CreateIndexBuffer(kWavesIndices, 2, waves, 0);
}

void Water::DestroyIndexBuffers()
{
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
    // Paths remove their elements here too, with the water's curves.
    for (std::unique_ptr<WaterLayer>& layer : mLayers)
    {
        layer.reset();
    }
    for (std::unique_ptr<WaterWaveSet>& waveSet : mWaveSets)
    {
        waveSet.reset();
    }
    mElementSpace.reset();
    DestroyIndexBuffers();
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && mWavesShader != nullptr)
    {
        graphics->UnloadShader2(mWavesShader);
    }
    mWavesShader = nullptr;
    mRenderInterface.Destroy();
}

void Water::Initialize(unsigned width, unsigned height, const TerrainBase* terrain, const GridBase* grid)
{
    mTerrain = terrain;
    mGrid = grid;
    mWidth = width;
    mHeight = height;
    // Every layer's block grid: blocks of 9 units.
    mNumBlocksX = (width + 8) / 9;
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
    return i < mNumLayers ? mLayers[i].get() : nullptr;
}

WaterLayer* Water::AddWaterLayer(const char* typeName, float height)
{
    if (mDevice == nullptr || mElementSpace == nullptr || mNumLayers >= kMaxLayers)
    {
        return nullptr;
    }
    const auto free = std::find(mLayers.begin(), mLayers.end(), nullptr);
    if (free == mLayers.end())
    {
        return nullptr;
    }
    const unsigned i = unsigned(free - mLayers.begin());
    *free = std::make_unique<WaterLayer>(i, mNumBlocksX, mNumBlocksY, 9.0f, *mElementSpace, mDevice, this);
    (*free)->Initialize(typeName, height, Vec2(float(mWidth), float(mHeight)));
    mNumLayers = std::max(mNumLayers, i + 1);
    return free->get();
}

void Water::ReleaseLayerSlot(unsigned i)
{
    mLayers[i].reset();
    if (i + 1 == mNumLayers)
    {
        --mNumLayers;
    }
}

void Water::RemoveWaterLayer(WaterLayer*& layer)
{
    if (layer == nullptr)
    {
        return;
    }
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
        if (layer != nullptr && layer->GetWaterTypeName() != nullptr && layer->GetHeight() == height &&
            EqualsNoCase(layer->GetWaterTypeName(), typeName != nullptr ? typeName : ""))
        {
            return layer;
        }
    }
    return nullptr;
}

WaterWaveSet* Water::GetWaveSet(unsigned i) const
{
    return i < mNumWaveSets ? mWaveSets[i].get() : nullptr;
}

WaterWaveSet* Water::AddWaveSet(float height, const ControlPoint& first)
{
    if (mDevice == nullptr || mElementSpace == nullptr || mNumWaveSets >= kMaxWaveSets)
    {
        return nullptr;
    }
    const auto free = std::find(mWaveSets.begin(), mWaveSets.end(), nullptr);
    if (free == mWaveSets.end())
    {
        return nullptr;
    }
    const unsigned i = unsigned(free - mWaveSets.begin());
    *free = std::make_unique<WaterWaveSet>(i, *mElementSpace, mDevice, this);
    (*free)->Initialize(height, first);
    mNumWaveSets = std::max(mNumWaveSets, i + 1);
    return free->get();
}

void Water::ReleaseWaveSetSlot(unsigned i)
{
    mWaveSets[i].reset();
    if (i + 1 == mNumWaveSets)
    {
        --mNumWaveSets;
    }
}

void Water::Mirror(const Vec3& centre, bool mirrorX, bool mirrorZ, bool mirrorXZ)
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            if (mirrorXZ)
            {
                layer->MirrorXZ();
            }
            if (mirrorX)
            {
                layer->MirrorX(centre.x);
            }
            if (mirrorZ)
            {
                layer->MirrorZ(centre.z);
            }
        }
    }
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (WaterWaveSet* waveSet = mWaveSets[i].get())
        {
            if (mirrorXZ)
            {
                waveSet->MirrorXZ();
            }
            if (mirrorX)
            {
                waveSet->MirrorX(centre.x);
            }
            if (mirrorZ)
            {
                waveSet->MirrorZ(centre.z);
            }
        }
    }
}

bool Water::GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface ignored,
                            float maxDistance) const
{
    result.distance = std::numeric_limits<float>::infinity();
    result.point = Vec3();
    if (ignored == static_cast<PhysicsSurface>(0))
    {
        return false;
    }
    // The surface decides only whether water is ignored: every hit reports water (7).
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        const WaterLayer* layer = mLayers[i].get();
        if (layer == nullptr || layer->GetWaterType() == nullptr ||
            layer->GetWaterType()->GetPhysicsSurface() == ignored)
        {
            continue;
        }
        const float d = layer->RayIntersection(ray, std::min(result.distance, maxDistance));
        if (d < result.distance)
        {
            result.distance = d;
            result.point = ray.origin + ray.direction * d;
            result.surface = static_cast<PhysicsSurface>(7);
        }
    }
    return result.distance < std::numeric_limits<float>::infinity();
}

bool Water::GetWaterPointInfo(const Vec3& point, Vec3& surface, Vec3& velocity, const WaterType*& type) const
{
    surface = Vec3();
    velocity = Vec3();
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
    // River paths answer here too, with the water's curves.
    if (found == nullptr)
    {
        return false;
    }
    surface = point + Vec3(0.0f, best, 0.0f);
    found->CalcSurfaceVelocity(velocity);
    type = found->GetWaterType();
    return true;
}

bool Water::CreateRipple(const Vec3& position, float size, float strength, unsigned splash)
{
    const Vec3 probe(position.x, position.y - 2.0f, position.z);
    Vec3 surface, velocity;
    const WaterType* type = nullptr;
    if (!GetWaterPointInfo(probe, surface, velocity, type) || surface.y - probe.y >= 4.0f)
    {
        return false;
    }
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
    if (options == nullptr || options->GetBool(Options::kDetailObjects))
    {
        scene.AddRenderable(&mRipples, mRegion);
    }
}

void Water::AddReflectionPlanes(GraphicsMTRenderer& renderer, Region* region, const Frustum& frustum) const
{
    // Rivers clear and register their planes here too, with the water's curves.
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr)
        {
            mLayers[i]->ResetReflectionSurface();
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
        if (type == nullptr || !(type->Reflectivity() > 0.0f) || element->GetReflectionSource() == nullptr)
        {
            continue;
        }
        GraphicsReflectionPlane* plane = OwnerPlane(element->GetReflectionSource());
        if (plane == nullptr)
        {
            continue;
        }
        if (std::find(registered.begin(), registered.end(), plane) == registered.end())
        {
            plane->region = region;
            registered.push_back(plane);
            renderer.AddReflectionPlane(*plane);
        }
        renderer.UpdateReflectionPlaneBounds(*plane, element->GetBoundingBox());
    }
    mVisible.clear();
}

GraphicsReflectionPlane* Water::OwnerPlane(const GraphicsReflectionPlane* source) const
{
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr && &mLayers[i]->GetReflectionPlane() == source)
        {
            return &mLayers[i]->GetReflectionPlane();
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

void Water::PreDeviceReset()
{
    // The paths' geometry is released here too, with the water's curves.
    DestroyIndexBuffers();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->DestroyBlockGeometry();
            layer->ResetReflectionSurface();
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
    CreateIndexBuffers();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (WaterLayer* layer = mLayers[i].get())
        {
            layer->ConstructBlockGeometry();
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
