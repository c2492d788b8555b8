#pragma once
// Conversions between the engine's vectors and frames and the Bullet library's. A Coords becomes
// a transform whose basis columns are its three axes.
#include "engine/math/coords.h"

#include <LinearMath/btTransform.h>

namespace GAME
{

inline btVector3 ToBullet(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline Vec3 FromBullet(const btVector3& v)
{
    return Vec3(v.x(), v.y(), v.z());
}

inline btTransform ToBullet(const Coords& c)
{
    const btMatrix3x3 basis(c.xAxis.x, c.yAxis.x, c.zAxis.x, c.xAxis.y, c.yAxis.y, c.zAxis.y, c.xAxis.z,
                            c.yAxis.z, c.zAxis.z);
    return btTransform(basis, ToBullet(c.origin));
}

inline Coords FromBullet(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    return Coords(FromBullet(b.getColumn(0)), FromBullet(b.getColumn(1)), FromBullet(b.getColumn(2)),
                  FromBullet(t.getOrigin()));
}

} // namespace GAME
