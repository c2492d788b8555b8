#pragma once
// The look and sound of the place and time where the player stands: a clock of the time of day,
// light, fog, bloom and colour adjustment blended from the sector data around a target point,
// the area's title and playlists, the boss-music zone and the shadow strength.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"
#include "fx/daynightcycle.h"

#include <string>

namespace GAME
{

class Region;
class SectorData;

// Six colour-adjustment values of the final image; the neutral set is (0, 0, 0, 1, 1, 1).
struct AdjustmentParams
{
    float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

    bool operator==(const AdjustmentParams& o) const;
};

// A value easing toward a target taken from an input range.
struct EasedValue
{
    float current = 0.0f;
    float target = 0.0f;
    float rate = 0.0f;
    float tolerance = 0.0f;
    float inputMinimum = 0.0f;
    float inputMaximum = 1.0f;

    // The target becomes the input's place in the range, clamped to [0, 1]. With equal bounds it
    // is x / minimum, and with both bounds 0 it is 0 up to an input of 0 and 1 above.
    void SetInput(float x);
    // Moves a share clamp(elapsed, 0, 1) x rate of the way to the target, snapping within the
    // tolerance; false when the value already sits on the target.
    bool Step(float elapsed);
};

// The value brought into [min, max) by whole multiples of (max - min).
float WrapValue(float value, float min, float max);

// Owned by the engine: updated each frame, reset when the world is unloaded.
class AmbianceManager
{
public:
    // 0 indoors (the target's region lies underground), 1 outdoors and for the sun.
    enum Environment : int
    {
        kIndoor = 0,
        kOutdoor = 1,
    };
    // What the renderer and the lights read of one environment.
    struct EnvironmentData
    {
        Color lightColor;
        Color skyAmbientColor;
        Color groundAmbientColor;
        // Only red, green and blue are used.
        Color lightModifier;
        Color skyModifier;
        Color groundModifier;
        Vec3 lightDirection{0.0f, -1.0f, 1.0f};
        Color fogColor;
        // The two height-fog values and the height-fog density.
        Vec3 heightFog;
        // Start distance, end distance, density.
        Vec3 depthFog;
        float nightLightScale = 1.0f;
        Vec3 bloomParameters;
        AdjustmentParams adjustmentParameters;
    };
    // A record of one sector layer and the share of the sampled cells it covers.
    struct SampleEntry
    {
        const SectorData* data = nullptr;
        float weight = 0.0f;
    };
    using Sample = mem::vector<SampleEntry>;

    AmbianceManager();
    ~AmbianceManager() = default;
    AmbianceManager(const AmbianceManager&) = delete;
    AmbianceManager& operator=(const AmbianceManager&) = delete;

    // Runs the clock, then follows the target: environment, area name, day and night,
    // playlists, boss zone, indoor/outdoor blend and the debug statistics.
    void Update(int ms);
    // Forgets the unloaded world's target, names and flags; the time scale, weather darkness,
    // fog clamp, lighting transform and the effects and debug switches stay.
    void Reset();

    void SetTarget(const WorldVec3& target);
    const WorldVec3& GetTarget() const { return mTarget; }
    // Hours, wrapped into [0, 24).
    void SetTime(float hours);
    float GetTime() const { return mTimeOfDay; }
    void SetTimeEnabled(bool enabled) { mTimeEnabled = enabled; }
    bool IsTimeEnabled() const { return mTimeEnabled; }
    // Game hours per real hour.
    void SetTimeScale(float scale) { mTimeScale = scale; }
    float GetTimeScale() const { return mTimeScale; }
    bool GetIsDay() const { return mIsDay; }
    // For callers that run no world of sector data; the next update with a target recomputes it.
    void SetIsDay(bool isDay) { mIsDay = isDay; }
    void EnableEnvironmentEffects(bool enable) { mEnvironmentEffects = enable; }
    bool GetEnvironmentEffects() const { return mEnvironmentEffects; }
    // The weather's darkness (as a grey colour) and its fog offsets; zeros clear them.
    void SetWeatherAdjustments(float darkness, float fogDensityOffset, float fogStartOffset,
                               const Color& fogColorOffset);
    const Color& GetWeatherDarkness() const { return mWeatherDarkness; }
    // With clamping and environment effects on, the depth fog starts no nearer than the clamp.
    void SetDepthFogClamp(float clamp) { mDepthFogClamp = clamp; }
    void SetDepthFogClamping(bool clamping) { mDepthFogClamping = clamping; }
    void SetDebug(bool debug) { mDebug = debug; }
    // Turns the light direction about the vertical axis.
    void SetLightingTransformAngle(float degrees);
    // Kept within [-1, 1], [-4, 4] and [-1, 1].
    void IncrementBloomParams(float a, float b, float c);
    bool TargetIsInBossMusicZone() const { return mBossZone; }
    float GetShadowIntensity() const { return mShadowIntensity; }
    // Recomputes the target environment's fog at once, with effects on and a target region.
    void ForceUpdateFog();

