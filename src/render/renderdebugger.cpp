/*
 * Feeds one draw call limit from three inputs to the render device: step keys polled in Update, a
 * drag of the slider and gamepad buttons. Render passes it on: it puts the device's debugging aids
 * at their defaults, then, while shown, reads the frame's totals, trims the limit to them, draws
 * the panels and only at the end hands over the limit and the toggles. DrawSlider leaves its
 * rectangle, value and maximum in mSlider, and the mouse and gamepad handlers work from those, so
 * input acts on the layout last drawn. The limit and the slider's value are two copies of one
 * number, and code that changes one must bring the other along.
 */
#include "render/renderdebugger.h"

#include "engine/core/name.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "engine/overlaykeys.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render/renderstatenames.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace GAME
{

namespace
{

constexpr Color kPanel(0.0f, 0.0f, 0.0f, 0.5f);
constexpr Color kSliderLine(1.0f, 1.0f, 1.0f, 0.5f);
constexpr Color kSliderHandle(1.0f, 1.0f, 1.0f, 0.75f);
constexpr int kLineStep = 20;
constexpr unsigned int kMaxListedSamplers = 8;
// Both the number of frames between measurements and the numerator of the rate, so the two cannot
// drift apart.
constexpr uint32_t kFrameRateFrames = 15;
constexpr int kRepeatInterval = 80;
constexpr int kFastRepeatInterval = 20;
// This and the next value must match kRenderBlendConstant and kRenderBlendInvConstant, the two
// factors that read the constant blend colour.
constexpr uint32_t kBlendFactorState = 11;
constexpr uint32_t kInverseBlendFactor = 12;
// Must match kRenderSamplerAnisotropic.
constexpr uint32_t kAnisotropicFilter = 6;

// The mouse event types of a button going down and coming up.
bool IsButtonPress(int32_t type)
{
    // Type 0, which HandleMouseEvent takes as a move, lies outside both this range and the release
    // range.
    return type >= 1 && type <= 8;
}
bool IsButtonRelease(int32_t type)
{
    return type >= 9 && type <= 16;
}

const char* OnOff(bool on)
{
    return on ? "On" : "Off";
}

// The numbers are those of RenderStateSnapshot::cullMode. Another value still yields a string, so
// the result can go straight to a %s.
const char* CullModeName(uint32_t mode)
{
    switch (mode)
    {
    case 0:
        return "None";
    case 1:
        return "CW";
    case 2:
        return "CCW";
    default:
        return "UNKNOWN";
    }
}

// One text line in white in the style; nothing without a style.
void __attribute__((format(printf, 5, 6)))
Line(GraphicsCanvas& canvas, const FontStyle* style, int x, int y, const char* format, ...)
{
    if (style == nullptr)
    {
        return;
    }
    // vsnprintf never writes past the buffer and ends the text with a null, so a longer line is
    // cut at 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    canvas.RenderText2d(x, y, kWhite, text, style->font, static_cast<int>(style->size), kGraphicsXAlignLeft,
                        kGraphicsYAlignTop, style->flags, style->layout);
}

// Callers draw the panel before the lines that belong on it, so that the text ends up on top.
void Panel(GraphicsCanvas& canvas, float x, float y, float width, float height)
{
    canvas.RenderStyledRect(Rect(x, y, width, height), kNormalStyle, kPanel);
}

} // namespace

// The time passed in is not used: the frame rate and the key repeat each run on their own timer.
// The frame rate is measured while hidden too, but the step keys are not read then.
void RenderDebugger::Update(int)
{
    const uint32_t frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    if (frame % kFrameRateFrames == 0)
    {
        mFrameRateTimer.Update(false);
        const int elapsed = mFrameRateTimer.GetElapsedTime();
        // Two measurements in one clock step would divide by nothing; the faces wait for the next.
        if (elapsed > 0)
        {
            // Elapsed time is in milliseconds: 15 frames in 250 ms give 15 * 1000 / 250 = 60
            // frames per second.
            mFramesPerSecond = static_cast<float>(kFrameRateFrames) * 1000.0f / static_cast<float>(elapsed);
            mFacesPerSecond = static_cast<float>(mFacesAccumulated) * 1000.0f / static_cast<float>(elapsed);
            // Cleared only together with a new rate, so faces counted before a skipped measurement
            // go into the next one.
            mFacesAccumulated = 0;
        }
    }

    // The step keys are everyday keys in a game: a hidden debugger leaves them alone.
    if (!mShown)
    {
        return;
    }
    // Read on each update, so pressing or letting go of the fast key changes the pace of a step
    // key already held.
    const int interval = IsOverlayKeyDown(kFastRepeatKey) ? kFastRepeatInterval : kRepeatInterval;
    if (mRepeatTimer.GetTotalElapsedTime() < interval)
    {
        return;
    }
    // Restarts even when no step key is down, so a fresh press may wait for the rest of the
    // current interval before it acts.
    mRepeatTimer.Reset();
    static constexpr struct
    {
        uint32_t key;
        int steps;
    } kSteps[] = {
        {kPreviousKey, -1},   {kNextKey, 1},           {kTenBackKey, -10},
        {kTenForwardKey, 10}, {kHundredBackKey, -100}, {kHundredForwardKey, 100},
    };
    // At most one key acts per interval, and the table's order decides: with the previous and next
    // keys both held, only the previous one counts.
    for (const auto& step : kSteps)
    {
        if (IsOverlayKeyDown(step.key))
        {
            StepLimit(step.steps);
            return;
        }
    }
    if (IsOverlayKeyDown(kFirstKey))
    {
        SetLimit(0);
    }
    else if (IsOverlayKeyDown(kAllKey))
    {
        SetLimit(-1);
    }
}

