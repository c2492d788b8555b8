// The weather's global wind: its direction turning toward a random target, its strength ramping
// toward what the climate asks, and the particle modifiers weather systems react to.
#include "audio/soundpak.h"
#include "engine/engine.h"
#include "fx/weathermanager.h"
#include "fx/weathersystem.h"
#include "io/options.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME
{

namespace
{

// Caps the time taken off the direction, strength and gust timers in one update: after a 400 ms
// frame they lose 100 ms, while turning and ramping still use the full 400.
constexpr int kWindMaxStepMs = 100;
// Above this strength the wind sounds.
constexpr float kAudibleStrength = 1.25f;

// Gusts start only above this strength, and at most this many live at once.
constexpr float kGustStrength = 1.25f;
constexpr size_t kMaxGusts = 3;
// A gust starts this far upwind of the weather centre, within this distance across the wind.
constexpr float kGustUpwind = 20.0f;
constexpr float kGustAcross = 20.0f;
// The id the gusts' modifier is registered under: each new gust replaces the last one's.
constexpr unsigned kGustModifierId = 0;
constexpr int32_t kGustModifierKind = 1;

// The vector turned about the vertical axis by the angle.
Vec3 RotateY(const Vec3& v, float angle)
{
    // A positive angle turns +z toward +x: (0, 0, 1) by 90 degrees gives (1, 0, 0). UpdateWind
    // picks its sign to suit this.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Vec3(c * v.x + s * v.z, v.y, -s * v.x + c * v.z);
}

} // namespace

Vec3 GetCrosswind(const Vec3& direction)
{
    // A vertical direction crossed with the y axis would be zero, with nothing to normalise, so
    // the x axis stands in for it.
    const Vec3 up = std::fabs(direction.y) > 0.9999f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    return Normalize(Cross(direction, up));
}

float WindGust::GetEnvelope() const
{
    float f = 1.0f;
    if (envelope == 0)
    {
        // Life counts down, so the swell peaks halfway: with a total of 4000, life 3000 gives 0.5,
        // 2000 gives 1 and 1000 gives 0.5 again.
        const int32_t half = totalLife / 2;
        if (half > 0)
        {
            f = life < half ? float(life) / float(half) : 1.0f - float(life - half) / float(half);
        }
    }
    else
    {
        const int32_t quarter = totalLife / 4;
        if (quarter > 0)
        {
            // Odd quarters are mirrored to make two peaks: with a total of 4000, life 3000 and
            // 1000 give 1, while 4000 and 2000 give 0 before the floor below.
            f = float(life % quarter) / float(quarter);
            if ((life / quarter) % 2 == 1)
            {
                f = 1.0f - f;
            }
        }
    }
    return std::max(f, 0.25f);
}

void WindGust::Step()
{
    const float f = GetEnvelope();
    stepTimer = kStepMs;
    strength = f * baseStrength;
    radius = f * baseRadius;
    // Moves a fixed 50 ms of travel: 0.6 units at a speed of 12.
    position.Translate(direction * (speed * float(kStepMs) / 1000.0f), false);
    if (position.region == nullptr)
    {
        return;
    }
    position.PutOnFloor();
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
    {
        world->CreateDirectionalWind(position, direction, radius, strength, true, kSplashNone);
    }
}

// Ages and steps the living gusts, then starts at most one new one. The order lets existing gusts
// blow out even after the wind has dropped too low for new ones. The step is the capped frame time
// and e the normalised wind strength.
void WeatherManager::UpdateGusts(int step, float e)
{
    for (auto it = mGusts.begin(); it != mGusts.end();)
    {
        it->life -= step;
        if (it->life <= 0)
        {
            it = mGusts.erase(it);
            continue;
        }
        it->stepTimer -= step;
        if (it->stepTimer <= 0)
        {
            it->Step();
        }
        ++it;
    }

    // The gust timer stands still while either condition holds, and resumes from where it stopped.
    if (mWindStrength <= kGustStrength || mGusts.size() >= kMaxGusts)
    {
        return;
    }
    mGustTimer -= step;
    if (mGustTimer > 0)
    {
        return;
    }
    // Stronger wind shortens the wait: the bounds are 4000 and 8000 at e = 0, 2500 and 5000 at
    // 0.5, and 1000 and 2000 at 1.
    const int32_t lo = int32_t(4000.0f - 3000.0f * e);
    const int32_t hi = int32_t(8000.0f - 6000.0f * e);
    mGustTimer = mRandom.RandInt(lo, unsigned(std::max(hi - lo + 1, 1)));
    if (mRegion == nullptr)
    {
        return;
    }
    WindGust gust;
    gust.position = mPosition;
    gust.position.Translate(GetCrosswind(mWindDirection) * (40.0f * mRandom.RandFloat() - kGustAcross) -
                                mWindDirection * kGustUpwind,
                            false);
    gust.baseStrength = e * e;
    gust.speed = 6.0f * mRandom.RandFloat() + 5.0f + 12.0f * e;
    gust.baseRadius = 4.0f * mRandom.RandFloat() + 3.0f + 5.0f * e;
    // Dividing by the speed fixes the distance rather than the time: a draw of 0.5 at speed 10
    // gives 4500 ms, which is 45 units of travel.
    gust.life = int32_t((mRandom.RandFloat() + 1.0f) * 30000.0f / gust.speed);
    gust.totalLife = gust.life;
    gust.envelope = int32_t(mRandom.Next() % 2u);
    gust.stepTimer = WindGust::kStepMs;
    gust.direction = mWindDirection;
    mGusts.push_back(gust);

    ParticleModifier modifier;
    modifier.kind = kGustModifierKind;
    // The modifier stays where the gust was born; it does not follow the gust, though it lasts as
    // long.
    modifier.position = gust.position.GetWorldPosition();
    modifier.direction = mWindDirection;
    modifier.radius = 2.0f * gust.baseRadius;
    modifier.strength = 100.0f * e;
    modifier.duration = gust.life;
    RegisterParticleModifier(kGustModifierId, modifier);
}

Vec3 WeatherManager::GetWind() const
{
    // Mostly downward with a slight lean, whatever the wind's strength: wind along (1, 0, 0) gives
    // about (0.29, -0.96, 0).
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
    // Stricter than UpdateAdvancedWind: at high quality gusts still blow, but their modifiers are
    // dropped here. The bounds test looks at the position alone, so a field centred outside is
    // refused even if its radius reaches in.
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
        // Expiry is tested before use, so a modifier with 16 ms left is not applied in a 16 ms
        // frame.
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
    const int step = std::min(ms, kWindMaxStepMs);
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
    // Read before the strength is ramped below, so the gusts and the sound volume use the strength
    // this update began with.
    const float e = GetNormalizedWindStrength();
    if (mAdvancedWind)
    {
        UpdateGusts(step, e);
    }

    const float seconds = float(ms) / 1000.0f;
    const float c = Dot(mTargetWindDirection, mWindDirection);
    if (c < 0.9999f)
    {
        constexpr float pi = std::numbers::pi_v<float>;
        // The angle allowed this frame, larger the further the target and smaller the stronger the
        // wind. For an opposite target it is pi/32 per second at strength 1 and pi/64 at strength
        // 3.
        const float limit =
            ((pi / 128.0f - (mWindStrength - 1.0f) * pi / 256.0f) * (1.0f - c) + pi / 64.0f) * seconds;
        // The clamp keeps rounding from pushing c outside acos's domain, where the result would be
        // NaN and the comparison false.
        if (limit > std::acos(std::clamp(c, -1.0f, 1.0f)))
        {
            mWindDirection = mTargetWindDirection;
        }
        else
        {
            // The crosswind of +z is -x, and a negative angle turns +z toward -x, so a target on
            // the crosswind side needs -limit.
            const bool right = Dot(GetCrosswind(mWindDirection), mTargetWindDirection) >= 0.0f;
            mWindDirection = Normalize(RotateY(mWindDirection, right ? -limit : limit));
        }
    }
    if (std::fabs(mTargetWindStrength - mWindStrength) > 0.0001f)
    {
        // At 0.1 per second, going from 1 to 1.5 takes five seconds; the clamp lands on the target
        // without overshooting.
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
