#pragma once
// The common base of every drawable piece of a level's water: the blocks of flat layers, the
// segments of rivers and the segments of shore waves. Each lives in its water's element space (a
// loose quadtree over x-z) and is drawn by the render batch of its water type. Owners remove an
// element from the space before they delete it.
#include "engine/math/abbox.h"
#include "render/renderdevice.h"
#include "world/gridtree.h"

#include <cstdint>

namespace GAME
{

class WaterType;
struct GraphicsReflectionPlane;

// The vertex every water piece and ripple writes: position, texture coordinate, a pair (flow
// direction for rivers) and a colour whose top byte is alpha; rivers keep the water depth in
// its low 16 bits.
struct WaterVertex
{
    float x, y, z;
    float u, v;
    float flowX, flowZ;
    uint32_t color;
};
static_assert(sizeof(WaterVertex) == 32);

inline constexpr RenderVertexElement kWaterVertexElements[] = {{0, 0, 2}, {0, 4, 1}, {0, 1, 1}, {0, 14, 4}};

class WaterElement
{
public:
    enum Kind : uint32_t
    {
        kLayerBlock = 0,
        kPathSegment = 1,
        kWaveSegment = 2,
    };

    explicit WaterElement(Kind kind) : mKind(kind) {}
    virtual ~WaterElement() = default;
    WaterElement(const WaterElement&) = delete;
    WaterElement& operator=(const WaterElement&) = delete;

    // Draws the element with the index buffer and shader the batch has bound; variant picks the
    // wave pass of shore waves.
    virtual void Render(RenderDevice& device, unsigned variant) = 0;

    Kind GetKind() const { return mKind; }
    const ABBox& GetBoundingBox() const { return mBox; }
    void SetBoundingBox(const ABBox& box) { mBox = box; }
    const WaterType* GetWaterType() const { return mType; }
    void SetWaterType(const WaterType* type) { mType = type; }
    const GraphicsReflectionPlane* GetReflectionSource() const { return mReflection; }
    void SetReflectionSource(const GraphicsReflectionPlane* source) { mReflection = source; }
    uint32_t GetCreationFrame() const { return mCreationFrame; }
    void SetCreationFrame(uint32_t frame) { mCreationFrame = frame; }

    // The element space's view of the element.
    const ABBox& GetRegionBoundingBox(bool) const { return mBox; }
    GridTreeNode<WaterElement>* GetSpaceNode() const { return mNode; }
    void SetSpaceNode(GridTreeNode<WaterElement>* node) { mNode = node; }
    WaterElement* mNodePrevious = nullptr;
    WaterElement* mNodeNext = nullptr;

protected:
    ABBox mBox;

private:
    GridTreeNode<WaterElement>* mNode = nullptr;
    Kind mKind;
    const WaterType* mType = nullptr;
    const GraphicsReflectionPlane* mReflection = nullptr;
    uint32_t mCreationFrame = 0;
};

// Every drawable piece of one water, for the view and reflection frustum queries.
using WaterElementSpace = Space<WaterElement>;

} // namespace GAME
