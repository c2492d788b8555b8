#pragma once
// The grass and clutter a piece of terrain grows on its layers, and the coarse field of springs
// wind and disturbances push them with. Instances are laid out once, on a regular grid chosen
// by an integer hash of each grid point, so the same piece and quality always grow the same
// grass; only the 8-byte offsets are streamed again while something moves.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class RenderDynamicVertexBuffer;
class TerrainBase;
class TerrainPatch;

class GrassObject
{
public:
    // The dirty rectangle's "empty" minimum.
    static constexpr int kGrassDisabled = 1000000;
    // State while no grass exists.
    static constexpr int kGrassNotReady = -1;
    static constexpr float kGrassHighQualitySpacing = 0.58f;
    static constexpr float kGrassLowQualitySpacing = 1.16f;
    // At quality 0 only blades this tall (and no clutter) grow.
    static constexpr float kGrassLowQualityMinHeight = 1.65f;
    static constexpr float kGrassLowQualityMultiplier = 1.0f;
    // Milliseconds the springs keep running after the last push.
    static constexpr int kGrassMovementPeriod = 5000;

    // Two dynamic vertex buffers the terrain hands out and takes back for reuse: the instance
    // vertices (stream 0) and the offset-field vertices (stream 1).
    static constexpr unsigned kGrassVertexStride = 32;
    static constexpr unsigned kOffsetVertexStride = 8;
    struct GrassGeometry
    {
        RenderDynamicVertexBuffer* instanceBuffer = nullptr;
        RenderDynamicVertexBuffer* offsetBuffer = nullptr;
        uint32_t verticesPerInstance = 0;
        uint32_t facesPerInstance = 0;
    };

    // The instances of one layer: capacity x vertices per instance cell indices, one a vertex.
    struct GrassBlock
    {
        uint32_t count = 0;
        uint32_t capacity = 0;
        int* cellIndices = nullptr;
        GrassGeometry geometry;
    };

    // One spring cell of the offset field; displacements are in terrain units.
    struct OffsetCell
    {
        float disturbance[2];
        float disturbanceVelocity[2];
        float wind[2];
        float windVelocity[2];
        // Seconds the wind keeps its velocity before the spring pulls back.
        float windHold;
    };

    // The vertex layouts of the two streams.
    struct GrassVertex
    {
        Vec3 position;
        Vec3 normal;
        float u;
        float v;
    };
    struct OffsetVertex
    {
        float x;
        float z;
    };

    // The touched cells of the offset field, inclusive; empty while minX is kGrassDisabled.
    struct DirtyRect
    {
        int minX = kGrassDisabled;
        int maxX = 0;
        int minZ = kGrassDisabled;
        int maxZ = 0;
    };

    GrassObject();
    // Frees the block list only: the owner calls DestroyGrass first.
    virtual ~GrassObject();
    GrassObject(const GrassObject&) = delete;
    GrassObject& operator=(const GrassObject&) = delete;

    // The piece is (bx, bz, w, h): its first sample is (9 bx, 9 bz) and it spans w x h samples.
    // The two halves of CreateGrass: buffers and offset field, then the instances.
    virtual void CreateGrassBuffers(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx, int bz,
                                    int w, int h, TerrainPatch* patch);
    // Creates the grass unless it exists.
    virtual void CreateGrass(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx, int bz, int w,
                             int h, TerrainPatch* patch);
    // Gives each block's buffers back to the terrain.
    virtual void DestroyGrass(TerrainBase* terrain);
    // Destroys the buffers on the engine's device, and forgets any movement.
    virtual void DestroyGrass();
    // A patch's instances stand on its actor's surface (points over nothing are skipped) with
    // its own opacities, from the corner of the actor's box.
    virtual void SetupGrassGeometry(TerrainBase* terrain, const mem::vector<unsigned>& layers, int bx, int bz,
                                    int w, int h, TerrainPatch* patch);
    // Streams the displacements of the touched cells and steps their springs by dt milliseconds.
    virtual void UpdateOffsetField(TerrainBase& terrain, const mem::vector<unsigned>& layers, int dt, int w,
                                   int h);
    // Pushes (positions in terrain space, directions horizontal in x and z); a push whose
    // position, direction, radius or strength is not finite moves nothing.
    virtual void AddWind(int bx, int bz, int w, int h, const Vec3& position, const Vec3& direction,
                         float radius, float strength, bool fallOff);
    virtual void AddDisturbance(int bx, int bz, int w, int h, const Vec3& position, const Vec3& direction,
                                float radius, float strength, bool fallOff);
    // Away from the centre.
    virtual void AddDisturbance(int bx, int bz, int w, int h, const Vec3& position, float radius,
                                float strength, bool fallOff);

    // No bounds check.
    GrassBlock& GetGrassBlockByIndex(int i) { return mBlocks[size_t(i)]; }
    const GrassBlock& GetGrassBlockByIndex(int i) const { return mBlocks[size_t(i)]; }
    unsigned GetNumGrassBlocks() const { return unsigned(mBlocks.size()); }
    bool HasGrass() const { return mState != kGrassNotReady; }
    int GetGrassState() const { return mState; }
    const OffsetCell* GetOffsetField() const { return mOffsetField; }
    uint32_t GetNumOffsetCells() const { return mNumOffsetCells; }
    const DirtyRect& GetDirtyRect() const { return mDirty; }
    int GetMovementTimer() const { return mMovementTimer; }
    // Empties the rectangle and stops the timer.
    void CleanOffsetField();

    // Thomas Wang's 32-bit integer hash.
    static uint32_t Hash(uint32_t key);
    // The grid spacing at a terrain quality.
    static float Spacing(int quality)
    {
        return quality != 0 ? kGrassHighQualitySpacing : kGrassLowQualitySpacing;
    }

protected:
    // Moves hand the grass buffers and the offset field over and leave the source without grass,
    // so nothing is freed twice; an assigned-to object first destroys its own grass on the device.
    GrassObject(GrassObject&& other) noexcept;
    GrassObject& operator=(GrassObject&& other) noexcept;

private:
    // A patch's own two buffers for that many instances on the engine's device; none without
    // a device or for buffers past 32-bit sizes.
    static GrassGeometry CreatePatchGeometry(uint32_t capacity, uint32_t verticesPerInstance,
                                             uint32_t facesPerInstance);
    // Destroys both buffers on the engine's device.
    static void DestroyBuffers(GrassGeometry& geometry);
    void TakeGrass(GrassObject& other);
    // Pushes every cell of the range within the radius, the strength faded with distance when
    // asked; the range joins the dirty rectangle and restarts the movement timer.
    template <class Push>
    void PushCells(int bx, int bz, int w, int h, const Vec3& position, float radius, float strength,
                   bool fallOff, Push push);
    void ReleaseBlocks();

    OffsetCell* mOffsetField = nullptr;
    uint32_t mNumOffsetCells = 0;
    mem::vector<GrassBlock> mBlocks;
    mem::vector<int> mPlacement;
    DirtyRect mDirty;
    int mState = kGrassNotReady;
    int mMovementTimer = 0;
};

} // namespace GAME
