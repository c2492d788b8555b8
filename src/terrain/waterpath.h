#pragma once
// A river: water of one type flowing along a curve of control points at one height, one ribbon
// segment per pair of consecutive points. The segments share the path's type and reflection
// plane; the current at a point follows the curve at the type's scroll speed.
#include "engine/math/intvec3.h"
#include "physics/iphysics2.h"
#include "terrain/watercurve.h"
#include "terrain/waterpathsegment.h"

#include <memory>

namespace GAME
{

// Paths never join the simulation: the physics side answers with nothing to make.
class WaterPath final : public WaterCurve, public IPhysics2
{
public:
    WaterPath(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water);
    ~WaterPath() override;

    // Takes the type of that name (none, silently, when it is not registered), sets the height
    // and adds the first point.
    void Initialize(const char* typeName, float height, const ControlPoint& first);
    // Every segment takes the new type (none when it is not registered); geometry stays.
    void SetWaterType(const char* typeName);
    // The path record. False, with a log line, when the record is cut short or holds more points
    // than bytes (the reader is then marked failed), and when its type is not registered (the
    // record has been read whole).
    bool Load(BinaryReader& reader, unsigned version) override;
    // Needs a water type; the water leaves typeless paths out of what it writes.
    void Save(BinaryWriter& writer) const override;

    void AddControlPoint(const ControlPoint& point) override;
    void RemoveEndControlPoint() override;
    void Update() override;
    void UpdateSegment(unsigned i) override;
    void UpdateHeight(float height) override;
    // Segment outlines first, then the handles.
    void DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) override;

    // Before and after a device reset.
    void DestroySegmentGeometry();
    void ConstructSegmentGeometry();

    // Distance along the ray to where it meets the plane (from either side) inside a segment;
    // +infinity when that is not nearer than the limit. The segment and the curve parameter
    // there are set on a hit only.
    float RayIntersection(const Ray& ray, float maxDistance, unsigned& segment, float& t) const;
    // The current at parameter t of the segment: along the curve at the type's scroll speed.
    // Unchanged without a type or for a segment the path does not have.
    void CalcSurfaceVelocity(unsigned segment, float t, Vec3& velocity) const;

    unsigned GetNumSegments() const { return unsigned(mSegments.size()); }
    // Null at or above the count.
    const WaterPathSegment* GetSegment(unsigned i) const
    {
        return i < mSegments.size() ? mSegments[i].get() : nullptr;
    }
    // The flags segment i is built with: starts the path for segment 0, ends it for the last.
    unsigned SegmentFlags(unsigned i) const;
    IntVec3 GetOffsetFromWorld() const;

    bool PhysicsSetup(PhysicsSystem2*) override { return false; }

private:
    // A new segment joining points i and i + 1, built and put into the element space.
    std::unique_ptr<WaterPathSegment> MakeSegment(unsigned i, unsigned flags);
    void DestroySegments();
    void UpdateReflectionPlane();

    mem::vector<std::unique_ptr<WaterPathSegment>> mSegments;
};

} // namespace GAME
