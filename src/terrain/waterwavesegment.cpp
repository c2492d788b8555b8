/*
 * Animates the waves along one cubic curve by rewriting a dynamic vertex buffer. CreateGeometry
 * must come first: it derives the counts from the curve's length, draws the random state once, and
 * sets up the buffer, curve points and bounds. Update then locks the buffer and has WriteVertices
 * advance the phases and emit the wave quads, followed by each band's foam and crest. Render
 * depends on exactly that vertex order when it works out its base vertices, so the counts, the
 * writers and the draws must change together.
 */
#include "terrain/waterwavesegment.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "terrain/watercurve.h"
#include "terrain/waveparams.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// Scales a Rand() result to 0 .. 1.
constexpr float kWaveRandScale = 1.0f / float(kRandMax);
// A wave's phase runs 0 .. 2; a full cycle takes six seconds.
constexpr float kWavePhaseRate = 0.333f;

// The left side of a direction.
Vec2 LeftOf(const Vec2& d)
{
    return Vec2(-d.y, d.x);
}

// A count from a float, held to [low, high]; a value that is not a number gives low.
unsigned CountIn(float value, unsigned low, unsigned high)
{
    // The negated test also catches a value that is not a number. The upper bound is tested before
    // the cast, because converting a float too large for unsigned is undefined. With limits 8 and
    // 50, 7.9 gives 8, 12.7 gives 12 and 90 gives 50.
    if (!(value >= float(low)))
    {
        return low;
    }
    return value >= float(high) ? high : unsigned(value);
}

// The top byte of a colour for an opacity of 0 .. 1; anything else, not a number included, is
// held to the range.
uint32_t Alpha(float a)
{
    // The product is truncated, so 0.5 gives 127 and the colour 0x7F000000.
    return a > 0.0f ? uint32_t(std::min(a, 1.0f) * 255.0f) << 24 : 0;
}

WaterVertex Vertex(const Vec2& at, float y, float u, float v, const Vec2& direction, uint32_t color)
{
    return WaterVertex{at.x, y, at.y, u, v, direction.x, direction.y, color};
}

} // namespace

WaterWaveSegment::WaterWaveSegment(const WaveParams* params, RenderDevice* device)
    : WaterElement(kWaveSegment), mParams(params), mDevice(device)
{
    // The half extents stay negative until CreateGeometry stores real bounds, which it does only
    // once it has a buffer.
    mBox = ABBox(Vec3(), Vec3(-1.0f, -1.0f, -1.0f));
    if (gEngine != nullptr)
    {
        SetCreationFrame(gEngine->GetFrameCount());
    }
}

WaterWaveSegment::~WaterWaveSegment()
{
    DestroyBuffer();
}

void WaterWaveSegment::DestroyBuffer()
{
    if (mDevice != nullptr && mBuffer != nullptr)
    {
        mDevice->DestroyDynamicVertexBuffer(&mBuffer);
    }
    mBuffer = nullptr;
}

Vec2 WaterWaveSegment::Curve(float t) const
{
    return Bezier(mPoints[0], mPoints[1], mPoints[2], mPoints[3], t);
}

void WaterWaveSegment::RandomiseBand(unsigned k)
{
    // The length comes first because it limits the start: a length of 0.8 leaves a start of 0 to
    // 0.2, so the band ends at 1 at the latest.
    mBandLengths[k] = 0.6f + 0.4f * float(Rand()) * kWaveRandScale;
    mBandStarts[k] = float(Rand()) * kWaveRandScale * (1.0f - mBandLengths[k]);
}