// Without a limit the step starts from the last total: with 500 draw calls, a step of -10 gives a
// limit of 490.
void RenderDebugger::StepLimit(int steps)
{
    const int from = mDrawCallLimit < 0 ? mDrawCallTotal : mDrawCallLimit;
    // Stepping back from near the start stops at the first draw call rather than wrapping to all.
    SetLimit(std::clamp(from + steps, 0, std::max(mDrawCallTotal, 0)));
}

void RenderDebugger::SetLimit(int limit)
{
    mDrawCallLimit = limit;
    // The slider has no value for "all", so a negative limit puts the handle at the far end.
    mSlider.value = limit < 0 ? mSlider.maximum : limit;
}

// The defaults come first so that they hold while the panels are drawn, and so that the return for
// a hidden debugger leaves the device on them. The debugger's own settings follow after the
// panels.
void RenderDebugger::Render(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    device->SetDebugDrawCallLimit(-1);
    device->SetDebugAlpha(true);
    device->SetDebugPixelShaders(false);
    // Textures too, so that hiding the debugger never leaves the frame untextured.
    device->SetDebugTextures(false);
    device->SetDebugCullPixels(false);
    device->SetDebugCullPrimitives(false);
    if (!mShown)
    {
        return;
    }

    // Taken before DrawPanels runs, so the total is not read with the panels' own drawing already
    // issued.
    const unsigned int total = device->GetNumDrawCalls();
    mDrawCallTotal = static_cast<int>(total);
    // Unsigned, so no limit (-1) becomes the frame's total.
    mDrawCallLimit = static_cast<int>(std::min(static_cast<unsigned int>(mDrawCallLimit), total));
    // Lies behind the return for a hidden debugger, so the face rate gathers nothing while hidden,
    // unlike the frame rate.
    mFacesAccumulated += device->GetNumFacesRendered();

    // Without an engine the style stays null: the panels and slider are still drawn, but Line
    // leaves out the text.
    const FontStyle* style = gEngine != nullptr
                                 ? Singleton<StyleManager>::Get()->GetStyle(gEngine->GetUtilityFontStyle())
                                 : nullptr;
    DrawPanels(canvas, *device, style);

    device->SetDebugDrawCallLimit(mDrawCallLimit);
    device->SetDebugAlpha(mAlpha);
    device->SetDebugPixelShaders(mPixelShaders);
    device->SetDebugTextures(mTextures);
    // Primitive culling brings pixel culling with it, whatever the pixel toggle says.
    device->SetDebugCullPixels(mCullPixels || mCullPrimitives);
    device->SetDebugCullPrimitives(mCullPrimitives);
}

// Stacks the panels from the top, each placed by where the one above ended. The slider is placed
// from the bottom edge instead and so does not depend on them.
void RenderDebugger::DrawPanels(GraphicsCanvas& canvas, const RenderDevice& device,
                                const FontStyle* style) const
{
    const int width = device.GetWidth();
    Panel(canvas, 5.0f, 5.0f, static_cast<float>(width - 10), 65.0f);
    Line(canvas, style, 10, 10,
         "Render Debugger - Press key to toggle: (A)lpha, (P)ixel Shaders, (T)extures, (C)ull Pixels, "
         "C(u)ll Primitives, (S)how States");
    Line(canvas, style, 10, 30, "%0.2f FPS, %d faces, %02fM faces per second",
         static_cast<double>(mFramesPerSecond), static_cast<int>(device.GetNumFacesRendered()),
         static_cast<double>(mFacesPerSecond / 1.0e6f));
    Line(canvas, style, 10, 50, "%0.2f MB video memory free",
         static_cast<double>(device.GetFreeVideoMemory()) / (1024.0 * 1024.0));

    const int next = DrawDrawCallPanel(canvas, device, style, width);
    if (mShowStates)
    {
        DrawStatePanels(canvas, device, style, next + 10);
    }
    DrawSlider(canvas);
}

