/*
 * Multiplies and compares 4x4 matrices and computes determinants, adjoints and a shortcut inverse
 * for rigid transforms. The determinant and the adjoint are both sums or tables of signed 3x3
 * minors, while the rigid inverse needs only dot products.
 */
#include "engine/math/mat4.h"

namespace GAME
{

const Mat4& Mat4::Identity()
{
    static const Mat4 identity;
    return identity;
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a(i, k) * b(k, j);
            }
            r(i, j) = sum;
        }
    }
    return r;
}

namespace
{

// Determinant of the 3x3 minor of `a` that omits `row` and `column`.
float Minor(const Mat4& a, int row, int column)
{
    int rows[3];
    int cols[3];
    // n advances only on kept indices, so omitting row 1 leaves rows 0, 2 and 3.
    for (int i = 0, n = 0; i < 4; ++i)
    {
        if (i != row)
        {
            rows[n++] = i;
        }
    }
    for (int j = 0, n = 0; j < 4; ++j)
    {
        if (j != column)
        {
            cols[n++] = j;
        }
    }
    auto e = [&](int r, int c) { return a(rows[r], cols[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

} // namespace

void Mat4::GetAdjoint(Mat4& out) const
{
    // Built in a local because out may be this same matrix, whose elements are read until the last
    // minor is done.
    Mat4 r;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            const float sign = ((i + j) & 1) != 0 ? -1.0f : 1.0f;
            // Stored transposed and not divided by the determinant, so a singular matrix needs no
            // special case.
            r(j, i) = sign * Minor(*this, i, j);
        }
    }
    out = r;
}

float Mat4::GetDeterminant() const
{
    float det = 0.0f;
    for (int j = 0; j < 4; ++j)
    {
        const float sign = (j & 1) != 0 ? -1.0f : 1.0f;
        det += (*this)(0, j) * sign * Minor(*this, 0, j);
    }
    return det;
}

bool Mat4::operator==(const Mat4& o) const
{
    for (int i = 0; i < 16; ++i)
    {
        if (m[i] != o.m[i])
        {
            return false;
        }
    }
    return true;
}

// Needs orthonormal rows in the upper 3x3 block and reads nothing from the last column. Inverting
// transposes the rotation and the final transpose undoes that, so the block is copied and the
// translation lands in the last column: unturned axes with origin (5,0,0) give out(0, 3) = -5.
Mat4 RigidInverseTransposed(const Mat4& m)
{
    Mat4 out;
    for (int row = 0; row < 3; ++row)
    {
        float dot = 0.0f;
        for (int column = 0; column < 3; ++column)
        {
            out(row, column) = m(row, column);
            dot += m(3, column) * m(row, column);
        }
        out(row, 3) = -dot;
    }
    out(3, 0) = 0.0f;
    out(3, 1) = 0.0f;
    out(3, 2) = 0.0f;
    out(3, 3) = 1.0f;
    return out;
}

} // namespace GAME
