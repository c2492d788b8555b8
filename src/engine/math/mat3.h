#pragma once
#include "engine/math/vec2.h"

namespace GAME
{

// A general 3x3 matrix, row-major: element (row r, column c) at index 3r + c.
struct Mat3
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    static const Mat3& Identity();

    float& operator()(int row, int column) { return m[3 * row + column]; }
    float operator()(int row, int column) const { return m[3 * row + column]; }

    float GetDeterminant() const;
    // Adjugate over determinant; the identity when |determinant| < 1e-4.
    Mat3 GetInverse() const;

    // The projective map of the unit square's corners (0,0), (1,0), (1,1), (0,1) onto the four
    // given corners: rows (a, b, c), (d, e, f), (g, h, 1), a point (u, v) going to
    // ((a u + b v + c) / w, (d u + e v + f) / w) with w = g u + h v + 1.
    static Mat3 SquareToQuad(const Vec2 corners[4]);

    bool operator==(const Mat3& o) const;
};

// The ordinary row-by-column product, a times b.
Mat3 operator*(const Mat3& a, const Mat3& b);

} // namespace GAME
