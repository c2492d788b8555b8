#pragma once
// The base of rivers and shore wave sets: a curve of control points at one height that the editor
// picks with a ray (a point, the ring around it or one of its tangent handles), draws and mirrors.
#include "engine/core/containers.h"
#include "terrain/controlpoint.h"
#include "terrain/waterobject.h"

namespace GAME
{

class GraphicsPrimitiveDrawer;
struct Ray;
struct Vec3;
struct WorldCoords;

class WaterCurve : public WaterObject
{
public:
    enum CurveType : uint32_t
    {
        kWaterPath = 0,
        kWaveSet = 1,
    };

    // What a ray picked.
    enum SelectionType : uint32_t
    {
        kSelectNone = 0,
        // Within 0.5 of the point.
        kSelectPoint = 1,
        // The ring 0.5 to 1 around the point, along the reference direction (within 45 degrees).
        kSelectRingAlong = 2,
        // The ring, across the reference direction.
        kSelectRingAcross = 3,
        kSelectForwardHandle = 4,
        kSelectBackwardHandle = 5,
    };

    WaterCurve(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water, CurveType type);
    ~WaterCurve() override;

    // Every segment is rebuilt by the subclass's Update afterwards.
    void MirrorX(float centreX) override;
    void MirrorZ(float centreZ) override;
    void MirrorXZ() override;

    virtual void AddControlPoint(const ControlPoint& point) = 0;
    virtual void RemoveEndControlPoint() = 0;
    virtual void UpdateSegment(unsigned i) = 0;
    virtual void UpdateHeight(float height) = 0;
    // The tangent handles in blue.
    virtual void DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset);

    CurveType GetCurveType() const { return mCurveType; }
    float GetHeight() const { return mHeight; }
    unsigned GetNumControlPoints() const { return unsigned(mControlPoints.size()); }
    // For the editor to change in place, then UpdateCurrentControlPoint. Only valid with points.
    ControlPoint& GetCurrentControlPoint() { return mControlPoints[mCurrentControlPoint]; }
    unsigned GetCurrentControlPointIndex() const { return mCurrentControlPoint; }
    // Null at or above the count.
    const ControlPoint* GetControlPoint(unsigned i) const
    {
        return i < mControlPoints.size() ? &mControlPoints[i] : nullptr;
    }
    // Rebuilds the segments on both sides of the current point.
    void UpdateCurrentControlPoint();
    // The first point, in order, that the ray's hit on the curve's plane picks; it becomes the
    // current point. The reference's y axis gives the direction that tells the ring halves apart.
    SelectionType SelectPoint(const Ray& ray, const WorldCoords& reference);
    // Two circles and a cross around every point, in the drawer's current colour.
    void DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const;

    // The length of the polyline through steps + 1 equally spaced curve samples from a to b.
    static float GetSegmentLength(const ControlPoint& a, const ControlPoint& b, unsigned steps);

protected:
    // Reflects every point's position about the centre and its tangent along one axis.
    void MirrorAxis(float Vec2::*axis, float centre);

    CurveType mCurveType;
    float mHeight = 0.0f;
    unsigned mCurrentControlPoint = 0;
    mem::vector<ControlPoint> mControlPoints;
};

} // namespace GAME
