// The weather's global wind: its direction turning toward a random target, its strength ramping
// toward what the climate asks, and the particle modifiers weather systems react to.
#include "audio/soundpak.h"
#include "engine/engine.h"
#include "fx/weathermanager.h"
#include "fx/weathersystem.h"
#include "io/options.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME
{

namespace
{

constexpr int kMaxStepMs = 100;
// Above this strength the wind sounds.
constexpr float kAudibleStrength = 1.25f;

// The horizontal unit vector to the right of the direction.
Vec3 Perpendicular(const Vec3& direction)
{
    const Vec3 up = std::fabs(direction.y) > 0.9999f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    return Normalize(Cross(direction, up));
}

// The vector turned about the vertical axis by the angle.
Vec3 RotateY(const Vec3& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Vec3(c * v.x + s * v.z, v.y, -s * v.x + c * v.z);
}

} // namespace

Vec3 WeatherManager::GetWind() const
{
    return Normalize(Vec3(0.3f * mWindDirection.x, -1.0f, 0.3f * mWindDirection.z));
}

void WeatherManager::RandomizeWind(bool immediate)
{
    mDirectionTimer = mRandom.RandInt(10000, 50001);
    const float a = 2.0f * mRandom.RandFloat() - 1.0f;
    const float b = 2.0f * mRandom.RandFloat() - 1.0f;
    Vec3 target(b, 0.0f, a);
    // Both draws at 0.5 (or nearly) leave no direction to normalise; keep the old one.
    if (target.LengthSquared() > 1.0e-12f)
    {
        mTargetWindDirection = Normalize(target);
    }
    if (immediate)
    {
        mWindDirection = mTargetWindDirection;
    }
}

void WeatherManager::UpdateAdvancedWind()
{
    const int quality = GetWeatherQuality();
    mAdvancedWind = quality == Options::kQualityHigh || quality == Options::kQualityVeryHigh;
}

void WeatherManager::RegisterParticleModifier(unsigned id, const ParticleModifier& modifier)
{
    if (GetWeatherQuality() != Options::kQualityVeryHigh || !mBounds.Contains(modifier.position))
    {
        return;
    }
    mModifiers[id] = StoredModifier{modifier, modifier.duration != 0 ? modifier.duration : 5000};
}

void WeatherManager::UpdateModifiers(int ms)
{
    for (auto it = mModifiers.begin(); it != mModifiers.end();)
    {
        it->second.remaining -= ms;
        if (it->second.remaining <= 0)
        {
            it = mModifiers.erase(it);
            continue;
        }
        for (WeatherSystem* system : mSystems)
        {
            system->ApplyModifier(it->second.modifier, ms);
        }
        ++it;
    }
}

void WeatherManager::UpdateWind(int ms)
{
    const int step = std::min(ms, kMaxStepMs);
    mDirectionTimer -= step;
    if (mDirectionTimer <= 0)
    {
        RandomizeWind(false);
    }
    mStrengthTimer -= step;
    if (mStrengthTimer <= 0)
    {
        mStrengthTimer = mRandom.RandInt(10000, 50001);
        const ClimateChoice* choice = mClimate.GetCurrentChoice();
        const float w = choice != nullptr ? choice->windIntensity * choice->GetAverageIntensity() : 0.0f;
        mTargetWindStrength = 2.0f * w + 1.0f;
    }
    const float e = GetNormalizedWindStrength();
    // Gusts of the advanced wind come with the gust step.

    const float seconds = float(ms) / 1000.0f;
    const float c = Dot(mTargetWindDirection, mWindDirection);
    if (c < 0.9999f)
    {
        constexpr float pi = std::numbers::pi_v<float>;
        const float limit =
            ((pi / 128.0f - (mWindStrength - 1.0f) * pi / 256.0f) * (1.0f - c) + pi / 64.0f) * seconds;
        if (limit > std::acos(std::clamp(c, -1.0f, 1.0f)))
        {
            mWindDirection = mTargetWindDirection;
        }
        else
        {
            const bool right = Dot(Perpendicular(mWindDirection), mTargetWindDirection) >= 0.0f;
            mWindDirection = Normalize(RotateY(mWindDirection, right ? -limit : limit));
        }
    }
    if (std::fabs(mTargetWindStrength - mWindStrength) > 0.0001f)
    {
        const float most = 0.1f * seconds;
        mWindStrength += std::clamp(mTargetWindStrength - mWindStrength, -most, most);
    }

    if (mWindSound != nullptr)
    {
        // After a reset the strength is 0 and the raw volume negative.
        const float volume = float(std::min<size_t>(mGusts.size(), 3)) * 0.1f + 0.7f * e;
        mWindSound->SetVolume(std::clamp(volume, 0.0f, 1.0f), true);
        if (mWindStrength > kAudibleStrength && !mWindSound->IsPlaying())
        {
            mWindSound->Play2D(false, true);
        }
        else if (mWindStrength <= kAudibleStrength && mWindSound->IsPlaying())
        {
            mWindSound->Stop();
        }
    }
}

} // namespace GAME