void WaterWaveSegment::CreateGeometry(const ControlPoint& a, const ControlPoint& b, float height)
{
    mLength = WaterCurve::GetSegmentLength(a, b, 20);
    // About one sample per unit of length: a curve 30 units long gets 30, a very short one still
    // 8.
    mNumSamples = CountIn(mLength, kMinSamples, kMaxSamples);
    // With a spacing of 4 and a length of 30 this gives 15 waves. The lower limit keeps WriteWaves
    // from dividing by zero, the upper one keeps it inside mWavePhases.
    mNumWaves = CountIn(2.0f / mParams->waveSpacing * mLength, 1, kMaxWaves);
    mY = height + 0.1f;
    mStartWidth = a.width;
    mEndWidth = b.width;

    const unsigned n = mNumSamples;
    mWaveVertices = 4 * mNumWaves;
    mWaveIndices = 6 * mNumWaves;
    mWaveTriangles = 2 * mNumWaves;
    const bool bands = a.width > 1.0f && b.width > 1.0f;
    // n steps along the band need n + 1 rows, each of four foam vertices and two crest vertices.
    // For n = 8 that is 36 and 18. The foam's three strips between neighbouring vertices take 2n
    // triangles each, hence 6n.
    mFoamVertices = bands ? 4 * n + 4 : 0;
    mCrestVertices = bands ? 2 * n + 2 : 0;
    mCrestIndices = bands ? 2 * n + 2 : 0;
    mCrestTriangles = bands ? 2 * n : 0;
    mFoamIndices = bands ? 6 * n + 6 : 0;
    mFoamTriangles = bands ? 6 * n : 0;
    mFoamBase = bands ? mWaveVertices : 0;
    mCrestBase = bands ? mWaveVertices + mFoamVertices : 0;
    // The foam and crest counts are for one band, and there are two. With 5 waves and n = 8 the
    // total is 20 + 2 * (36 + 18) = 128.
    mNumVertices = mWaveVertices + 2 * (mFoamVertices + mCrestVertices);

    if (!mRandomised)
    {
        // Phases are drawn for the whole array, not just mNumWaves, so a later rebuild with more
        // waves finds them ready.
        for (float& phase : mWavePhases)
        {
            phase = 2.0f * float(Rand()) * kWaveRandScale;
        }
        // The two bands run one unit of phase apart.
        const float r = 2.0f * float(Rand()) * kWaveRandScale - 1.0f;
        for (unsigned k = 0; k < 2; ++k)
        {
            RandomiseBand(k);
            // Wraps the phase into -1 .. 1: r = 0.4 gives 0.4 and -0.6, r = -0.3 gives -0.3 and
            // 0.7.
            mBandPhases[k] = float(k) + r > 1.0f ? float(k) + r - 2.0f : float(k) + r;
        }
        mRandomised = true;
    }

    if (mDevice == nullptr)
    {
        return;
    }
    // The vertex count may have changed since the last build, so the old buffer cannot be kept.
    DestroyBuffer();
    mBuffer = mDevice->CreateDynamicVertexBuffer(mNumVertices * sizeof(WaterVertex));
    if (mBuffer == nullptr)
    {
        LogUncategorised(kLogError, "Failed to create vertex buffer for water wave segment.");
        return;
    }

    mPoints[0] = a.position;
    // The tangents serve directly as Bezier handles, leaving a forwards and reaching b from
    // behind.
    mPoints[1] = a.position + a.tangent;
    mPoints[2] = b.position - b.tangent;
    mPoints[3] = b.position;
    // The inner offset points have no stored side, so one is taken from the curve's direction near
    // a third and two thirds of the way.
    const Vec2 sideA = Unit(LeftOf(Curve(1.0f / 3.0f + 0.1f) - Curve(1.0f / 3.0f)));
    const Vec2 sideB = Unit(LeftOf(Curve(2.0f / 3.0f + 0.1f) - Curve(2.0f / 3.0f)));
    mOffsetPoints[0] = mPoints[0] + a.side * a.width;
    mOffsetPoints[1] = mPoints[1] + sideA * a.width;
    mOffsetPoints[2] = mPoints[2] + sideB * b.width;
    mOffsetPoints[3] = mPoints[3] + b.side * b.width;

    Vec2 low = mPoints[0];
    Vec2 high = mPoints[0];
    // A Bezier curve stays within the hull of its control points, so bounding the points bounds
    // the curve without sampling it. The offset points widen the box towards the bands.
    for (const Vec2* set : {mPoints, mOffsetPoints})
    {
        for (unsigned i = 0; i < 4; ++i)
        {
            low = Vec2(std::min(low.x, set[i].x), std::min(low.y, set[i].y));
            high = Vec2(std::max(high.x, set[i].x), std::max(high.y, set[i].y));
        }
    }
    // The box takes a centre and half extents: x from 10 to 30 becomes centre 20 and half extent
    // 10.
    mBox = ABBox(Vec3((low.x + high.x) * 0.5f, mY, (low.y + high.y) * 0.5f),
                 Vec3((high.x - low.x) * 0.5f, 1.0f, (high.y - low.y) * 0.5f));
}

