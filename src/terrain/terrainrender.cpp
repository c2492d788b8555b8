// The editable terrain's render side: its map geometry follows the edits, each layer keeps an
// opacity texture and a clutter index buffer on the device, and the editor draws its debug
// overlays through the primitive drawer.
#include "engine/engine.h"
#include "engine/math/coords.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terrain.h"
#include "terrain/terrainrenderinterface.h"
#include "terrain/terraintype.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/level.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Keeps the terrain's device resources in step with its layers and draws two debug overlays.
// Update applies pending edits before the terrain objects are updated, and AddToScene hands
// objects over together with the render interface. A device reset runs in two halves:
// PreDeviceReset drops layer data and map geometry, PostDeviceReset builds them again. Methods
// that visit objects gather them in mSceneObjects, a shared scratch list, so they must not run
// inside one another. RenderBorder and RenderImpassableAreas send their vertices through a
// FlushingDrawer.
constexpr const char* kImpassableShaderFile = "Shaders/Debug/Impassable.ssh";
// Flag value the opacity textures are made with.
constexpr unsigned kOpacityTextureFlags = 8;
// The drawer is flushed once more than this many vertices wait.
constexpr unsigned kVerticesPerFlush = 900;

GraphicsShader2* LoadImpassableShader()
{
    const GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->LoadShader2(kImpassableShaderFile) : nullptr;
}

// Clears the caller's pointer even when no graphics engine is left to unload through, so a
// repeated call does nothing.
void ReleaseTerrainShader(GraphicsShader2*& shader)
{
    if (shader != nullptr)
    {
        if (const GraphicsEngine* graphics = GetEngineGraphics())
        {
            graphics->UnloadShader2(shader);
        }
        shader = nullptr;
    }
}

// Counts the vertices handed to a drawer and flushes it past the limit.
class FlushingDrawer
{
public:
    explicit FlushingDrawer(GraphicsPrimitiveDrawer& drawer) : mDrawer(drawer) {}
    // Sends whatever is still waiting, so a method only has to let the object go out of scope; the
    // drawer must outlive it.
    ~FlushingDrawer() { mDrawer.Flush(); }
    FlushingDrawer(const FlushingDrawer&) = delete;
    FlushingDrawer& operator=(const FlushingDrawer&) = delete;

    void Vertex(const Vec3& position)
    {
        mDrawer.SetVertex(position);
        if (++mPending > kVerticesPerFlush)
        {
            mDrawer.Flush();
            mPending = 0;
        }
    }
    GraphicsPrimitiveDrawer& Drawer() { return mDrawer; }

private:
    GraphicsPrimitiveDrawer& mDrawer;
    unsigned mPending = 0;
};

} // namespace

void Terrain::OpenRenderSide()
{
    // This reference is separate from mImpassableShader: each has its own load and its own
    // release. This one lasts from OpenRenderSide to CloseRenderSide, while DestroyRenderData and
    // CreateRenderData can drop and reload the other in between.
    mImpassableShaderRef = LoadImpassableShader();
    mRenderInterface = std::make_unique<TerrainRenderInterface>(this);
}

void Terrain::CloseRenderSide()
{
    ReleaseTerrainShader(mImpassableShaderRef);
    DestroyRenderData();
}

void Terrain::CreateRenderData()
{
    if (mRenderInterface == nullptr)
    {
        mRenderInterface = std::make_unique<TerrainRenderInterface>(this);
    }
    if (mImpassableShader == nullptr)
    {
        mImpassableShader = LoadImpassableShader();
    }
    CreateMapGeometry();
}

void Terrain::DestroyRenderData()
{
    ReleaseTerrainShader(mImpassableShader);
    mRenderInterface.reset();
}

void Terrain::Update(const Frustum* frustums, unsigned count, int param)
{
    ProcessDirtyRects();
    // Nothing left after ProcessDirtyRects, which paints first; kept in the order edits expect.
    ProcessDirtyOpacityRects();
    UpdateObjects(frustums, count, param);
}