// Returns the y just below the panel, which is where the text stops: the height starts at 25
// because the first optional line sits at 100, 25 below the top at 75. With a shader, an object
// and two info lines the height is 25 + 20 + 20 + 40 = 105, and both the panel's bottom and the
// returned y are 180.
int RenderDebugger::DrawDrawCallPanel(GraphicsCanvas& canvas, const RenderDevice& device,
                                      const FontStyle* style, int width) const
{
    const char* shader = device.GetDebugShaderName();
    const char* object = device.GetDebugObjectName();
    const bool hasShader = shader != nullptr && shader[0] != '\0';
    const bool hasObject = object != nullptr && object[0] != '\0';
    const unsigned int infoLines = device.GetDebugInfoLineCount();
    const int height = 25 + (hasShader ? kLineStep : 0) + (hasObject ? kLineStep : 0) +
                       kLineStep * static_cast<int>(infoLines);
    Panel(canvas, 5.0f, 75.0f, static_cast<float>(width - 10), static_cast<float>(height));

    Line(canvas, style, 10, 80, "Rendering %d out of %d draw calls", mDrawCallLimit, mDrawCallTotal);
    int y = 100;
    if (hasShader)
    {
        const char* styleName = device.GetDebugStyleName();
        if (styleName != nullptr && styleName[0] != '\0')
        {
            Line(canvas, style, 10, y, "Shader: %s, Style: %s, Sort: %u, Pass: %u", shader, styleName,
                 device.GetDebugSortOrder(), device.GetDebugPassIndex());
        }
        else
        {
            Line(canvas, style, 10, y, "Shader: %s, Sort: %u, Pass: %u", shader, device.GetDebugSortOrder(),
                 device.GetDebugPassIndex());
        }
        y += kLineStep;
    }
    if (hasObject)
    {
        Line(canvas, style, 10, y, "Object: %s", object);
        y += kLineStep;
    }
    for (unsigned int i = 0; i < infoLines; ++i)
    {
        const char* info = device.GetDebugInfoLine(i);
        // A null line still takes its row, because the panel's height was worked out from the line
        // count.
        Line(canvas, style, 20, y, "%s", info != nullptr ? info : "");
        y += kLineStep;
    }
    return y;
}

