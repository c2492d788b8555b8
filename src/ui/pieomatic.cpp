/*
 * Draws a base picture and over it a second picture cut into a fan of triangles, each segment with
 * its own alpha. SetWedgeMode lays out the rim points, Update moves the alphas and the overall
 * fade toward their targets and flips the target of one segment after another, and Render
 * multiplies both with the caller's alpha. The fade starts at 0 with target 0, so the pictures are
 * drawn at alpha zero until FadeIn is called and Update has run. The textures and the shader are
 * acquired on construction or copy and released on destruction.
 */
#include "ui/pieomatic.h"

#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/stylenames.h"
#include "render/viewport.h"
#include "ui/debugdraw.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "ui/texturereference.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

constexpr Name kFilteredStyle = Name::Create("filtered");

// Moves value toward target by step, landing on it when closer.
float ApproachPie(float value, float target, float step)
{
    if (std::fabs(target - value) <= step)
    {
        return target;
    }
    return value < target ? value + step : value - step;
}

int TextureWidth(const GraphicsTexture* texture)
{
    const RenderTexture* frame = texture != nullptr ? texture->GetTexture() : nullptr;
    return frame != nullptr ? frame->GetWidth() : 0;
}

} // namespace

PieOmatic::PieOmatic(std::string baseTexture, std::string segmentTexture)
    : mBaseTexture(AcquireTexture(baseTexture)), mSegmentTexture(AcquireTexture(segmentTexture)),
      mShader(AcquireShader("Shaders/BasicTexture.ssh"))
{
    SetWedgeMode(false);
}

PieOmatic::PieOmatic(const PieOmatic& other)
{
    CopyFrom(other);
}

PieOmatic& PieOmatic::operator=(const PieOmatic& other)
{
    // On self-assignment the release would give up the very references that CopyFrom is about to
    // acquire from.
    if (this != &other)
    {
        ReleaseResources();
        CopyFrom(other);
    }
    return *this;
}

PieOmatic::~PieOmatic()
{
    ReleaseResources();
}

void PieOmatic::CopyFrom(const PieOmatic& other)
{
    mBaseTexture = AcquireTexture(other.mBaseTexture);
    mSegmentTexture = AcquireTexture(other.mSegmentTexture);
    mShader = AcquireShader(other.mShader);
    mSegments = other.mSegments;
    mFade = other.mFade;
    mFadeTarget = other.mFadeTarget;
    mCurrentSegment = other.mCurrentSegment;
    mSegmentTimer = other.mSegmentTimer;
    mWedgeMode = other.mWedgeMode;
    mScale = other.mScale;
}

void PieOmatic::ReleaseResources()
{
    ReleaseTexture(mBaseTexture);
    ReleaseTexture(mSegmentTexture);
    ReleaseShader(mShader);
}

void PieOmatic::SetWedgeMode(bool wedge)
{
    mWedgeMode = wedge;
    mCurrentSegment = 0;
    // Without a segment texture the fan keeps its former segments, none after construction, and
    // Update then stops before it divides by their number.
    if (mSegmentTexture == nullptr)
    {
        return;
    }
    // The width alone sets the radius, so the picture is taken as square: a width of 100 gives a
    // rim of 70.7, half the diagonal. At 45 degrees the texture coordinate is (1, 1); straight up
    // it is (0.5, -0.207), outside the picture.
    const float a = float(TextureWidth(mSegmentTexture));
    const int n = wedge ? 10 : 30;
    mSegments.resize(size_t(n));
    for (int i = 0; i < n; ++i)
    {
        // Segment 0 points up the screen; the rim passes through the picture's corners.
        const float angle = float(i) / float(n) * 6.2831855f - 1.5707964f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        Segment& segment = mSegments[size_t(i)];
        segment.position = Vec2(c, s) * a * 0.70710677f;
        segment.texCoord = Vec2((c * 1.4142135f + 1.0f) / 2.0f, (s * 1.4142135f + 1.0f) / 2.0f);
        segment.alpha = 1.0f;
        segment.targetAlpha = 1.0f;
    }
}

