#pragma once
// A colour that swings from one end to the other and back, endlessly or for a number of cycles,
// after an optional delay, and may settle on a colour of its own at the end. The caller advances
// it each frame and reads the colour it hands out.
#include "engine/math/color.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ColorPulse
{
public:
    ColorPulse() = default;
    explicit ColorPulse(const std::string& recordName);
    ColorPulse(int pulseTime, const Color& colorA, const Color& colorB);
    ColorPulse(const ColorPulse&) = default;
    ColorPulse& operator=(const ColorPulse&) = default;
    virtual ~ColorPulse() = default;

    // Reads the pulse time, the cycles and the three colours; the delay, direction and completed
    // cycles stay as they are.
    void LoadFromDatabase(const std::string& recordName);

    // Advances the pulse by the elapsed milliseconds and returns the colour now handed out.
    const Color& Update(int ms);
    const Color& GetCurrentColor() const { return mCurrentColor; }

    // True while cycles remain (always for an endless pulse, never for one of no cycles).
    bool IsPulsing() const;
    // Starts the current half over and forgets the cycles done.
    void Reset();
    // Takes up the other pulse's phase and direction so that the two swing together.
    void SyncToColorPulse(const ColorPulse* other);

    void SetPulseTime(int ms) { mPulseTime = ms; }
    void SetDelayTime(int ms) { mDelay = ms; }
    void SetColorA(const Color& color) { mColorA = color; }
    void SetColorB(const Color& color) { mColorB = color; }
    // A negative red means no final colour: the last cycle ends where it is.
    void SetDefaultColor(const Color& color) { mDefaultColor = color; }

private:
    int32_t mRemaining = 0;
    int32_t mPulseTime = 0;
    int32_t mDelay = 0;
    bool mForward = true;
    int32_t mCycleCount = 0;
    int32_t mNumberOfCycles = -1;
    Color mCurrentColor;
    Color mColorA;
    Color mColorB;
    Color mDefaultColor{-1.0f, -1.0f, -1.0f, -1.0f};
};

} // namespace GAME
