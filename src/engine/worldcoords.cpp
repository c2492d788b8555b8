/*
 * Builds, turns, blends and stores frames whose origin is tied to a region. The axis maths runs on
 * plain vectors or Coords, and the region is carried by the origin alone. Both Write overloads go
 * through WriteStored, whose field order Read has to mirror.
 */
#include "engine/worldcoords.h"

#include "engine/math/quat.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

namespace GAME
{

void WorldCoords::ClearRotation()
{
    xAxis = Vec3(1.0f, 0.0f, 0.0f);
    yAxis = Vec3(0.0f, 1.0f, 0.0f);
    zAxis = Vec3(0.0f, 0.0f, 1.0f);
}

void WorldCoords::Orthonormalize()
{
    // Only the axes are copied back, so the origin and its region stay untouched.
    Coords c = GetRegionCoords();
    c.Orthonormalize();
    xAxis = c.xAxis;
    yAxis = c.yAxis;
    zAxis = c.zAxis;
}

WorldCoords WorldCoords::Translation(const WorldVec3& o)
{
    WorldCoords r;
    r.origin = o;
    return r;
}

WorldCoords WorldCoords::LookIn(const WorldVec3& o, const Vec3& direction, const Vec3& up)
{
    // With direction (0, 0, 5) and up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and y is (0, 1,
    // 0). An up parallel to the direction makes the cross product zero, leaving no sideways axis
    // to derive.
    const Vec3 z = Normalize(direction);
    const Vec3 x = Normalize(Cross(up, z));
    const Vec3 y = Normalize(Cross(z, x));
    return WorldCoords(o, x, y, z);
}

namespace
{

WorldCoords LookAlong(const WorldVec3& o, const Vec3& f, const Vec3& up)
{
    const Vec3 x = Cross(up, f);
    const Vec3 y = Cross(f, x);
    return WorldCoords(o, Normalize(x), Normalize(y), Normalize(f));
}

template <class Writer> void WriteStored(const WorldCoords& value, Writer& writer)
{
    writer.WriteVec3(value.xAxis);
    writer.WriteVec3(value.yAxis);
    writer.WriteVec3(value.zAxis);
    value.origin.Write(writer);
}

} // namespace

void WorldCoords::Write(BinaryWriter& writer) const
{
    WriteStored(*this, writer);
}

void WorldCoords::Write(ChunkedBinaryWriter& writer) const
{
    WriteStored(*this, writer);
}

void WorldCoords::Read(BinaryReader& reader)
{
    reader.ReadVec3(xAxis);
    reader.ReadVec3(yAxis);
    reader.ReadVec3(zAxis);
    origin.Read(reader);
}

WorldCoords WorldCoords::LookAt(const WorldVec3& o, const WorldVec3& target, const Vec3& up)
{
    return LookAlong(o, target - o, up);
}

WorldCoords WorldCoords::LookAtNoLean(const WorldVec3& o, const WorldVec3& target, const Vec3& up)
{
    Vec3 f = target - o;
    // A target straight above or below leaves a zero forward vector here.
    f.y = 0.0f;
    return LookAlong(o, f, up);
}

WorldCoords WorldCoords::RotateAroundPoint(const WorldCoords& coords, const WorldVec3& pivot,
                                           const Vec3& axis, float angle)
{
    const Coords rotation = Coords::RotationAxisAngle(axis, angle);
    const Vec3 offset = coords.origin - pivot;
    const WorldCoords turned = coords * rotation;
    // The origin is rebuilt from the pivot, so only the axes of the turned frame are used.
    WorldVec3 o = pivot;
    o.Translate(rotation.TransformVector(offset), false);
    return WorldCoords(o, turned.xAxis, turned.yAxis, turned.zAxis);
}

bool WorldCoords::operator==(const WorldCoords& o) const
{
    return xAxis == o.xAxis && yAxis == o.yAxis && zAxis == o.zAxis && origin == o.origin;
}

WorldCoords operator*(const WorldCoords& w, const Coords& c)
{
    // A parent at (10, 0, 0) with x axis (0, 0, 1) puts a child origin of (2, 0, 0) at (10, 0, 2).
    return WorldCoords(WorldVec3(w.origin.region, w.origin.position + w.TransformVector(c.origin)),
                       w.TransformVector(c.xAxis), w.TransformVector(c.yAxis), w.TransformVector(c.zAxis));
}

WorldCoords Lerp(const WorldCoords& a, const WorldCoords& b, float t)
{
    const Quat qa = Quat::FromMat3(a.GetRegionCoords());
    const Quat qb = Quat::FromMat3(b.GetRegionCoords());
    // The zero origin is a filler: positions are blended separately because the two ends may lie
    // in different regions.
    const Coords axes = Quat::ToCoords(Vec3(), Quat::Nlerp(qa, qb, t));
    return WorldCoords(Lerp(a.origin, b.origin, t), axes.xAxis, axes.yAxis, axes.zAxis);
}

} // namespace GAME