void WaterWaveSegment::Update(int elapsedMs)
{
    if (mBuffer == nullptr)
    {
        return;
    }
    auto* vertices = static_cast<WaterVertex*>(mBuffer->Lock(mNumVertices * sizeof(WaterVertex)));
    if (vertices != nullptr && elapsedMs > 0)
    {
        WriteVertices(elapsedMs, vertices);
    }
    mBuffer->Unlock();
}

void WaterWaveSegment::WriteVertices(int elapsedMs, WaterVertex* vertices)
{
    // However long the frame, the waves move on by at most one second's worth.
    const float seconds = std::min(float(elapsedMs) * 0.001f, 1.0f);
    WaterVertex* out = WriteWaves(seconds * kWavePhaseRate, vertices);
    // The crest count is zero exactly when CreateGeometry left the bands out, and then no space
    // was reserved for them.
    if (mCrestVertices != 0)
    {
        out = WriteBand(0, seconds, out);
        WriteBand(1, seconds, out);
    }
}

WaterVertex* WaterWaveSegment::WriteWaves(float step, WaterVertex* out)
{
    const float s = 1.0f / float(mNumWaves);
    const float spacing = mLength * s;
    Vec2 from = mPoints[0];
    float t = 0.0f;
    for (unsigned i = 0; i < mNumWaves; ++i)
    {
        const float g = mWavePhases[i];
        // The quad is drawn with the old phase g, and the new one shows next time. Restarting at 0
        // causes no visible jump, since opacity is 0 at both ends of the cycle.
        mWavePhases[i] = g + step > 2.0f ? 0.0f : g + step;
        t += s;
        const Vec2 to = Curve(t);
        const Vec2 d = Unit(to - from);
        // Out on the curve's left side, from 1.5 to 0.5 units as the phase grows.
        const Vec2 in(d.y, -d.x);
        // The quad grows with its phase. With a spacing of 2 and g = 1, h is 2, so the quad is 4
        // wide and 2.5 deep, and its leading edge is raised by 0.5.
        const float h = g * spacing;
        const float halfWidth = h * 0.5f + 1.0f;
        const Vec2 base = from + in * ((g - 3.0f) * 0.5f);
        const float raised = mY + h * 0.25f;
        // Opaque at g = 1 with a steep fall on both sides: g = 0.5 gives 0.125.
        const uint32_t color = Alpha(std::pow(1.0f - std::fabs(g - 1.0f), 3.0f));
        const Vec2 first = base + d * halfWidth;
        const Vec2 fourth = base - d * halfWidth;
        *out++ = Vertex(first, mY, 1.0f, 0.0f, d, color);
        *out++ = Vertex(first + in * (h + 0.5f), raised, 1.0f, 1.0f, d, color);
        *out++ = Vertex(fourth + in * (h + 0.5f), raised, 0.0f, 1.0f, d, color);
        *out++ = Vertex(fourth, mY, 0.0f, 0.0f, d, color);
        from = to;
    }
    return out;
}

