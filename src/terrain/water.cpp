#include "terrain/water.h"

#include "engine/uncategorisedlog.h"

#include <limits>

namespace GAME
{

void WaterRipples::Update(int)
{
    // Ripples are added by CreateRipple once the water's layers and render set exist.
}

Water::Water(Region* region) : mRegion(region) {}

Water::~Water() = default;

void Water::Initialize(unsigned width, unsigned height, const TerrainBase* terrain, const GridBase* grid)
{
    mTerrain = terrain;
    mGrid = grid;
    mWidth = width;
    mHeight = height;
    // Every layer's block grid: blocks of 9 units.
    mNumBlocksX = (width + 8) / 9;
    mNumBlocksY = (height + 8) / 9;
    // The element space, the shared index buffers, the render interface and the waves shader
    // join with the water's layers and rendering.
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

void Water::AddToScene(GraphicsScene&, const Frustum&)
{
    // The render interface adds the visible layers' batches with the water's rendering.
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
    // The layers' geometry and the shared buffers are released here with the water's rendering.
}

void Water::PostDeviceReset() {}

} // namespace GAME
