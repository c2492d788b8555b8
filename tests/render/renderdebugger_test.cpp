// The render debugger on a started engine with a window: the device debugging state it hands
// over every frame, how keys, the mouse and gamepad buttons move its draw-call limit, and the
// panels, lines and slider it draws on a recording canvas.
#include "render/renderdebugger.h"

#include "engine/engine.h"
#include "fixtures/overlaykit.h"
#include "fixtures/recordingdevice.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace GAME
{
namespace
{

using Kit = test::OverlayKit;
using Item = Kit::Item;
using Debugger = RenderDebugger;

// A device whose last frame's draw calls and debugging answers the test writes.
class DebugInfoDevice : public test::RecordingDevice
{
public:
    // The panel and slider positions expected below rest on this size: 800 less 5 at either side
    // gives widths of 790, and 600 less 5 less the slider's height of 25 puts the slider at y 570.
    DebugInfoDevice() { mPrimary = CreatePrimarySurface(800, 600); }
    // Runs before the base device's destructor, so the surface is given back while the device that
    // made it still exists.
    ~DebugInfoDevice() override { DestroySurface(&mPrimary); }

    // A fixed answer, so the debugger's total is 40 whatever its own panels and lines add to the
    // frame.
    unsigned int GetNumDrawCalls() const override { return drawCalls; }
    unsigned int GetNumFacesRendered() const override { return faces; }
    unsigned int GetFreeVideoMemory() const override { return freeVideoMemory; }
    // The pointer leads into the member string and holds until the test assigns another name. An
    // empty string, not null, means that nothing is named.
    const char* GetDebugShaderName() const override { return shader.c_str(); }
    const char* GetDebugStyleName() const override { return style.c_str(); }
    unsigned int GetDebugSortOrder() const override { return 3; }
    unsigned int GetDebugPassIndex() const override { return 1; }
    const char* GetDebugObjectName() const override { return object.c_str(); }
    unsigned int GetDebugInfoLineCount() const override { return static_cast<unsigned int>(info.size()); }
    // There is no range check: index must stay below GetDebugInfoLineCount.
    const char* GetDebugInfoLine(unsigned int index) const override { return info[index].c_str(); }
    // Hands over the whole snapshot, including the valid flag that decides between the state
    // panels and the "No state information available!" line.
    void GetDebugRenderStates(RenderStateSnapshot& snapshot) const override { snapshot = states; }

    // The debugging calls of the frames drawn since the last ClearCalls.
    std::vector<std::string> DebugSettings() const
    {
        std::vector<std::string> settings;
        for (const std::string& call : Calls())
        {
            // With a start position of 0, rfind can match only at the beginning, which makes this
            // a prefix test. The calls keep their logged order, so a test can tell the reset from
            // the values set after it.
            if (call.rfind("SetDebug", 0) == 0)
            {
                settings.push_back(call);
            }
        }
        return settings;
    }

    // The upper end of the limits expected below: steps, drags and buttons stop at 40.
    unsigned int drawCalls = 40;
    unsigned int faces = 1234;
    // Divided by 1024 * 1024 this prints as the round "512.00 MB" of the header lines.
    unsigned int freeVideoMemory = 512u * 1024u * 1024u;
    std::string shader;
    std::string style;
    std::string object;
    std::vector<std::string> info;
    RenderStateSnapshot states;

private:
    RenderSurface* mPrimary = nullptr;
};

// A text drawn: where and what.
using Text = std::tuple<int, int, std::string>;

// Drops the rectangles and keeps the drawing order, so comparing the result with a list checks the
// order as well as the texts.
std::vector<Text> TextsAt(const mem::vector<Item>& items)
{
    std::vector<Text> texts;
    for (const Item& item : items)
    {
        if (item.kind == Item::kText)
        {
            texts.emplace_back(item.x, item.y, item.text);
        }
    }
    return texts;
}

std::vector<Rect> Rects(const mem::vector<Item>& items)
{
    std::vector<Rect> rects;
    for (const Item& item : items)
    {
        if (item.kind == Item::kRect)
        {
            rects.push_back(item.rect);
        }
    }
    return rects;
}

// What a frame begins with, hidden or shown: no draw-call limit, alpha on and the four other
// switches off. A hidden frame logs these six calls; a shown one logs them and then six more with
// the debugger's own values.
const std::vector<std::string> kReset = {
    "SetDebugDrawCallLimit -1", "SetDebugAlpha true",       "SetDebugPixelShaders false",
    "SetDebugTextures false",   "SetDebugCullPixels false", "SetDebugCullPrimitives false",
};

class RenderDebuggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mKit.Start();
        // A fatal failure inside Start returns only from Start. Checking for it here makes SetUp
        // fail too, and the test body is then not run.
        ASSERT_FALSE(HasFatalFailure());
    }

    // One frame drawn on the test device.
    mem::vector<Item> Frame() { return mKit.Draw(mDebugger, &mDevice); }

    // Holds the key for one poll, a repeat interval after the last.
    void Tap(uint32_t key)
    {
        // One poll of 100 ms is past the 80 ms repeat interval and gives a single step. The
        // release is posted after the poll, so the poll still sees the key down.
        mKit.PostKey(key, true);
        mKit.Poll(mDebugger, 100);
        mKit.PostKey(key, false);
    }

    InputDevice::MouseEvent Mouse(int32_t type, float x, float y)
    {
        // In these tests type 0 is a move, 1 the press that grabs the handle and 9 the release
        // that ends the drag.
        InputDevice::MouseEvent event;
        event.type = type;
        event.position = Vec2(x, y);
        return event;
    }

    // Declared first, so it is built before the device and the debugger and destroyed after them.
    Kit mKit{"renderdebugger"};
    DebugInfoDevice mDevice;
    Debugger mDebugger;
};