void PieOmatic::FlipSegment(int index)
{
    Segment& segment = mSegments[size_t(index)];
    segment.targetAlpha = segment.targetAlpha <= 0.5f ? 1.0f : 0.0f;
}

void PieOmatic::Update(int ms)
{
    // A negative time taken as unsigned is long, and is limited like any other.
    const uint32_t d = std::min(uint32_t(ms), 100u);
    const float step = float(d) * 0.001f;
    mFade = ApproachPie(mFade, mFadeTarget, step);
    // A full change takes half a second. In wedge mode the time is tiny but not zero: 1 ms gives a
    // step of about 10000, so the alpha lands on its target at once without a division by zero.
    const float changeTime = mWedgeMode ? 1e-7f : 0.5f;
    for (Segment& segment : mSegments)
    {
        segment.alpha = ApproachPie(segment.alpha, segment.targetAlpha, step / changeTime);
    }
    if (mSegments.empty())
    {
        return;
    }
    const int n = int(mSegments.size());
    const uint32_t period = uint32_t(2000 / n);
    // Thirty segments give 2000 / 30 = 66 ms each. With 50 ms on the timer and 100 more, the loop
    // flips two segments and keeps 18; wedge mode drops the remainder. The alphas were moved
    // above, so a flip shows from the next call on.
    mSegmentTimer += d;
    while (mSegmentTimer >= period)
    {
        mSegmentTimer = mWedgeMode ? 0 : mSegmentTimer - period;
        FlipSegment(mCurrentSegment);
        mCurrentSegment = (mCurrentSegment + 1) % n;
    }
}

void PieOmatic::Render(GraphicsCanvas& canvas, const Vec2& centre, float alpha) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    device->SetViewport(Viewport(0, 0, device->GetWidth(), device->GetHeight()));
    if (mBaseTexture == nullptr || mSegmentTexture == nullptr)
    {
        return;
    }
    const RenderTexture* base = mBaseTexture->GetTexture();
    const float w = float(base != nullptr ? base->GetWidth() : 0) * mScale;
    const float h = float(base != nullptr ? base->GetHeight() : 0) * mScale;
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.Enable2DMode(device->GetViewport(), 0.0f);
    drawer.SetShader(mShader, kNormalStyle);
    drawer.SetTexture0(base);
    Draw2DRectangle(drawer, Rect(centre.x - w / 2.0f, centre.y - h / 2.0f, w, h), alpha * mFade);

    // The change of style and texture flushes the base rectangle first.
    drawer.SetShader(mShader, kFilteredStyle);
    drawer.SetTexture0(mSegmentTexture->GetTexture());
    drawer.Begin(kRenderTriangleList);
    const float m = mFade * alpha;
    auto vertex = [&drawer](const Vec2& position, const Vec2& texCoord, float a)
    {
        drawer.SetColor(Color(1.0f, 1.0f, 1.0f, a));
        drawer.SetTexCoord(texCoord);
        drawer.SetVertex(position);
    };
    const Vec2 middle(0.5f, 0.5f);
    const size_t n = mSegments.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Segment& si = mSegments[i];
        // The modulo closes the circle: the last segment ends at the first one's rim point.
        const Segment& sj = mSegments[(i + 1) % n];
        const Vec2 pi = centre + si.position * mScale;
        const Vec2 pj = centre + sj.position * mScale;
        if (mWedgeMode)
        {
            const float a = si.alpha * m;
            vertex(centre, middle, a);
            vertex(pi, si.texCoord, a);
            vertex(pj, sj.texCoord, a);
            continue;
        }
        // Two triangles that meet at the middle of the rim edge carry the blend: with alphas 1 and
        // 0 the rim runs 1, 0.5, 0 and the centre has 0.5.
        const Vec2 pm = (pi + pj) * 0.5f;
        const Vec2 tm = (si.texCoord + sj.texCoord) * 0.5f;
        const float am = (si.alpha + sj.alpha) / 2.0f * m;
        vertex(centre, middle, am);
        vertex(pi, si.texCoord, si.alpha * m);
        vertex(pm, tm, am);
        vertex(centre, middle, am);
        vertex(pm, tm, am);
        vertex(pj, sj.texCoord, sj.alpha * m);
    }
    drawer.Flush();
}

} // namespace GAME
