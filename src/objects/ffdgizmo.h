#pragma once
// The editor's free-form deformation lattice: eight base points (the corners of an undeformed
// box) and eight control points (where the editor dragged them), in the corner order of
// ABBox::GetCorners, plus an idle animation of the deformation. A vertex shader deforms the mesh;
// this class hands it the lattice as parameters and draws the lattice for the editor.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/vec3.h"

namespace GAME
{

class GraphicsShader2;
struct ABBox;

class FFDGizmo
{
public:
    static constexpr int kNumPoints = 8;

    FFDGizmo();
    FFDGizmo(const FFDGizmo&) = default;
    FFDGizmo& operator=(const FFDGizmo&) = default;

    void SetFFDExponent(float exponent) { mExponent = exponent; }
    void SetFFDAmplitude(float amplitude) { mAmplitude = amplitude; }
    void SetFFDFrequency(float frequency) { mFrequency = frequency; }
    float GetFFDExponent() const { return mExponent; }
    float GetPhase() const { return mPhase; }
    // Both lattices become the box's corners (undeformed) and the exponent 6.
    void SetFFDDefault(const ABBox& box);

    // Indexes outside 0-7 are ignored: reads give (0, 0, 0) and writes change nothing.
    Vec3 GetFFDBasePoint(int index) const;
    void SetFFDBasePoint(int index, const Vec3& point);
    Vec3 GetFFDControlPoint(int index) const;
    void SetFFDControlPoint(int index, const Vec3& point);
    void OffsetFFDControlPoint(int index, const Vec3& offset);

    // Queues the base lattice in green, then the control lattice in red, as debug lines.
    void RenderDebugFFD() const;
    // Queues the twelve edges of the box of eight points as debug lines in the colour.
    void RenderFFDBox(const Vec3* points, const Color& color) const;
    // Advances the idle animation by the engine's frame time and hands the exponent, phase,
    // amplitude, base points and control offsets to the shader. Call once per frame: each call
    // advances the phase.
    void SetShaderParameters(GraphicsShader2* shader) const;

private:
    static bool IsIndex(int index) { return index >= 0 && index < kNumPoints; }

    float mExponent = 4.0f;
    float mAmplitude = 0.2f;
    float mFrequency = 0.2f;
    float mFrequencyOffset = 0.0f;
    mutable float mPhase = 0.0f;
    mem::vector<Vec3> mControlPoints;
    mem::vector<Vec3> mBasePoints;
};

} // namespace GAME