TEST_F(RenderDebuggerTest, HiddenItPutsTheDevicesDebuggingStateBackEveryFrameAndDrawsNothing)
{
    EXPECT_FALSE(mDebugger.IsShown());
    EXPECT_FALSE(mDebugger.IsFinished());
    // Toggles and a limit set while shown do not outlive hiding it.
    mDebugger.SetShown(true);
    // The first shown frame turns "no limit" into the total of 40. The tap of the first key
    // further down then takes it to 0, which would let no draw through if it still reached the
    // device after hiding.
    Frame();
    for (uint32_t key : {Debugger::kAlphaKey, Debugger::kTexturesKey, Debugger::kCullPrimitivesKey})
    {
        EXPECT_TRUE(mDebugger.HandleKeyEvent(Kit::Key(key)));
    }
    Tap(Debugger::kFirstKey);
    mDebugger.SetShown(false);
    // Drops the calls of the shown frame, so the log holds just the two hidden ones.
    mDevice.ClearCalls();
    // Two frames show that the reset is sent again each time and not once on hiding.
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_TRUE(Frame().empty());
    }
    std::vector<std::string> twice = kReset;
    twice.insert(twice.end(), kReset.begin(), kReset.end());
    EXPECT_EQ(mDevice.DebugSettings(), twice);

    // Hidden, it takes no events and the step keys leave the limit alone.
    EXPECT_FALSE(mDebugger.HandleKeyEvent(Kit::Key(Debugger::kAlphaKey)));
    EXPECT_FALSE(mDebugger.HandleMouseEvent(Mouse(1, 10.0f, 580.0f)));
    InputDevice::ControllerEvent button;
    button.id = 13;
    // While shown, button 13 would jump to the total.
    button.pressed = true;
    EXPECT_FALSE(mDebugger.HandleControllerEvent(button));
    Tap(Debugger::kNextKey);
    // A step would have made this 1. The debugger keeps the 0 from before it was hidden, although
    // the device was told -1.
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 0);
}

