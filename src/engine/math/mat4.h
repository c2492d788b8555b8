#pragma once

namespace GAME
{

// A 4x4 render matrix, row-major: element (row r, column c) at index 4r + c. Points are row
// vectors multiplied on the left, so the translation sits in the last row.
struct Mat4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static const Mat4& Identity();

    float& operator()(int row, int column) { return m[4 * row + column]; }
    float operator()(int row, int column) const { return m[4 * row + column]; }

    // Writes the adjugate (transposed cofactors) without dividing by the determinant.
    void GetAdjoint(Mat4& out) const;
    float GetDeterminant() const;

    bool operator==(const Mat4& o) const;
};

// The ordinary row-by-column product: with row vectors, (p a) b applies a first, then b.
Mat4 operator*(const Mat4& a, const Mat4& b);

// The inverse of a rotation-and-translation transform, transposed: the rotation as it stands and
// the undone translation in the last column. What lighting needs to carry normals into camera space.
Mat4 RigidInverseTransposed(const Mat4& m);

} // namespace GAME
