// The frame's full-screen post effects: bloom and colour enhancement of the viewer's environment
// come only past their thresholds and only with post effects and the environment's effects on.
#include "audio/ambiancemanager.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingcanvas.h"
#include "render/camera.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Hooks an ambiance manager into the engine so that each row of the test can set the viewer's
// environment directly. The base fixture is set up before the manager is attached and torn down
// after it is detached, so the engine is not left with a pointer to the manager when the members
// are destroyed.
class PostEffectThresholds : public test::RecordingCanvasTest
{
protected:
    void SetUp() override
    {
        RecordingCanvasTest::SetUp();
        mLog.SetAmbianceManager(&mAmbiance);
    }
    void TearDown() override
    {
        mLog.SetAmbianceManager(nullptr);
        RecordingCanvasTest::TearDown();
    }

    test::CapturingEngine mLog;
    AmbianceManager mAmbiance;
    Region mViewer{ABBox(Vec3(), Vec3(64, 64, 64))};
};

} // namespace

TEST_F(PostEffectThresholds, BloomAndEnhancementComeOnlyPastTheirThresholds)
{
    const AdjustmentParams neutral;
    // Starts from default parameters and moves one entry, so a row shows the effect of that entry
    // alone: adjusted(1, -0.2f) leaves the others as they are in neutral.
    const auto adjusted = [](int index, float value)
    {
        AdjustmentParams params;
        params.values[index] = value;
        return params;
    };
    const struct
    {
        const char* what;
        bool postEffects;
        bool environmentEffects;
        Vec3 bloom;
        AdjustmentParams adjustment;
        std::vector<std::string> calls;
        // The leading floats of the one item drawn. For bloom the last three are its parameters in
        // order. For enhancement contrast comes before brightness, then saturation negated, then
        // the three scales, so adjusted(0, 0.1f) is expected at values[1]. Empty means the drawn
        // items are not looked at.
        std::vector<float> values;
    } cases[] = {
        {"bloom past both thresholds",
         true,
         true,
         Vec3(0.5f, 0.3f, 2),
         neutral,
         {"SetViewport 0,0,800,600", "BeginPerfEvent HotBlurFrameBuffer"},
         {512, 512, 0.5f, 0.3f, 2}},
        {"bloom threshold at 0.25 is not past it", true, true, Vec3(0.5f, 0.25f, 2), neutral, {}, {}},
        {"bloom without strength", true, true, Vec3(0, 1, 1), neutral, {}, {}},
        {"a brightness shift enhances",
         true,
         true,
         Vec3(),
         adjusted(0, 0.1f),
         {"BeginPerfEvent ApplyEnhancement"},
         {0, 0.1f, -0, 1, 1, 1}},
        {"a contrast shift enhances",
         true,
         true,
         Vec3(),
         adjusted(1, -0.2f),
         {"BeginPerfEvent ApplyEnhancement"},
         {-0.2f, 0, -0, 1, 1, 1}},
        {"a saturation shift enhances, negated",
         true,
         true,
         Vec3(),
         adjusted(2, 0.3f),
         {"BeginPerfEvent ApplyEnhancement"},
         {0, 0, -0.3f, 1, 1, 1}},
        {"a scale below one enhances",
         true,
         true,
         Vec3(),
         adjusted(5, 0.9f),
         {"BeginPerfEvent ApplyEnhancement"},
         {0, 0, -0, 1, 1, 0.9f}},
        {"a scale above one does not", true, true, Vec3(), adjusted(3, 1.5f), {}, {}},
        {"post effects off", false, true, Vec3(0.5f, 0.3f, 2), adjusted(0, 0.1f), {}, {}},
        {"environment effects off", true, false, Vec3(0.5f, 0.3f, 2), adjusted(0, 0.1f), {}, {}},
    };
    Camera camera;
    const Viewport viewport(0, 0, 800, 600);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        AmbianceManager::EnvironmentData& outdoor = mAmbiance.GetEnvironmentData(AmbianceManager::kOutdoor);
        // Both settings are overwritten in every row, so neither carries over from the row before.
        outdoor.bloomParameters = c.bloom;
        outdoor.adjustmentParameters = c.adjustment;
        mAmbiance.EnableEnvironmentEffects(c.environmentEffects);
        Renderer().Reset();
        // Set after the reset, so the row's own switch is what the render call sees.
        Renderer().SetPostEffectsEnabled(c.postEffects);
        mCanvas->ClearDrawnItems();
        mDevice.ClearCalls();
        Renderer().RenderPostEffects(camera, &mViewer, viewport);
        std::vector<std::string> calls;
        for (const std::string& call : mDevice.Calls())
        {
            // Drops state queries and the closing perf marker, since neither shows whether a pass
            // ran; rfind at position 0 is a prefix test.
            if (call.rfind("Get", 0) != 0 && call != "EndPerfEvent")
            {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(calls, c.calls);
        if (!c.values.empty())
        {
            // Asserted, not just expected, because front() needs a non-empty list.
            ASSERT_EQ(mCanvas->GetDrawnItems().size(), 1u);
            const GraphicsCanvas::DrawnItem& item = mCanvas->GetDrawnItems().front();
            for (size_t i = 0; i < c.values.size(); ++i)
            {
                EXPECT_FLOAT_EQ(item.values[i], c.values[i]) << i;
            }
        }
    }
}