TEST_F(RenderDebuggerTest, ShownTheFirstFrameLimitsToTheTotalAndTheTogglesReachTheDevice)
{
    mDebugger.SetShown(true);
    mDevice.ClearCalls();
    Frame();
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 40) << "no limit becomes the frame's draw calls";
    EXPECT_EQ(mDebugger.GetDrawCallTotal(), 40);
    // The reset comes first in a shown frame too, and the debugger's values follow in the same
    // order. Its alpha switch starts off, the opposite of the reset's.
    std::vector<std::string> expected = kReset;
    for (const char* call :
         {"SetDebugDrawCallLimit 40", "SetDebugAlpha false", "SetDebugPixelShaders false",
          "SetDebugTextures false", "SetDebugCullPixels false", "SetDebugCullPrimitives false"})
    {
        expected.push_back(call);
    }
    EXPECT_EQ(mDevice.DebugSettings(), expected);

    // Each toggle key flips what the device is handed after the reset; primitive culling culls
    // pixels too. Releases and other keys are not used.
    const struct
    {
        uint32_t key;
        std::vector<std::string> settings;
    } toggles[] = {
        {Debugger::kAlphaKey, {"SetDebugAlpha true"}},
        {Debugger::kPixelShadersKey, {"SetDebugPixelShaders true"}},
        {Debugger::kTexturesKey, {"SetDebugTextures true"}},
        {Debugger::kCullPixelsKey, {"SetDebugCullPixels true", "SetDebugCullPrimitives false"}},
        {Debugger::kCullPrimitivesKey, {"SetDebugCullPixels true", "SetDebugCullPrimitives true"}},
    };
    for (const auto& toggle : toggles)
    {
        SCOPED_TRACE(toggle.key);
        // The second argument of 1 makes this a release.
        EXPECT_FALSE(mDebugger.HandleKeyEvent(Kit::Key(toggle.key, 1)));
        EXPECT_TRUE(mDebugger.HandleKeyEvent(Kit::Key(toggle.key)));
        mDevice.ClearCalls();
        Frame();
        const std::vector<std::string> settings = mDevice.DebugSettings();
        // An ASSERT, because the loop below counts from begin() + 6 and needs the second half to
        // exist.
        ASSERT_EQ(settings.size(), 12u);
        for (const std::string& setting : toggle.settings)
        {
            // The search skips the reset half, which holds "SetDebugAlpha true" itself and would
            // satisfy the alpha row even if the toggle did nothing.
            EXPECT_EQ(std::count(settings.begin() + 6, settings.end(), setting), 1) << setting;
        }
        // A second press flips the switch back, so the rows do not add up and the next one starts
        // from the defaults.
        EXPECT_TRUE(mDebugger.HandleKeyEvent(Kit::Key(toggle.key)));
    }
    // The step keys are not used as events. The debugger acts on them while they are held during a
    // poll, which is why Tap goes through Poll.
    EXPECT_FALSE(mDebugger.HandleKeyEvent(Kit::Key(Debugger::kNextKey)));
}

TEST_F(RenderDebuggerTest, HeldKeysStepTheLimitWithinTheFramesDrawCalls)
{
    mDebugger.SetShown(true);
    Frame();
    // The rows run in order, each from the limit the last one left: 11 - 10 is 1, 1 - 10 is held
    // at 0, 0 + 100 is held at 40 and 39 - 100 ends at 0 again. A limit of -1 means none.
    const struct
    {
        const char* what;
        uint32_t key;
        int limit;
    } steps[] = {
        {"first", Debugger::kFirstKey, 0},
        {"previous at 0 stays", Debugger::kPreviousKey, 0},
        {"next", Debugger::kNextKey, 1},
        {"ten forward", Debugger::kTenForwardKey, 11},
        {"ten back", Debugger::kTenBackKey, 1},
        {"ten back stops at the first", Debugger::kTenBackKey, 0},
        {"hundred forward stops at the total", Debugger::kHundredForwardKey, 40},
        {"next at the total stays", Debugger::kNextKey, 40},
        {"previous", Debugger::kPreviousKey, 39},
        {"hundred back", Debugger::kHundredBackKey, 0},
        {"all", Debugger::kAllKey, -1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        Tap(step.key);
        EXPECT_EQ(mDebugger.GetDrawCallLimit(), step.limit);
    }
    // Drawing a shown frame turns -1 back into the frame's total, so "all" lasts only until then.
    Frame();
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 40);

    // A held key repeats every 80 ms, every 20 ms with the fast key held too.
    Tap(Debugger::kFirstKey);
    // The key stays down through the three polls. 30 and 60 ms fall short of 80 and 90 is past it,
    // so the limit goes from 0 to 1.
    mKit.PostKey(Debugger::kNextKey, true);
    for (int ms : {30, 30, 30})
    {
        mKit.Poll(mDebugger, ms);
    }
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 1) << "once in 90 ms";
    // With the interval down to 20 ms each 30 ms poll is long enough: three steps, from 1 to 4.
    mKit.PostKey(Debugger::kFastRepeatKey, true);
    for (int ms : {30, 30, 30})
    {
        mKit.Poll(mDebugger, ms);
    }
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 4) << "every poll 30 ms apart";
    mKit.PostKey(Debugger::kFastRepeatKey, false);
    mKit.PostKey(Debugger::kNextKey, false);
}

