#pragma once
// A 24-hour lighting day: when the sun rises and sets, the sun's and moon's paths, and
// time-stamped light setups (light, sky and ground colours) the lighting blends between. Kept
// as a "DNC" block inside sector settings.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/vec3.h"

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
    // An index past the last setup is ignored, as by the colour setters below.
    void RemoveLightSetup(unsigned index);
    unsigned GetNumLightSetups() const { return unsigned(mLightSetups.size()); }
    const LightSetup& GetLightSetup(unsigned index) const { return mLightSetups[index]; }
    void SetLightSetupLightColor(unsigned index, const Color& color);
    void SetLightSetupSkyColor(unsigned index, const Color& color);
    void SetLightSetupGroundColor(unsigned index, const Color& color);
    // Stores the time as given (not wrapped) and moves the setup to keep the list sorted when it
    // now comes before its predecessor or after its successor; returns its index afterwards.
    unsigned SetLightSetupTime(unsigned index, float time);

    float GetSunRise() const { return mSunrise; }
    void SetSunRise(float hour) { mSunrise = hour; }
    float GetSunSet() const { return mSunset; }
    void SetSunSet(float hour) { mSunset = hour; }
    float GetDayTime() const { return mDayTime; }
    void SetDayTime(float hour) { mDayTime = hour; }
    float GetNightTime() const { return mNightTime; }
    void SetNightTime(float hour) { mNightTime = hour; }
    float GetSunAzimuth() const { return mSunAzimuth; }
    void SetSunAzimuth(float radians) { mSunAzimuth = radians; }
    float GetSunMinAngle() const { return mSunMinAngle; }
    void SetSunMinAngle(float radians) { mSunMinAngle = radians; }
    float GetMoonAzimuth() const { return mMoonAzimuth; }
    void SetMoonAzimuth(float radians) { mMoonAzimuth = radians; }
    float GetMoonMinAngle() const { return mMoonMinAngle; }
    void SetMoonMinAngle(float radians) { mMoonMinAngle = radians; }

    // Whether the hour lies in the day part, from day time to night time (across midnight when
    // night time is the smaller); equal times are never day.
    bool GetIsDay(float hour) const;
    // The light, sky and ground colours at the hour: a Catmull-Rom spline through the setups,
    // the light dimmed to black at sunrise and sunset; all black (alpha 1) without setups.
    void GetLighting(float hour, Color& light, Color& sky, Color& ground) const;
    // Where the light comes from: along the sun's arc by day, the moon's by night. The flag is
    // not used.
    Vec3 GetLightDirection(float hour, bool flag) const;

    // The "DNC" block: the tag, version 3, the hours and angles, then each setup's time and
    // colours without alpha.
    void Write(BinaryWriter& writer) const;
    // Reads a block of version 2 or later (older ones take the sun's arc as the day), replacing
    // the setups. False, the cycle left as it was, when it is not one or its setups run past its
    // end.
    bool Read(BinaryReader& reader);

private:
    // Inserts after every setup of an equal or earlier time; returns its index.
    unsigned InsertSorted(const LightSetup& setup);
    // Reads the block into this cycle, whatever it held; the public Read commits a copy.
    bool ReadBlock(BinaryReader& reader);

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