void Terrain::AddToScene(GraphicsScene& scene, const Frustum& frustum)
{
    AddObjectsToScene(scene, frustum, mRenderInterface.get());
}

void Terrain::PreLoadFrustums(const Frustum* frustums, unsigned count)
{
    if (GetObjectSpace() == nullptr)
    {
        return;
    }
    mSceneObjects.clear();
    GetObjectsInFrustum(mSceneObjects, frustums, count, nullptr);
    for (TerrainObject* object : mSceneObjects)
    {
        if (object->GetLoadState() != 2)
        {
            object->PreLoad(true);
        }
    }
    // Emptied again so that no object pointers are kept between calls, when the objects may be
    // gone.
    mSceneObjects.clear();
}

void Terrain::CreateLayerDeviceData(unsigned index)
{
    TerrainLayer& layer = mLayers[index];
    RenderDevice* device = GetEngineRenderDevice() != nullptr ? Device() : nullptr;
    // One texel per cell, so 129 by 129 samples give a 128 by 128 texture. The cell count is
    // tested first because with no samples the unsigned subtraction would wrap. A texture that
    // exists is left alone; later opacity changes go through UpdateLayerOpacity.
    if (device != nullptr && layer.opacityTexture == nullptr && NumCells() > 0)
    {
        layer.opacityTexture =
            device->CreateTexture(GetNumXSamples() - 1, GetNumYSamples() - 1, kRenderFormatAlpha8,
                                  layer.opacity.data(), kOpacityTextureFlags);
    }
    CreateClutterIndexBuffer(index);
}

void Terrain::CreateClutterIndexBuffer(unsigned layer)
{
    if (layer < mLayers.size())
    {
        BuildClutterIndexBuffer(mLayers[layer].type, layer, mLayers[layer]);
    }
}

const TerrainBase::LayerDeviceData* Terrain::GetLayerDeviceData(unsigned layer) const
{
    // Points into mLayers, so the result must not be held while layers are added or removed.
    return layer < mLayers.size() ? &mLayers[layer] : nullptr;
}

void Terrain::UpdateLayerOpacity(unsigned layer)
{
    // A layer without a texture needs no upload: CreateLayerDeviceData fills the texture from the
    // same opacity data when it makes it.
    if (layer < mLayers.size() && mLayers[layer].opacityTexture != nullptr && NumCells() > 0)
    {
        // The whole texture, from packed rows.
        mLayers[layer].opacityTexture->Update(mLayers[layer].opacity.data(), 0, 0, 0, 0, 0);
    }
}

bool Terrain::IsLayerDrawn(unsigned layer, unsigned x, unsigned z) const
{
    // Coordinates name cells, one fewer than samples each way: with 5 samples x runs from 0 to 3,
    // and cell (3, 2) is entry 2 * 4 + 3 = 11 of the coverage.
    if (layer >= mLayers.size() || x + 1 >= GetNumXSamples() || z + 1 >= GetNumYSamples())
    {
        return false;
    }
    return mLayers[layer].coverage[size_t(z) * (GetNumXSamples() - 1) + x] > kCoverageClear &&
           !IsInvisible(int(x), int(z));
}

const GraphicsShader2* Terrain::GetLayerShader() const
{
    return mRenderInterface != nullptr ? mRenderInterface->GetLayerShader() : nullptr;
}

void Terrain::NotifyLayersChanged()
{
    mSceneObjects.clear();
    GetAllObjects(mSceneObjects);
    for (TerrainObject* object : mSceneObjects)
    {
        object->OnLayersChanged();
    }
    mSceneObjects.clear();
}

void Terrain::NotifyLayersChanged(const DirtyRectSet& cells)
{
    // An empty set tells no one, whereas the overload without arguments tells every object.
    if (cells.GetNumRects() == 0)
    {
        return;
    }
    mSceneObjects.clear();
    GetObjectsInDirtySet(mSceneObjects, cells, 0);
    for (TerrainObject* object : mSceneObjects)
    {
        object->OnLayersChanged();
    }
    mSceneObjects.clear();
}

