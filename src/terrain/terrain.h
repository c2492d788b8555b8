#pragma once
// The editable height-field ground: kind 0 of TerrainBase, made for a new level by New or read
// from a level's editor-form ground chunk.
#include "terrain/terrainbase.h"
#include "ui/dirtyrectset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class BinaryWriter;
struct Coords;
class GraphicsPrimitiveDrawer;
class ImpassableData;
class TerrainRenderInterface;
class TerrainType;

class Terrain : public TerrainBase
{
public:
    // A sample's height blended from two: base + (second - base) * weight.
    struct Offset
    {
        float base = 0.0f;
        float second = 0.0f;
        float weight = 0.0f;
    };

    // Per-cell layer coverage, rebuilt from the opacities.
    enum Coverage : int32_t
    {
        kCoverageHidden = 0,
        kCoverageClear = 1,
        kCoveragePartial = 2,
        kCoverageOpaque = 3,
    };

    // A texture layer. A layer whose type record cannot be made keeps its name and opacities
    // as a typeless placeholder, so a level opened and saved again loses no painted layer.
    struct TerrainLayer : LayerDeviceData
    {
        TerrainType* type = nullptr;
        std::string name;
        std::vector<uint8_t> opacity;  // one byte a cell, 255 opaque
        std::vector<int32_t> coverage; // one Coverage a cell; -1 before the first rebuild
    };

    explicit Terrain(Region* region);
    ~Terrain() override;

    // A flat grid of cellsX by cellsZ cells (one more sample each way), all heights 0, with its
    // blocks and object space.
    void New(unsigned cellsX, unsigned cellsZ);
    // Sets the sample's base height, dropping any blend; samples outside the grid are ignored,
    // and the height is held as SetOffset holds it. The blocks follow at the next
    // ProcessDirtyRects.
    void SetHeight(unsigned x, unsigned z, float height);
    // Paints one cell of a layer above the base, which stays opaque; the coverage around it
    // follows at the next ProcessDirtyRects.
    void SetLayerOpacity(unsigned layer, unsigned x, unsigned z, uint8_t opacity);
    // Bilinear over the cell at (x, z) and its neighbours (the last cell standing in for those
    // past it); the low byte of the integer result.
    uint8_t GetLayerOpacityInterpolated(unsigned layer, float x, float z) const override
    {
        return InterpolateLayerOpacity(layer, x, z);
    }
    // The cell's impassable flag; true outside the cell grid.
    bool IsImpassable(unsigned x, unsigned z) const;
    // Mode 0 leaves the cell as it is, 1 makes it passable, any other value impassable; cells
    // outside the grid are ignored.
    void SetPassable(unsigned x, unsigned z, unsigned char mode);
    // Every cell takes the navigation grid's flag (impassable outside its grid); nothing when
    // the data was neither loaded nor primed.
    void SetImpassableData(const ImpassableData& data);
    // The editor form: sizes, layers with their opacities, samples, offsets and cell flags.
    void Save(BinaryWriter& writer) const;
    // The run-time form shipped levels load into a TerrainRT.
    void SaveRunTimeFormat(BinaryWriter& writer) const;

    // Appends a layer painted with the type of that record file: false when the record makes
    // no terrain type or a layer already uses it (names compared case- and slash-blind, with a
    // line).
    bool AddLayer(const std::string& typeFile);
    // Repaints the layer with the type of that record file, keeping its paint and coverage; false,
    // with nothing changed, when the record makes no terrain type or another layer already uses
    // it (names compared case- and slash-blind, with a line).
    bool SetLayerTerrainType(unsigned layer, const char* typeFile);
    void MoveUpLayer(unsigned layer);
    void MoveDownLayer(unsigned layer);
    void DeleteLayer(unsigned layer);
    unsigned GetNumTextureLayers() const override { return unsigned(mLayers.size()); }
    TerrainType* GetLayerTerrainType(unsigned layer) override;
    const TerrainType* GetLayerTerrainType(unsigned layer) const override;
    const TerrainLayer& GetTerrainLayer(int layer) const { return mLayers[size_t(layer)]; }
    uint8_t GetLayerOpacity(unsigned layer, unsigned x, unsigned z) const override;
    // Rebuilds the coverage of every layer over the cell rectangle.
    void UpdateVisibilityMap(int x, int z, int width, int height);
    bool IsInvisible(int x, int z) const override;
    void SetInvisible(unsigned x, unsigned z, bool invisible);
    const std::vector<Offset>& GetOffset() const { return mOffsets; }

