/*
 * Checks a lattice of eight base points and eight control points, one pair for each corner of a
 * box. The first test covers setting, offsetting and reading points, including indexes out of
 * range. The second passes the lattice to a shader as base points plus differences, together with
 * a phase that grows on each call. The last compares the queued debug lines edge by edge. The
 * corner order of ABBox::GetCorners is the index order of the lattice throughout.
 */
#include "objects/ffdgizmo.h"

#include "engine/core/singleton.h"
#include "engine/math/abbox.h"
#include "fixtures/enginefixture.h"
#include "render/graphicsshader2.h"
#include "ui/debugrendermanager.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

// Returns a pointer to the floats of one array element. The scalar checks below dereference it at
// once, so the parameter must have been added to the shader first.
const float* Element(const GraphicsShader2& shader, const char* name, unsigned int element)
{
    return shader.GetParameterElement(Name::Create(name), element);
}

} // namespace

TEST(FFDGizmo, LatticeStartsFlatAndTheDefaultIsTheUndeformedBox)
{
    FFDGizmo gizmo;
    EXPECT_EQ(gizmo.GetFFDExponent(), 4.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(gizmo.GetFFDBasePoint(i), Vec3());
        EXPECT_EQ(gizmo.GetFFDControlPoint(i), Vec3());
    }

    const ABBox box(Vec3(1.0f, 2.0f, 3.0f), Vec3(0.5f, 1.0f, 2.0f));
    Vec3 corners[8];
    box.GetCorners(corners);
    gizmo.SetFFDDefault(box);
    // Taking a box as default also changes the exponent, from the 4 of a new gizmo to 6.
    EXPECT_EQ(gizmo.GetFFDExponent(), 6.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(gizmo.GetFFDBasePoint(i), corners[i]);
        EXPECT_EQ(gizmo.GetFFDControlPoint(i), corners[i]);
    }

    // Offsets add up and move the control point alone: twice (0.25, 0, -1) gives (0.5, 0, -2),
    // while the base point stays on its corner.
    gizmo.OffsetFFDControlPoint(6, Vec3(0.25f, 0.0f, -1.0f));
    gizmo.OffsetFFDControlPoint(6, Vec3(0.25f, 0.0f, -1.0f));
    EXPECT_EQ(gizmo.GetFFDControlPoint(6), corners[6] + Vec3(0.5f, 0.0f, -2.0f));
    EXPECT_EQ(gizmo.GetFFDBasePoint(6), corners[6]);

    // Indexes outside the lattice are ignored, never written past it.
    FFDGizmo copy = gizmo;
    // One index below the range, the first one past it and one far beyond. Reading them gives a
    // zero vector, not the 9s just passed in.
    for (const int index : {-1, 8, 1000})
    {
        gizmo.SetFFDBasePoint(index, Vec3(9.0f, 9.0f, 9.0f));
        gizmo.SetFFDControlPoint(index, Vec3(9.0f, 9.0f, 9.0f));
        gizmo.OffsetFFDControlPoint(index, Vec3(9.0f, 9.0f, 9.0f));
        EXPECT_EQ(gizmo.GetFFDBasePoint(index), Vec3()) << index;
        EXPECT_EQ(gizmo.GetFFDControlPoint(index), Vec3()) << index;
    }
    // The copy was taken before the bad writes, so comparing all eight pairs shows that none of
    // them landed on a valid point.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(gizmo.GetFFDBasePoint(i), copy.GetFFDBasePoint(i));
        EXPECT_EQ(gizmo.GetFFDControlPoint(i), copy.GetFFDControlPoint(i));
    }
}