TEST_F(RenderDebuggerTest, DraggingTheSliderHandleSetsTheLimit)
{
    mDebugger.SetShown(true);
    Frame();
    // The handle is 15 wide, so its left edge travels 790 - 15 = 775 pixels: a limit of n out of
    // 40 puts it at x = 5 + 775 * n / 40.
    EXPECT_EQ(mDebugger.GetSliderRect(), Rect(5.0f, 570.0f, 790.0f, 25.0f));
    // The handle of 40 out of 40 spans x 780 to 795.
    EXPECT_FALSE(mDebugger.HandleMouseEvent(Mouse(1, 770.0f, 580.0f))) << "beside the handle";
    EXPECT_FALSE(mDebugger.HandleMouseEvent(Mouse(0, 400.0f, 580.0f))) << "a move without dragging";
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 40);
    EXPECT_TRUE(mDebugger.HandleMouseEvent(Mouse(1, 785.0f, 580.0f)));
    EXPECT_TRUE(mDebugger.IsDraggingSlider());

    // The limits follow (x - 5) / 775 * 40, held between 0 and 40: x 392.5 gives 20 and x 198.75
    // gives 10.
    const struct
    {
        float x;
        int limit;
    } moves[] = {
        {5.0f + 775.0f / 2.0f, 20}, // halfway along the track
        {5.0f, 0},
        {-100.0f, 0},  // left of the slider
        {2000.0f, 40}, // right of it
        {5.0f + 775.0f / 4.0f, 10},
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.x);
        // A y of 100 is far above the slider: during a drag the horizontal position alone counts.
        EXPECT_TRUE(mDebugger.HandleMouseEvent(Mouse(0, move.x, 100.0f)));
        EXPECT_EQ(mDebugger.GetDrawCallLimit(), move.limit);
    }
    // The release is used even outside the slider, and its x of 0 does not move the limit, which
    // stays at 10.
    EXPECT_TRUE(mDebugger.HandleMouseEvent(Mouse(9, 0.0f, 0.0f)));
    EXPECT_FALSE(mDebugger.IsDraggingSlider());
    // With the drag still on, an x of 5 would set the limit to 0.
    EXPECT_FALSE(mDebugger.HandleMouseEvent(Mouse(0, 5.0f, 580.0f)));
    EXPECT_EQ(mDebugger.GetDrawCallLimit(), 10);

    // The next frame draws the handle where the limit puts it.
    const std::vector<Rect> rects = Rects(Frame());
    ASSERT_GE(rects.size(), 3u);
    // The handle is the last rectangle drawn. A limit of 10 puts it at 5 + 775 * 10 / 40 = 198.75.
    EXPECT_EQ(rects.back(), Rect(5.0f + 775.0f / 4.0f, 570.0f, 15.0f, 25.0f));
}

