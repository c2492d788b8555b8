#pragma once
#include "engine/math/color.h"
#include "engine/math/vec3.h"

#include <string>

namespace GAME
{

// Six colour-adjustment values of the final image; the neutral set is (0, 0, 0, 1, 1, 1).
struct AdjustmentParams
{
    float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

    bool operator==(const AdjustmentParams& o) const;
};

// Blends the ambient sound environments and chooses the area's playlists; owned by the engine.
class AmbianceManager
{
public:
    // 0 indoors (the viewer's region lies underground), 1 outdoors and for the sun.
    enum Environment : int
    {
        kIndoor = 0,
        kOutdoor = 1,
    };
    // What the renderer reads of one environment.
    struct EnvironmentData
    {
        Color lightColor;
        // Only red, green and blue are used.
        Color lightModifier;
        Vec3 lightDirection{0.0f, -1.0f, 1.0f};
        Vec3 bloomParameters;
        AdjustmentParams adjustmentParameters;
    };

    AmbianceManager() = default;
    virtual ~AmbianceManager() = default;
    AmbianceManager(const AmbianceManager&) = delete;
    AmbianceManager& operator=(const AmbianceManager&) = delete;

    void Update(int ms);
    // Forgets the environments of the unloaded world.
    void Reset();
    unsigned int GetResetCount() const { return mResetCount; }

    bool GetIsDay() const { return mIsDay; }
    // Until the day-and-night cycle drives it from the time of day, the flag is set directly.
    void SetIsDay(bool isDay) { mIsDay = isDay; }
    void EnableEnvironmentEffects(bool enable) { mEnvironmentEffects = enable; }
    bool GetEnvironmentEffects() const { return mEnvironmentEffects; }
    // With environment effects on, the light colour times its modifier (alpha 1); else as stored.
    Color GetLightColor(Environment env) const;
    const Vec3& GetLightDirection(Environment env) const { return Env(env).lightDirection; }
    // (0, 0, 0) with environment effects off.
    Vec3 GetBloomParameters(Environment env) const;
    // The neutral set with environment effects off.
    AdjustmentParams GetAdjustmentParameters(Environment env) const;
    // The environment's values; the day-and-night blending of Update writes them, tools and
    // tests may too.
    EnvironmentData& GetEnvironmentData(Environment env) { return mEnvironments[env == kIndoor ? 0 : 1]; }

    // Forget the remembered area playlist, so the next update hands it to the jukebox again.
    void ResetAmbientMusic() { mAreaMusic.clear(); }
    void ResetAmbientSound() { mAreaAmbiance.clear(); }
    const std::string& GetAreaMusic() const { return mAreaMusic; }
    const std::string& GetAreaAmbiance() const { return mAreaAmbiance; }
    // The playlists the area asks for; the sector data that names them comes with the blending.
    void SetAreaMusic(const std::string& record) { mAreaMusic = record; }
    void SetAreaAmbiance(const std::string& record) { mAreaAmbiance = record; }

private:
    const EnvironmentData& Env(Environment env) const { return mEnvironments[env == kIndoor ? 0 : 1]; }

    unsigned int mResetCount = 0;
    bool mEnvironmentEffects = true;
    EnvironmentData mEnvironments[2];
    bool mIsDay = true;
    std::string mAreaMusic;
    std::string mAreaAmbiance;
};

} // namespace GAME
