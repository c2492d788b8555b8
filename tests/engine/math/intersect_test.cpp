#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/intersect.h"
#include "engine/math/mathconstants.h"
#include "engine/math/obbox.h"
#include "engine/math/plane.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace GAME;

namespace
{

// The closed box [-1, 1]^3 as a frustum of six inward planes.
Frustum UnitCubeFrustum()
{
    Frustum f;
    f.AddPlane(Plane(Vec3(1, 0, 0), 1));
    f.AddPlane(Plane(Vec3(-1, 0, 0), 1));
    f.AddPlane(Plane(Vec3(0, 1, 0), 1));
    f.AddPlane(Plane(Vec3(0, -1, 0), 1));
    f.AddPlane(Plane(Vec3(0, 0, 1), 1));
    f.AddPlane(Plane(Vec3(0, 0, -1), 1));
    return f;
}

// A wedge opening along +z (z >= |x|), bounded in y and far away. A box straddling the
// extensions of both side planes just behind the edge passes the conservative test but lies
// outside.
Frustum WedgeFrustum()
{
    Frustum f;
    f.AddPlane(Plane(Normalize(Vec3(-1, 0, 1)), 0));
    f.AddPlane(Plane(Normalize(Vec3(1, 0, 1)), 0));
    f.AddPlane(Plane(Vec3(0, 1, 0), 1));
    f.AddPlane(Plane(Vec3(0, -1, 0), 1));
    f.AddPlane(Plane(Vec3(0, 0, -1), 10));
    return f;
}

} // namespace

TEST(Ray, AxisAlignedBoxHitsMissesAndTouches)
{
    const ABBox box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    struct Case
    {
        const char* what;
        Ray ray;
        float expected;
    };
    const Case cases[] = {
        // Hits.
        {"from the left", {{-5, 0, 0}, {1, 0, 0}}, 4.0f},
        {"move-sized direction", {{-5, 0, 0}, {10, 0, 0}}, 0.4f},
        {"diagonal onto an edge", {{-3, -3, 0}, {1, 1, 0}}, 2.0f},
        {"grazing the top face", {{-5, 1, 0}, {1, 0, 0}}, 4.0f},
        // Inside, also on a face: 0.
        {"inside", {{0.5f, 0, 0}, {1, 0, 0}}, 0.0f},
        {"on a face", {{1, 0, 0}, {1, 0, 0}}, 0.0f},
        // Misses.
        {"pointing away", {{-5, 0, 0}, {-1, 0, 0}}, kInfinity},
        {"passing above", {{-5, 2, 0}, {1, 0, 0}}, kInfinity},
        {"along a face plane, no motion on that axis", {{2, 1, 0}, {0, 0, 1}}, kInfinity},
        {"zero direction outside", {{-5, 0, 0}, {0, 0, 0}}, kInfinity},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(box.GetIntersection(c.ray), c.expected) << c.what;
    }
}

TEST(Ray, OrientedBoxReportsEntryOrExit)
{
    Coords turned = Coords::RotationAxisAngle(Vec3(0, 1, 0), kPi / 4);
    turned.origin = Vec3(10, 0, 0);
    const OBBox box(turned, ABBox(Vec3(), Vec3(1, 1, 1)));
    const float s2 = std::sqrt(2.0f);
    // From outside along x: enters at the turned box's corner, sqrt(2) before its centre.
    EXPECT_NEAR(box.GetIntersection(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0))), 10.0f - s2, 1e-4f);
    // Strictly inside: 0.
    EXPECT_EQ(box.GetIntersection(Ray(Vec3(10, 0, 0), Vec3(1, 0, 0))), 0.0f);
    // Behind the ray: a miss.
    EXPECT_EQ(box.GetIntersection(Ray(Vec3(0, 0, 0), Vec3(-1, 0, 0))), kInfinity);
    // Parallel to a slab and outside it: a miss.
    EXPECT_EQ(box.GetIntersection(Ray(Vec3(0, 5, 0), Vec3(1, 0, 0))), kInfinity);
    // On a face, not strictly inside: the exit parameter (the entry is 0, not positive).
    const OBBox axis(Coords(), ABBox(Vec3(), Vec3(1, 1, 1)));
    EXPECT_EQ(axis.GetIntersection(Ray(Vec3(-1, 0, 0), Vec3(1, 0, 0))), 2.0f);
    EXPECT_EQ(axis.GetIntersection(Ray(Vec3(1, 0, 0), Vec3(1, 0, 0))), 0.0f);
}

