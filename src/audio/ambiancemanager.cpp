/*
 * Each update turns the hour of the day and the sector records around one target point into light,
 * fog, bloom and colour values for one of two environments, indoor or outdoor. SampleSectorData
 * counts grid cells in a window and returns weighted records, and the compute steps sum them and
 * fill the uncovered share with a default. The steps share one sample buffer, each refilling it,
 * and the night light scale needs lighting and fog done first. The area name, day and shadow
 * state, playlists and boss zone come instead from the single cell under the target. Modifiers and
 * weather darkness are applied when a colour is read, so the stored colours stay unmodulated.
 */
#include "audio/ambiancemanager.h"

#include "audio/jukebox.h"
#include "engine/engine.h"
#include "fx/daynightcyclesectordata.h"
#include "io/localizationmanager.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace GAME
{

namespace
{

// Half sizes of the sampling windows. One unit is one grid cell, because a position inside a
// region is truncated directly to a cell index.
constexpr float kLightingRadius = 20.0f;
constexpr float kFogRadius = 20.0f;
constexpr float kBloomRadius = 5.0f;
constexpr float kAdjustmentRadius = 5.0f;
// At a time scale of 30, 120000 ms of real time gives 120000 x 30 / 3600000 = 1 game hour.
constexpr float kMsPerHour = 3600000.0f;
// Used twice: the increments are held within plus or minus these limits, the final bloom values
// between 0 and them.
constexpr float kBloomLimits[3] = {1.0f, 4.0f, 1.0f};

// Where t lies in the window from a to b on a clock that wraps past midnight.
float AmbianceWindowFraction(float t, float a, float b)
{
    // A time or an end that lies before the start belongs to the next day, so it gains 24. For a
    // window from 22 to 4, t = 1 gives (25 - 22) / (28 - 22) = 0.5, and t = 10 gives 12 / 6 = 2,
    // which is outside.
    return ((t >= a ? t : t + 24.0f) - a) / ((b >= a ? b : b + 24.0f) - a);
}

bool InWindow(float f)
{
    // Infinity and NaN both fail this test, so a window of zero width contains no time.
    return f >= 0.0f && f <= 1.0f;
}

// Alpha is left alone, so a sum that starts with alpha 1 keeps it whatever the added colours hold.
void AddRgb(Color& to, const Color& from, float w)
{
    to.r += w * from.r;
    to.g += w * from.g;
    to.b += w * from.b;
}

// The first cell of a window edge, clamped to the grid of `size` cells.
int WindowCell(float edge, unsigned size)
{
    // The size must be at least 1, since an unsigned 0 - 1 would wrap; SampleSectorData skips
    // empty grids before it calls this.
    const float last = float(size - 1);
    // The upper limit is applied while the value is still a float, so a huge coordinate is not
    // converted to an int it cannot fit. NaN fails the comparison below and gives cell 0.
    const float cell = std::trunc(edge);
    return cell >= 0.0f ? int(std::min(cell, last)) : 0;
}

// The cell of a coordinate, truncated; far or invalid coordinates land outside any grid, which
// clamps them.
int CellOf(float v)
{
    // Converting a float beyond the range of int is undefined, and this bound fits. NaN fails both
    // comparisons and comes out as -1000000000.
    constexpr float kFar = 1.0e9f;
    return v >= -kFar && v <= kFar ? int(std::trunc(v)) : (v > 0.0f ? int(kFar) : -int(kFar));
}

// Underground by the level the region holds now: unlike Region::IsUnderground, never loads one.
bool HoldsUndergroundLevel(const Region* region)
{
    // The callers have not checked that the level is loaded; a region without one counts as
    // outdoors.
    const Level* level = region->GetLevelPtr();
    return level != nullptr && level->IsUnderground();
}

// Null means that the cell has no record. Each caller gives that its own meaning: no named area,
// the default cycle, unchanged playlists or no boss zone.
const SectorData* RecordAt(const SectorLayers& layers, unsigned layer, int x, int z)
{
    const UniqueId id = layers.GetTargetId(int(layer), x, z);
    return id.IsNull() ? nullptr : gEngine->GetSectorDataManager().GetSectorData(layer, id);
}

} // namespace

AmbianceManager* GetEngineAmbianceManager()
{
    return gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
}

void EasedValue::SetInput(float x)
{
    float t;
    if (inputMaximum != inputMinimum)
    {
        // The bounds may run backwards: from 20 to 10, an input of 12 gives -8 / -10 = 0.8.
        t = (x - inputMinimum) / (inputMaximum - inputMinimum);
    }
    else if (inputMinimum != 0.0f)
    {
        // With both bounds at 4, an input of 3 gives 0.75 and 4 or more gives 1.
        t = x / inputMinimum;
    }
    else
    {
        // A range that is one point at 0 is a switch: off up to 0, on above.
        t = x > 0.0f ? 1.0f : 0.0f;
    }
    target = std::clamp(t, 0.0f, 1.0f);
}

bool EasedValue::Step(float elapsed)
{
    const float difference = target - current;
    if (difference == 0.0f)
    {
        return false;
    }
    // Each step covers only a share of what is left, so without this snap the value would creep
    // toward the target for a very long time.
    if (std::fabs(difference) <= tolerance)
    {
        current = target;
        return true;
    }
    const float before = current;
    // Elapsed time counts for at most 1. Update passes milliseconds, so a frame of 1 ms or more
    // moves one full rate: at 0.1, from 1 toward 0, the values run 0.9, 0.81, 0.729.
    const float move = std::clamp(elapsed, 0.0f, 1.0f) * rate * difference;
    // A rate above 1 lands on the target instead of passing it.
    current = std::fabs(move) >= std::fabs(difference) ? target : current + move;
    // An elapsed time of 0 also returns false here, although the target has not been reached.
    return current != before;
}

float WrapValue(float value, float min, float max)
{
    // The two bounds must differ, as their distance is a divisor. Floor rounds toward minus
    // infinity, so values below the range wrap too: in [0, 24), -1 becomes -1 + 24 = 23 and 49
    // becomes 49 - 48 = 1.
    const float range = max - min;
    return value - std::floor((value - min) / range) * range;
}

// Exact equality without a tolerance: sets that differ only by rounding are unequal.
bool AdjustmentParams::operator==(const AdjustmentParams& o) const
{
    return std::equal(std::begin(values), std::end(values), std::begin(o.values));
}

AmbianceManager::AmbianceManager()
{
    mDayNightCycle.SetDefault();
    Reset();
}

void AmbianceManager::Reset()
{
    mTimeOfDay = 9.0f;
    // In the editor the clock stays running or stopped as it was; without an engine, as in early
    // construction, it is switched on.
    if (gEngine == nullptr || !gEngine->IsEditorMode())
    {
        mTimeEnabled = true;
    }
    mTarget = WorldVec3();
    mTargetSet = false;
    mBossZone = false;
    // In field order: current, target, rate, tolerance and input range. The blend starts settled
    // on outdoors.
    mBlend = EasedValue{1.0f, 1.0f, 0.1f, 0.001f, 0.0f, 1.0f};
    mShadowIntensity = 1.0f;
    std::fill(std::begin(mBloomIncrements), std::end(mBloomIncrements), 0.0f);
    // Only the direction and the night light scale are restored. Colours, fog, bloom and
    // adjustment keep their old values until an update with a loaded target region rewrites that
    // environment.
    for (EnvironmentData& env : mEnvironments)
    {
        env.lightDirection = Vec3(0.0f, -1.0f, 1.0f);
        env.nightLightScale = 1.0f;
    }
    // Clearing this list lets first-visit titles and event music play again in the next world.
    mShownNames.clear();
    mAreaNameTag.clear();
    mAreaMusic.clear();
    mAreaAmbiance.clear();
    mEventMusic.clear();
    mWeatherFogDensityOffset = 0.0f;
    mWeatherFogStartOffset = 0.0f;
    mWeatherFogColorOffset = Color();
}

void AmbianceManager::SetTarget(const WorldVec3& target)
{
    mTarget = target;
    mTargetSet = true;
}

void AmbianceManager::SetTime(float hours)
{
    mTimeOfDay = WrapValue(hours, 0.0f, 24.0f);
}

void AmbianceManager::SetWeatherAdjustments(float darkness, float fogDensityOffset, float fogStartOffset,
                                            const Color& fogColorOffset)
{
    mWeatherDarkness = Color(darkness, darkness, darkness, 1.0f);
    mWeatherFogDensityOffset = fogDensityOffset;
    mWeatherFogStartOffset = fogStartOffset;
    mWeatherFogColorOffset = fogColorOffset;
}

void AmbianceManager::SetLightingTransformAngle(float degrees)
{
    mLightingTransformAngle = degrees;
    // The factor is pi / 180, turning degrees into radians. ComputeLighting applies the matrix, so
    // a new angle shows at the next update that has a loaded target region.
    mLightingTransform = Coords::RotationAxisAngle(Vec3(0.0f, 1.0f, 0.0f), degrees * 0.017453292f);
}

void AmbianceManager::IncrementBloomParams(float a, float b, float c)
{
    const float add[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
    {
        // The running sum is limited, not just the result, so repeated calls cannot build up a
        // hidden excess. For the second value, adding 3 twice stops at 4, and -3 then gives 1 at
        // once.
        mBloomIncrements[i] = std::clamp(mBloomIncrements[i] + add[i], -kBloomLimits[i], kBloomLimits[i]);
    }
}

// Unlike the two ambient colours, the direct light is not lowered by the weather darkness.
Color AmbianceManager::GetLightColor(Environment env) const
{
    const EnvironmentData& data = Env(env);
    if (!mEnvironmentEffects)
    {
        return data.lightColor;
    }
    return Color(data.lightColor.r * data.lightModifier.r, data.lightColor.g * data.lightModifier.g,
                 data.lightColor.b * data.lightModifier.b, 1.0f);
}

Color AmbianceManager::DarkenedAmbient(const Color& color, const Color& modifier) const
{
    Color c = color;
    if (mEnvironmentEffects)
    {
        c = Color(color.r * modifier.r, color.g * modifier.g, color.b * modifier.b, 1.0f);
    }
    // Taking off no more than the channel holds stops it at 0: with darkness 0.5, 0.7 becomes 0.2
    // and 0.2 becomes 0. This applies with environment effects off as well.
    c.r -= std::min(mWeatherDarkness.r, c.r);
    c.g -= std::min(mWeatherDarkness.g, c.g);
    c.b -= std::min(mWeatherDarkness.b, c.b);
    return c;
}

Color AmbianceManager::GetSkyAmbientColor(Environment env) const
{
    return DarkenedAmbient(Env(env).skyAmbientColor, Env(env).skyModifier);
}

Color AmbianceManager::GetGroundAmbientColor(Environment env) const
{
    return DarkenedAmbient(Env(env).groundAmbientColor, Env(env).groundModifier);
}

bool AmbianceManager::GetIsFogEnabled(Environment env) const
{
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    // Both vectors carry their density in z. A density of 0.0001 or less counts as no fog, and so
    // does a missing graphics engine.
    return graphics != nullptr && graphics->GetIsFogEnabled() &&
           (Env(env).depthFog.z > 0.0001f || Env(env).heightFog.z > 0.0001f);
}

Vec3 AmbianceManager::GetBloomParameters(Environment env) const
{
    return mEnvironmentEffects ? Env(env).bloomParameters : Vec3();
}

AdjustmentParams AmbianceManager::GetAdjustmentParameters(Environment env) const
{
    return mEnvironmentEffects ? Env(env).adjustmentParameters : AdjustmentParams();
}

float AmbianceManager::GetInterpolatedNightLightScale() const
{
    // The blend's current value is a fraction of its input range and is mapped back to that range
    // here. At 0.25, with an indoor scale of 1 and an outdoor scale of 0.2, the result is 1 - 0.8
    // x 0.25 = 0.8.
    const float t = mBlend.inputMinimum + (mBlend.inputMaximum - mBlend.inputMinimum) * mBlend.current;
    const float indoor = mEnvironments[0].nightLightScale;
    return indoor + (mEnvironments[1].nightLightScale - indoor) * t;
}

void AmbianceManager::SampleSectorData(unsigned layer, const WorldVec3& target, float radius,
                                       Sample& out) const
{
    // Cleared before the early return, so the caller never sees the previous layer's records when
    // there is no world.
    out.clear();
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world == nullptr)
    {
        return;
    }
    const SectorDataManager& records = gEngine->GetSectorDataManager();
    mRegionsInBox.clear();
    world->GetRegionsInBox(mRegionsInBox, target.region, ABBox(target.position, Vec3(radius, 1.0f, radius)));
    uint32_t total = 0;
    for (Region* region : mRegionsInBox)
    {
        // An unloaded region adds neither records nor cells, so the weights are shares of the
        // loaded part of the window.
        if (!region->IsLevelLoaded())
        {
            continue;
        }
        float x = target.position.x;
        float z = target.position.z;
        if (target.region != nullptr)
        {
            // Moves the target into this region's own coordinates, which index its grid. With
            // offsets 100 for the target's region and 164 for this one, x = 90 becomes 90 + 100 -
            // 164 = 26.
            x += float(target.region->GetOffsetFromWorld().x - region->GetOffsetFromWorld().x);
            z += float(target.region->GetOffsetFromWorld().z - region->GetOffsetFromWorld().z);
        }
        Level* level = region->GetLevel(false);
        if (level == nullptr)
        {
            continue;
        }
        const SectorLayers& layers = level->GetSectorLayers();
        const unsigned width = layers.GetWidth();
        const unsigned height = layers.GetHeight();
        const uint8_t* cells = layers.GetLayerCells(int(layer));
        // A grid without cells has no window to count.
        if (width == 0 || height == 0 || cells == nullptr)
        {
            continue;
        }
        // Both edges are inclusive, and the extra 0.5 makes the count depend on the position in
        // the cell. With radius 5, x = 30.2 covers cells 25 to 35 and x = 30.6 covers cells 25 to
        // 36.
        const int x0 = WindowCell(x - radius, width);
        const int x1 = WindowCell(x + radius + 0.5f, width);
        const int z0 = WindowCell(z - radius, height);
        const int z1 = WindowCell(z + radius + 0.5f, height);
        // Cell values have meaning only within this level's layer, so the counts start afresh for
        // each region. Counting first also means one record lookup per value instead of one per
        // cell.
        uint32_t counts[256] = {};
        for (int row = z0; row <= z1; ++row)
        {
            const uint8_t* line = cells + size_t(row) * width;
            for (int column = x0; column <= x1; ++column)
            {
                ++counts[line[column]];
            }
        }
        total += counts[0];
        for (unsigned value = 1; value < 256; ++value)
        {
            if (counts[value] == 0)
            {
                continue;
            }
            // Counted before the lookup, so cells whose value leads to no record still lower the
            // share of the others.
            total += counts[value];
            const UniqueId& id = layers.GetUniqueIdForValue(layer, (unsigned char)value);
            if (const SectorData* data = id.IsNull() ? nullptr : records.GetSectorData(layer, id))
            {
                // A record found in two regions gives two entries; callers add up the weights, so
                // the result is the same as for one.
                out.push_back(SampleEntry{data, float(counts[value])});
            }
        }
    }
    // The division waits until all regions are counted. With 100 cells, 30 of one record, 20 of
    // another and 50 empty, the weights are 0.3 and 0.2, and the caller sees 0.5 left over.
    if (total != 0)
    {
        for (SampleEntry& entry : out)
        {
            entry.weight /= float(total);
        }
    }
}

void AmbianceManager::ComputeLighting(EnvironmentData& env, bool indoor)
{
    // Everything below adds to these values, so they must start at black, with alpha 1 because
    // AddRgb never writes it.
    env.lightColor = env.skyAmbientColor = env.groundAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    env.lightDirection = Vec3();
    env.nightLightScale = 0.0f;
    float remaining = 1.0f;
    const auto add = [&](const DayNightCycle& cycle, float w)
    {
        Color light, sky, ground;
        cycle.GetLighting(mTimeOfDay, light, sky, ground);
        AddRgb(env.lightColor, light, w);
        AddRgb(env.skyAmbientColor, sky, w);
        AddRgb(env.groundAmbientColor, ground, w);
        env.lightDirection += cycle.GetLightDirection(mTimeOfDay, false) * w;
    };
    // With effects off nothing is sampled and the whole weight goes to the default below.
    if (mEnvironmentEffects)
    {
        SampleSectorData(kSectorDayNightCycle, mTarget, kLightingRadius, mSample);
        for (const SampleEntry& entry : mSample)
        {
            // Each layer's list holds records of its own kind only.
            add(static_cast<const DayNightCycleSectorData*>(entry.data)->GetDayNightCycle(), entry.weight);
            remaining -= entry.weight;
        }
    }
    // Uncovered cells indoors give full white ambient and no direct light; outdoors they take the
    // default day and night cycle.
    if (indoor)
    {
        const Color white(1.0f, 1.0f, 1.0f, 0.0f);
        AddRgb(env.skyAmbientColor, white, remaining);
        AddRgb(env.groundAmbientColor, white, remaining);
    }
    else
    {
        add(mDayNightCycle, remaining);
    }
    // Without any light to point, the light falls straight down (it is black there anyway).
    if (env.lightDirection.LengthSquared() == 0.0f)
    {
        env.lightDirection = Vec3(0.0f, -1.0f, 0.0f);
    }
    // A weighted sum of directions has no fixed length, so it is normalized before it is turned.
    // The zero check above must come first, as a zero vector has no direction.
    env.lightDirection = mLightingTransform.TransformVector(Normalize(env.lightDirection));
}

void AmbianceManager::ComputeFog(EnvironmentData& env)
{
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    env.fogColor = env.lightModifier = env.skyModifier = env.groundModifier = black;
    float remaining = 1.0f;
    float start = 0.0f, end = 0.0f, height0 = 0.0f, height1 = 0.0f;
    float depthDensity = 0.0f, heightDensity = 0.0f;
    SampleSectorData(kSectorFog, mTarget, kFogRadius, mSample);
    for (const SampleEntry& entry : mSample)
    {
        const auto& fog = *static_cast<const FogSectorData*>(entry.data);
        const float w = entry.weight;
        AddRgb(env.fogColor, fog.fogColor, w);
        AddRgb(env.lightModifier, fog.lightModifier, w);
        AddRgb(env.skyModifier, fog.skyModifier, w);
        AddRgb(env.groundModifier, fog.groundModifier, w);
        start += w * float(fog.depthFogStart);
        end += w * float(fog.depthFogEnd);
        height0 += w * float(fog.heightFog[0]);
        height1 += w * float(fog.heightFog[1]);
        // With effects off the records' densities are ignored, but the weather's density offset
        // below still applies.
        if (mEnvironmentEffects)
        {
            depthDensity += w * fog.depthFogDensity;
            heightDensity += w * fog.heightFogDensity;
        }
        remaining -= w;
    }
    // Distances are averages over the records found; densities fade with the empty cells.
    if (!mSample.empty())
    {
        // Each entry covers at least one cell, so this is above 0. A lone record with start 100,
        // density 0.8 and weight 0.25 sums to 25 and 0.2; dividing restores the start to 100 while
        // the density stays at 0.2.
        const float found = 1.0f - remaining;
        start /= found;
        end /= found;
        height0 /= found;
        height1 /= found;
    }
    // White is the modifier that changes nothing: a modifier of 0.5 over 40% of the cells gives
    // 0.2 + 0.6 = 0.8.
    const Color white(1.0f, 1.0f, 1.0f, 0.0f);
    AddRgb(env.lightModifier, white, remaining);
    AddRgb(env.skyModifier, white, remaining);
    AddRgb(env.groundModifier, white, remaining);
    env.fogColor.r = std::clamp(env.fogColor.r + mWeatherFogColorOffset.r, 0.0f, 1.0f);
    env.fogColor.g = std::clamp(env.fogColor.g + mWeatherFogColorOffset.g, 0.0f, 1.0f);
    env.fogColor.b = std::clamp(env.fogColor.b + mWeatherFogColorOffset.b, 0.0f, 1.0f);
    // The weather changes only the depth fog; the height fog's density stays as blended.
    depthDensity = std::clamp(depthDensity + mWeatherFogDensityOffset, 0.0f, 1.0f);
    start += mWeatherFogStartOffset;
    // The end moves by the same distance as the start, which keeps the fog's length: 10 to 50 with
    // a clamp of 30 becomes 30 to 70. This follows the weather offset so that the offset cannot
    // pull the start below the clamp.
    if (mDepthFogClamping && mEnvironmentEffects && start < mDepthFogClamp)
    {
        end += mDepthFogClamp - start;
        start = mDepthFogClamp;
    }
    env.depthFog = Vec3(start, end, depthDensity);
    env.heightFog = Vec3(height0, height1, heightDensity);
}

// Reads the colours through the getters, so the modifiers from ComputeFog and the weather darkness
// on the sky colour count. It must therefore run after both ComputeLighting and ComputeFog.
void AmbianceManager::ComputeNightLightScale(Environment which)
{
    const Color l = GetLightColor(which);
    const Color s = GetSkyAmbientColor(which);
    // The weights give the mean brightness of light and sky. The scale is 1 up to a mean of 0.3,
    // falls in a straight line and reaches 0 at about 0.4; a mean of 0.35 gives about 0.5.
    const float v = ((0.3f * l.r + 0.59f * l.g + 0.11f * l.b) * 0.5f +
                     (0.15f * s.r + 0.295f * s.g + 0.055f * s.b) - 0.3f) *
                    10.000001f;
    mEnvironments[Index(which)].nightLightScale = 1.0f - std::clamp(v, 0.0f, 1.0f);
}

// Uncovered cells count as zero bloom, so the effect fades as the window leaves a bloom area.
void AmbianceManager::ComputeBloom(EnvironmentData& env)
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    SampleSectorData(kSectorBloom, mTarget, kBloomRadius, mSample);
    for (const SampleEntry& entry : mSample)
    {
        const auto& bloom = *static_cast<const BloomSectorData*>(entry.data);
        for (int i = 0; i < 3; ++i)
        {
            sum[i] += entry.weight * bloom.values[i];
        }
    }
    // A negative increment can cancel the sampled bloom but not push it below 0: 2 over half the
    // window gives 1, and an increment of -3 leaves 0.
    env.bloomParameters = Vec3(std::clamp(sum[0] + mBloomIncrements[0], 0.0f, kBloomLimits[0]),
                               std::clamp(sum[1] + mBloomIncrements[1], 0.0f, kBloomLimits[1]),
                               std::clamp(sum[2] + mBloomIncrements[2], 0.0f, kBloomLimits[2]));
}

