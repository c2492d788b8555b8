#pragma once
#include "engine/core/timer.h"
#include "engine/math/rect.h"
#include "ui/displaywidget.h"

#include <cstdint>

namespace GAME
{

class RenderDevice;
struct FontStyle;

// Steps through a frame's draw calls: limits how many the device executes, shows what the last
// one drew and the states it drew with, and switches the device's debugging aids. While hidden it
// only keeps the device's debugging state at its defaults.
//
// Keys while shown: '[' ']' one draw call back and forward, ',' '.' ten, '/' '\' a hundred, first
// and all; held keys repeat every 80 ms, every 20 ms with shift held. A, P, T, C, U and S toggle
// alpha, pixel shaders, textures, pixel culling, primitive culling and the state panels. The
// slider at the bottom drags the limit; gamepad buttons step it.
class RenderDebugger : public DisplayWidget
{
public:
    RenderDebugger() = default;

    // Measures the frame rate every 15th engine frame and steps the limit by the held keys.
    void Update(int ms) override;
    // Hands the device its debugging state for the next frame and, while shown, draws the panels.
    void Render(GraphicsCanvas& canvas) const override;
    // A press of a toggle key while shown flips the toggle and is used.
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override;
    // While shown: a press on the slider's handle starts dragging it, a release ends it, a move
    // while dragging sets the limit.
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override;
    // While shown, pressed gamepad buttons 9 to 16 step the limit.
    bool HandleControllerEvent(const InputDevice::ControllerEvent& event) override;
    bool IsFinished() const { return false; }

    void SetShown(bool shown) { mShown = shown; }
    bool IsShown() const { return mShown; }
    // -1 lets every draw call through.
    int GetDrawCallLimit() const { return mDrawCallLimit; }
    // The draw calls of the last frame drawn while shown.
    int GetDrawCallTotal() const { return mDrawCallTotal; }
    float GetFramesPerSecond() const { return mFramesPerSecond; }
    float GetFacesPerSecond() const { return mFacesPerSecond; }
    bool IsAlphaEnabled() const { return mAlpha; }
    bool IsShowingStates() const { return mShowStates; }
    // The slider as the last frame laid it out.
    const Rect& GetSliderRect() const { return mSlider.rect; }
    bool IsDraggingSlider() const { return mSlider.dragging; }

    static constexpr uint32_t kPreviousKey = 26;
    static constexpr uint32_t kNextKey = 27;
    static constexpr uint32_t kTenBackKey = 51;
    static constexpr uint32_t kTenForwardKey = 52;
    static constexpr uint32_t kHundredBackKey = 53;
    static constexpr uint32_t kHundredForwardKey = 43;
    static constexpr uint32_t kFirstKey = 120;
    static constexpr uint32_t kAllKey = 125;
    static constexpr uint32_t kFastRepeatKey = 42;
    static constexpr uint32_t kAlphaKey = 30;
    static constexpr uint32_t kPixelShadersKey = 25;
    static constexpr uint32_t kTexturesKey = 20;
    static constexpr uint32_t kCullPixelsKey = 46;
    static constexpr uint32_t kCullPrimitivesKey = 22;
    static constexpr uint32_t kShowStatesKey = 31;
    // The slider's handle is this many pixels wide.
    static constexpr int kHandleWidth = 15;

private:
    struct Slider
    {
        Rect rect;
        int value = 0;
        int maximum = 0;
        bool dragging = false;
    };

    // Moves the limit (all counting as the last frame's total) and keeps it within that total.
    void StepLimit(int steps);
    void SetLimit(int limit);
    // Text lines in the utility style: one per call, at (x, y).
    void DrawPanels(GraphicsCanvas& canvas, const RenderDevice& device, const FontStyle* style) const;
    int DrawDrawCallPanel(GraphicsCanvas& canvas, const RenderDevice& device, const FontStyle* style,
                          int width) const;
    void DrawStatePanels(GraphicsCanvas& canvas, const RenderDevice& device, const FontStyle* style,
                         int top) const;
    void DrawSlider(GraphicsCanvas& canvas) const;
    // Where the handle starts: along the track by value / maximum, at the track's start for 0.
    float HandleX() const;

    bool mShown = false;
    // Render is const, yet each frame it takes the device's totals and lays the slider out; the
    // limit settles to the frame's draw calls there too.
    mutable int mDrawCallLimit = -1;
    mutable int mDrawCallTotal = 0;
    mutable unsigned int mFacesAccumulated = 0;
    mutable Slider mSlider;

    bool mAlpha = false;
    bool mPixelShaders = false;
    bool mTextures = false;
    bool mCullPixels = false;
    bool mCullPrimitives = false;
    bool mShowStates = false;

    SystemTimer mFrameRateTimer;
    SystemTimer mRepeatTimer;
    float mFramesPerSecond = 0.0f;
    float mFacesPerSecond = 0.0f;
};

} // namespace GAME
