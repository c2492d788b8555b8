#pragma once
// A 24-hour lighting day: when the sun rises and sets, the sun's and moon's paths, and
// time-stamped light setups (light, sky and ground colours) the lighting blends between. Kept
// as a "DNC" block inside sector settings.
#include "engine/core/containers.h"
#include "engine/math/color.h"

#include <cstdint>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

class DayNightCycle
{
public:
    struct LightSetup
    {
        float time;
        Color lightColor;
        Color skyColor;
        Color groundColor;
    };

    static constexpr uint8_t kVersion = 3;

    // The default day: sun from 2:01 to 22:59 and seven setups.
    void SetDefault();
    void Clear() { mLightSetups.clear(); }
    // Inserts after every setup of an equal or earlier time, the time wrapped into [0, 24);
    // returns its index.
    unsigned AddLightSetup(float time, const Color& light, const Color& sky, const Color& ground);
    unsigned GetNumLightSetups() const { return unsigned(mLightSetups.size()); }
    const LightSetup& GetLightSetup(unsigned index) const { return mLightSetups[index]; }

    float GetSunRise() const { return mSunrise; }
    float GetSunSet() const { return mSunset; }
    float GetDayTime() const { return mDayTime; }
    float GetNightTime() const { return mNightTime; }
    float GetSunAzimuth() const { return mSunAzimuth; }
    float GetSunMinAngle() const { return mSunMinAngle; }
    float GetMoonAzimuth() const { return mMoonAzimuth; }
    float GetMoonMinAngle() const { return mMoonMinAngle; }

    // The "DNC" block: the tag, version 3, the hours and angles, then each setup's time and
    // colours without alpha.
    void Write(BinaryWriter& writer) const;
    // Reads a block of version 2 or later (older ones take the sun's arc as the day); false when
    // it is not one, or without setups when they run past its end.
    bool Read(BinaryReader& reader);

private:
    mem::vector<LightSetup> mLightSetups;
    float mSunset = 0.0f;
    float mSunrise = 0.0f;
    float mDayTime = 0.0f;
    float mNightTime = 0.0f;
    float mSunAzimuth = 0.0f;
    float mSunMinAngle = 0.0f;
    float mMoonAzimuth = 0.0f;
    float mMoonMinAngle = 0.0f;
};

} // namespace GAME