TEST_F(RenderDebuggerTest, GamepadButtonsStepTheLimitWithinTheSlidersRange)
{
    mDebugger.SetShown(true);
    Frame();
    // Buttons 9 and 10 step by one, 11 and 12 by ten, 13 and 14 go to the total, 15 and 16 to 0. 5
    // - 10 is held at 0 and 35 + 10 at 40.
    const struct
    {
        int32_t button;
        int from;
        int limit;
    } presses[] = {
        {9, 20, 19},  {9, 0, 0},    {10, 20, 21}, {10, 40, 40}, {11, 20, 10}, {11, 5, 0},
        {12, 20, 30}, {12, 35, 40}, {13, 20, 40}, {14, 20, 40}, {15, 20, 0},  {16, 20, 0},
    };
    for (const auto& press : presses)
    {
        SCOPED_TRACE(::testing::Message() << press.button << " from " << press.from);
        // Start from a frame at the wanted limit.
        Tap(Debugger::kFirstKey);
        // The first key has set 0, so one tap for each draw call reaches the starting limit.
        for (int i = 0; i < press.from; ++i)
        {
            Tap(Debugger::kNextKey);
        }
        Frame();
        InputDevice::ControllerEvent event;
        event.id = press.button;
        event.pressed = false;
        // The release comes before the press: if it stepped as well, the press from 20 would end
        // at 18 instead of 19.
        EXPECT_FALSE(mDebugger.HandleControllerEvent(event)) << "a release";
        event.pressed = true;
        EXPECT_TRUE(mDebugger.HandleControllerEvent(event));
        EXPECT_EQ(mDebugger.GetDrawCallLimit(), press.limit);
    }
    InputDevice::ControllerEvent other;
    other.id = 3;
    other.pressed = true;
    EXPECT_FALSE(mDebugger.HandleControllerEvent(other));
}

