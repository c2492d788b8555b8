/*
 * Turns two control points into a strip of vertices and tells whether a point lies on it.
 * CreateGeometry picks the number of sections from the curve's length, lays vertices between two
 * bank curves, packs fade and depth into the colour and has CreateBuffers upload the array. Render
 * draws from the device buffer and does nothing while there is none. DrawEditing and
 * IsPointInSegment work from the control points passed in, so the caller must hand over the pair
 * the ribbon was built from.
 */
#include "terrain/waterpathsegment.h"

#include "engine/engine.h"
#include "engine/math/vec3.h"
#include "render/graphicsengine.h"
#include "terrain/terrainbase.h"
#include "terrain/watercurve.h"
#include "terrain/watertype.h"
#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// The curve's left normal at t, from a short step ahead.
Vec2 NormalAt(const ControlPoint& a, const ControlPoint& b, float t)
{
    // Called at 1/3 and 2/3, so the step of 0.1 stays on the curve. A heading of (1, 0) gives (0,
    // 1).
    const Vec2 d = SegmentPoint(a, b, t + 0.1f) - SegmentPoint(a, b, t);
    return Unit(Vec2(-d.y, d.x));
}

// Height above the ground as the shader reads it: whole units in the high byte, the fraction in
// 255ths in the low byte, limited to 0 .. 255.
uint32_t DepthWord(float depth)
{
    // A depth of 3.5 gives 3 * 256 + 127 = 895. The limits turn a vertex below the ground into 0
    // and keep the word at 65280 or less, clear of the alpha byte.
    depth = std::clamp(depth, 0.0f, 255.0f);
    const float whole = std::floor(depth);
    return uint32_t(whole) * 256u + uint32_t((depth - whole) * 255.0f);
}

} // namespace

WaterPathSegment::~WaterPathSegment()
{
    // A virtual call in a destructor runs this class's version, so an override in a derived class
    // is not reached from here.
    DestroyBuffers();
}

void WaterPathSegment::DestroyBuffers()
{
    if (mDevice != nullptr && mVertexBuffer != nullptr)
    {
        mDevice->DestroyVertexBuffer(&mVertexBuffer);
    }
    mVertexBuffer = nullptr;
}

void WaterPathSegment::CreateBuffers()
{
    DestroyBuffers();
    if (mDevice == nullptr || mVertices.empty())
    {
        return;
    }
    mVertexBuffer =
        mDevice->CreateVertexBuffer(unsigned(mVertices.size() * sizeof(WaterVertex)), mVertices.data(), 0);
    if (mVertexBuffer == nullptr && gEngine != nullptr)
    {
        gEngine->Log(kLogError, "Failed to create vertex buffer for water segment.");
    }
}

