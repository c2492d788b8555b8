#pragma once
// One stretch of a river between two consecutive control points: a ribbon of sections across
// the curve, ten vertices each, that fades in at the river's start and out at its end and
// carries the water depth in each vertex for the shader. The vertex array stays in memory so
// the device buffer can be made again after a device reset without the curve.
#include "engine/core/containers.h"
#include "terrain/waterelement.h"

namespace GAME
{

class GraphicsPrimitiveDrawer;
class GridBase;
class RenderVertexBuffer;
class TerrainBase;
struct ControlPoint;
struct Vec2;
struct Vec3;

class WaterPathSegment : public WaterElement
{
public:
    static constexpr unsigned kMaxSections = 64;
    // Flags of CreateGeometry.
    static constexpr unsigned kStartsPath = 1;
    static constexpr unsigned kEndsPath = 2;

    WaterPathSegment() : WaterElement(kPathSegment) {}
    ~WaterPathSegment() override;

    // Builds the ribbon between a and b at the height; a curve under four units long has no
    // sections and keeps the geometry it had. The terrain (may be null) gives the ground under
    // each vertex.
    void CreateGeometry(const ControlPoint& a, const ControlPoint& b, float height, unsigned flags,
                        const TerrainBase* terrain, const GridBase* grid);
    // An indexed strip over the index buffer the batch has set.
    void Render(RenderDevice& device, unsigned variant) override;
    // The device buffer only, before a device reset.
    virtual void DestroyBuffers();
    // Makes the device buffer again from the kept vertices.
    void CreateBuffers();
    // The centre curve as a dashed line for the editor.
    void DrawEditing(const ControlPoint& a, const ControlPoint& b, GraphicsPrimitiveDrawer& drawer,
                     const Vec3& offset) const;
    // Whether p (x-z) lies within the ribbon's width of the curve; t is the curve parameter found.
    bool IsPointInSegment(const Vec2& p, const ControlPoint& a, const ControlPoint& b, float& t) const;
    static float FindCurveParameter(const Vec2& p, const ControlPoint& a, const ControlPoint& b);

    unsigned GetNumSections() const { return mNumSections; }
    unsigned GetNumVertices() const { return mNumVertices; }
    unsigned GetNumIndices() const { return mNumIndices; }
    unsigned GetNumTriangles() const { return mNumTriangles; }
    const mem::vector<WaterVertex>& GetVertices() const { return mVertices; }

private:
    unsigned mNumSections = 0;
    unsigned mNumVertices = 0;
    unsigned mNumIndices = 0;
    unsigned mNumTriangles = 0;
    mem::vector<WaterVertex> mVertices;
    RenderVertexBuffer* mVertexBuffer = nullptr;
    RenderDevice* mDevice = nullptr;
};

} // namespace GAME