TEST_F(RenderDebuggerTest, PanelsAndLinesSitWhereTheDrawCallsInformationPutsThem)
{
    mDebugger.SetShown(true);
    const std::string title = "Render Debugger - Press key to toggle: (A)lpha, (P)ixel Shaders, (T)extures, "
                              "(C)ull Pixels, C(u)ll Primitives, (S)how States";
    // Lines lie 20 apart, so the upper panel is 3 * 20 + 5 = 65 high. The second panel starts 5
    // below it, at 75, with its first text at 80.
    const Text header[] = {
        {10, 10, title},
        {10, 30, "0.00 FPS, 1234 faces, 0.000000M faces per second"},
        {10, 50, "512.00 MB video memory free"},
        {10, 80, "Rendering 40 out of 40 draw calls"},
    };
    // The height is 25 for the draw-call line and 20 for each line after it: four more give 105.
    // An empty style drops its part of the shader line, and info lines are indented by 10.
    const struct
    {
        const char* what;
        std::string shader;
        std::string style;
        std::string object;
        std::vector<std::string> info;
        std::vector<Text> lines;
        float height;
    } cases[] = {
        {"nothing named", "", "", "", {}, {}, 25.0f},
        {"shader, style, object and two info lines",
         "shaders/water.ssh",
         "opaque",
         "rock.msh",
         {"first", "second"},
         {{10, 100, "Shader: shaders/water.ssh, Style: opaque, Sort: 3, Pass: 1"},
          {10, 120, "Object: rock.msh"},
          {20, 140, "first"},
          {20, 160, "second"}},
         105.0f},
        {"a shader without a style",
         "shaders/water.ssh",
         "",
         "",
         {},
         {{10, 100, "Shader: shaders/water.ssh, Sort: 3, Pass: 1"}},
         45.0f},
        {"an object alone",
         "",
         "",
         "rock.msh",
         {"info"},
         {{10, 100, "Object: rock.msh"}, {20, 120, "info"}},
         65.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDevice.shader = c.shader;
        mDevice.style = c.style;
        mDevice.object = c.object;
        mDevice.info = c.info;
        const mem::vector<Item> items = Frame();
        std::vector<Text> expected(std::begin(header), std::end(header));
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(TextsAt(items), expected);
        // In drawing order: upper panel, draw-call panel, slider, the slider's line and its
        // handle. The line is 2 high and centred: 570 + (25 - 2) / 2 = 581.5. The handle stands at
        // 40 of 40.
        const std::vector<Rect> expectedRects = {
            Rect(5.0f, 5.0f, 790.0f, 65.0f),    Rect(5.0f, 75.0f, 790.0f, c.height),
            Rect(5.0f, 570.0f, 790.0f, 25.0f),  Rect(5.0f, 581.5f, 790.0f, 2.0f),
            Rect(780.0f, 570.0f, 15.0f, 25.0f),
        };
        EXPECT_EQ(Rects(items), expectedRects);
        for (const Item& item : items)
        {
            if (item.kind == Item::kRect)
            {
                EXPECT_EQ(item.style, Name::Create("normal"));
            }
            else
            {
                EXPECT_EQ(item.color, Color(1.0f, 1.0f, 1.0f, 1.0f)) << item.text;
            }
        }
        EXPECT_EQ(items[0].color, Color(0.0f, 0.0f, 0.0f, 0.5f));
        // The slider's line and handle are the last two items, so they lie over what was drawn
        // before them.
        EXPECT_EQ(items[items.size() - 2].color, Color(1.0f, 1.0f, 1.0f, 0.5f));
        EXPECT_EQ(items.back().color, Color(1.0f, 1.0f, 1.0f, 0.75f));
    }
}

TEST_F(RenderDebuggerTest, TheStatePanelsListTheRenderStatesAndAtMostEightSamplers)
{
    mDebugger.SetShown(true);
    ASSERT_TRUE(mDebugger.HandleKeyEvent(Kit::Key(Debugger::kShowStatesKey)));
    mDevice.object = "rock.msh";

    // Without a snapshot: one small panel below the draw-call lines (the object's ends at 120).
    mem::vector<Item> items = Frame();
    std::vector<Text> texts = TextsAt(items);
    // Four header lines, the object's line and the message.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[5], Text(10, 130, "No state information available!"));
    // Index 2 comes after the two upper panels. The second one ends at 75 + 45 = 120, and this
    // panel starts 10 below.
    EXPECT_EQ(Rects(items)[2], Rect(5.0f, 130.0f, 250.0f, 20.0f));

    // A reference into the device, so the frames drawn later see what is written here.
    RenderStateSnapshot& states = mDevice.states;
    states.valid = true;
    states.alphaBlend = true;
    // The panel prints names for such numbers: 11 as Constant and 8 as InvSrcAlpha here, and below
    // 4 as Greater, 3 as LessEqual and cull mode 2 as CCW.
    states.srcBlend = 11;
    states.dstBlend = 8;
    states.blendFactor = 0x80FF00FFu;
    states.alphaTest = true;
    states.alphaReference = 128;
    states.alphaFunction = 4;
    states.depthFunction = 3;
    states.depthWrite = false;
    states.cullMode = 2;
    states.depthBias = 0.5f;
    states.slopeScaledDepthBias = 1.25f;
    states.stencilRef = 7;
    states.stencilMask = 255;
    states.stencilPass = 1;
    states.stencilFail = 0;
    states.scissor = true;
    // Position and size are printed as edges: 10 + 100 = 110 and 20 + 50 = 70.
    states.scissorX = 10.0f;
    states.scissorY = 20.0f;
    states.scissorWidth = 100.0f;
    states.scissorHeight = 50.0f;
    // Two more than the panel lists. Only index 1 is changed from the defaults, so a mixed-up
    // index would show.
    states.samplers.resize(10);
    states.samplers[1].minFilter = 6;
    states.samplers[1].maxAnisotropy = 8;
    states.samplers[1].mipFilter = 4;
    items = Frame();
    texts = TextsAt(items);
    const std::vector<std::string> renderStates = {
        "--- Render States",
        "AlphaBlend: On",
        "SrcBlend: Constant",
        "DstBlend: InvSrcAlpha",
        "BlendFactor: 80FF00FF",
        "AlphaTest: On (128, Greater)",
        "DepthTest: On (LessEqual)",
        "DepthWrite: Off",
        "CullMode: CCW",
        "DepthBias: 0.5000 (s1.2500)",
        "StencilEnabled: Off",
        "StencilTest: Always",
        "StencilRef: 7",
        "StencilMask: 255",
        "StencilPass: Overwrite",
        "StencilFail: Keep",
        "AlphaToCoverage: Off",
    };
    // Each panel's lines 20 pixels apart from 5 below its top.
    std::vector<Text> expected;
    // Appends to expected, so the columns have to be added in drawing order: render states first,
    // samplers second.
    const auto column = [&expected](int x, const std::vector<std::string>& lines)
    {
        for (size_t i = 0; i < lines.size(); ++i)
        {
            expected.emplace_back(x, 135 + 20 * static_cast<int>(i), lines[i]);
        }
    };
    column(10, renderStates);
    std::vector<std::string> samplerStates = {"--- Sampler States"};
    for (unsigned i = 0; i < 8; ++i)
    {
        const std::string index = "[" + std::to_string(i) + "]: ";
        samplerStates.push_back("MinFilter" + index + (i == 1 ? "Anisotropic (8x)" : "Linear"));
        samplerStates.push_back("MagFilter" + index + "Linear");
        samplerStates.push_back("MipFilter" + index + (i == 1 ? "Point" : "Linear"));
    }
    samplerStates.push_back("Scissor: 10 20 110 70 (ON)");
    column(270, samplerStates);
    // Skips the four header lines and the object's line.
    EXPECT_EQ(std::vector<Text>(texts.begin() + 5, texts.end()), expected);
    const std::vector<Rect> rects = Rects(items);
    EXPECT_EQ(rects[2], Rect(5.0f, 130.0f, 250.0f, 320.0f));
    // The sampler panel begins 10 to the right of the first one, 5 + 250 + 10 = 265, and its text
    // 5 further in, at 270.
    EXPECT_EQ(rects[3], Rect(265.0f, 130.0f, 200.0f, 500.0f));

    // Without a blend factor in either blend the factor's line is left out.
    for (uint32_t blend : {5u, 12u})
    {
        // The 11 set earlier would keep the line by itself. With 6 as the source, the destination
        // alone decides.
        states.srcBlend = 6;
        states.dstBlend = blend;
        texts = TextsAt(Frame());
        // The factor is the fifth state line, so it has index 5 + 4 = 9 and y 135 + 4 * 20 = 215.
        // When it is left out another line takes that index.
        EXPECT_EQ(texts[9] == Text(10, 215, "BlendFactor: 80FF00FF"), blend == 12u) << blend;
    }
}

TEST_F(RenderDebuggerTest, TheEnginesDebuggerDrawsOverItsFramesOnlyWhileShown)
{
    Engine& engine = mKit.GetEngine();
    // The debugger the engine itself owns and draws, not the fixture's mDebugger.
    RenderDebugger* debugger = engine.GetRenderDebugger();
    ASSERT_NE(debugger, nullptr);
    GraphicsCanvas* canvas = engine.GetGraphicsEngine()->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // Without this the items could not be counted on to be there for reading after Render.
    canvas->SetKeepDrawnItems(true);
    const auto titleDrawn = [&]
    {
        for (const Item& item : canvas->GetDrawnItems())
        {
            if (item.kind == Item::kText && item.text.rfind("Render Debugger - ", 0) == 0)
            {
                return true;
            }
        }
        return false;
    };
    // Ends hidden again, to show that switching it off takes effect as well.
    for (bool shown : {false, true, false})
    {
        SCOPED_TRACE(shown);
        engine.ShowRenderDebugger(shown);
        // Starts the list anew, so a title found afterwards comes from this round's Render.
        canvas->ClearDrawnItems();
        engine.Update(nullptr, nullptr, true, nullptr);
        engine.Render();
        EXPECT_EQ(titleDrawn(), shown);
        EXPECT_EQ(engine.GetGraphicsEngine()->GetRenderDevice()->GetDebugDrawCallLimit(),
                  shown ? debugger->GetDrawCallLimit() : -1);
    }
}

} // namespace
} // namespace GAME