TEST(Ray, SphereNeedsAUnitDirection)
{
    const Sphere sphere(Vec3(0, 0, 10), 2);
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(), Vec3(0, 0, 1))), 8.0f);
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(0, 0, 10), Vec3(0, 0, 1))), 0.0f);
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(), Vec3(0, 0, -1))), kInfinity);
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(0, 3, 0), Vec3(0, 0, 1))), kInfinity);
    // Tangent: the single crossing.
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(0, 2, 0), Vec3(0, 0, 1))), 10.0f);
    // From a point on the sphere: the far crossing.
    EXPECT_EQ(sphere.GetIntersection(Ray(Vec3(0, 0, 8), Vec3(0, 0, 1))), 4.0f);
}

TEST(Ray, PlaneAndIntersectRayPlane)
{
    const Plane ground(Vec3(0, 1, 0), 0);
    EXPECT_EQ(ground.GetIntersection(Ray(Vec3(0, 5, 0), Vec3(0, -1, 0))), 5.0f);
    EXPECT_EQ(ground.GetIntersection(Ray(Vec3(0, 5, 0), Vec3(0, 1, 0))), kInfinity); // behind
    EXPECT_EQ(ground.GetIntersection(Ray(Vec3(0, 5, 0), Vec3(1, 0, 0))), kInfinity); // parallel

    Vec3 hit(9, 9, 9);
    EXPECT_EQ(IntersectRayPlane(Vec3(1, 4, 2), Vec3(0, -2, 0), ground, hit), 2.0f);
    EXPECT_EQ(hit, Vec3(1, 0, 2));
    // An origin 5e-8 from the plane is on it.
    hit = Vec3(9, 9, 9);
    EXPECT_EQ(IntersectRayPlane(Vec3(3, 5e-8f, 0), Vec3(1, 0, 0), ground, hit), 0.0f);
    EXPECT_EQ(hit, Vec3(3, 5e-8f, 0));
    // Parallel or pointing away: +infinity and the hit point untouched.
    hit = Vec3(9, 9, 9);
    EXPECT_EQ(IntersectRayPlane(Vec3(0, 1, 0), Vec3(1, 0, 0), ground, hit), kInfinity);
    EXPECT_EQ(IntersectRayPlane(Vec3(0, 1, 0), Vec3(0, 1, 0), ground, hit), kInfinity);
    EXPECT_EQ(hit, Vec3(9, 9, 9));
}

TEST(Triangle, InsideTestAcceptsCornersAndEdgesAndRejectsDegenerates)
{
    struct Tri
    {
        Vec3 p0, p1, p2;
    };
    // One triangle per dominant normal axis.
    const Tri tris[] = {
        {{0, 0, 0}, {0, 0, 4}, {0, 4, 0}}, // normal along x
        {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}}, // normal along y
        {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, // normal along z
    };
    for (const Tri& t : tris)
    {
        const Vec3 n = Normalize(Cross(t.p1 - t.p0, t.p2 - t.p0));
        const Vec3 inside[] = {t.p0,
                               t.p1,
                               t.p2,
                               (t.p0 + t.p1) * 0.5f,
                               (t.p1 + t.p2) * 0.5f,
                               (t.p2 + t.p0) * 0.5f,
                               (t.p0 + t.p1 + t.p2) * (1.0f / 3)};
        for (const Vec3& q : inside)
        {
            EXPECT_TRUE(t.p0.IsInsideTriangle(t.p1, t.p2, n, q));
        }
        const Vec3 outside = t.p1 + t.p2 - t.p0; // the fourth corner of the parallelogram
        EXPECT_FALSE(t.p0.IsInsideTriangle(t.p1, t.p2, n, outside));
        EXPECT_FALSE(t.p0.IsInsideTriangle(t.p1, t.p2, n, t.p0 * 2 - t.p1));
    }
    // Degenerate triangles (collinear, or one point) accept nothing, not even their corners.
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(2, 0, 0);
    EXPECT_FALSE(a.IsInsideTriangle(b, c, Vec3(0, 1, 0), b));
    EXPECT_FALSE(a.IsInsideTriangle(a, a, Vec3(0, 1, 0), a));
}

