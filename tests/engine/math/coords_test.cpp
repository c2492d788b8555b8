#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/mat3.h"
#include "engine/math/mat4.h"
#include "engine/math/mathconstants.h"
#include "engine/math/obbox.h"
#include "engine/math/plane.h"
#include "engine/math/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using namespace GAME;

namespace
{

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectNear(const Coords& a, const Coords& b, float tolerance = 1e-5f)
{
    ExpectNear(a.xAxis, b.xAxis, tolerance);
    ExpectNear(a.yAxis, b.yAxis, tolerance);
    ExpectNear(a.zAxis, b.zAxis, tolerance);
    ExpectNear(a.origin, b.origin, tolerance);
}

void ExpectNear(const Mat4& a, const Mat4& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

Vec3 TransformRow(const Vec3& p, const Mat4& m)
{
    // (p, 1) as a row vector times the matrix.
    Vec3 r;
    for (int c = 0; c < 3; ++c)
    {
        r[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    }
    return r;
}

// A rigid transform with no special symmetry.
Coords SampleRigid()
{
    Coords c = Coords::RotationAxisAngle(Normalize(Vec3(1, 2, 3)), 0.7f);
    c.origin = Vec3(5, -2, 9);
    return c;
}

} // namespace

TEST(Coords, LayoutIsTwelveFloatsAxesThenOrigin)
{
    EXPECT_EQ(sizeof(Coords), 48u);
    EXPECT_EQ(offsetof(Coords, xAxis), 0u);
    EXPECT_EQ(offsetof(Coords, yAxis), 12u);
    EXPECT_EQ(offsetof(Coords, zAxis), 24u);
    EXPECT_EQ(offsetof(Coords, origin), 36u);
    EXPECT_EQ(sizeof(Mat4), 64u);
    EXPECT_EQ(sizeof(Mat3), 36u);
    EXPECT_EQ(sizeof(Quat), 16u);
    // The value types every stored format writes field by field.
    EXPECT_EQ(sizeof(Plane), 16u);
    EXPECT_EQ(sizeof(ABBox), 24u);
    EXPECT_EQ(sizeof(OBBox), 60u);
    EXPECT_EQ(offsetof(OBBox, center), 48u);
    EXPECT_EQ(sizeof(Frustum), 4u + 64u * 16u);
    EXPECT_EQ(offsetof(Frustum, planes), 4u);
}

TEST(Coords, PointsAreRowVectorsOverTheAxes)
{
    const Coords c(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 20, 30));
    EXPECT_EQ(c.TransformVector(Vec3(1, 2, 3)), Vec3(3, 2, -1));
    EXPECT_EQ(c.TransformPoint(Vec3(1, 2, 3)), Vec3(13, 22, 29));
}

TEST(Coords, ProductAppliesTheChildFirst)
{
    // Parent turns a quarter about y; child moves along x.
    const Coords parent = Coords::RotationAxisAngle(Vec3(0, 1, 0), kPi / 2);
    Coords child;
    child.origin = Vec3(1, 0, 0);
    const Coords pc = parent * child;
    const Coords cp = child * parent;
    // Child first: the point moves to (1, 0, 0) and then turns to (0, 0, -1).
    ExpectNear(pc.TransformPoint(Vec3()), Vec3(0, 0, -1));
    // The other order turns first and then moves.
    ExpectNear(cp.TransformPoint(Vec3()), Vec3(1, 0, 0));
    const Coords a = SampleRigid();
    const Vec3 p(0.5f, -3, 2);
    ExpectNear((a * child).TransformPoint(p), a.TransformPoint(child.TransformPoint(p)));
}

TEST(Coords, Mat4HasTranslationInTheLastRowAndReversesTheProduct)
{
    const Coords a = SampleRigid();
    Coords b = Coords::RotationAxisAngle(Vec3(0, 0, 1), -0.3f);
    b.origin = Vec3(-1, 4, 2);
    const Mat4 ma = a.ToMat4();
    EXPECT_EQ(ma(3, 0), 5.0f);
    EXPECT_EQ(ma(3, 1), -2.0f);
    EXPECT_EQ(ma(3, 2), 9.0f);
    EXPECT_EQ(ma(3, 3), 1.0f);
    EXPECT_EQ(ma(0, 3), 0.0f);
    EXPECT_EQ(ma(0, 0), a.xAxis.x);
    EXPECT_EQ(ma(0, 1), a.xAxis.y);
    EXPECT_EQ(ma.m[4], a.yAxis.x); // row-major storage
    const Vec3 p(1, 2, 3);
    ExpectNear(TransformRow(p, ma), a.TransformPoint(p));
    // a * b corresponds to M(b) M(a).
    ExpectNear((a * b).ToMat4(), b.ToMat4() * a.ToMat4());
}

TEST(Coords, IdentityIsNeutralOnEitherSideAndSharedAcrossThreads)
{
    const Coords c = SampleRigid();
    EXPECT_EQ(Coords::Identity() * c, c);
    EXPECT_EQ(c * Coords::Identity(), c);
    const Coords* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
    {
        threads[i] = std::thread([&seen, i] { seen[i] = &Coords::Identity(); });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (const Coords* s : seen)
    {
        EXPECT_EQ(s, &Coords::Identity());
    }
}

TEST(Coords, InverseUndoesARigidTransform)
{
    const Coords c = SampleRigid();
    ExpectNear(c * c.GetInverse(), Coords());
    ExpectNear(c.GetInverse() * c, Coords());
    // The inverse matrix matches the general inverse of the Coords' matrix.
    const Mat4 m = c.ToMat4();
    Mat4 adj;
    m.GetAdjoint(adj);
    const float det = m.GetDeterminant();
    Mat4 inverse;
    for (int i = 0; i < 16; ++i)
    {
        inverse.m[i] = adj.m[i] / det;
    }
    ExpectNear(c.GetInverseMat4(), inverse);
    ExpectNear(c.GetInverseMat4(), c.GetInverse().ToMat4());
}

TEST(Coords, RotationAxisAngleTurnsCounterClockwiseLookingDownTheAxis)
{
    const Coords r = Coords::RotationAxisAngle(Vec3(0, 1, 0), kPi / 2);
    ExpectNear(r.xAxis, Vec3(0, 0, -1));
    ExpectNear(r.zAxis, Vec3(1, 0, 0));
    ExpectNear(r.yAxis, Vec3(0, 1, 0));
    EXPECT_EQ(r.origin, Vec3());
}

TEST(Coords, LookBuildersPutForwardOnZ)
{
    const Coords at = Coords::LookAt(Vec3(1, 2, 3), Vec3(1, 2, 13), Vec3(0, 1, 0));
    ExpectNear(at.zAxis, Vec3(0, 0, 1));
    ExpectNear(at.xAxis, Vec3(1, 0, 0));
    ExpectNear(at.yAxis, Vec3(0, 1, 0));
    EXPECT_EQ(at.origin, Vec3(1, 2, 3));
    const Coords in = Coords::LookIn(Vec3(), Vec3(3, 0, 0), Vec3(0, 1, 0));
    ExpectNear(in.zAxis, Vec3(1, 0, 0));
    ExpectNear(in.xAxis, Vec3(0, 0, -1));
    ExpectNear(in.yAxis, Vec3(0, 1, 0));
    // An up vector parallel to the forward direction gives a non-finite frame, no crash.
    const Coords bad = Coords::LookAt(Vec3(), Vec3(0, 5, 0), Vec3(0, 1, 0));
    EXPECT_FALSE(std::isfinite(bad.xAxis.x));
}

TEST(Coords, OrthonormalizeWorksInTheOrderXYZ)
{
    Coords c(Vec3(2, 0, 0), Vec3(1, 3, 0), Vec3(1, 1, 5), Vec3(7, 7, 7));
    c.Orthonormalize();
    ExpectNear(c.xAxis, Vec3(1, 0, 0));
    ExpectNear(c.yAxis, Vec3(0, 1, 0));
    ExpectNear(c.zAxis, Vec3(0, 0, 1));
    EXPECT_EQ(c.origin, Vec3(7, 7, 7));
}

TEST(Quat, FromMat3InvertsToCoordsInEveryBranch)
{
    const float h = std::sqrt(0.5f);
    const Quat cases[] = {{0, 0, 0, 1},             // trace branch
                          {1, 0, 0, 0},             // pi about x: trace -1, x branch
                          {0, 1, 0, 0},             // pi about y
                          {0, 0, 1, 0},             // pi about z
                          {h, 0, 0, h},             // a quarter about x
                          {0.5f, 0.5f, 0.5f, 0.5f}, // a third about the diagonal
                          {0.2f, -0.4f, 0.4f, std::sqrt(1 - 0.36f)}};
    for (const Quat& q : cases)
    {
        const Quat back = Quat::FromMat3(Quat::ToCoords(Vec3(), q));
        const float sign = Dot(back, q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
        // ToMat3 is the transpose of the ToCoords axes.
        const Mat3 m = q.ToMat3();
        const Coords c = Quat::ToCoords(Vec3(), q);
        for (int r = 0; r < 3; ++r)
        {
            for (int col = 0; col < 3; ++col)
            {
                EXPECT_NEAR(m(r, col), c.GetAxis(col)[r], 1e-6f);
            }
        }
    }
    // A rotation by pi about x takes the x branch exactly.
    const Quat x = Quat::FromMat3(Quat::ToCoords(Vec3(), Quat(1, 0, 0, 0)));
    EXPECT_EQ(x, Quat(1, 0, 0, 0));
    // ToCoords matches the axis-angle builder and takes the origin as given.
    Coords quarter = Coords::RotationAxisAngle(Vec3(1, 0, 0), kPi / 2);
    quarter.origin = Vec3(1, 2, 3);
    ExpectNear(Quat::ToCoords(Vec3(1, 2, 3), Quat(h, 0, 0, h)), quarter);
}

TEST(Quat, NlerpTakesTheShorterArc)
{
    const float h = std::sqrt(0.5f);
    const Quat q(0, h, 0, h);
    // q and -q are the same rotation: the blend is -q, never the zero quaternion.
    const Quat r = Quat::Nlerp(q, -q, 0.5f);
    EXPECT_NEAR(r.y, -h, 1e-6f);
    EXPECT_NEAR(r.w, -h, 1e-6f);
    const Quat mid = Quat::Nlerp(Quat(0, 0, 0, 1), Quat(0, 1, 0, 0), 0.5f);
    EXPECT_NEAR(mid.y, h, 1e-6f);
    EXPECT_NEAR(mid.w, h, 1e-6f);
}

TEST(Quat, SlerpKeepsConstantSpeedAndIsNotNormalised)
{
    const float h = std::sqrt(0.5f);
    const Quat a(0, 0, 0, 1);
    const Quat b(0, h, 0, h); // a quarter turn about y
    // A third of the way is a sixth of a half turn about y: angle pi / 6.
    const Quat third = Slerp(a, b, 1.0f / 3.0f);
    EXPECT_NEAR(third.y, std::sin(kPi / 12), 1e-5f);
    EXPECT_NEAR(third.w, std::cos(kPi / 12), 1e-5f);
    // The opposite sign of b is taken the short way.
    const Quat neg = Slerp(a, -b, 0.5f);
    EXPECT_NEAR(neg.y, std::sin(kPi / 8), 1e-5f);
    EXPECT_NEAR(neg.w, std::cos(kPi / 8), 1e-5f);
    // Nearly equal rotations blend linearly, without renormalising.
    const Quat c(0.01f, 0, 0, 1);
    const Quat lin = Slerp(a, c, 0.5f);
    EXPECT_FLOAT_EQ(lin.x, 0.005f);
    EXPECT_FLOAT_EQ(lin.w, 1.0f);
}

TEST(Mat3, ProductInverseAndDegenerateDeterminant)
{
    Mat3 a;
    const float values[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};
    for (int i = 0; i < 9; ++i)
    {
        a.m[i] = values[i];
    }
    const Mat3 p = a * a.GetInverse();
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(p(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }
    // Row-by-column: the first row of a times the columns of a.
    const Mat3 sq = a * a;
    EXPECT_EQ(sq(0, 0), 4.0f);
    EXPECT_EQ(sq(0, 1), 5.0f);
    EXPECT_EQ(sq(0, 2), 1.0f);
    // Determinant 5e-5: the identity comes back.
    Mat3 tiny;
    tiny(0, 0) = 5e-5f;
    EXPECT_EQ(tiny.GetInverse(), Mat3::Identity());
    EXPECT_EQ(Mat3(Mat3::Identity()).m[8], 1.0f);
}

TEST(Mat3, SquareToQuadMapsTheUnitSquareCorners)
{
    const Vec2 unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(Mat3::SquareToQuad(unit), Mat3::Identity());
    const Vec2 quads[][4] = {
        {{2, 1}, {5, 1}, {6, 3}, {3, 3}},       // a parallelogram (affine branch)
        {{0, 0}, {4, 0}, {3, 2}, {1, 2}},       // a trapezoid (projective branch)
        {{-1, -1}, {2, -0.5f}, {3, 4}, {0, 2}}, // a general convex quad
    };
    const Vec2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& q : quads)
    {
        const Mat3 m = Mat3::SquareToQuad(q);
        for (int i = 0; i < 4; ++i)
        {
            const float u = square[i].x, v = square[i].y;
            const float w = m(2, 0) * u + m(2, 1) * v + 1.0f;
            EXPECT_NEAR((m(0, 0) * u + m(0, 1) * v + m(0, 2)) / w, q[i].x, 1e-4f);
            EXPECT_NEAR((m(1, 0) * u + m(1, 1) * v + m(1, 2)) / w, q[i].y, 1e-4f);
        }
    }
}

TEST(Mat4, AdjointIsTheUndividedInverse)
{
    Mat4 a;
    const float values[16] = {2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, 6, 7, 1};
    for (int i = 0; i < 16; ++i)
    {
        a.m[i] = values[i];
    }
    Mat4 adj;
    a.GetAdjoint(adj);
    const Mat4 p = a * adj;
    const float det = a.GetDeterminant();
    EXPECT_NEAR(det, 25.0f, 1e-4f);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(p(r, c), r == c ? det : 0.0f, 1e-3f);
        }
    }
    // The adjoint may be written over its own matrix.
    Mat4 b = a;
    b.GetAdjoint(b);
    EXPECT_EQ(b, adj);
}