void RenderDebugger::DrawStatePanels(GraphicsCanvas& canvas, const RenderDevice& device,
                                     const FontStyle* style, int top) const
{
    RenderStateSnapshot states;
    device.GetDebugRenderStates(states);
    // Without a valid snapshot the other fields hold no real states, so a single message replaces
    // both columns.
    if (!states.valid)
    {
        Panel(canvas, 5.0f, static_cast<float>(top), 250.0f, 20.0f);
        Line(canvas, style, 10, top, "No state information available!");
        return;
    }

    Panel(canvas, 5.0f, static_cast<float>(top), 250.0f, 320.0f);
    int y = top + 5;
    // Hands out the current row and moves on to the next, so a line that is left out leaves no
    // gap. Call it exactly once per line.
    const auto next = [&y]
    {
        const int at = y;
        y += kLineStep;
        return at;
    };
    Line(canvas, style, 10, next(), "--- Render States");
    Line(canvas, style, 10, next(), "AlphaBlend: %s", OnOff(states.alphaBlend));
    Line(canvas, style, 10, next(), "SrcBlend: %s",
         GetBlendFactorName(static_cast<int32_t>(states.srcBlend)));
    Line(canvas, style, 10, next(), "DstBlend: %s",
         GetBlendFactorName(static_cast<int32_t>(states.dstBlend)));
    const auto usesFactor = [](uint32_t blend)
    { return blend == kBlendFactorState || blend == kInverseBlendFactor; };
    // The constant colour matters only when one of the two factors reads it, so its line appears
    // only then.
    if (usesFactor(states.srcBlend) || usesFactor(states.dstBlend))
    {
        Line(canvas, style, 10, next(), "BlendFactor: %08X", states.blendFactor);
    }
    Line(canvas, style, 10, next(), "AlphaTest: %s (%u, %s)", OnOff(states.alphaTest), states.alphaReference,
         GetCompareFunctionName(static_cast<int32_t>(states.alphaFunction)));
    Line(canvas, style, 10, next(), "DepthTest: %s (%s)", OnOff(states.depthTest),
         GetCompareFunctionName(static_cast<int32_t>(states.depthFunction)));
    Line(canvas, style, 10, next(), "DepthWrite: %s", OnOff(states.depthWrite));
    Line(canvas, style, 10, next(), "CullMode: %s", CullModeName(states.cullMode));
    // The figure after the s is the slope-scaled bias.
    Line(canvas, style, 10, next(), "DepthBias: %.4f (s%.4f)", static_cast<double>(states.depthBias),
         static_cast<double>(states.slopeScaledDepthBias));
    Line(canvas, style, 10, next(), "StencilEnabled: %s", OnOff(states.stencil));
    Line(canvas, style, 10, next(), "StencilTest: %s",
         GetCompareFunctionName(static_cast<int32_t>(states.stencilFunction)));
    Line(canvas, style, 10, next(), "StencilRef: %u", states.stencilRef);
    Line(canvas, style, 10, next(), "StencilMask: %u", states.stencilMask);
    Line(canvas, style, 10, next(), "StencilPass: %s",
         GetStencilOperationName(static_cast<int32_t>(states.stencilPass)));
    Line(canvas, style, 10, next(), "StencilFail: %s",
         GetStencilOperationName(static_cast<int32_t>(states.stencilFail)));
    Line(canvas, style, 10, next(), "AlphaToCoverage: %s", OnOff(states.alphaToCoverage));

    Panel(canvas, 265.0f, static_cast<float>(top), 200.0f, 500.0f);
    // The lambda holds y by reference, so resetting y here makes the same lambda fill the second
    // column from the top.
    y = top + 5;
    Line(canvas, style, 270, next(), "--- Sampler States");
    const unsigned int samplers =
        std::min(static_cast<unsigned int>(states.samplers.size()), kMaxListedSamplers);
    for (unsigned int i = 0; i < samplers; ++i)
    {
        const RenderSamplerSnapshot& sampler = states.samplers[i];
        // Adds the stage's maximum anisotropy when the filter is anisotropic, for example "(16x)".
        // The mip filter below is printed without it.
        const auto filter = [&](const char* label, uint32_t value)
        {
            const char* name = GetSamplerValueName(static_cast<int32_t>(value));
            if (value == kAnisotropicFilter)
            {
                Line(canvas, style, 270, next(), "%s[%u]: %s (%ux)", label, i, name, sampler.maxAnisotropy);
            }
            else
            {
                Line(canvas, style, 270, next(), "%s[%u]: %s", label, i, name);
            }
        };
        filter("MinFilter", sampler.minFilter);
        filter("MagFilter", sampler.magFilter);
        Line(canvas, style, 270, next(), "MipFilter[%u]: %s", i,
             GetSamplerValueName(static_cast<int32_t>(sampler.mipFilter)));
    }
    // Printed as left, top, right and bottom rather than as a size: x 100 with width 200 shows 100
    // and 300.
    Line(canvas, style, 270, next(), "Scissor: %.0f %.0f %.0f %.0f (%s)",
         static_cast<double>(states.scissorX), static_cast<double>(states.scissorY),
         static_cast<double>(states.scissorX + states.scissorWidth),
         static_cast<double>(states.scissorY + states.scissorHeight), states.scissor ? "ON" : "OFF");
}

// Needs no null check on the device, since Render has already returned without one. It must run
// after Render has trimmed the limit, so that the value copied here lies between 0 and the
// maximum. In a 1280 by 720 window the rectangle is (5, 690) with size 1270 by 25.
void RenderDebugger::DrawSlider(GraphicsCanvas& canvas) const
{
    const RenderDevice* device = canvas.GetRenderDevice();
    const float width = static_cast<float>(device->GetWidth());
    const float height = static_cast<float>(device->GetHeight());
    mSlider.rect = Rect(5.0f, height - 30.0f, width - 10.0f, 25.0f);
    mSlider.value = mDrawCallLimit;
    mSlider.maximum = mDrawCallTotal;
    const Rect& r = mSlider.rect;
    canvas.RenderStyledRect(r, kNormalStyle, kPanel);
    canvas.RenderStyledRect(Rect(r.x, r.y + r.height * 0.5f - 1.0f, r.width, 2.0f), kNormalStyle,
                            kSliderLine);
    canvas.RenderStyledRect(Rect(HandleX(), r.y, static_cast<float>(kHandleWidth), r.height), kNormalStyle,
                            kSliderHandle);
}