void WaterPathSegment::CreateGeometry(const ControlPoint& a, const ControlPoint& b, float height,
                                      unsigned flags, const TerrainBase* terrain, const GridBase*)
{
    // Compared as a float first: points far apart measure beyond any count (or infinite).
    const float fits = WaterCurve::GetSegmentLength(a, b, 20) * 0.25f;
    // One section per four units: a length of 50 gives 12.5, so 12 sections. The limit is tested
    // first because converting a float too large for unsigned is undefined; a NaN fails both tests
    // and gives 0.
    const unsigned n = fits >= float(kMaxSections) ? kMaxSections : fits >= 1.0f ? unsigned(fits) : 0u;
    mNumSections = n;
    if (n == 0)
    {
        return;
    }
    const float textureLength = WaterCurve::GetSegmentLength(a, b, n);
    // For 12 sections, 13 rows of ten make 130 vertices, and a strip of 240 indices has 238
    // triangles.
    mNumVertices = 10 * (n + 1);
    mNumIndices = 20 * n;
    mNumTriangles = 20 * n - 2;
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
    {
        return;
    }
    DestroyBuffers();
    mDevice = device;
    mVertices.assign(mNumVertices, WaterVertex{});

    const Vec2 scale = GetWaterType() != nullptr ? GetWaterType()->TextureScale() : Vec2(1.0f, 1.0f);
    // A whole number of repeats brings v at the far end close to an integer, so the next segment's
    // start at 0 fits on. A length of 50 over a scale of 8 gives 6.
    const float repeats = std::max(1.0f, std::floor(textureLength / scale.x));

    // The two banks: the centre's control polygon moved out by the widths along the normals.
    const Vec2 p1 = a.position + a.tangent;
    const Vec2 p2 = b.position - b.tangent;
    const Vec2 n1 = NormalAt(a, b, 1.0f / 3.0f);
    const Vec2 n2 = NormalAt(a, b, 2.0f / 3.0f);
    // A sign of 1 gives the left bank, -1 the right. The ends use the control point's own side
    // vector, so two segments sharing that point meet there.
    auto bank = [&](float sign, float t)
    {
        return Bezier(a.position + a.side * (sign * a.width), p1 + n1 * (sign * a.width),
                      p2 + n2 * (sign * b.width), b.position + b.side * (sign * b.width), t);
    };

    // n is at least 1 here, so rows 1 and n - 1 exist.
    mem::vector<uint32_t> alphas(n + 1, 255u);
    if ((flags & kEndsPath) != 0)
    {
        alphas[n] = 0;
        alphas[n - 1] = 127;
    }
    if ((flags & kStartsPath) != 0)
    {
        alphas[0] = 0;
        alphas[1] = 127;
    }

    Vec2 low = a.position;
    Vec2 high = a.position;
    Vec2 previousL;
    Vec2 previousR;
    float v = 0.0f;
    for (unsigned i = 0; i <= n; ++i)
    {
        const float t = float(double(i) / double(n));
        const Vec2 left = bank(1.0f, t);
        const Vec2 right = bank(-1.0f, t);
        Vec2 dL = Unit(a.tangent);
        Vec2 dR = dL;
        if (i > 0)
        {
            dL = Unit(left - previousL);
            dR = Unit(right - previousR);
            // On a straight ribbon of length 50 with 12 sections and 6 repeats, each row adds 0.5
            // and the last one reaches 6.
            v += ((Length(left - previousL) + Length(right - previousR)) * 0.5f) / textureLength * repeats;
        }
        previousL = left;
        previousR = right;
        for (const Vec2& p : {left, right})
        {
            low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
        const float width = (1.0f - t) * a.width + t * b.width;
        float s = 0.0f;
        // Ten values a ninth apart take s from 0 at the left bank to about 1 at the right.
        for (unsigned j = 0; j < 10; ++j, s += 0.11111111f)
        {
            WaterVertex& vertex = mVertices[10 * i + j];
            vertex.x = (1.0f - s) * left.x + s * right.x;
            vertex.y = height;
            vertex.z = (1.0f - s) * left.y + s * right.y;
            vertex.u = s * width / scale.y;
            vertex.v = v;
            // The bank direction is stored turned by a quarter: (1, 0) becomes (0, -1).
            vertex.flowX = (1.0f - s) * dL.y + s * dR.y;
            vertex.flowZ = -((1.0f - s) * dL.x + s * dR.x);
            const float ground =
                terrain != nullptr ? terrain->GetHeightInterpolated(vertex.x, vertex.z) : 0.0f;
            // Alpha 127 with a depth of 3.5 packs to 0x7F00037F.
            vertex.color = (alphas[i] << 24) | DepthWord(height - ground);
        }
    }
    CreateBuffers();
    if (mVertexBuffer != nullptr)
    {
        mBox = ABBox(Vec3((low.x + high.x) * 0.5f, height, (low.y + high.y) * 0.5f),
                     Vec3((high.x - low.x) * 0.5f, 1.0f, (high.y - low.y) * 0.5f));
    }
}

void WaterPathSegment::Render(RenderDevice& device, unsigned)
{
    if (mVertexBuffer == nullptr)
    {
        return;
    }
    device.SetStreamSource(0, mVertexBuffer, 0, sizeof(WaterVertex));
    device.Draw(kRenderTriangleStrip, 0, int(mNumVertices), int(mNumTriangles), 0, 0);
}

void WaterPathSegment::DrawEditing(const ControlPoint& a, const ControlPoint& b,
                                   GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const
{
    const unsigned n = mNumSections;
    auto put = [&](const Vec2& p) { drawer.SetVertex(Vec3(p.x + offset.x, offset.y, p.y + offset.z)); };
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    put(a.position);
    // Stopping one short on an even count keeps the vertex count even: pairs make dashes.
    const unsigned end = n % 2 == 0 ? n - 1 : n;
    // With n = 4 the points are a, 1, 2, b; with n = 5 they are a, 1 to 4, b. For n = 0 end has
    // wrapped, so the test of n keeps the loop from running.
    for (unsigned i = 1; n > 0 && i < end; ++i)
    {
        put(SegmentPoint(a, b, float(i) / float(n)));
    }
    put(b.position);
}

bool WaterPathSegment::IsPointInSegment(const Vec2& p, const ControlPoint& a, const ControlPoint& b,
                                        float& t) const
{
    t = 0.0f;
    // Lines across both ends cut off what lies before a or past b, where the search below would
    // still return a parameter.
    if (Dot(p - a.position, a.tangent) < 0.0f || Dot(p - b.position, b.tangent) > 0.0f)
    {
        return false;
    }
    t = FindCurveParameter(p, a, b);
    const float width = (1.0f - t) * a.width + t * b.width;
    const Vec2 away = p - SegmentPoint(a, b, t);
    // A point exactly at the width counts as outside.
    return width * width > Dot(away, away);
}

float WaterPathSegment::FindCurveParameter(const Vec2& p, const ControlPoint& a, const ControlPoint& b)
{
    float low = 0.0f;
    float high = 1.0f;
    float mid = 0.5f;
    // Five halvings bring the range from 1 to 0.03125, so the result lies between 1/64 and 63/64.
    // The largest mid tested is 0.96875, which keeps the probe 0.025 ahead on the curve.
    while (high - low > 0.05f)
    {
        const Vec2 at = SegmentPoint(a, b, mid);
        // Positive when p lies ahead of mid. The search expects one change of sign along the
        // curve; where it doubles back, the result need not be the nearest point.
        if (Dot(SegmentPoint(a, b, mid + 0.025f) - at, p - at) > 0.0f)
        {
            low = mid;
        }
        else
        {
            high = mid;
        }
        mid = (low + high) * 0.5f;
    }
    return mid;
}

} // namespace GAME