WaterVertex* WaterWaveSegment::WriteBand(unsigned k, float seconds, WaterVertex* out)
{
    const float b = mBandStarts[k];
    const float c = mBandLengths[k];
    // The phase falls from 1 towards -1, three times as fast at the ends as at 0, because the
    // factor runs from 1.5 down to 0.5 and back.
    float p = mBandPhases[k] - (std::fabs(mBandPhases[k]) + 0.5f) * seconds * mParams->bandSpeed * 0.1f;
    if (p < -1.0f)
    {
        // This frame still draws the old extent; the new one shows from the next update.
        p += 2.0f;
        RandomiseBand(k);
    }
    mBandPhases[k] = p;
    // Close to 1 for most of the sweep and 0 at p = 1 and p = -1, which hides the wrap and the
    // change of extent.
    float t = 1.0f - std::pow(std::fabs(p), 7.0f);

    const float middle = b + c * 0.5f;
    // One direction, taken at the band's middle, serves all its rows, so they are offset in
    // parallel even where the curve bends.
    const Vec2 d = Unit(Curve(middle + 0.1f) - Curve(middle));
    const Vec2 side = LeftOf(d);
    const float I = std::clamp(p + 1.0f, 0.0f, 1.0f);
    const float J = std::clamp(p, 0.0f, 1.0f);
    // K and L lie 7.5% and 10% of the way from J to I. At p = 0 the rows sit at 0, 0.075, 0.1 and
    // 1, so the foam is strongest near its inner edge and fades out to both sides.
    const float K = 0.075f * I + 0.925f * J;
    const float L = 0.9f * J + 0.1f * I;
    const float m = (0.5f - 0.5f * p) * mParams->bandScroll;
    const unsigned n = mNumSamples;
    const float du = 1.0f / float(n);
    auto widthAt = [this](float u) { return (1.0f - u) * mStartWidth + u * mEndWidth; };

    // Foam: the part J .. I of the width, growing in from the outer edge and then shrinking
    // towards the curve.
    const uint32_t foam = Alpha(t);
    float u = 0.0f;
    for (unsigned j = 0; j <= n; ++j, u += du)
    {
        const Vec2 at = Curve(b + u * c);
        const float width = widthAt(u);
        *out++ = Vertex(at + side * (width * J), mY, u, J - m, d, 0x00FFFFFFu);
        *out++ = Vertex(at + side * (width * K), mY, u, K - m, d, foam);
        *out++ = Vertex(at + side * (width * L), mY, u, L - m, d, foam);
        *out++ = Vertex(at + side * (width * I), mY, u, I - m, d, 0x00FFFFFFu);
    }

    // Crest: a line at p times the width that fades out as the phase nears 0.
    if (p < 0.1f)
    {
        // At p = 0.05 the opacity is capped at 0.5, and from 0 down it is zero. The vertices are
        // still written, so the buffer layout stays fixed.
        t = std::min(t, std::max(p, 0.0f) * 10.0f);
    }
    for (unsigned l = 0; l <= n; ++l)
    {
        const float v = float(l) / float(n);
        const float X = widthAt(v) * p;
        // Y is both the half thickness and an opacity factor: 0 at the band's ends, 1 in the
        // middle, 0.5 at v = 0.25. The crest thus tapers to a point.
        const float Y = 1.0f - std::fabs(2.0f * v - 1.0f);
        const float z = b + v * c;
        const Vec2 at = Curve(z);
        const Vec2 tangent = Unit(Curve(z + 0.01f) - at);
        const uint32_t color = Alpha(Y * t);
        *out++ = Vertex(at + side * (X - Y), mY, v, 0.0f, tangent, color);
        *out++ = Vertex(at + side * (X + Y), mY, v, 1.0f, tangent, color);
    }
    return out;
}

void WaterWaveSegment::Render(RenderDevice& device, unsigned variant)
{
    if (mBuffer == nullptr)
    {
        return;
    }
    mBuffer->Bind(0, sizeof(WaterVertex));
    const uint32_t flags = mParams->flags;
    // The vertices of one band, and so the distance from band 0 to band 1. With 20 wave vertices
    // and n = 8, the foam starts at 20 and 74, the crests at 56 and 110.
    const int band = int(mFoamVertices + mCrestVertices);
    if (variant == kFoam && (flags & WaveParams::kDrawBands) != 0 && mFoamTriangles > 0)
    {
        for (int k = 0; k < 2; ++k)
        {
            // The three strips index the same vertex range. Their starts lie 102 indices apart,
            // room for 2 * 50 + 2 at kMaxSamples; a smaller n draws only the front of each.
            for (int start : kFoamStripIndices)
            {
                device.Draw(kRenderTriangleStrip, start, int(mFoamVertices), int(2 * mNumSamples),
                            int(mWaveVertices) + k * band, 0);
            }
        }
    }
    else if (variant == kCrest && (flags & WaveParams::kDrawBands) != 0 && mCrestTriangles > 0)
    {
        for (int k = 0; k < 2; ++k)
        {
            device.Draw(kRenderTriangleStrip, kCrestStripIndex, int(mCrestVertices), int(mCrestTriangles),
                        int(mWaveVertices + mFoamVertices) + k * band, 0);
        }
    }
    else if (variant == kWaves && (flags & WaveParams::kDrawWaves) != 0)
    {
        device.Draw(kRenderTriangleList, 0, int(mWaveVertices), int(mWaveTriangles), 0, 0);
    }
}

} // namespace GAME
