#include "terrain/water.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderflag.h"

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
    // Layers, paths and wave sets remove their elements here before the space goes.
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

bool Water::Load(BinaryReader&)
{
    // The water data (types, layers, paths and wave sets) is read with the water's layers.
    LogUncategorised(kLogError, "Water: water data is not read by this engine");
    return false;
}

bool Water::GetIntersection(const Ray&, Intersection& result, PhysicsSurface, float) const
{
    result.distance = std::numeric_limits<float>::infinity();
    result.point = Vec3();
    // Layers and paths answer here with the water's layers and curves; without them nothing is
    // hit.
    return false;
}

bool Water::CreateRipple(const Vec3&, float, float, unsigned)
{
    // Without layers or paths no surface lies above any position.
    return false;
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

void Water::AddReflectionPlanes(GraphicsMTRenderer&, Region*, const Frustum&) const
{
    // The visible layers register their heights here with the water's layers.
}

void Water::UpdateWaveSets(int)
{
    // Each wave set's waves advance here with the shore wave sets.
}

void Water::CreatePhysics()
{
    // Each layer joins the simulation here with the water's layers.
}

void Water::DestroyPhysics() {}

void Water::PreDeviceReset()
{
    // The layers', paths' and wave sets' geometry is released here with those objects.
    DestroyIndexBuffers();
    mRipples.DestroyBuffers();
}

void Water::PostDeviceReset()
{
    CreateIndexBuffers();
    mRipples.CreateBuffers();
}

} // namespace GAME