// Reads only mSlider, so drawing and hit testing agree on the place. The handle's left edge
// travels the width less the handle: with x 5, width 1270 and value 250 of 500 it is 5 + 1255 *
// 250 / 500 = 632.5. At the maximum its right edge meets the slider's end.
float RenderDebugger::HandleX() const
{
    const Rect& r = mSlider.rect;
    if (mSlider.maximum == 0)
    {
        return r.x;
    }
    return r.x + (r.width - static_cast<float>(kHandleWidth)) * static_cast<float>(mSlider.value) /
                     static_cast<float>(mSlider.maximum);
}

bool RenderDebugger::HandleKeyEvent(const InputDevice::ButtonEvent& event)
{
    // A release is passed on unused, so one press and release flips a toggle once.
    if (!mShown || event.released != 0)
    {
        return false;
    }
    // Paired by position with the targets below: a new key needs its flag at the same place in the
    // other array.
    static constexpr uint32_t kToggleKeys[] = {kAlphaKey,      kPixelShadersKey,   kTexturesKey,
                                               kCullPixelsKey, kCullPrimitivesKey, kShowStatesKey};
    bool* const targets[] = {&mAlpha,      &mPixelShaders,   &mTextures,
                             &mCullPixels, &mCullPrimitives, &mShowStates};
    for (size_t i = 0; i < std::size(kToggleKeys); ++i)
    {
        if (event.button == kToggleKeys[i])
        {
            *targets[i] = !*targets[i];
            return true;
        }
    }
    return false;
}

bool RenderDebugger::HandleMouseEvent(const InputDevice::MouseEvent& event)
{
    if (!mShown)
    {
        return false;
    }
    const Rect& r = mSlider.rect;
    if (IsButtonPress(event.type))
    {
        const float handle = HandleX();
        if (event.position.x >= handle && event.position.x < handle + static_cast<float>(kHandleWidth) &&
            event.position.y >= r.y && event.position.y < r.y + r.height)
        {
            mSlider.dragging = true;
            return true;
        }
        // A press elsewhere on the slider neither moves the handle nor is used, so other widgets
        // can still have it.
        return false;
    }
    if (IsButtonRelease(event.type))
    {
        const bool wasDragging = mSlider.dragging;
        mSlider.dragging = false;
        // A release is used only if it ends a drag; otherwise it is passed on.
        return wasDragging;
    }
    if (event.type != 0 || !mSlider.dragging)
    {
        return false;
    }
    const float track = r.width - static_cast<float>(kHandleWidth);
    // A window too narrow for the handle to travel leaves the limit as it was and avoids a
    // division by zero, yet the move still counts as used.
    if (track > 0.0f)
    {
        // The reverse of HandleX, taking the pointer as the handle's left edge: with x 5, width
        // 1270 and maximum 500, a pointer at 632.5 gives 627.5 * 500 / 1255 = 250. At the right
        // end, 1275, it gives about 506, which the clamp brings back to 500.
        const float value = (event.position.x - r.x) * static_cast<float>(mSlider.maximum) / track;
        mSlider.value = std::clamp(static_cast<int>(value), 0, mSlider.maximum);
        mDrawCallLimit = mSlider.value;
    }
    return true;
}

bool RenderDebugger::HandleControllerEvent(const InputDevice::ControllerEvent& event)
{
    if (!mShown || !event.pressed)
    {
        return false;
    }
    // Steps start from the slider's value rather than the limit, because the limit may be -1 while
    // the value then stands at the maximum.
    const int maximum = mSlider.maximum;
    int value = mSlider.value;
    switch (event.id)
    {
    case 9:
        value = std::max(value - 1, 0);
        break;
    case 10:
        value = std::min(value + 1, maximum);
        break;
    case 11:
        value = std::max(value - 10, 0);
        break;
    case 12:
        value = std::min(value + 10, maximum);
        break;
    case 13:
        value = maximum;
        break;
    case 14:
        value = std::min(value + 100, maximum);
        break;
    case 15:
        // Steps stop at the ends: from 5, a step back of 100 gives 0.
        value = std::max(value - 100, 0);
        break;
    case 16:
        value = 0;
        break;
    default:
        // Other buttons leave before the writes below, so they change nothing and stay unused.
        return false;
    }
    mSlider.value = value;
    mDrawCallLimit = value;
    return true;
}

} // namespace GAME