    // Rebuilds what the editor's changes left dirty, the paint first (ProcessDirtyOpacityRects),
    // then the heights: the map vertices, and the objects over each rectangle and five samples
    // around it, whose boxes and places in the object space follow the new heights. Called by
    // the level's post-load in the editor.
    void ProcessDirtyRects();
    // Rebuilds the coverage under each painted rectangle and tells the objects over them.
    void ProcessDirtyOpacityRects();
    // The objects over any of the rectangles grown by the margin on x and z, at the object
    // space's height, each once, ordered by address.
    void GetObjectsInDirtySet(mem::vector<TerrainObject*>& out, const DirtyRectSet& set, int margin) const;
    // Appends the index of each block a rectangle may reach that out does not list yet.
    void GetBlocksInDirtySet(const DirtyRectSet& set, mem::vector<int>& out) const;
    // Resize the grid along one side, keeping the samples, cells and paint both sizes share; new
    // ground is flat at height 0, visible, passable and shows only the base layer. A count the
    // stored forms cannot hold (other than 1 or 2^n + 1, or above TerrainRT::kMaxSamplesPerSide)
    // is refused with the log line Load gives such a size; an empty terrain counts as one sample
    // along the other side.
    void SetNumXSamples(int count);
    void SetNumYSamples(int count);

    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                         int& cellZ) const override;
    using TerrainBase::GetIntersection;
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                         const IntVec3& offset) const override;
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                         float unused) const override;
    void Unload() override;
    bool Load(BinaryReader& reader, int levelVersion) override;
    // The layers the last Load read and refused, each naming a record an earlier layer has: a
    // save writes the ground without them and their paint.
    unsigned GetNumLayersLeftOut() const { return mLayersLeftOut; }
    bool LoadRenderData() override { return true; }
    float GetHeightInterpolated(float x, float z) const override { return InterpolateHeight(x, z); }
    float GetHeight(unsigned x, unsigned z) const override { return mHeights[z * GetNumXSamples() + x]; }
    float GetHeightInternal(unsigned x, unsigned z) const { return GetHeight(x, z); }
    // (x, height, z) of the sample; (x, z) must lie on the grid.
    void GetTerrainVertex(Vec3& out, unsigned x, unsigned z) const
    {
        out = Vec3(float(x), GetHeight(x, z), float(z));
    }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override { return InterpolateNormal(x, z); }

    // --- Passability, offsets and edit rectangles (bodies in terrainpathing.cpp) ---
    // Every cell is rewritten: passable when its first corner sample is invisible, else
    // impassable exactly when SlopeImpassable says so.
    void PathingFirstPass();
    // True when a corner of the cell lies more than 0.6 from the mean of its four corners, and
    // for a cell outside the grid.
    bool SlopeImpassable(int x, int z) const;
    // The layers visible over the box's cells, bottom to top, starting at the highest layer
    // that covers every one of them.
    void GetLayersInBox(mem::vector<unsigned>& out, const ABBox& box) const override;
    float GetBaseHeight(unsigned x, unsigned z) const
    {
        return mOffsets[size_t(z) * GetNumXSamples() + x].base;
    }
    // Both rewrite the sample's height from its offset record; the caller reports the edit
    // with AddDirtyRect. Heights (and the blend) past the world's bound are held to it
    // (IsHeldHeight); a height that is not a number, or a weight that is not finite, is refused
    // with a line and the sample keeps its record.
    void SetBaseHeight(unsigned x, unsigned z, float height);
    void SetOffset(unsigned x, unsigned z, const Offset& offset);
    // Sample rectangles whose heights, and cell rectangles whose layer coverage, are rebuilt
    // at the next ProcessDirtyRects; each set stays free of overlaps.
    void AddDirtyRect(const DirtyRect& rect) { mHeightDirty.AddRect(rect); }
    void AddOpacityDirtyRect(const DirtyRect& rect) { mOpacityDirty.AddRect(rect); }
    // The sample rectangle an edit inside the box touches, with a margin, kept inside the grid.
    DirtyRect GetRectForBox(const ABBox& box) const;
    static ABBox GetBoxForRect(const DirtyRect& rect);
    // --- end of passability, offsets and edit rectangles ---

    // ==== Render side: map geometry, layer device data, grass cache, drawing, device resets ====
    // (bodies in terrainrender.cpp)

    // Evicting past this many cached grass geometries keeps at most one more.
    static constexpr size_t maxGrassBufferCacheSize = kGrassCacheCapacity - 1;
    static constexpr bool useGrassBufferCache = true;
    // A segment the impassable-area overlay draws in white; the editor's tools fill them.
    struct DebugSegment
    {
        Vec3 from;
        Vec3 to;
        float value = 0.0f;
    };

    // Processes the edits (paint, then heights), then updates the objects in the frusta.
    void Update(const Frustum* frustums, unsigned count, int param) override;
    // Every object of the space in the frustum into the scene, then one batch of them.
    void AddToScene(GraphicsScene& scene, const Frustum& frustum) override;
    // Preloads, with render data, every object in the frusta not yet loaded that far.
    void PreLoadFrustums(const Frustum* frustums, unsigned count) override;
    // Drops the layers' opacity textures and clutter index buffers and the map geometry.
    void PreDeviceReset() override;
    // Remakes them from the layers' bytes and the heights.
    void PostDeviceReset() override;
    // The map geometry goes, and the cached grass geometries with it.
    void DestroyMapGeometry() override;
    // Copies the layer's opacity bytes into its opacity texture.
    void UpdateLayerOpacity(unsigned layer);
    // The layer's clutter mesh faces for the grass planes; none without a clutter mesh.
    virtual void CreateClutterIndexBuffer(unsigned layer);
    RenderIndexBuffer* GetIndexBufferForLayer(int layer) const
    {
        return GetClutterIndexBuffer(unsigned(layer));
    }
    // The coverage shows the layer on the cell and its lowest sample is visible.
    bool IsLayerDrawn(unsigned layer, unsigned x, unsigned z) const override;
    const GraphicsShader2* GetLayerShader() const override;
    TerrainRenderInterface* GetRenderInterface() const { return mRenderInterface.get(); }
    // Null without a shader manager or before New or Load.
    const GraphicsShader2* GetImpassableShader() const { return mImpassableShader; }
    // The grid's outline at the samples' heights: green when the region's level holds
    // navigation data, else red.
    void RenderBorder(GraphicsPrimitiveDrawer& drawer) const;
    // The impassable cells as translucent red checks, then the debug segments in white, both
    // carried through the coordinates.
    void RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const;
    void AddDebugSegment(const Vec3& from, const Vec3& to, float value);
    void ClearDebugSegments() { mDebugSegments.clear(); }
    void ShowTextureComplexity(bool show) { mShowTextureComplexity = show; }
    bool IsShowingTextureComplexity() const { return mShowTextureComplexity; }

