/*
 * Works out the light, sky and ground colours and the direction of the sun or moon for an hour of
 * the day, and stores the settings as a block. The light setups form a ring ordered by time, which
 * GetLighting blends through with a spline that wraps at midnight. Sunrise and sunset drive the
 * direction and the dimming, while the separate day and night times decide GetIsDay. Hours given
 * to the lookups belong in [0, 24), as the wrap adds a day only once. Read fills a second object
 * through ReadBlock and takes it over only on success.
 */
#include "fx/daynightcycle.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace GAME
{

// The "DNC" block, little-endian: the three bytes "DNC", a version byte (3 written, 2 and up
// read), sunset and sunrise, day and night time (version 3 only), sun azimuth and minimum
// angle, moon azimuth and minimum angle (f32 each), a u32 setup count, then per setup its time
// and the light, sky and ground colours' red, green and blue (ten f32).

namespace
{

constexpr uint32_t kSetupBytes = 40;

// The hour of a clock time, as the default day's texts give it.
float Clock(int hours, int minutes, bool pm)
{
    // Minutes become a fraction of an hour: 10:59 pm is 10 + 0.983 + 12, about 22.983.
    float hour = float(hours) + float(minutes) * 0.016666668f + (pm ? 12.0f : 0.0f);
    return hour >= 24.0f ? hour - 24.0f : hour;
}

float WrapHour(float hour)
{
    hour = std::fmod(hour, 24.0f);
    // fmod keeps the sign of its argument, so -1 stays -1 until a day is added, giving 23.
    return hour < 0.0f ? hour + 24.0f : hour;
}

Color Rgb(float r, float g, float b)
{
    return Color(r, g, b, 1.0f);
}

// Where `hour` lies in the window from `start` to `end`, both read on a clock that may wrap past
// midnight: 0 at the start, 1 at the end, outside [0, 1] beyond it.
float DayWindowFraction(float hour, float start, float end)
{
    // A window from 22 to 4 becomes 22 to 28, and an hour of 1 becomes 25, a fraction of 0.5. An
    // hour just before the start counts as late, not early: 5 in a window from 6 to 18 gives 23 /
    // 12, above 1. Callers must rule out equal ends, which would divide by 0.
    const float h = hour >= start ? hour : hour + 24.0f;
    const float e = end >= start ? end : end + 24.0f;
    return (h - start) / (e - start);
}

float CatmullRom(float p0, float p1, float p2, float p3, float t)
{
    // The curve passes through p1 at t = 0 and p2 at t = 1, with p0 and p3 shaping the slopes. It
    // can overshoot: 0, 1, 1, 0 at t = 0.5 gives 1.125, so GetLighting has to clamp.
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

Color CatmullRom(const Color& p0, const Color& p1, const Color& p2, const Color& p3, float t)
{
    return Color(CatmullRom(p0.r, p1.r, p2.r, p3.r, t), CatmullRom(p0.g, p1.g, p2.g, p3.g, t),
                 CatmullRom(p0.b, p1.b, p2.b, p3.b, t), 1.0f);
}

// 0 at the sun change, easing up to 1 an hour or more away (the distance is not wrapped).
float SunChangeWeight(float hour, float change)
{
    // Half an hour away gives a cosine of 0 and a weight of 0.5.
    const float a = std::min(std::fabs(hour - change), 1.0f);
    return (std::cos((1.0f - a) * std::numbers::pi_v<float>) + 1.0f) * 0.5f;
}

Color Clamp01(const Color& c)
{
    return Color(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                 std::clamp(c.a, 0.0f, 1.0f));
}

Vec3 ArcDirection(float elevation, float azimuth)
{
    // Angles are in radians and the result has length 1. As the elevation goes from 0 to pi the
    // direction swings from +x to -x, and the azimuth tilts the arc between y and z.
    return Vec3(std::cos(elevation), std::sin(azimuth) * std::sin(elevation),
                std::cos(azimuth) * std::sin(elevation));
}

} // namespace

void DayNightCycle::SetDefault()
{
    mLightSetups.clear();
    mSunrise = Clock(2, 1, false);
    mSunset = Clock(10, 59, true);
    mDayTime = mSunrise;
    mNightTime = mSunset;
    mSunAzimuth = 1.1519173f;
    mSunMinAngle = 0.43633232f;
    mMoonAzimuth = 1.1519173f;
    mMoonMinAngle = 0.69813174f;
    const Color night[3] = {Rgb(0.165f, 0.198f, 0.3f), Rgb(0.12f, 0.26f, 0.39f), Rgb(0.11f, 0.15f, 0.18f)};
    const Color day[3] = {Rgb(0.94f, 0.82f, 0.65f), Rgb(0.52f, 0.56f, 0.64f), Rgb(0.45f, 0.29f, 0.18f)};
    AddLightSetup(Clock(1, 0, false), night[0], night[1], night[2]);
    AddLightSetup(Clock(3, 10, false), Rgb(1.0f, 0.81f, 0.59f), Rgb(0.26f, 0.15f, 0.15f),
                  Rgb(0.65f, 0.38f, 0.11f));
    AddLightSetup(Clock(9, 0, false), day[0], day[1], day[2]);
    AddLightSetup(Clock(5, 0, true), day[0], day[1], day[2]);
    AddLightSetup(Clock(6, 0, true), Rgb(0.94f, 0.78f, 0.65f), Rgb(0.5f, 0.45f, 0.38f),
                  Rgb(0.45f, 0.29f, 0.18f));
    AddLightSetup(Clock(10, 0, true), Rgb(1.0f, 0.6f, 0.35f), Rgb(0.2f, 0.32f, 0.5f),
                  Rgb(0.5f, 0.27f, 0.21f));
    AddLightSetup(Clock(11, 10, true), night[0], night[1], night[2]);
}

unsigned DayNightCycle::AddLightSetup(float time, const Color& light, const Color& sky, const Color& ground)
{
    return InsertSorted(LightSetup{WrapHour(time), light, sky, ground});
}

unsigned DayNightCycle::InsertSorted(const LightSetup& setup)
{
    size_t index = 0;
    // Passing over equal times puts a new setup behind those already at its hour. Setups after the
    // returned index have moved up by one.
    while (index < mLightSetups.size() && mLightSetups[index].time <= setup.time)
    {
        ++index;
    }
    mLightSetups.insert(mLightSetups.begin() + std::ptrdiff_t(index), setup);
    return unsigned(index);
}

void DayNightCycle::RemoveLightSetup(unsigned index)
{
    if (index < mLightSetups.size())
    {
        mLightSetups.erase(mLightSetups.begin() + std::ptrdiff_t(index));
    }
}

void DayNightCycle::SetLightSetupLightColor(unsigned index, const Color& color)
{
    if (index < mLightSetups.size())
    {
        mLightSetups[index].lightColor = color;
    }
}

void DayNightCycle::SetLightSetupSkyColor(unsigned index, const Color& color)
{
    if (index < mLightSetups.size())
    {
        mLightSetups[index].skyColor = color;
    }
}

void DayNightCycle::SetLightSetupGroundColor(unsigned index, const Color& color)
{
    if (index < mLightSetups.size())
    {
        mLightSetups[index].groundColor = color;
    }
}

unsigned DayNightCycle::SetLightSetupTime(unsigned index, float time)
{
    if (index >= mLightSetups.size())
    {
        return index;
    }
    mLightSetups[index].time = time;
    const bool early = index > 0 && time < mLightSetups[index - 1].time;
    const bool late = index + 1 < mLightSetups.size() && time > mLightSetups[index + 1].time;
    if (!early && !late)
    {
        return index;
    }
    // Copied before the erase destroys the element. With times 1, 3 and 9, moving the first to 5
    // gives 3, 5, 9 and returns 1.
    const LightSetup setup = mLightSetups[index];
    mLightSetups.erase(mLightSetups.begin() + std::ptrdiff_t(index));
    return InsertSorted(setup);
}

bool DayNightCycle::GetIsDay(float hour) const
{
    // Equal times mean no day at all, and would make the window's length 0.
    if (mDayTime == mNightTime)
    {
        return false;
    }
    const float f = DayWindowFraction(hour, mDayTime, mNightTime);
    return f >= 0.0f && f <= 1.0f;
}

void DayNightCycle::GetLighting(float hour, Color& light, Color& sky, Color& ground) const
{
    const size_t n = mLightSetups.size();
    if (n == 0)
    {
        light = sky = ground = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    size_t k = 0;
    while (k < n && mLightSetups[k].time <= hour)
    {
        ++k;
    }
    // k is the first setup later than the hour; past the last one, the next is tomorrow's first.
    k = k == n ? 0 : k;
    // Adding 2 * n keeps the unsigned index from going below 0 before the remainder. With a single
    // setup all four points are the same and t is 0, so the spline returns its colours.
    const LightSetup& p0 = mLightSetups[(k + 2 * n - 2) % n];
    const LightSetup& p1 = mLightSetups[(k + n - 1) % n];
    const LightSetup& p2 = mLightSetups[k];
    const LightSetup& p3 = mLightSetups[(k + 1) % n];
    float span = p2.time - p1.time;
    span = span < 0.0f ? span + 24.0f : span;
    // With the default setups, 0.5 lies between 23.167 and 1: the span is 1.833 hours, and t is
    // (24.5 - 23.167) / 1.833, about 0.73.
    const float t = span == 0.0f ? 0.0f : ((hour >= p1.time ? hour : hour + 24.0f) - p1.time) / span;
    light = CatmullRom(p0.lightColor, p1.lightColor, p2.lightColor, p3.lightColor, t);
    sky = Clamp01(CatmullRom(p0.skyColor, p1.skyColor, p2.skyColor, p3.skyColor, t));
    ground = Clamp01(CatmullRom(p0.groundColor, p1.groundColor, p2.groundColor, p3.groundColor, t));
    if (mSunrise != mSunset)
    {
        const float rise = SunChangeWeight(hour, mSunrise);
        const float set = SunChangeWeight(hour, mSunset);
        // Half an hour from sunrise, and well away from sunset, this is 0.25. It reaches 0 at each
        // change, so the jump between the sun's arc and the moon's in GetLightDirection falls
        // where the light is black.
        const float dim = rise * rise * set * set;
        light = Color(light.r * dim, light.g * dim, light.b * dim, 1.0f);
    }
    // Clamped after the dimming, so an overshoot of 1.1 at a dim of 0.5 gives 0.55, not 0.5.
    light = Clamp01(light);
}

Vec3 DayNightCycle::GetLightDirection(float hour, bool) const
{
    if (mSunrise == mSunset)
    {
        return ArcDirection(mSunMinAngle, mSunAzimuth);
    }
    const float pi = std::numbers::pi_v<float>;
    const float sun = DayWindowFraction(hour, mSunrise, mSunset);
    if (sun >= 0.0f && sun <= 1.0f)
    {
        // Runs from the minimum angle to pi minus it; the default day is halfway at 12.5, where
        // the elevation is pi / 2.
        return ArcDirection(mSunMinAngle + sun * (pi - 2.0f * mSunMinAngle), mSunAzimuth);
    }
    // The night runs from sunset to the following sunrise.
    const float h = hour < mSunset ? hour + 24.0f : hour;
    // With the default times, 0.5 counts as 24.5, the night runs from 22.983 to 26.017, and the
    // moon is halfway along its arc.
    float rise = mSunrise + 24.0f;
    rise = rise < mSunset ? rise + 24.0f : rise;
    const float moon = (h - mSunset) / (rise - mSunset);
    if (moon >= 0.0f && moon <= 1.0f)
    {
        return ArcDirection(mMoonMinAngle + moon * (pi - 2.0f * mMoonMinAngle), mMoonAzimuth);
    }
    // Reached when the hour fits neither window, as a NaN does.
    return ArcDirection(mSunMinAngle, mSunAzimuth);
}

void DayNightCycle::Write(BinaryWriter& writer) const
{
    writer.WriteBytes("DNC", 3);
    writer.WriteInt8(int8_t(kVersion));
    for (float value :
         {mSunset, mSunrise, mDayTime, mNightTime, mSunAzimuth, mSunMinAngle, mMoonAzimuth, mMoonMinAngle})
    {
        writer.WriteFloat(value);
    }
    writer.WriteUInt32(uint32_t(mLightSetups.size()));
    for (const LightSetup& setup : mLightSetups)
    {
        writer.WriteFloat(setup.time);
        for (const Color* color : {&setup.lightColor, &setup.skyColor, &setup.groundColor})
        {
            writer.WriteFloat(color->r);
            writer.WriteFloat(color->g);
            writer.WriteFloat(color->b);
        }
    }
}

bool DayNightCycle::Read(BinaryReader& reader)
{
    // Read into a copy (its azimuths are what a stored 0 keeps), so that a refused block leaves
    // this cycle as it was.
    DayNightCycle read;
    read.mSunAzimuth = mSunAzimuth;
    read.mMoonAzimuth = mMoonAzimuth;
    if (!read.ReadBlock(reader))
    {
        // Only this object is unchanged; the reader may already be part way into the block.
        return false;
    }
    *this = std::move(read);
    return true;
}

bool DayNightCycle::ReadBlock(BinaryReader& reader)
{
    // The loop at the end appends, so setups the object started with have to go first.
    mLightSetups.clear();
    // The shortest block: tag, version, six hours and angles, the count.
    if (reader.GetRemaining() < 32)
    {
        LogRelease(kLogError, "DayNightCycle: a day-night block of %u bytes is too short",
                   reader.GetRemaining());
        return false;
    }
    char tag[3] = {};
    reader.ReadBytes(tag, 3);
    const uint8_t version = reader.ReadUInt8();
    if (tag[0] != 'D' || tag[1] != 'N' || tag[2] != 'C' || version < 2)
    {
        LogRelease(kLogError, "DayNightCycle: not a day-night block (version %u)", unsigned(version));
        return false;
    }
    mSunset = reader.ReadFloat();
    mSunrise = reader.ReadFloat();
    if (version == kVersion)
    {
        mDayTime = reader.ReadFloat();
        mNightTime = reader.ReadFloat();
    }
    else
    {
        // Version 2 has no day and night times of its own, so the day runs from sunrise to sunset.
        mDayTime = mSunrise;
        mNightTime = mSunset;
    }
    // A stored azimuth of exactly 0 keeps the current one.
    const auto azimuth = [&reader](float& field)
    {
        const float value = reader.ReadFloat();
        if (value != 0.0f)
        {
            field = value;
        }
    };
    azimuth(mSunAzimuth);
    mSunMinAngle = reader.ReadFloat();
    azimuth(mMoonAzimuth);
    mMoonMinAngle = reader.ReadFloat();
    const uint32_t count = reader.ReadUInt32();
    // The 32 bytes tested above fit version 2; version 3 has two more floats, so its shortfall is
    // left to this check. The size test comes before the reserve, so a false count cannot ask for
    // a huge allocation.
    if (reader.HasFailed() || uint64_t(count) * kSetupBytes > uint64_t(reader.GetRemaining()))
    {
        LogRelease(kLogError, "DayNightCycle: the block's %u light setups run past its end", count);
        return false;
    }
    mLightSetups.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        LightSetup setup{};
        setup.time = reader.ReadFloat();
        for (Color* color : {&setup.lightColor, &setup.skyColor, &setup.groundColor})
        {
            color->r = reader.ReadFloat();
            color->g = reader.ReadFloat();
            color->b = reader.ReadFloat();
        }
        // Stored in file order, not sorted again.
        mLightSetups.push_back(setup);
    }
    return true;
}

} // namespace GAME
