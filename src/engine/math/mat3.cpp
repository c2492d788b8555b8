/*
 * Multiplies, inverts and compares 3x3 matrices and derives the projective map from the unit
 * square to a quadrilateral. That map treats a point as a column (u, v, 1) on the right, so in a
 * product of such maps the right factor acts first.
 */
#include "engine/math/mat3.h"

#include <cmath>

namespace GAME
{

const Mat3& Mat3::Identity()
{
    static const Mat3 identity;
    return identity;
}

Mat3 operator*(const Mat3& a, const Mat3& b)
{
    Mat3 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
        }
    }
    return r;
}

float Mat3::GetDeterminant() const
{
    const Mat3& a = *this;
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
           a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

Mat3 Mat3::GetInverse() const
{
    const float det = GetDeterminant();
    // The limit is absolute, so scale counts: a uniform scale of 0.04 has determinant 0.000064 and
    // gets the identity back.
    if (std::fabs(det) < 1e-4f)
    {
        return Mat3();
    }
    const Mat3& a = *this;
    const float inv = 1.0f / det;
    Mat3 r;
    // Cofactors in transposed places, with the alternating sign folded into the order of each
    // subtraction.
    r(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) * inv;
    r(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) * inv;
    r(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * inv;
    r(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * inv;
    r(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * inv;
    r(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) * inv;
    r(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * inv;
    r(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) * inv;
    r(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) * inv;
    return r;
}

Mat3 Mat3::SquareToQuad(const Vec2 corners[4])
{
    const float x0 = corners[0].x, y0 = corners[0].y;
    const float x1 = corners[1].x, y1 = corners[1].y;
    const float x2 = corners[2].x, y2 = corners[2].y;
    const float x3 = corners[3].x, y3 = corners[3].y;
    // Both sums are zero when the diagonals share a midpoint, that is, when the corners form a
    // parallelogram.
    const float sx = x0 - x1 + x2 - x3;
    const float sy = y0 - y1 + y2 - y3;
    float a, b, c, d, e, f, g, h;
    if (std::fabs(sx) < 1e-4f && std::fabs(sy) < 1e-4f)
    {
        // A parallelogram: the map is affine.
        g = h = 0.0f;
        a = x1 - x0;
        b = x2 - x1;
        c = x0;
        d = y1 - y0;
        e = y2 - y1;
        f = y0;
    }
    else
    {
        const float dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        // Twice the signed area of the triangle of corners 1, 2 and 3, so these must not lie on
        // one line.
        const float den = dx1 * dy2 - dx2 * dy1;
        g = (sx * dy2 - sy * dx2) / den;
        h = (dx1 * sy - dy1 * sx) / den;
        // Chosen so that (1,0) reaches corner 1: a + c = x1 + g * x1, and dividing by w = g + 1
        // leaves x1. b, d and e follow the same pattern.
        a = x1 - x0 + g * x1;
        b = x3 - x0 + h * x3;
        c = x0;
        d = y1 - y0 + g * y1;
        e = y3 - y0 + h * y3;
        f = y0;
    }
    Mat3 r;
    r.m[0] = a;
    r.m[1] = b;
    r.m[2] = c;
    r.m[3] = d;
    r.m[4] = e;
    r.m[5] = f;
    r.m[6] = g;
    r.m[7] = h;
    r.m[8] = 1.0f;
    return r;
}

bool Mat3::operator==(const Mat3& o) const
{
    for (int i = 0; i < 9; ++i)
    {
        // Exact comparison: a matrix holding a NaN is unequal even to itself.
        if (m[i] != o.m[i])
        {
            return false;
        }
    }
    return true;
}

} // namespace GAME