protected:
    const LayerDeviceData* GetLayerDeviceData(unsigned layer) const override;

private:
    // The constructor's and destructor's share: the impassable shader held for the terrain's
    // life and the first render interface.
    void OpenRenderSide();
    void CloseRenderSide();
    // Render interface, impassable shader and map geometry of a new or loaded grid.
    void CreateRenderData();
    // The render interface and impassable shader go; for Unload.
    void DestroyRenderData();
    // The layer's opacity texture from its bytes and its clutter index buffer.
    void CreateLayerDeviceData(unsigned layer);
    // OnLayersChanged on every object, or on those over the cell rectangles.
    void NotifyLayersChanged();
    void NotifyLayersChanged(const DirtyRectSet& cells);

    std::unique_ptr<TerrainRenderInterface> mRenderInterface;
    std::vector<DebugSegment> mDebugSegments;
    // Held from New or Load to Unload, and from construction to destruction.
    GraphicsShader2* mImpassableShader = nullptr;
    GraphicsShader2* mImpassableShaderRef = nullptr;
    bool mShowTextureComplexity = false;
    // ==== End of the render side ====

    // Adds the layer; a null opacity gives a new layer its default. With keepUnmade, a record
    // that makes no type still yields a placeholder layer.
    bool InternalAddLayer(const std::string& typeFile, const uint8_t* opacity, bool keepUnmade);
    void DestroyLayers();
    // The record name a layer is stored by: its type's, or the placeholder's own.
    std::string GetLayerName(size_t layer) const;
    // True, with a line, when a layer other than that one already has the record name.
    bool RefuseLayerType(const std::string& name, size_t layer) const;
    void UpdateWholeVisibilityMap();
    unsigned NumCells() const;
    void AllocateGrids(unsigned width, unsigned height);
    // SetNumXSamples and SetNumYSamples: every grid re-cut to the new size, then the device
    // data, blocks and object space made again.
    void Resize(int width, int height);

    // --- Passability and offsets (terrainpathing.cpp) ---
    // Heights of the rectangle's samples back to their base heights; the blends are dropped.
    void UpdateHeightMap(const DirtyRect& rect);
    // --- end of passability and offsets ---

    // How far around an edited rectangle objects are rebuilt.
    static constexpr int kHeightEditMargin = 5;

    // Sample (x, z) at z * numXSamples + x.
    std::vector<float> mHeights;
    std::vector<uint8_t> mInvisible;
    std::vector<Offset> mOffsets;
    std::vector<TerrainLayer> mLayers;
    unsigned mLayersLeftOut = 0;
    DirtyRectSet mHeightDirty;  // samples
    DirtyRectSet mOpacityDirty; // cells
    // Impassable flag per cell, (numXSamples - 1) by (numYSamples - 1), row by row.
    std::vector<uint8_t> mCells;
};

} // namespace GAME