TEST(Overlap, BoxAgainstSphere)
{
    const ABBox box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    const float d = std::sqrt(3.0f);
    EXPECT_TRUE(box.IntersectsSphere(Sphere(Vec3(0, 0, 0), 0.1f)));       // inside
    EXPECT_TRUE(box.IntersectsSphere(Sphere(Vec3(3, 0, 0), 2.0f)));       // touching a face
    EXPECT_TRUE(box.IntersectsSphere(Sphere(Vec3(2, 2, 2), d)));          // touching a corner
    EXPECT_FALSE(box.IntersectsSphere(Sphere(Vec3(2, 2, 2), d * 0.99f))); // just short of it
    EXPECT_FALSE(box.IntersectsSphere(Sphere(Vec3(0, 5, 0), 3.9f)));
}

TEST(Overlap, BoxAgainstOrientedBox)
{
    const ABBox box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    struct Case
    {
        const char* what;
        Coords placement;
        Vec3 half;
        bool expected;
    };
    Coords turned = Coords::RotationAxisAngle(Vec3(0, 0, 1), kPi / 4);
    const float s2 = std::sqrt(2.0f);
    auto at = [](Coords c, Vec3 o)
    {
        c.origin = o;
        return c;
    };
    const Case cases[] = {
        {"sharing a face", at(Coords(), {2, 0, 0}), {1, 1, 1}, true},
        {"a gap between faces", at(Coords(), {2.01f, 0, 0}), {1, 1, 1}, false},
        {"inside", at(turned, {0, 0, 0}), {0.2f, 0.2f, 0.2f}, true},
        {"turned corner touching", at(turned, {1 + s2, 0, 0}), {1, 1, 1}, true},
        {"turned corner clear", at(turned, {1.1f + s2, 0, 0}), {1, 1, 1}, false},
        // Separated only along an edge cross product axis.
        {"edge axis separation",
         at(Coords::RotationAxisAngle(Normalize(Vec3(1, 1, 0)), kPi / 4), {2.3f, 2.3f, 0}),
         {1, 1, 1},
         false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(box.IntersectsOBBox(OBBox(c.placement, ABBox(Vec3(), c.half))), c.expected) << c.what;
    }
}

TEST(Overlap, BoxesAgainstTriangles)
{
    const ABBox box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    struct Case
    {
        const char* what;
        Vec3 a, b, c;
        bool expected;
    };
    const Case cases[] = {
        {"crossing the box", {-2, 0, -2}, {2, 0, -2}, {0, 0, 2}, true},
        {"touching a face", {1, -5, -5}, {1, 5, -5}, {1, 0, 5}, true},
        {"beyond a face", {1.01f, -5, -5}, {1.01f, 5, -5}, {1.01f, 0, 5}, false},
        {"a corner inside", {0, 0, 0}, {5, 5, 5}, {5, 5, 6}, true},
        // Near a box edge, separated only by an edge x axis product.
        {"edge axis separation", {1.5f, 0, -5}, {0, 1.5f, -5}, {0.75f, 0.75f, 5}, true},
        {"edge axis clear", {2.5f, 0, -5}, {0, 2.5f, -5}, {1.25f, 1.25f, 5}, false},
        // A degenerate triangle (a point) projects to zero on several axes.
        {"point inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"point outside", {3, 3, 3}, {3, 3, 3}, {3, 3, 3}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(box.IntersectsTriangle(c.a, c.b, c.c), c.expected) << c.what;
    }
    // The oriented form in a turned frame: a triangle through the turned box's centre.
    Coords turned = Coords::RotationAxisAngle(Vec3(0, 1, 0), 0.6f);
    turned.origin = Vec3(10, 0, 0);
    const OBBox obb(turned, ABBox(Vec3(), Vec3(1, 1, 1)));
    EXPECT_TRUE(obb.IntersectsTriangle(Vec3(10, -3, 0), Vec3(10, 3, 0), Vec3(10, 0, 3)));
    EXPECT_FALSE(obb.IntersectsTriangle(Vec3(0, -3, 0), Vec3(0, 3, 0), Vec3(0, 0, 3)));
}

TEST(Overlap, SphereInConeAnswersThreeWays)
{
    const Vec3 apex(0, 0, 0);
    const Vec3 axis(0, 0, 1);
    const float half = kPi / 4; // the surface is the 45 degree line: s = (p - l) / sqrt(2)
    struct Case
    {
        const char* what;
        Vec3 center;
        float radius;
        bool straddle;
        bool expected;
    };
    const float s2 = std::sqrt(2.0f);
    const Case cases[] = {
        {"on the axis, wholly inside", {0, 0, 10}, 1, false, true},
        {"far outside", {10, 0, 1}, 1, true, false},
        {"behind the apex", {0, 0, -10}, 1, true, false},
        {"straddling", {5, 0, 5}, 1, true, true},
        {"straddling, other answer", {5, 0, 5}, 1, false, false},
        // |s| equal to the radius straddles.
        {"|s| equals the radius", {2, 0, 0}, s2, false, false},
        {"|s| equals the radius", {2, 0, 0}, s2, true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TestSphereInCone(apex, axis, half, c.center, c.radius, c.straddle), c.expected) << c.what;
    }
    // A centre on a slanted axis, where rounding may make the squared distance from the axis
    // slightly negative, is still wholly inside, never a straddle.
    const Vec3 slanted = Normalize(Vec3(0.3f, 0.7f, 0.1f));
    for (float along = 1.0f; along < 100.0f; along *= 1.7f)
    {
        EXPECT_TRUE(TestSphereInCone(apex, slanted, 0.3f, slanted * along, along * 0.01f, false)) << along;
    }
}

TEST(Clip, PolygonAgainstOnePlane)
{
    const Plane keepPositiveX(Vec3(1, 0, 0), 0);
    struct Case
    {
        const char* what;
        mem::vector<Vec3> polygon;
        size_t expected;
    };
    const Case cases[] = {
        {"wholly inside", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 3},
        {"wholly outside", {{-1, 0, 0}, {-2, 0, 0}, {-2, 1, 0}}, 0},
        {"square cut in half", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, 4},
        {"triangle cut to a quad", {{-1, 0, 0}, {1, -1, 0}, {1, 1, 0}}, 4},
        // An edge on the plane is kept as a degenerate polygon: touching counts as inside.
        {"edge lying on the plane", {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, 4},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
    {
        mem::vector<Vec3> p = c.polygon;
        ClipPolygon(p, keepPositiveX);
        EXPECT_EQ(p.size(), c.expected) << c.what;
        for (const Vec3& v : p)
        {
            EXPECT_GE(v.x, 0.0f) << c.what;
        }
        Vec3 out[16];
        unsigned count = 16;
        EXPECT_TRUE(ClipPolygonToBuffer(keepPositiveX, c.polygon.data(),
                                        static_cast<unsigned>(c.polygon.size()), out, count))
            << c.what;
        EXPECT_EQ(count, c.expected) << c.what;
    }
    // A triangle touching the plane in one corner keeps that corner (three times): points on
    // the surface count as inside, so callers asking "is anything left" see the touch.
    mem::vector<Vec3> touching = {{0, 0, 0}, {-1, -1, 0}, {-1, 1, 0}};
    ClipPolygon(touching, keepPositiveX);
    ASSERT_EQ(touching.size(), 3u);
    for (const Vec3& v : touching)
    {
        EXPECT_EQ(v, Vec3(0, 0, 0));
    }
}

TEST(Clip, BufferReportsOverflowWithoutWritingPastIt)
{
    const Plane keepPositiveX(Vec3(1, 0, 0), 0);
    const Vec3 square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    Vec3 out[5];
    const Vec3 sentinel(99, 99, 99);
    out[3] = sentinel;
    unsigned count = 3; // room for 3 of the 4 corners of the result
    EXPECT_FALSE(ClipPolygonToBuffer(keepPositiveX, square, 4, out, count));
    EXPECT_EQ(count, 3u); // not set on overflow
    EXPECT_EQ(out[3], sentinel);
    count = 0;
    EXPECT_TRUE(ClipPolygonToBuffer(keepPositiveX, square, 0, out, count));
    EXPECT_EQ(count, 0u);
}

TEST(Frustum, ContainsPointIsClosedAndEmptyContainsNothing)
{
    const Frustum cube = UnitCubeFrustum();
    EXPECT_TRUE(cube.ContainsPoint(Vec3(0, 0, 0)));
    EXPECT_TRUE(cube.ContainsPoint(Vec3(1, 1, 1))); // a corner is inside
    EXPECT_FALSE(cube.ContainsPoint(Vec3(1.001f, 0, 0)));
    EXPECT_FALSE(cube.ContainsPoint(Vec3(std::nanf(""), 0, 0)));
    EXPECT_FALSE(Frustum().ContainsPoint(Vec3()));
    // A frustum of 64 planes is full; a 65th is refused.
    Frustum full;
    for (uint32_t i = 0; i < Frustum::kMaxPlanes; ++i)
    {
        EXPECT_TRUE(full.AddPlane(Plane(Vec3(0, 1, 0), 1.0f + static_cast<float>(i))));
    }
    EXPECT_FALSE(full.AddPlane(Plane(Vec3(0, -1, 0), 0)));
    EXPECT_EQ(full.numPlanes, 64u);
    EXPECT_TRUE(full.ContainsPoint(Vec3(0, -1, 0)));
    EXPECT_FALSE(full.ContainsPoint(Vec3(0, -1.5f, 0)));
    // A count written past the slots is clamped, never read beyond them.
    full.numPlanes = 1000;
    EXPECT_TRUE(full.ContainsPoint(Vec3(0, -1, 0)));
    EXPECT_TRUE(ABBox(Vec3(), Vec3(1, 1, 1)).IntersectsFrustum(full));
}

TEST(Frustum, TransformCarriesPlanesWithTheirPoints)
{
    Frustum f = UnitCubeFrustum();
    Coords c = Coords::RotationAxisAngle(Normalize(Vec3(1, 1, 0)), 0.8f);
    c.origin = Vec3(5, 6, 7);
    const Vec3 local(0.9f, -0.5f, 0.25f);
    f.Transform(c);
    EXPECT_EQ(f.numPlanes, 6u);
    EXPECT_TRUE(f.ContainsPoint(c.TransformPoint(Vec3(0.5f, 0.5f, 0.5f))));
    EXPECT_FALSE(f.ContainsPoint(c.TransformPoint(Vec3(1.1f, 0, 0))));
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(f.planes[i].GetDistance(c.TransformPoint(local)),
                    UnitCubeFrustum().planes[i].GetDistance(local), 1e-5f);
    }
}

TEST(Frustum, ConservativeAndExactBoxTests)
{
    const Frustum cube = UnitCubeFrustum();
    struct Case
    {
        const char* what;
        ABBox box;
        bool conservative;
        bool exact;
    };
    const Case cases[] = {
        {"inside", {{0, 0, 0}, {0.5f, 0.5f, 0.5f}}, true, true},
        {"overlapping a face", {{1.5f, 0, 0}, {1, 1, 1}}, true, true},
        {"touching a face", {{2, 0, 0}, {1, 1, 1}}, true, true},
        {"beyond a face", {{2.1f, 0, 0}, {1, 1, 1}}, false, false},
        // A frustum wholly inside the box touches no face: exact says false.
        {"enclosing the frustum", {{0, 0, 0}, {5, 5, 5}}, true, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.box.IntersectsFrustum(cube), c.conservative) << c.what;
        EXPECT_EQ(c.box.ClipIntersectsFrustum(cube), c.exact) << c.what;
    }
    // Just behind the wedge's edge: accepted by the conservative test, rejected by the exact one.
    const Frustum cut = WedgeFrustum();
    const ABBox corner(Vec3(0, 0, -0.5f), Vec3(0.6f, 0.5f, 0.1f));
    EXPECT_TRUE(corner.IntersectsFrustum(cut));
    EXPECT_FALSE(corner.ClipIntersectsFrustum(cut));
    // The same box placed by an identity transform answers the same as an oriented box.
    const OBBox obb(Coords(), corner);
    EXPECT_TRUE(obb.IntersectsFrustum(cut));
    EXPECT_FALSE(obb.ClipIntersectsFrustum(cut));
}

TEST(Frustum, OrientedBoxIsTestedInItsOwnFrame)
{
    const Frustum cube = UnitCubeFrustum();
    // A long thin box turned 45 degrees about y reaches into the cube from beyond its corner
    // region only when turned towards it.
    Coords towards = Coords::RotationAxisAngle(Vec3(0, 1, 0), kPi / 4);
    towards.origin = Vec3(2.2f, 0, 2.2f);
    Coords away = Coords::RotationAxisAngle(Vec3(0, 1, 0), -kPi / 4);
    away.origin = Vec3(2.2f, 0, 2.2f);
    const ABBox stick(Vec3(), Vec3(0.1f, 0.1f, 2.5f));
    EXPECT_TRUE(OBBox(towards, stick).ClipIntersectsFrustum(cube));
    EXPECT_TRUE(OBBox(towards, stick).IntersectsFrustum(cube));
    EXPECT_FALSE(OBBox(away, stick).ClipIntersectsFrustum(cube));
    // The conservative test may accept the turned-away stick near the cube's edge; farther off
    // it rejects it.
    away.origin = Vec3(4, 0, 4);
    EXPECT_FALSE(OBBox(away, stick).IntersectsFrustum(cube));
}

TEST(Frustum, EmptyFrustumRejectsBoxesButAcceptsQuads)
{
    const Frustum empty;
    const ABBox box(Vec3(), Vec3(1, 1, 1));
    EXPECT_FALSE(box.IntersectsFrustum(empty));
    EXPECT_FALSE(OBBox(Coords(), box).IntersectsFrustum(empty));
    const Vec3 quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_TRUE(empty.IntersectsQuad(quad));
    EXPECT_TRUE(empty.ClipPolygon(mem::vector<Vec3>(quad, quad + 4)));
}

TEST(Frustum, QuadCutIntoManyCornersFallsBackToTheGrowablePolygon)
{
    // 64 planes tangent to a circle of radius 0.5 around the quad's centre: each cuts a corner,
    // so the clipped quad grows past the 16-corner buffers.
    Frustum round;
    for (uint32_t i = 0; i < Frustum::kMaxPlanes; ++i)
    {
        const float angle = 2.0f * kPi * static_cast<float>(i) / 64.0f;
        round.AddPlane(Plane(Vec3(-std::cos(angle), -std::sin(angle), 0), 0.5f));
    }
    const Vec3 inside[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vec3 outside[4] = {{2, 2, 0}, {3, 2, 0}, {3, 3, 0}, {2, 3, 0}};
    EXPECT_TRUE(round.IntersectsQuad(inside));
    EXPECT_FALSE(round.IntersectsQuad(outside));
    mem::vector<Vec3> clipped(inside, inside + 4);
    for (uint32_t i = 0; i < round.numPlanes; ++i)
    {
        ClipPolygon(clipped, round.planes[i]);
    }
    EXPECT_GT(clipped.size(), 16u);
    EXPECT_TRUE(round.ClipPolygon(mem::vector<Vec3>(inside, inside + 4)));
    // Boxes against all 64 planes, axis-aligned and turned.
    const ABBox centred(Vec3(0, 0, 0), Vec3(1, 1, 1));
    const ABBox beyond(Vec3(2.5f, 2.5f, 0), Vec3(1, 1, 1));
    Coords turned = Coords::RotationAxisAngle(Vec3(0, 0, 1), 0.3f);
    EXPECT_TRUE(centred.IntersectsFrustum(round));
    EXPECT_TRUE(centred.ClipIntersectsFrustum(round));
    EXPECT_TRUE(OBBox(turned, centred).IntersectsFrustum(round));
    EXPECT_TRUE(OBBox(turned, centred).ClipIntersectsFrustum(round));
    EXPECT_FALSE(beyond.ClipIntersectsFrustum(round));
    EXPECT_FALSE(OBBox(turned, beyond).ClipIntersectsFrustum(round));
}

TEST(Plane, ThroughThreePointsTransformAndIntersection)
{
    const Plane p(Vec3(0, 2, 0), Vec3(0, 2, 1), Vec3(1, 2, 0));
    EXPECT_EQ(p.normal, Vec3(0, 1, 0));
    EXPECT_EQ(p.d, -2.0f);
    // Degenerate points give a non-finite plane, no crash.
    const Plane bad(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(2, 2, 2));
    EXPECT_FALSE(std::isfinite(bad.normal.x));

    const Plane floor(Vec3(0, 1, 0), 0);
    const Plane wall(Vec3(1, 0, 0), -3);
    Ray line(Vec3(7, 7, 7), Vec3(8, 8, 8));
    ASSERT_TRUE(floor.IntersectPlane(wall, line));
    EXPECT_EQ(line.origin, Vec3(3, 0, 0));
    EXPECT_EQ(line.direction, Vec3(0, 0, -1));
    // Parallel planes: false, the line untouched.
    const Ray before = line;
    EXPECT_FALSE(floor.IntersectPlane(Plane(Vec3(0, 1, 0), -5), line));
    EXPECT_EQ(line.origin, before.origin);
    EXPECT_EQ(line.direction, before.direction);
    EXPECT_FALSE(floor.IntersectPlane(Plane(Vec3(0, -2, 0), 1), line));
}

TEST(ABBox, CornersMergeExtendAndContains)
{
    const ABBox box(Vec3(1, 2, 3), Vec3(1, 1, 1));
    Vec3 corners[8];
    box.GetCorners(corners);
    const Vec3 expected[8] = {{0, 1, 2}, {2, 1, 2}, {2, 1, 4}, {0, 1, 4},
                              {0, 3, 2}, {2, 3, 2}, {2, 3, 4}, {0, 3, 4}};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(corners[i], expected[i]) << i;
        EXPECT_TRUE(box.Contains(corners[i]));
    }
    EXPECT_FALSE(box.Contains(Vec3(2.001f, 2, 3)));

    const ABBox merged = box.Merge(ABBox(Vec3(5, 2, 3), Vec3(1, 2, 1)));
    EXPECT_EQ(merged.center, Vec3(3, 2, 3));
    EXPECT_EQ(merged.halfExtents, Vec3(3, 2, 1));

    ABBox grown = box;
    grown.Extend(nullptr, 0);
    EXPECT_EQ(grown.center, box.center);
    const Vec3 in(1, 2, 3);
    grown.Extend(&in, 1);
    EXPECT_EQ(grown.center, box.center);
    EXPECT_EQ(grown.halfExtents, box.halfExtents);
    const Vec3 out(5, 2, 3); // exceeds x only
    grown.Extend(&out, 1);
    EXPECT_EQ(grown.GetMin(), Vec3(0, 1, 2));
    EXPECT_EQ(grown.GetMax(), Vec3(5, 3, 4));

    // The oriented box's corners follow the same order along its axes.
    Coords turned = Coords::RotationAxisAngle(Vec3(0, 1, 0), kPi / 2);
    turned.origin = Vec3(10, 0, 0);
    const OBBox obb(turned, ABBox(Vec3(), Vec3(1, 2, 3)));
    Vec3 oc[8];
    obb.GetCorners(oc);
    // (-,-,-): -X - 2Y - 3Z with X = (0,0,-1), Z = (1,0,0).
    EXPECT_NEAR(oc[0].x, 7.0f, 1e-5f);
    EXPECT_NEAR(oc[0].y, -2.0f, 1e-5f);
    EXPECT_NEAR(oc[0].z, 1.0f, 1e-5f);
    for (const Vec3& c : oc)
    {
        EXPECT_TRUE(obb.Contains(c + (obb.center - c) * 1e-4f));
    }
    EXPECT_FALSE(obb.Contains(Vec3(10, 0, 1.1f)));
    EXPECT_TRUE(obb.Contains(10, 0, 1)); // on a face
    EXPECT_TRUE(obb.Contains(Vec3(10, 0, 0.99f)));
}

TEST(ABBox, BoxesNearTheFloatRangeMergeAndExtendWithoutOverflow)
{
    const ABBox plus(Vec3(3e38f, 0, 0), Vec3(1, 1, 1));
    const ABBox minus(Vec3(0, -3e38f, -3e38f), Vec3(1, 1, 1));
    const ABBox both = plus.Merge(minus);
    EXPECT_TRUE(both.IsFinite());
    EXPECT_FLOAT_EQ(both.center.x, 1.5e38f);
    EXPECT_FLOAT_EQ(both.halfExtents.x, 1.5e38f);
    EXPECT_FLOAT_EQ(both.center.y, -1.5e38f);
    EXPECT_FLOAT_EQ(both.halfExtents.y, 1.5e38f);
    const ABBox across = plus.Merge(ABBox(Vec3(-3e38f, 0, 0), Vec3(1, 1, 1)));
    EXPECT_TRUE(across.IsFinite());
    EXPECT_EQ(across.center.x, 0.0f);
    EXPECT_FLOAT_EQ(across.halfExtents.x, 3e38f);
    ABBox stretched = plus;
    const Vec3 farSide(-3e38f, 0, 0);
    stretched.Extend(&farSide, 1);
    EXPECT_TRUE(stretched.IsFinite());
    EXPECT_EQ(stretched.center.x, 0.0f);
    EXPECT_FLOAT_EQ(stretched.halfExtents.x, 3e38f);
}

TEST(ABBox, AFiniteBoxWithACornerPastTheFloatRangeIsNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float largest = std::numeric_limits<float>::max();
    struct Case
    {
        const char* what;
        ABBox box;
        bool finite;
    };
    const Case cases[] = {
        {"an ordinary box", ABBox(Vec3(1, 2, 3), Vec3(4, 5, 6)), true},
        {"far, its corners within the range", ABBox(Vec3(3e38f, -3e38f, 0), Vec3(1e37f, 1e37f, 1)), true},
        {"the largest float as a corner", ABBox(Vec3(largest, 0, 0), Vec3(0, 0, 0)), true},
        {"a corner past the range in x", ABBox(Vec3(3e38f, 0, 0), Vec3(1e38f, 1, 1)), false},
        {"a corner past the range in y, below", ABBox(Vec3(0, -3e38f, 0), Vec3(1, 1e38f, 1)), false},
        {"the largest half extent near the origin", ABBox(Vec3(0, 0, 1), Vec3(0, 0, largest)), true},
        {"a centre not a number", ABBox(Vec3(0, 0, nan), Vec3(1, 1, 1)), false},
        {"an infinite half extent", ABBox(Vec3(), Vec3(kInfinity, 1, 1)), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.box.IsFinite(), c.finite) << c.what;
    }
}