void AmbianceManager::ComputeAdjustment(EnvironmentData& env)
{
    const AdjustmentParams neutral;
    float remaining = 1.0f;
    float sum[6] = {};
    SampleSectorData(kSectorAdjustment, mTarget, kAdjustmentRadius, mSample);
    for (const SampleEntry& entry : mSample)
    {
        const auto& adjustment = *static_cast<const AdjustmentSectorData*>(entry.data);
        for (int i = 0; i < 6; ++i)
        {
            sum[i] += entry.weight * adjustment.values[i];
        }
        remaining -= entry.weight;
    }
    for (int i = 0; i < 6; ++i)
    {
        // The uncovered share takes the neutral value: a fourth value of 0.5 at weight 0.4 gives
        // 0.2 + 0.6 x 1 = 0.8.
        const float value = sum[i] + remaining * neutral.values[i];
        env.adjustmentParameters.values[i] =
            i < 3 ? std::clamp(value, -1.0f, 1.0f) : std::clamp(value, 0.0f, 1.0f);
    }
}

// Only the fog and the modifiers change here; the night light scale follows at the next update.
void AmbianceManager::ForceUpdateFog()
{
    if (mEnvironmentEffects && mTarget.region != nullptr)
    {
        ComputeFog(mEnvironments[HoldsUndergroundLevel(mTarget.region) ? 0 : 1]);
    }
}

