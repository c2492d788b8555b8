#pragma once
// The small flat decals left behind at run time in one region (marks of emitters and actors):
// at most 256 in a ring, the oldest replaced by the newest and fading as it ages, drawn in one
// batch per decal type. Every level owns one.
#include "engine/math/vec3.h"
#include "fx/decal.h"
#include "render/graphicsrenderable.h"

#include <cstdint>

namespace GAME
{

class DecalType;
class GraphicsScene;
class Region;
class RenderDevice;
class RenderVertexDeclaration;
struct Coords;
struct Frustum;

class DecalSet : public GraphicsRenderable
{
public:
    static constexpr int kMaxDecals = 256;
    static constexpr int kMaxTypes = 32;
    // The caller's flag bits kept with a decal.
    static constexpr unsigned kHalfWidth = 0x10000;
    static constexpr unsigned kRightHalf = 0x20000;
    static constexpr unsigned kGrowIn = 0x40000;

    struct Decal
    {
        uint32_t flags;  // bit 0 in use; bits 16-31 the caller's
        uint32_t colour; // white, the age in the alpha byte
        int typeSlot;
        Vec3 origin;
        Vec3 normal;
        Vec3 widthAxis;
        Vec3 heightAxis;
        float scale;
    };

    explicit DecalSet(Region* region);
    ~DecalSet() override;
    DecalSet(const DecalSet&) = delete;
    DecalSet& operator=(const DecalSet&) = delete;

    // Takes the render device's vertex format once the graphics engine exists.
    void Initialize();
    // Lays a decal of the type at the coordinates (its second axis the normal), replacing the
    // oldest when the ring is full; false for a null type or when 32 types are in use. The
    // caller holds its own reference to the type during the call.
    bool AddDecal(const DecalType* type, const Coords& coords, unsigned flags);
    void RemoveAllDecals();
    // Ages the decals (older ones more transparent), grows those that grow in (to full size in
    // four seconds) and groups them by type for drawing.
    void Update(int ms);
    // Joins the scene as a renderable of the region while detail objects are on.
    void AddToScene(GraphicsScene& scene, const Frustum& frustum);

    // The renderable: one box around the region's decals and one pass per type slot, drawn as
    // one batch of quads from the canvas's dynamic buffers.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

    Region* GetRegion() const { return mRegion; }
    int GetCount() const { return mCount; }
    // The ring slot the next AddDecal writes.
    int GetNext() const { return mNext; }
    int GetNumTypesUsed() const { return mTypesUsed; }
    const Decal& GetDecal(int index) const { return mDecals[index]; }
    const DecalType* GetType(int slot) const { return mTypeSlots[slot].type; }
    // The decals of one type slot, as the last Update grouped them.
    int GetNumDrawn(int slot) const { return mTypeSlots[slot].drawn; }
    const Decal* GetDrawn(int slot, int index) const { return mDrawList[mTypeSlots[slot].first + index]; }

    // The 36-byte vertices of one bucket's quads, four a decal, and the six 32-bit indices of
    // each of `quads` quads; public for measuring against a plain copy.
    void WriteQuads(int slot, GAME::Decal::DecalVertex* out) const { WriteQuads(mTypeSlots[slot], out); }
    static void WriteIndices(int quads, uint32_t* out);

private:
    struct TypeSlot
    {
        const DecalType* type;
        int entries;
        int drawn;
        int first;
    };

    // The type of the pass's slot; null past the slots handed out or for an emptied one.
    const DecalType* PassType(int pass) const;
    void WriteQuads(const TypeSlot& slot, GAME::Decal::DecalVertex* out) const;

    Region* mRegion;
    RenderDevice* mDevice = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
    int mCount = 0;
    int mNext = 0;
    int mTypesUsed = 0;
    Decal mDecals[kMaxDecals] = {};
    const Decal* mDrawList[kMaxDecals] = {};
    TypeSlot mTypeSlots[kMaxTypes] = {};
};

} // namespace GAME
