// The particle editor's view of an emitter: a measuring frame at the region origin and the outline
// of the spawn shape, queued with the debug render manager.
#include "engine/engine.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"

#include <cmath>

namespace GAME
{

namespace
{

// The axis line runs 50 units, but the ticks stop short of 10. They are 0.1 long and stand at 0.5,
// 1.0 and so on up to 9.5, which makes 19 per axis.
constexpr float kAxisLength = 50.0f;
constexpr float kTickHalf = 0.05f;
constexpr float kTickSpacing = 0.5f;
constexpr float kTickEnd = 10.0f;
// Angles are in radians. Steps of 0.2 below 6.3 start the last segment near 6.2 and end it near
// 6.4, just past a full turn of about 6.283, so the outline closes with a small overlap instead of
// a gap.
constexpr double kEmitterCircleStep = 0.2;
constexpr double kCircleEnd = 6.3;

struct LineSink
{
    DebugRenderManager& manager;
    Region* region;
    const GraphicsShader2* shader;

    void Line(const Vec3& a, const Vec3& b, const Color& color) const
    {
        manager.RenderLine(region, a, b, color, shader);
    }
};

// One axis of the frame with its ticks; `tick` is the direction the ticks stand across it.
void DrawAxis(const LineSink& sink, const Vec3& axis, const Vec3& tick, const Color& color)
{
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    sink.Line(Vec3(), axis * kAxisLength, color);
    for (float a = kTickSpacing; a < kTickEnd; a += kTickSpacing)
    {
        sink.Line(axis * a + tick * kTickHalf, axis * a - tick * kTickHalf, red);
    }
}

// 32 segments in the plane of the two axes.
void DrawCircle(const LineSink& sink, const Coords& rotation, const Vec3& centre, const Vec3& first,
                const Vec3& second, float r)
{
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    // The offset round the circle is added before the rotation is applied, so the centre is turned
    // together with the rim. Callers pass the centre unrotated.
    const auto point = [&](double a)
    {
        return rotation.TransformPoint(centre + first * float(std::cos(a) * r) +
                                       second * float(std::sin(a) * r));
    };
    for (double a = 0.0; a < kCircleEnd; a += kEmitterCircleStep)
    {
        sink.Line(point(a), point(a + kEmitterCircleStep), white);
    }
}

} // namespace

// Draws only in the particle editor with a region set and an enabled debug manager. The frame
// comes first and does not depend on the definition; the outline then follows the curves at the
// emitter's current time.
void Emitter::DrawDebugLines(const EmitterData* data) const
{
    if (mEditorRegion == nullptr || gEngine == nullptr || !gEngine->IsPSEditorMode() ||
        !DebugRenderManager::HasInstantiated())
    {
        return;
    }
    DebugRenderManager& manager = *DebugRenderManager::Get();
    if (!manager.IsEnabled())
    {
        return;
    }
    const GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    // Without a graphics engine the lines are still queued, with a null shader.
    const LineSink sink{manager, mEditorRegion, graphics != nullptr ? graphics->GetBasicShader() : nullptr};

    const Vec3 x(1.0f, 0.0f, 0.0f);
    const Vec3 y(0.0f, 1.0f, 0.0f);
    const Vec3 z(0.0f, 0.0f, 1.0f);
    DrawAxis(sink, x, y, Color(1.0f, 0.0f, 0.0f, 1.0f));
    DrawAxis(sink, y, x * -1.0f, Color(0.0f, 1.0f, 0.0f, 1.0f));
    DrawAxis(sink, z, x * -1.0f, Color(0.0f, 0.0f, 1.0f, 1.0f));

    const CurveData& offsetX = *data->GetCurve(int(EmitterCurveParam::OffsetX));
    // An emitter that does not loop and has run past the end of its OffsetX curve keeps the
    // measuring frame but loses its outline.
    if (!data->GetLoop() && mEmitterTime > offsetX.GetDomain())
    {
        return;
    }
    // Takes half the curve's range off its value, so a value of 4 with a range of 2 gives 3.
    const auto centred = [&](EmitterCurveParam param)
    {
        const CurveData& curve = *data->GetCurve(int(param));
        return curve.GetYFast(mEmitterTime) - curve.GetRange() * 0.5f;
    };
    const Vec3 centre =
        mPosition.position + Vec3(centred(EmitterCurveParam::OffsetX), centred(EmitterCurveParam::OffsetY),
                                  centred(EmitterCurveParam::OffsetZ));
    const float r = data->GetCurve(int(EmitterCurveParam::ShapeSize))->GetYFast(mEmitterTime);
    switch (data->GetInteger(int(EmitterIntParam::SpawnShape)))
    {
    case int(SpawnShape::Sphere):
    case int(SpawnShape::SphereSurface):
        DrawCircle(sink, mRotation, centre, x, z, r);
        DrawCircle(sink, mRotation, centre, y, z, r);
        DrawCircle(sink, mRotation, centre, x, y, r);
        break;
    case int(SpawnShape::Disc):
    {
        // The disc is outlined as a square in the x-z plane with sides of 2r. The corners are
        // listed in order round it, and the modulo below joins the last one back to the first.
        const Vec3 corners[4] = {centre + Vec3(r, 0.0f, r), centre + Vec3(r, 0.0f, -r),
                                 centre + Vec3(-r, 0.0f, -r), centre + Vec3(-r, 0.0f, r)};
        const Color white(1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = 0; i < 4; ++i)
        {
            sink.Line(mRotation.TransformPoint(corners[i]), mRotation.TransformPoint(corners[(i + 1) % 4]),
                      white);
        }
        break;
    }
    case int(SpawnShape::Ring):
        DrawCircle(sink, mRotation, centre, x, z, r);
        break;
    // Any other spawn shape gets the frame alone.
    default:
        break;
    }
}

} // namespace GAME