// One list serves both area name tags and event music names, so a name used for both counts as
// shown for both.
bool AmbianceManager::WasShown(const std::string& name) const
{
    return std::find(mShownNames.begin(), mShownNames.end(), name) != mShownNames.end();
}

// The record must be null or come from the name layer, as the cast is unchecked.
void AmbianceManager::UpdateAreaName(const SectorData* record)
{
    const auto* name = static_cast<const NameSectorData*>(record);
    if (name == nullptr)
    {
        // Leaving every named area: the next area entered is new again.
        mAreaNameTag.clear();
        gEngine->SetAreaNameTag(std::string());
        return;
    }
    // A title is due only on a change of tag, not on each frame spent inside the area. A first
    // visit is always due, a return only if the record is not limited to first visits.
    bool due = false;
    if (name->nameTag != mAreaNameTag)
    {
        mAreaNameTag = name->nameTag;
        if (!WasShown(mAreaNameTag))
        {
            // Recorded here even if the title is then held back by the announce flag or the
            // editor.
            mShownNames.push_back(mAreaNameTag);
            due = true;
        }
        due = due || !name->firstVisitOnly;
    }
    gEngine->SetAreaNameTag(name->nameTag);
    if (due && name->announce && !gEngine->IsEditorMode())
    {
        const wchar_t* title = LocalizationManager::Instance().LocalizeWithoutParams(name->nameTag.c_str());
        gEngine->ShowCinematicText(title != nullptr ? title : L"", std::wstring(), CinematicTextType(0),
                                   Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

// The value climbs from 0 to 1 in the 0.1 hour after sunset, stays at 1 through the night and
// falls to 0 in the 0.1 hour before sunrise. With sunset at 20 and sunrise at 6, both 20.05 and
// 5.95 give 0.5. Outside these windows it keeps its last value.
void AmbianceManager::UpdateShadowIntensity(const DayNightCycle& cycle)
{
    const float sunset = cycle.GetSunSet();
    const float sunrise = cycle.GetSunRise();
    const float t = mTimeOfDay;
    if (const float f = AmbianceWindowFraction(t, sunset, sunset + 0.1f); InWindow(f))
    {
        mShadowIntensity = f;
    }
    else if (const float g = AmbianceWindowFraction(t, sunrise - 0.1f, sunrise); InWindow(g))
    {
        mShadowIntensity = 1.0f - g;
    }
    else if (InWindow(AmbianceWindowFraction(t, sunset + 0.1f, sunrise - 0.1f)))
    {
        mShadowIntensity = 1.0f;
    }
}

void AmbianceManager::UpdatePlaylists(const SectorData* record)
{
    const auto* ambient = static_cast<const AmbientSectorData*>(record);
    // Outside every ambient area the current music and soundscape simply go on.
    if (ambient == nullptr)
    {
        return;
    }
    Jukebox* jukebox = Singleton<Jukebox>::Get();
    // Boss music owns the music while it plays; the soundscape still follows the area.
    if (!jukebox->IsPlayingBossMusic())
    {
        // The remembered name makes the jukebox load a playlist once per change instead of each
        // frame. It is not updated during boss music, so an area entered meanwhile still differs
        // afterwards and is loaded then.
        if (ambient->musicPlaylist != mAreaMusic)
        {
            jukebox->LoadMusicPlaylist(ambient->musicPlaylist);
            mAreaMusic = ambient->musicPlaylist;
        }
        // Event music plays once per name until Reset clears the shown names.
        if (ambient->eventMusic != mEventMusic && !WasShown(ambient->eventMusic))
        {
            jukebox->PlayEventMusic(ambient->eventMusic);
            mEventMusic = ambient->eventMusic;
            mShownNames.push_back(mEventMusic);
        }
    }
    if (ambient->ambientPlaylist != mAreaAmbiance)
    {
        jukebox->LoadAmbientPlaylist(ambient->ambientPlaylist, false);
        mAreaAmbiance = ambient->ambientPlaylist;
    }
}

void AmbianceManager::Update(int ms)
{
    // The clock runs before the engine and world checks, so time passes even with no world loaded.
    if (mTimeEnabled)
    {
        mTimeOfDay = WrapValue(mTimeOfDay + float(ms) * mTimeScale / kMsPerHour, 0.0f, 24.0f);
    }
    if (gEngine == nullptr || gEngine->GetWorld() == nullptr)
    {
        return;
    }
    // Without a target in a loaded region, the environments, area state and blend all keep their
    // last values.
    Region* region = mTargetSet ? mTarget.region : nullptr;
    if (region != nullptr && region->IsLevelLoaded())
    {
        // This query may load a level, so it is made only after the loaded check above.
        const bool indoor = region->IsUnderground();
        const Environment which = indoor ? kIndoor : kOutdoor;
        EnvironmentData& env = mEnvironments[Index(which)];
        ComputeLighting(env, indoor);
        ComputeFog(env);
        ComputeNightLightScale(which);
        ComputeBloom(env);
        ComputeAdjustment(env);

        if (Level* level = region->GetLevel(false))
        {
            const SectorLayers& layers = level->GetSectorLayers();
            const int x = CellOf(mTarget.position.x);
            const int z = CellOf(mTarget.position.z);
            UpdateAreaName(RecordAt(layers, kSectorName, x, z));
            // Day and shadows follow the cycle of the target's own cell, not the blend that
            // ComputeLighting makes over the window.
            const SectorData* cycle = RecordAt(layers, kSectorDayNightCycle, x, z);
            const DayNightCycle& day =
                cycle != nullptr ? static_cast<const DayNightCycleSectorData*>(cycle)->GetDayNightCycle()
                                 : mDayNightCycle;
            mIsDay = day.GetIsDay(mTimeOfDay);
            UpdateShadowIntensity(day);
            UpdatePlaylists(RecordAt(layers, kSectorAmbient, x, z));
            mBossZone = RecordAt(layers, kSectorBoss, x, z) != nullptr;
        }
        // Going indoors sets the target to 0, and the blend then eases there over many frames
        // instead of jumping.
        mBlend.SetInput(indoor ? 0.0f : 1.0f);
        mBlend.Step(float(ms));
    }
    // Runs without a loaded region too; the world check above guarantees the engine pointer it
    // needs.
    if (mDebug)
    {
        AddDebugStatistics(mTarget.region);
    }
}

void AmbianceManager::AddDebugStatistics(Region* region)
{
    gEngine->AddStatisticText(mIsDay ? "Time: %.2f (DAY)" : "Time: %.2f (NIGHT)", double(mTimeOfDay));
    gEngine->AddStatisticText("Weather Related Darkness: %.2f", double(mWeatherDarkness.r));
    gEngine->AddStatisticText("Shadow Intensity: %.2f", double(mShadowIntensity));
    if (region != nullptr)
    {
        const bool indoor = HoldsUndergroundLevel(region);
        const EnvironmentData& env = mEnvironments[indoor ? 0 : 1];
        gEngine->AddStatisticText(indoor ? "Indoor Environment ---" : "Outdoor Environment ---");
        const Vec3& d = env.lightDirection;
        gEngine->AddStatisticText("Light Direction: %.2f, %.2f, %.2f", double(d.x), double(d.y), double(d.z));
        // These are the stored values, before the modifiers and weather darkness that the getters
        // apply.
        const std::pair<const char*, const Color*> colors[] = {
            {"Light Color", &env.lightColor},          {"Light Modifier", &env.lightModifier},
            {"Sky Color", &env.skyAmbientColor},       {"Sky Modifier", &env.skyModifier},
            {"Ground Color", &env.groundAmbientColor}, {"Ground Modifier", &env.groundModifier},
        };
        for (const auto& [label, c] : colors)
        {
            gEngine->AddStatisticText("%s: %.2f, %.2f, %.2f, %.2f", label, double(c->r), double(c->g),
                                      double(c->b), double(c->a));
        }
        const Color color = mIsDay ? Color(1.0f, 1.0f, 0.0f, 1.0f) : Color(0.25f, 0.25f, 1.0f, 1.0f);
        const GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
        DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
        const Vec3& at = mTarget.position;
        // The target position is local to its region, so the region passed in must be the target's
        // own.
        debug->RenderLine(region, at, at + d * 10.0f, color,
                          graphics != nullptr ? graphics->GetBasicShader() : nullptr);
        debug->RenderCone(region, at + d, -d, 1.0f, 0.25f, color);
    }
    gEngine->AddStatisticText("Nightlight Scale: %.2f", double(GetInterpolatedNightLightScale()));
    gEngine->AddStatisticText("Area Music: %s", mAreaMusic.c_str());
    gEngine->AddStatisticText("Area Ambiance: %s", mAreaAmbiance.c_str());
    gEngine->AddStatisticText("Event Music: %s", mEventMusic.c_str());
}

} // namespace GAME
