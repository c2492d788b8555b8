#pragma once
// Painted ground layers and grass laid over the flat faces of an actor's mesh (a bridge, a rock,
// a floor), so that it looks like the ground around it. The editable form follows the region's
// terrain layers and can be painted; the run-time form only grows grass on layers with data.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "engine/worldcoords.h"
#include "render/graphicsrenderable.h"
#include "terrain/grassobject.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Actor;
class BinaryReader;
class BinaryWriter;
struct Coords;
class GraphicsMeshInstance;
class GraphicsScene;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// Drawn in six passes: the base, the painted layers, then clutter and grass twice each.
class TerrainPatch : public GraphicsRenderable, public GrassObject
{
public:
    // Grass instances one grass block of a patch may hold.
    static const int maxNumGrassPlanes = 3000;
    // Largest grid a record may carry (two samples a unit: a 512-unit floor), far below what
    // overflows; and most layers, more than any terrain paints. Together they bound what a small
    // record can make the editor allocate.
    static constexpr uint64_t kMaxGridSamples = uint64_t(1) << 20;
    static constexpr uint32_t kMaxLayers = 256;

    struct Layer
    {
        RenderTexture* texture = nullptr;
        // width x depth bytes, rows along z; null without data outside the editor.
        unsigned char* opacity = nullptr;
        bool hasData = false;
        // The terrain type the layer paints.
        std::string name;
    };

    struct Vertex
    {
        Vec3 position;
        Vec3 normal;
        float detailU;
        float detailV;
        float opacityU;
        float opacityV;
    };
    static_assert(sizeof(Vertex) == 40, "the device reads 40-byte patch vertices");

    struct Face
    {
        uint16_t indices[3];
    };

    struct EditorSample
    {
        Vec3 position;
        Vec3 normal;
    };

    TerrainPatch(Actor* actor, float maxSlope);
    ~TerrainPatch() override;
    // Copies would free the same layers and device objects twice.
    TerrainPatch(const TerrainPatch&) = delete;
    TerrainPatch& operator=(const TerrainPatch&) = delete;

    // The record; false (one log line, the patch left empty) when a count or length does not fit.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;

    // Finds the region's terrain when there is something to paint or the editor runs.
    void SetCoords(const WorldCoords& coords);
    const WorldCoords& GetCoords() const { return mCoords; }
    // Lets a caller without a region give the terrain directly (tools, tests).
    void SetTerrain(TerrainBase* terrain) { mTerrain = terrain; }
    TerrainBase* GetTerrain() const { return mTerrain; }

    // Lays the grid over the mesh's faces no steeper than the maximum slope; false without a
    // terrain, and false with a log line, the patch unchanged, for a size whose grid is not
    // finite, negative or past kMaxGridSamples.
    bool CreateGeometry(const Vec3& size, GraphicsMeshInstance* mesh, const Vec3& scale, bool keepSize);
    void PreDeviceReset();
    void PostDeviceReset(const Vec3& size, GraphicsMeshInstance* mesh, const Vec3& scale);

    virtual void InitialUpdate();
    virtual void Update(int elapsedMs);

