// Water curves without an engine: picking points, rings and handles with a ray, the editor's
// drawing, mirroring and the measured length of a segment.
#include "terrain/watercurve.h"

#include "curvepoints.h"
#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "terrain/waterpath.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace GAME;
using test::CurvePoint;

namespace
{

// A curve (a river without a type) at height 2 over an element space; no engine, so its
// segments build nothing.
struct Curve
{
    // The first point enters through Initialize together with the height, and the later ones are
    // appended with AddControlPoint, so the list's order is the index order the tests use. The
    // last point given ends up as the current one.
    explicit Curve(std::initializer_list<ControlPoint> points)
        : space(Vec2(50.0f, 50.0f), Vec2(50.0f, 50.0f)), path(0, space, nullptr, nullptr)
    {
        bool first = true;
        for (const ControlPoint& p : points)
        {
            if (first)
            {
                path.Initialize("no such type", 2.0f, p);
                first = false;
            }
            else
            {
                path.AddControlPoint(p);
            }
        }
    }
    // Must stay declared before path: members are built in declaration order, and path's
    // constructor is handed this space.
    WaterElementSpace space;
    WaterPath path;
};

// Only yAxis is filled in, because that is the one axis these tests vary. Turning it from z to x
// changes which part of a point's ring counts as along and which as across.
WorldCoords Reference(const Vec3& yAxis)
{
    WorldCoords coords;
    coords.yAxis = yAxis;
    return coords;
}

// Starts at y = 12 above the curve's plane at y = 2 and falls straight down, so it meets the plane
// at exactly (x, z) and the arguments can be read as the picked place.
Ray Down(float x, float z)
{
    return Ray(Vec3(x, 12.0f, z), Vec3(0.0f, -1.0f, 0.0f));
}

TEST(WaterCurve, PicksPointsRingsAndHandlesInPointOrder)
{
    const Vec3 alongZ(0.0f, 0.0f, 1.0f);
    const Vec3 alongX(1.0f, 0.0f, 0.0f);
    // Distances are measured in the plane at height 2. Below 0.5 from a point picks the point
    // itself: (10.3, 10.2) is about 0.36 from (10, 10). From 0.5 up to but not including 1 picks
    // the ring. A handle's pick place lies 0.5 beyond the tangent's end, so tangent 2 at x = 10
    // puts the handles at 12.5 and 7.5.
    const struct
    {
        const char* what;
        Ray ray;
        Vec3 reference;
        WaterCurve::SelectionType selection;
        // The index expected after the pick. The rows that select nothing expect 3, the value from
        // before the call, so a miss must leave the current point alone.
        unsigned current;
    } cases[] = {
        {"the point itself", Down(10.0f, 10.0f), alongZ, WaterCurve::kSelectPoint, 0},
        {"just inside the point", Down(10.3f, 10.2f), alongZ, WaterCurve::kSelectPoint, 0},
        {"ring, exactly 0.5 along the reference", Down(10.0f, 10.5f), alongZ, WaterCurve::kSelectRingAlong,
         0},
        {"ring, across the reference", Down(10.5f, 10.0f), alongZ, WaterCurve::kSelectRingAcross, 0},
        {"ring, the reference turned", Down(10.5f, 10.0f), alongX, WaterCurve::kSelectRingAlong, 0},
        {"ring behind the reference", Down(10.0f, 9.3f), alongZ, WaterCurve::kSelectRingAlong, 0},
        {"exactly 1 away is nothing", Down(11.0f, 10.0f), alongZ, WaterCurve::kSelectNone, 3},
        {"forward handle", Down(12.5f, 10.2f), alongZ, WaterCurve::kSelectForwardHandle, 0},
        {"backward handle", Down(7.5f, 10.0f), alongZ, WaterCurve::kSelectBackwardHandle, 0},
        {"second point's backward handle", Down(17.6f, 10.0f), alongZ, WaterCurve::kSelectBackwardHandle, 1},
        {"second point", Down(20.0f, 10.0f), alongZ, WaterCurve::kSelectPoint, 1},
        {"a zero tangent has no handles", Down(31.5f, 10.0f), alongZ, WaterCurve::kSelectNone, 3},
        {"the point of a zero tangent", Down(30.0f, 10.0f), alongZ, WaterCurve::kSelectPoint, 2},
        {"from below, looking up", Ray(Vec3(20.0f, -5.0f, 10.0f), Vec3(0.0f, 1.0f, 0.0f)), alongZ,
         WaterCurve::kSelectPoint, 1},
        {"parallel to the plane", Ray(Vec3(10.0f, 2.0f, 10.0f), Vec3(1.0f, 0.0f, 0.0f)), alongZ,
         WaterCurve::kSelectNone, 3},
        {"the plane behind the origin", Ray(Vec3(10.0f, 5.0f, 10.0f), Vec3(0.0f, 1.0f, 0.0f)), alongZ,
         WaterCurve::kSelectNone, 3},
    };
    for (const auto& c : cases)
    {
        // Built anew for each case because a successful pick changes the current point, and the
        // next case relies on starting from index 3.
        Curve curve({CurvePoint(10, 10, 2, 0), CurvePoint(20, 10, 2, 0), CurvePoint(30, 10, 0, 0),
                     CurvePoint(40, 10, 1, 0)});
        ASSERT_EQ(curve.path.GetCurrentControlPointIndex(), 3u);
        EXPECT_EQ(curve.path.SelectPoint(c.ray, Reference(c.reference)), c.selection) << c.what;
        EXPECT_EQ(curve.path.GetCurrentControlPointIndex(), c.current) << c.what;
    }

    // A ring pick of point 0 wins over a nearer centre pick of point 1.
    Curve close({CurvePoint(0, 0, 1, 0), CurvePoint(1.2f, 0, 1, 0)});
    // x = 0.8 is 0.8 from point 0, inside its ring, and only 0.4 from point 1 at 1.2. Points are
    // tried in index order and the first hit ends the search. The offset runs along x while the
    // reference is z, hence across.
    EXPECT_EQ(close.path.SelectPoint(Down(0.8f, 0.0f), Reference(alongZ)), WaterCurve::kSelectRingAcross);
    EXPECT_EQ(close.path.GetCurrentControlPointIndex(), 0u);
}

TEST(WaterCurve, MirroringMovesPointsAndTangentsAndRecomputesTheSide)
{
    const struct
    {
        const char* what;
        std::function<void(WaterCurve&)> mirror;
        // The side is the tangent turned a quarter and scaled to length 1: tangent (-3, 4) has
        // length 5, which gives (-4, -3) / 5 = (-0.8, -0.6). Mirroring x = 3 about 10 gives 2 * 10
        // - 3 = 17 and flips the tangent's x.
        Vec2 position, tangent, side;
    } cases[] = {
        {"x about 10", [](WaterCurve& c) { c.MirrorX(10.0f); }, Vec2(17, 5), Vec2(-3, 4), Vec2(-0.8f, -0.6f)},
        {"z about 10", [](WaterCurve& c) { c.MirrorZ(10.0f); }, Vec2(3, 15), Vec2(3, -4), Vec2(0.8f, 0.6f)},
        {"x and z swapped", [](WaterCurve& c) { c.MirrorXZ(); }, Vec2(5, 3), Vec2(4, 3), Vec2(-0.6f, 0.8f)},
    };
    for (const auto& c : cases)
    {
        Curve curve({CurvePoint(3, 5, 3, 4, 1.5f)});
        // A side that fits no tangent here, so the check below fails if mirroring keeps or merely
        // flips the old side instead of computing it again from the new tangent.
        curve.path.GetCurrentControlPoint().side = Vec2(9.0f, 9.0f);
        c.mirror(curve.path);
        const ControlPoint& p = *curve.path.GetControlPoint(0);
        EXPECT_EQ(p.position, c.position) << c.what;
        EXPECT_EQ(p.tangent, c.tangent) << c.what;
        EXPECT_NEAR(p.side.x, c.side.x, 1e-6f) << c.what;
        EXPECT_NEAR(p.side.y, c.side.y, 1e-6f) << c.what;
        EXPECT_EQ(p.width, 1.5f) << "widths stay";
        EXPECT_EQ(curve.path.GetHeight(), 2.0f) << "the height stays";
    }

    // Mirroring twice about the same line must restore each value. The coordinates are short
    // binary fractions, so 13 - 12.25 = 0.75 and back again is exact, and the comparison needs no
    // tolerance.
    Curve twice({CurvePoint(3, 5, 3, 4), CurvePoint(12.25f, -7.5f, -1.5f, 0.125f), CurvePoint(0, 0, 0, 0)});
    for (int i = 0; i < 2; ++i)
    {
        twice.path.MirrorX(6.5f);
        twice.path.MirrorZ(-2.0f);
    }
    const ControlPoint original[] = {CurvePoint(3, 5, 3, 4), CurvePoint(12.25f, -7.5f, -1.5f, 0.125f)};
    for (unsigned i = 0; i < 2; ++i)
    {
        EXPECT_EQ(twice.path.GetControlPoint(i)->position, original[i].position);
        EXPECT_EQ(twice.path.GetControlPoint(i)->tangent, original[i].tangent);
    }
    EXPECT_EQ(twice.path.GetControlPoint(2)->side, Vec2()) << "a zero tangent gives no side, not NaN";
}

TEST(WaterCurve, AStraightSegmentMeasuresItsLengthForAnyStepCount)
{
    const struct
    {
        // The tangents point along the line from a to b or are zero, so the measured pieces lie
        // end to end and add up to the plain distance, as with (1, 1) to (4, 5): 3 and 4 give 5.
        // The tangents of that row differ in length, so equal tangents are not required.
        ControlPoint a, b;
        float length;
    } straight[] = {
        {CurvePoint(0, 0, 3, 0), CurvePoint(10, 0, 3, 0), 10.0f},
        {CurvePoint(1, 1, 0.6f, 0.8f), CurvePoint(4, 5, 1.8f, 2.4f), 5.0f},
        {CurvePoint(0, 0, 0, 0), CurvePoint(0, -7, 0, 0), 7.0f},
    };
    for (const auto& s : straight)
    {
        for (unsigned steps : {1u, 2u, 5u, 20u, 64u})
        {
            EXPECT_NEAR(WaterCurve::GetSegmentLength(s.a, s.b, steps), s.length, 1e-4f) << steps;
        }
    }
    // A bent segment: one step measures the chord, more steps follow the bend.
    const ControlPoint a = CurvePoint(0, 0, 5, 0);
    const ControlPoint b = CurvePoint(10, 10, 0, 5);
    const float chord = WaterCurve::GetSegmentLength(a, b, 1);
    EXPECT_NEAR(chord, std::sqrt(200.0f), 1e-4f);
    EXPECT_GT(WaterCurve::GetSegmentLength(a, b, 20), chord + 0.1f);
    EXPECT_EQ(WaterCurve::GetSegmentLength(a, b, 0), 0.0f) << "no steps measure nothing";
}

// What one drawing left on a canvas without a device.
mem::vector<GraphicsCanvas::PrimitiveVertex> Drawn(const std::function<void(GraphicsPrimitiveDrawer&)>& draw)
{
    // Created without a device, which is enough here because the vertices are read back from the
    // canvas and nothing is shown.
    GraphicsCanvas canvas(nullptr, nullptr);
    // Has to be set before drawing, since the batches collected below are the ones the canvas
    // keeps.
    canvas.SetKeepDrawnItems(true);
    {
        GraphicsPrimitiveDrawer drawer(canvas);
        draw(drawer);
    }
    mem::vector<GraphicsCanvas::PrimitiveVertex> vertices;
    for (const auto& batch : canvas.GetDrawnPrimitives())
    {
        // Callers read the vertices in pairs, two to a line, which holds only for a line list.
        // Batches are joined in the order the canvas returns them.
        EXPECT_EQ(batch.type, GraphicsPrimitiveDrawer::kLineList);
        vertices.insert(vertices.end(), batch.vertices.begin(), batch.vertices.end());
    }
    return vertices;
}

void ExpectAt(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// The distance of every vertex in [begin, end) from the centre, in x-z.
std::vector<float> Radii(const mem::vector<GraphicsCanvas::PrimitiveVertex>& v, size_t begin, size_t end,
                         const Vec3& centre)
{
    // Radii are rounded to two decimals so that callers can compare whole vectors with ==:
    // 0.4999998 becomes 50 / 100 = 0.5. The height is checked here as well, against the centre's
    // y.
    std::vector<float> radii;
    for (size_t i = begin; i < end; ++i)
    {
        radii.push_back(
            std::round(100.0f * Length(Vec2(v[i].position.x - centre.x, v[i].position.z - centre.z))) /
            100.0f);
        EXPECT_NEAR(v[i].position.y, centre.y, 1e-6f);
    }
    return radii;
}

TEST(WaterCurve, DrawsSelectionRingsAndBlueHandlesButSkipsAZeroTangent)
{
    Curve curve({CurvePoint(10, 10, 2, 0), CurvePoint(20, 10, 0, 0)});
    const Vec3 offset(100.0f, 1.0f, 200.0f);
    const Color red(1, 0, 0, 1);

    // Per point: circles of radius 0.5 and 1 (19 lines each), then a cross.
    const auto points = Drawn(
        [&](GraphicsPrimitiveDrawer& d)
        {
            d.SetColor(red);
            curve.path.DrawSelectionPoints(d, offset);
        });
    // A circle of 19 lines has 38 vertices, two circles 76, and the cross adds two lines with 4,
    // so each point takes 80.
    ASSERT_EQ(points.size(), 2u * 80u);
    for (unsigned i = 0; i < 2; ++i)
    {
        // The curve's position plus the offset: 10 + 100, height 2 + 1 and 10 + 200. The second
        // point lies 10 further along x.
        const Vec3 c(110.0f + 10.0f * float(i), 3.0f, 210.0f);
        const size_t at = 80 * i;
        EXPECT_EQ(Radii(points, at, at + 38, c), std::vector<float>(38, 0.5f));
        EXPECT_EQ(Radii(points, at + 38, at + 76, c), std::vector<float>(38, 1.0f));
        ExpectAt(points[at + 76].position, c - Vec3(0.5f, 0, 0));
        ExpectAt(points[at + 77].position, c + Vec3(0.5f, 0, 0));
        ExpectAt(points[at + 78].position, c - Vec3(0, 0, 0.5f));
        ExpectAt(points[at + 79].position, c + Vec3(0, 0, 0.5f));
    }
    EXPECT_EQ(points[0].color, red) << "in the drawer's colour";

    // Handles: the tangent line, then a circle of 0.5 around each end's pick place; the point
    // with a zero tangent draws none. Paths draw their segment outlines in white first.
    const auto handles = Drawn([&](GraphicsPrimitiveDrawer& d) { curve.path.DrawEditing(d, offset); });
    // One outline line, one tangent line and two circles of 15 lines each, all from the first
    // point except the outline.
    ASSERT_EQ(handles.size(), 2u + 2u + 30u + 30u);
    EXPECT_EQ(handles[0].color, Color(1.0f, 1.0f, 1.0f, 0.9f));
    ExpectAt(handles[0].position, Vec3(110.0f, 3.0f, 210.0f));
    ExpectAt(handles[1].position, Vec3(120.0f, 3.0f, 210.0f));
    EXPECT_EQ(handles[2].color, Color(0.0f, 0.0f, 1.0f, 1.0f));
    // The tangent line runs from 10 + 2 to 10 - 2, shifted by 100. The circles checked below are
    // centred 0.5 beyond those ends, at the places where SelectPoint picks the handles.
    ExpectAt(handles[2].position, Vec3(112.0f, 3.0f, 210.0f));
    ExpectAt(handles[3].position, Vec3(108.0f, 3.0f, 210.0f));
    EXPECT_EQ(Radii(handles, 4, 34, Vec3(112.5f, 3.0f, 210.0f)), std::vector<float>(30, 0.5f));
    EXPECT_EQ(Radii(handles, 34, 64, Vec3(107.5f, 3.0f, 210.0f)), std::vector<float>(30, 0.5f));
}

} // namespace