    // With environment effects on, the light colour times its modifier (alpha 1); else as stored.
    Color GetLightColor(Environment env) const;
    // Modulated like the light, then darkened by the weather, never below 0.
    Color GetSkyAmbientColor(Environment env) const;
    Color GetGroundAmbientColor(Environment env) const;
    const Vec3& GetLightDirection(Environment env) const { return Env(env).lightDirection; }
    const Color& GetFogColor(Environment env) const { return Env(env).fogColor; }
    const Vec3& GetDepthFog(Environment env) const { return Env(env).depthFog; }
    const Vec3& GetHeightFog(Environment env) const { return Env(env).heightFog; }
    // The graphics engine's fog is on and the environment has some depth or height fog.
    bool GetIsFogEnabled(Environment env) const;
    // (0, 0, 0) with environment effects off.
    Vec3 GetBloomParameters(Environment env) const;
    // The neutral set with environment effects off.
    AdjustmentParams GetAdjustmentParameters(Environment env) const;
    float GetNightLightScale(Environment env) const { return Env(env).nightLightScale; }
    // Between the indoor and the outdoor scale by the indoor/outdoor blend.
    float GetInterpolatedNightLightScale() const;
    const EasedValue& GetIndoorOutdoorBlend() const { return mBlend; }
    // The environment's stored values, for tools and tests; updates with a target rewrite them.
    EnvironmentData& GetEnvironmentData(Environment env) { return mEnvironments[Index(env)]; }

    // Forget the remembered area playlist, so the next update hands it to the jukebox again.
    void ResetAmbientMusic() { mAreaMusic.clear(); }
    void ResetAmbientSound() { mAreaAmbiance.clear(); }
    const std::string& GetAreaNameTag() const { return mAreaNameTag; }
    const std::string& GetAreaMusic() const { return mAreaMusic; }
    const std::string& GetAreaAmbiance() const { return mAreaAmbiance; }
    const std::string& GetEventMusic() const { return mEventMusic; }
    // For callers that run no world of sector data.
    void SetAreaMusic(const std::string& record) { mAreaMusic = record; }
    void SetAreaAmbiance(const std::string& record) { mAreaAmbiance = record; }

    // The records of the layer within the square window of half size `radius` around the target,
    // over every loaded region the window meets, each weighted by its share of the window's
    // cells (clipped to each region's grid). Cells without a record count toward the total only.
    void SampleSectorData(unsigned layer, const WorldVec3& target, float radius, Sample& out) const;

private:
    static int Index(Environment env) { return env == kIndoor ? 0 : 1; }
    const EnvironmentData& Env(Environment env) const { return mEnvironments[Index(env)]; }
    // Modulated by its modifier with effects on, then lowered by the weather darkness.
    Color DarkenedAmbient(const Color& color, const Color& modifier) const;

    // The blending of the target environment's values, in the order Update runs them.
    void ComputeLighting(EnvironmentData& env, bool indoor);
    void ComputeFog(EnvironmentData& env);
    void ComputeNightLightScale(Environment which);
    void ComputeBloom(EnvironmentData& env);
    void ComputeAdjustment(EnvironmentData& env);

    void UpdateAreaName(const SectorData* record);
    void UpdateShadowIntensity(const DayNightCycle& cycle);
    void UpdatePlaylists(const SectorData* record);
    bool WasShown(const std::string& name) const;
    void AddDebugStatistics(Region* region);

    mem::vector<std::string> mShownNames;
    std::string mAreaNameTag;
    std::string mAreaMusic;
    std::string mAreaAmbiance;
    std::string mEventMusic;
    WorldVec3 mTarget;
    bool mTargetSet = false;
    bool mEnvironmentEffects = true;
    EasedValue mBlend;
    float mShadowIntensity = 1.0f;
    float mBloomIncrements[3] = {0.0f, 0.0f, 0.0f};
    EnvironmentData mEnvironments[2];
    bool mIsDay = false;
    bool mBossZone = false;
    bool mTimeEnabled = false;
    float mTimeOfDay = 9.0f;
    float mTimeScale = 30.0f;
    DayNightCycle mDayNightCycle;
    Color mWeatherDarkness{0.0f, 0.0f, 0.0f, 1.0f};
    float mDepthFogClamp = 0.0f;
    float mWeatherFogDensityOffset = 0.0f;
    float mWeatherFogStartOffset = 0.0f;
    Color mWeatherFogColorOffset;
    bool mDebug = false;
    bool mDepthFogClamping = true;
    float mLightingTransformAngle = 0.0f;
    Coords mLightingTransform;
    // Reused by every sampling of a frame.
    Sample mSample;
    mutable mem::vector<Region*> mRegionsInBox;
};

// The running engine's ambiance manager; null without an engine or before it makes one.
AmbianceManager* GetEngineAmbianceManager();

} // namespace GAME