void Terrain::PreDeviceReset()
{
    // The base class goes first here and last in PostDeviceReset, so the two halves mirror each
    // other.
    TerrainBase::PreDeviceReset();
    for (TerrainLayer& layer : mLayers)
    {
        DestroyLayerDeviceData(layer);
    }
    DestroyMapGeometry();
}

void Terrain::PostDeviceReset()
{
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        CreateLayerDeviceData(i);
    }
    CreateMapGeometry();
    TerrainBase::PostDeviceReset();
}

void Terrain::DestroyMapGeometry()
{
    TerrainBase::DestroyMapGeometry();
    // The grass cache goes with the map geometry whenever that is torn down, a device reset
    // included.
    DestroyGrassCache();
}

void Terrain::AddDebugSegment(const Vec3& from, const Vec3& to, float value)
{
    mDebugSegments.push_back(DebugSegment{from, to, value});
}

void Terrain::RenderBorder(GraphicsPrimitiveDrawer& drawer) const
{
    const unsigned width = GetNumXSamples();
    const unsigned height = GetNumYSamples();
    // Also keeps height - 1 and width - 1 below from wrapping round.
    if (width == 0 || height == 0)
    {
        return;
    }
    Region* region = GetRegion();
    Level* level = region != nullptr ? region->GetLevel(true) : nullptr;
    const bool navigable = level != nullptr && level->GetNavigationData() != nullptr;
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    // Green tells that the level has navigation data; red covers a missing region or level as
    // well.
    drawer.SetColor(navigable ? Color(0.0f, 1.0f, 0.0f, 1.0f) : Color(1.0f, 0.0f, 0.0f, 1.0f));
    FlushingDrawer out(drawer);
    const auto sample = [this](unsigned x, unsigned z) { return Vec3(float(x), GetHeight(x, z), float(z)); };
    for (unsigned x = 0; x + 1 < width; ++x)
    {
        for (unsigned z : {0u, height - 1})
        {
            out.Vertex(sample(x, z));
            out.Vertex(sample(x + 1, z));
        }
    }
    for (unsigned z = 0; z + 1 < height; ++z)
    {
        for (unsigned x : {0u, width - 1})
        {
            out.Vertex(sample(x, z));
            out.Vertex(sample(x, z + 1));
        }
    }
}

void Terrain::RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const
{
    if (const GraphicsEngine* graphics = GetEngineGraphics())
    {
        drawer.SetShader(graphics->GetOverlayShader());
    }
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    FlushingDrawer out(drawer);
    const auto corner = [this, &coords](unsigned x, unsigned z)
    { return coords.TransformPoint(Vec3(float(x), GetHeight(x, z), float(z))); };
    for (unsigned x = 0; x + 1 < GetNumXSamples(); ++x)
    {
        for (unsigned z = 0; z + 1 < GetNumYSamples(); ++z)
        {
            if (!IsImpassable(x, z))
            {
                continue;
            }
            // The alpha alternates like a chessboard, which tells neighbouring cells apart: cell
            // (2, 4) gets 0.25 and (2, 3) gets 0.125.
            drawer.SetColor(Color(1.0f, 0.0f, 0.0f, (x % 2) == (z % 2) ? 0.25f : 0.125f));
            // Two triangles that share the diagonal from (x, z + 1) to (x + 1, z).
            for (const auto& [cx, cz] :
                 {std::pair{x, z + 1}, {x + 1, z + 1}, {x + 1, z}, {x, z + 1}, {x + 1, z}, {x, z}})
            {
                out.Vertex(corner(cx, cz));
            }
        }
    }
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    for (const DebugSegment& segment : mDebugSegments)
    {
        // Segments take the same transform as the cell corners, so AddDebugSegment expects them in
        // the terrain's own coordinates.
        out.Vertex(coords.TransformPoint(segment.from));
        out.Vertex(coords.TransformPoint(segment.to));
    }
}

} // namespace GAME
