/*
 * Holds two sets of eight box corners, one undeformed and one movable, and passes their
 * differences to a shader along with the idle animation's values. The setters change only stored
 * points and numbers; a shader gets them at the next SetShaderParameters call, which also advances
 * the phase. Debug drawing joins the same points by a fixed edge table, so they must stay in
 * corner order.
 */
#include "objects/ffdgizmo.h"

#include "engine/core/name.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "ui/debugrendermanager.h"

namespace GAME
{

namespace
{

constexpr Name kBase = Name::Create("FFDBase");
constexpr Name kDelta = Name::Create("FFDDelta");
constexpr Name kExponent = Name::Create("ffdExponent");
constexpr Name kIdleAmplitude = Name::Create("ffdIdleAmplitude");
constexpr Name kIdleFrequency = Name::Create("ffdIdleFrequency");

// The edges of a box in corner order: the low ring, the high ring, then the uprights.
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

} // namespace

FFDGizmo::FFDGizmo() : mControlPoints(kNumPoints), mBasePoints(kNumPoints) {}

// Both sets get the same corners, so the offsets sent to the shader become zero. Amplitude,
// frequency and phase keep their values.
void FFDGizmo::SetFFDDefault(const ABBox& box)
{
    Vec3 corners[kNumPoints];
    box.GetCorners(corners);
    mBasePoints.assign(corners, corners + kNumPoints);
    mControlPoints.assign(corners, corners + kNumPoints);
    mExponent = 6.0f;
}

Vec3 FFDGizmo::GetFFDBasePoint(int index) const
{
    return IsIndex(index) ? mBasePoints[index] : Vec3();
}

void FFDGizmo::SetFFDBasePoint(int index, const Vec3& point)
{
    if (IsIndex(index))
    {
        mBasePoints[index] = point;
    }
}

Vec3 FFDGizmo::GetFFDControlPoint(int index) const
{
    return IsIndex(index) ? mControlPoints[index] : Vec3();
}

void FFDGizmo::SetFFDControlPoint(int index, const Vec3& point)
{
    if (IsIndex(index))
    {
        mControlPoints[index] = point;
    }
}

void FFDGizmo::OffsetFFDControlPoint(int index, const Vec3& offset)
{
    if (IsIndex(index))
    {
        mControlPoints[index] += offset;
    }
}

void FFDGizmo::RenderDebugFFD() const
{
    RenderFFDBox(mBasePoints.data(), Color(0.0f, 1.0f, 0.0f, 1.0f));
    RenderFFDBox(mControlPoints.data(), Color(1.0f, 0.0f, 0.0f, 1.0f));
}

// Reads points[0] to points[7], so the caller must pass eight. Without an engine the lines are
// queued with a null shader.
void FFDGizmo::RenderFFDBox(const Vec3* points, const Color& color) const
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    GraphicsShader2* shader = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    for (const auto& edge : kEdges)
    {
        debug->RenderLine(nullptr, points[edge[0]], points[edge[1]], color, shader);
    }
}

void FFDGizmo::SetShaderParameters(GraphicsShader2* shader) const
{
    const float dt = gEngine != nullptr ? static_cast<float>(gEngine->GetUpdateTime()) : 0.0f;
    // The phase gains a fixed share, then one scaled by the frequency. With frequency 0.2, offset
    // 0 and an update time of 16 it grows by about 0.0018 + 0.0071 = 0.0089.
    mPhase += dt * 0.00011111111f;
    mPhase += (mFrequency + mFrequencyOffset) * 0.0022222223f * dt;
    // Checked after the phase has moved, so a call without a shader still advances the animation.
    if (shader == nullptr)
    {
        return;
    }
    shader->SetFloat(kExponent, 0, mExponent);
    // This parameter takes the accumulated phase, not mFrequency, so changing the frequency alters
    // the speed without a jump.
    shader->SetFloat(kIdleFrequency, 0, mPhase);
    shader->SetFloat(kIdleAmplitude, 0, mAmplitude);
    for (int i = 0; i < kNumPoints; ++i)
    {
        shader->SetFloat3(kBase, static_cast<unsigned int>(i), mBasePoints[i]);
        shader->SetFloat3(kDelta, static_cast<unsigned int>(i), mControlPoints[i] - mBasePoints[i]);
    }
}

} // namespace GAME
