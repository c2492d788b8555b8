#pragma once
#include "engine/math/coords.h"
#include "engine/worldvec3.h"

namespace GAME
{

// A region-relative origin and three axes expressed in the origin region's frame.
struct WorldCoords
{
    WorldVec3 origin;
    Vec3 xAxis{1.0f, 0.0f, 0.0f};
    Vec3 yAxis{0.0f, 1.0f, 0.0f};
    Vec3 zAxis{0.0f, 0.0f, 1.0f};

    WorldCoords() = default;
    // Origin (0, 0, 0) in the region, identity axes.
    explicit WorldCoords(Region* region) : origin(region, Vec3()) {}
    WorldCoords(Region* region, const Coords& coords)
        : origin(region, coords.origin), xAxis(coords.xAxis), yAxis(coords.yAxis), zAxis(coords.zAxis)
    {
    }
    WorldCoords(const WorldVec3& o, const Vec3& x, const Vec3& y, const Vec3& z)
        : origin(o), xAxis(x), yAxis(y), zAxis(z)
    {
    }

    Region* GetRegion() const { return origin.region; }
    const WorldVec3& GetOrigin() const { return origin; }
    void SetOrigin(const WorldVec3& o) { origin = o; }
    const Vec3& GetAxis(int i) const { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }

    // The axes and origin position without the region.
    Coords GetRegionCoords() const { return Coords(xAxis, yAxis, zAxis, origin.position); }
    Vec3 TransformVector(const Vec3& v) const { return xAxis * v.x + yAxis * v.y + zAxis * v.z; }

    // Moves the origin with portals honoured; the axes stay as they are, also across a portal.
    bool Translate(const Vec3& move) { return origin.Translate(move, false); }
    void ClearRotation();
    // Gram-Schmidt in the order X, Y, Z.
    void Orthonormalize();

    // Identity axes at the given origin.
    static WorldCoords Translation(const WorldVec3& o);
    static WorldCoords LookIn(const WorldVec3& o, const Vec3& direction, const Vec3& up);
    // Forward is the WorldVec3 difference target - origin (non-finite when either has no region).
    static WorldCoords LookAt(const WorldVec3& o, const WorldVec3& target, const Vec3& up);
    // As LookAt with the forward direction made level first, so the frame does not pitch.
    static WorldCoords LookAtNoLean(const WorldVec3& o, const WorldVec3& target, const Vec3& up);
    // Turns the frame by `angle` radians about `axis` (in the frame's own axes) and swings its
    // origin around the pivot, carried by Translate with portals honoured.
    static WorldCoords RotateAroundPoint(const WorldCoords& coords, const WorldVec3& pivot, const Vec3& axis,
                                         float angle);

    bool operator==(const WorldCoords& o) const;
    bool operator!=(const WorldCoords& o) const { return !(*this == o); }

    // The stored form, 64 bytes: the X, Y and Z axes (three floats each), then the origin's
    // WorldVec3 form.
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;
    void Read(BinaryReader& reader);
};

// Parent times child: axes w.TransformVector(c's axes), origin w.origin + w.TransformVector(c.origin)
// in w's region. The result is not re-homed even when it leaves the region's box.
WorldCoords operator*(const WorldCoords& w, const Coords& c);

// Axes blended by quaternion Nlerp, origin by the WorldVec3 Lerp.
WorldCoords Lerp(const WorldCoords& a, const WorldCoords& b, float t);

} // namespace GAME
