/*
 * Swings a colour between two ends by counting down the time left in the current half and blending
 * by the share that remains. LoadFromDatabase fills in the timing and colours, and Update then
 * takes the elapsed milliseconds through delay, countdown, blend and turn-round. Update does not
 * consult IsPulsing, so a caller with a limited number of cycles has to check it and stop.
 */
#include "fx/colorpulse.h"

#include "engine/core/milliseconds.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"

#include <algorithm>

namespace GAME
{

namespace
{

Color ReadColor(const LoadTable& table, const std::string& prefix, float fallback)
{
    return Color(table.GetFloat(prefix + "Red", fallback), table.GetFloat(prefix + "Green", fallback),
                 table.GetFloat(prefix + "Blue", fallback), table.GetFloat(prefix + "Alpha", fallback));
}

} // namespace

ColorPulse::ColorPulse(const std::string& recordName)
{
    LoadFromDatabase(recordName);
}

ColorPulse::ColorPulse(int pulseTime, const Color& colorA, const Color& colorB)
    : mPulseTime(pulseTime), mColorA(colorA), mColorB(colorB)
{
}

void ColorPulse::LoadFromDatabase(const std::string& recordName)
{
    ObjectManager* objects = ObjectManager::Get();
    const LoadTable* table = objects->LoadTableFile(recordName);
    const LoadTable& record = table != nullptr ? *table : objects->GetLoadTable(recordName);
    mPulseTime = record.GetInt("pulseTime", 0);
    mRemaining = mPulseTime;
    mNumberOfCycles = record.GetInt("numberOfCycles", -1);
    mColorA = ReadColor(record, "pulseColorA", 0.0f);
    mColorB = ReadColor(record, "pulseColorB", 0.0f);
    // The -1 fallback gives a record without a final colour a negative red, which Update reads as
    // none.
    mDefaultColor = ReadColor(record, "defaultPulseColor", -1.0f);
}

const Color& ColorPulse::Update(int ms)
{
    mDelay -= ms;
    if (mDelay > 0)
    {
        mCurrentColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return mCurrentColor;
    }
    mDelay = 0;
    // A record's negative time down to the least int is counted down without wrapping.
    mRemaining = AdvancedClock(mRemaining, -ms);
    float f = mPulseTime != 0 ? std::clamp(float(mRemaining) / float(mPulseTime), 0.0f, 1.0f) : 0.0f;
    if (mForward)
    {
        // The remaining share falls from 1 to 0, so it is flipped on the way to B: 250 ms left of
        // 1000 gives 0.75 forward and 0.25 on the way back.
        f = 1.0f - f;
    }
    if (mForward && mCycleCount == mNumberOfCycles)
    {
        // The last half heads for the final colour, or holds where it is without one.
        if (mDefaultColor.r < 0.0f)
        {
            // Raising the count past the limit makes IsPulsing false at once, while mCurrentColor
            // keeps its last value.
            ++mCycleCount;
        }
        else
        {
            mCurrentColor = mColorA + (mDefaultColor - mColorA) * f;
        }
    }
    else
    {
        mCurrentColor = mColorA + (mColorB - mColorA) * f;
    }
    if (mRemaining <= 0)
    {
        // Time beyond the end of a half is dropped, not carried into the next one.
        mRemaining = mPulseTime;
        if (mForward)
        {
            ++mCycleCount;
        }
        mForward = !mForward;
    }
    return mCurrentColor;
}

bool ColorPulse::IsPulsing() const
{
    if (mNumberOfCycles == 0)
    {
        return false;
    }
    return mNumberOfCycles < 0 || mCycleCount <= mNumberOfCycles;
}

void ColorPulse::Reset()
{
    mRemaining = mPulseTime;
    mCycleCount = 0;
}

void ColorPulse::SyncToColorPulse(const ColorPulse* other)
{
    mRemaining = other->mRemaining < 0 ? 0 : std::min(other->mRemaining, mPulseTime);
    if (mCycleCount > 0)
    {
        --mCycleCount;
    }
    mForward = other->mForward;
}

} // namespace GAME
