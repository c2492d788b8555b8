/*
 * Converts between unit quaternions and rotation axes or matrices, and blends two quaternions. The
 * conversions share one convention: the rows given to FromMat3 are the rotated axes, while ToMat3
 * returns those axes as columns. The blends rely on q and -q being the same rotation, which lets
 * them flip a sign to take the shorter arc.
 */
#include "engine/math/quat.h"

#include <cmath>

namespace GAME
{

Coords Quat::ToCoords(const Vec3& origin, const Quat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // A quarter turn about z (z = w = 0.7071) gives the x axis (0, 1, 0).
    return Coords(Vec3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                  Vec3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                  Vec3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)), origin);
}

Quat Quat::FromMat3(const Mat3& rows)
{
    auto m = [&rows](int r, int c) { return rows(r, c); };
    const float t = m(0, 0) + m(1, 1) + m(2, 2);
    Quat q;
    // The comparisons are strict, so ties fall through to the later cases.
    if (t + 1.0f > 1e-4f)
    {
        // For a rotation t + 1 is 4 * w * w, so s is 4w. A half turn has w = 0 and needs the cases
        // below: the diagonal (1, -1, -1) gives t = -1, then s = 4 and x = 1.
        const float s = 2.0f * std::sqrt(t + 1.0f);
        q = Quat((m(1, 2) - m(2, 1)) / s, (m(2, 0) - m(0, 2)) / s, (m(0, 1) - m(1, 0)) / s, s / 4.0f);
    }
    else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2))
    {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        q = Quat(s / 4.0f, (m(1, 0) + m(0, 1)) / s, (m(2, 0) + m(0, 2)) / s, (m(1, 2) - m(2, 1)) / s);
    }
    else if (m(0, 0) < m(1, 1) && m(1, 1) > m(2, 2))
    {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        q = Quat((m(1, 0) + m(0, 1)) / s, s / 4.0f, (m(2, 1) + m(1, 2)) / s, (m(2, 0) - m(0, 2)) / s);
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        q = Quat((m(2, 0) + m(0, 2)) / s, (m(2, 1) + m(1, 2)) / s, s / 4.0f, (m(0, 1) - m(1, 0)) / s);
    }
    return q;
}

Quat Quat::FromMat3(const Coords& axes)
{
    Mat3 rows;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            rows(r, c) = axes.GetAxis(r)[c];
        }
    }
    return FromMat3(rows);
}

Mat3 Quat::ToMat3() const
{
    Mat3 r;
    r.m[0] = 1 - 2 * (y * y + z * z);
    r.m[1] = 2 * (x * y - w * z);
    r.m[2] = 2 * (x * z + w * y);
    r.m[3] = 2 * (x * y + w * z);
    r.m[4] = 1 - 2 * (x * x + z * z);
    r.m[5] = 2 * (y * z - w * x);
    r.m[6] = 2 * (x * z - w * y);
    r.m[7] = 2 * (y * z + w * x);
    r.m[8] = 1 - 2 * (x * x + y * y);
    return r;
}

Quat Quat::Nlerp(const Quat& a, const Quat& b, float t)
{
    float wa = 1.0f - t;
    if (Dot(a, b) < 0.0f)
    {
        // Negating a's weight keeps the sum from cancelling for t from 0 to 1; at t = 0 the result
        // is then -a.
        wa = -wa;
    }
    const Quat r = a * wa + b * t;
    return r * (1.0f / std::sqrt(Dot(r, r)));
}

Quat Slerp(const Quat& a, const Quat& b, float t)
{
    Quat bb = b;
    float d = Dot(a, b);
    if (d < 0.0f)
    {
        bb = -bb;
        d = -d;
    }
    float wa;
    float wb;
    if (d >= 0.9999f)
    {
        // The sine of the angle is too near 0 to divide by here, and a dot product rounded above 1
        // never reaches acos.
        wa = 1.0f - t;
        wb = t;
    }
    else
    {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return a * wa + bb * wb;
}

} // namespace GAME