    // A pass's opacity (always whole) beside a layer's painted bytes.
    using GraphicsRenderable::GetOpacity;
    void GetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char* out) const;
    // Paints the rectangle, refreshes the texture and the grass; the data flag follows the bytes.
    void SetOpacity(int layer, int x0, int z0, int x1, int z1, const unsigned char* in);
    float GetLayerOpacityInterpolated(int layer, float x, float z) const;
    bool HasData() const;
    // Resizes every layer keeping the old samples centred; a grid no record could carry is
    // refused with a log line.
    void RebuildLayers(int width, int depth);
    // Puts the layers in the terrain's order, making and dropping layers as needed.
    void FixLayers();
    // True when the layers no longer follow the terrain's.
    bool CompareLayers() const;
    void DestroyLayer(Layer* layer);
    void DestroyLayers();
    int GetNumLayers() const { return int(mLayers.size()); }
    const Layer& GetLayer(int index) const { return *mLayers[size_t(index)]; }

    int GetWidth() const { return mWidth; }
    int GetDepth() const { return mDepth; }
    float GetMaxSlope() const { return mMaxSlope; }
    // The actor's surface height under the grid point, +infinity over nothing.
    float GetHeight(float x, float z) const;
    Vec3 GetGrassOffset() const;
    static float FaceAreaXZ(const Vec3& a, const Vec3& b, const Vec3& c);
    static bool IsPointInFace(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);
    void MapVertex(Vertex& vertex, const Vec3& origin, float U0, float V0) const;
    unsigned GetNumVertices() const { return mNumVertices; }
    unsigned GetNumFaces() const { return mNumFaces; }
    const Vertex* GetVertices() const { return mVertices; }
    const Face* GetFaces() const { return mFaces; }

    void UpdateEditorData(bool create);
    void CalculateEditorIntersection(const Coords& coords, int column, int row, Vec3& position,
                                     Vec3& normal) const;
    bool GetPatchIntersection(int column, int row, Vec3& position, Vec3& normal) const;

    // Adds the patch while it has a region and a layer.
    void AddToScene(GraphicsScene& scene);
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    // The actor's box.
    ABBox GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int, const Name&) const override { return nullptr; }
    bool GetCastsShadows(unsigned) const override { return false; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override {}
    void RenderBase(const RenderablePass& pass, const GraphicsScene& scene) const;
    // The painted layers, last to first under the point lights.
    void RenderGround(const RenderablePass& pass, const Name& style, const GraphicsScene& scene) const;
    void RenderGrass(const RenderablePass& pass, GraphicsCanvas& canvas, const GraphicsScene& scene) const;

    void DestroyBuffers();
    RenderVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }
    RenderIndexBuffer* GetIndexBuffer() const { return mIndexBuffer; }

protected:
    // The layers grass grows on: every one in the editor, else those with data.
    void RecreateGrassBlocks();
    mem::vector<unsigned> AllLayerIndices() const;
    mem::vector<unsigned> LayersWithData() const;
    // The layer's texture from its array; none without an array or grid.
    void CreateLayerTexture(Layer& layer) const;
    Layer* NewBlankLayer(const std::string& name) const;
    void Clear();
    // Only the run-time form moves: the source keeps its actor and slope but no layers, arrays,
    // buffers, shaders or grass, so nothing is freed twice.
    TerrainPatch(TerrainPatch&& other) noexcept;
    TerrainPatch& operator=(TerrainPatch&& other) noexcept;

    Actor* mActor;
    int mWidth = 0;
    int mDepth = 0;
    mem::vector<Layer*> mLayers;
    float mMaxSlope;
    unsigned mNumVertices = 0;
    unsigned mNumFaces = 0;
    Vertex* mVertices = nullptr;
    Face* mFaces = nullptr;
    EditorSample* mEditorData = nullptr;
    WorldCoords mCoords;
    TerrainBase* mTerrain = nullptr;
    RenderVertexBuffer* mVertexBuffer = nullptr;
    RenderIndexBuffer* mIndexBuffer = nullptr;
    RenderVertexDeclaration* mPatchDeclaration = nullptr;
    RenderVertexDeclaration* mGrassDeclaration = nullptr;
    GraphicsShader2* mPatchShader = nullptr;
    GraphicsShader2* mGrassShader = nullptr;
    GraphicsShader2* mClutterShader = nullptr;

private:
    // The patch's geometry bound and its shader given the pass matrices; null when nothing draws.
    GraphicsShader2* BeginPatch(const RenderablePass& pass, const GraphicsScene& scene, bool normals) const;
    void CreateDeviceObjects();
    void DestroyDeviceObjects();
    // Everything the patch owns, freed and emptied.
    void Release();
    void TakeFrom(TerrainPatch& other);
};

class TerrainPatchRT : public TerrainPatch
{
public:
    TerrainPatchRT(Actor* actor, float maxSlope) : TerrainPatch(actor, maxSlope) {}
    TerrainPatchRT(const TerrainPatchRT&) = delete;
    TerrainPatchRT& operator=(const TerrainPatchRT&) = delete;
    TerrainPatchRT(TerrainPatchRT&& other) noexcept;
    TerrainPatchRT& operator=(TerrainPatchRT&& other) noexcept;

    void InitialUpdate() override {}
    // Grows grass only on the layers that had data at the first update, again when quality changes.
    void Update(int elapsedMs) override;

    const mem::vector<unsigned>& GetDataLayers() const { return mDataLayers; }

private:
    mem::vector<unsigned> mDataLayers;
    bool mDataLayersBuilt = false;
};

} // namespace GAME