TEST(FFDGizmo, ShaderParametersCarryTheLatticeAndThePhaseAdvancesWithTheFrameTime)
{
    test::CapturingEngine engine;
    test::SetFrameTime(engine, 900);
    // The phase values below are worked out from 900 ms, so the test stops here if the engine's
    // time differs.
    ASSERT_EQ(engine.GetUpdateTime(), 900);

    FFDGizmo gizmo;
    gizmo.SetFFDDefault(ABBox(Vec3(), Vec3(1.0f, 1.0f, 1.0f)));
    // Moves one control point off its base by 0.5 in y, so exactly one of the eight differences is
    // not zero.
    gizmo.SetFFDControlPoint(2, gizmo.GetFFDBasePoint(2) + Vec3(0.0f, 0.5f, 0.0f));
    gizmo.SetFFDAmplitude(0.3f);

    // The parameters are declared by hand, with eight float3 elements for each of the two point
    // arrays, because the gizmo fills in those the shader has and adds none itself.
    GraphicsShader2 shader(nullptr, "shaders/ffd.ssh");
    shader.AddParameter(Name::Create("FFDBase"), GraphicsShader2::kParameterFloat3, 8);
    shader.AddParameter(Name::Create("FFDDelta"), GraphicsShader2::kParameterFloat3, 8);
    shader.AddParameter(Name::Create("ffdExponent"), GraphicsShader2::kParameterFloat, 1);
    shader.AddParameter(Name::Create("ffdIdleAmplitude"), GraphicsShader2::kParameterFloat, 1);
    shader.AddParameter(Name::Create("ffdIdleFrequency"), GraphicsShader2::kParameterFloat, 1);

    // 900 ms at frequency 0.2: 900 / 9000 + 0.2 * 900 / 450 = 0.5.
    gizmo.SetShaderParameters(&shader);
    EXPECT_NEAR(gizmo.GetPhase(), 0.5f, 1e-5f);
    // The shader's frequency parameter receives the accumulated phase, 0.5, and not the frequency
    // of 0.2.
    EXPECT_NEAR(*Element(shader, "ffdIdleFrequency", 0), 0.5f, 1e-5f);
    EXPECT_EQ(*Element(shader, "ffdExponent", 0), 6.0f);
    EXPECT_EQ(*Element(shader, "ffdIdleAmplitude", 0), 0.3f);
    for (unsigned int i = 0; i < 8; ++i)
    {
        const Vec3 base = gizmo.GetFFDBasePoint(static_cast<int>(i));
        const float* stored = Element(shader, "FFDBase", i);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(Vec3(stored[0], stored[1], stored[2]), base);
        const float* delta = Element(shader, "FFDDelta", i);
        ASSERT_NE(delta, nullptr);
        // The shader gets control point minus base point, so an undeformed corner is sent as zero.
        EXPECT_EQ(Vec3(delta[0], delta[1], delta[2]), i == 2 ? Vec3(0.0f, 0.5f, 0.0f) : Vec3()) << i;
    }

    // Every call advances the phase again; a shader without the parameters is left alone.
    GraphicsShader2 plain(nullptr, "shaders/plain.ssh");
    gizmo.SetFFDFrequency(0.7f);
    gizmo.SetShaderParameters(&plain);
    // The new frequency counts from this call on: 900 / 9000 + 0.7 * 900 / 450 = 1.5 is added to
    // the earlier 0.5. The sum of 2.0 shows that the phase is not wrapped at 1.
    EXPECT_NEAR(gizmo.GetPhase(), 0.5f + 0.1f + 0.7f * 2.0f, 1e-4f);
    EXPECT_FALSE(plain.HasParameter(Name::Create("ffdExponent")));
}

TEST(FFDGizmo, DebugDrawingQueuesTheBaseBoxInGreenThenTheControlBoxInRed)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // The manager is shared, so lines queued earlier would upset the exact count below.
    debug->ClearQueue();
    FFDGizmo gizmo;
    const ABBox box(Vec3(), Vec3(1.0f, 2.0f, 3.0f));
    Vec3 corners[8];
    box.GetCorners(corners);
    gizmo.SetFFDDefault(box);
    gizmo.RenderDebugFFD();

    const auto& lines = debug->GetQueuedLines();
    ASSERT_EQ(lines.size(), 24u);
    // Four edges around corners 0 to 3, four around corners 4 to 7, then the four that join the
    // two rings. The order matters, since lines are compared by position.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (size_t i = 0; i < 24; ++i)
    {
        // The first 12 lines are the base box and the next 12 the control box. Nothing was
        // deformed, so both have the same end points and differ just in colour.
        const bool control = i >= 12;
        EXPECT_EQ(lines[i].color.g, control ? 0.0f : 1.0f) << i;
        EXPECT_EQ(lines[i].color.r, control ? 1.0f : 0.0f) << i;
        EXPECT_EQ(lines[i].region, nullptr);
        EXPECT_EQ(lines[i].from, corners[edges[i % 12][0]]) << i;
        EXPECT_EQ(lines[i].to, corners[edges[i % 12][1]]) << i;
    }

    // A disabled manager queues nothing.
    debug->ClearQueue();
    debug->SetEnabled(false);
    gizmo.RenderDebugFFD();
    EXPECT_TRUE(debug->GetQueuedLines().empty());
    debug->SetEnabled(true);
    Singleton<DebugRenderManager>::Destroy();
}
