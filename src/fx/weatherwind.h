#pragma once
// The weather wind's local gusts and the short-lived push fields weather particles react to.
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"

#include <cstdint>

namespace GAME
{

// A local gust of the advanced wind, travelling across the world along the wind.
struct WindGust
{
    // Milliseconds between a gust's steps.
    static constexpr int32_t kStepMs = 50;

    WorldVec3 position;
    int32_t life = 0;
    int32_t totalLife = 0;
    float strength = 0.0f;
    float baseStrength = 0.0f;
    // Units per second.
    float speed = 0.0f;
    float radius = 0.0f;
    float baseRadius = 0.0f;
    Vec3 direction;
    int32_t stepTimer = 0;
    // 0 a single swell, 1 a double swell.
    int32_t envelope = 0;

    // The swell at the remaining life, from 0.25 to 1.
    float GetEnvelope() const;
    // One 50 ms step: swells to the envelope, moves downwind and, while it has a region, settles
    // on the floor and stirs the world's grass and water.
    void Step();
};

// The horizontal unit vector across the direction: direction x up (x (1, 0, 0) for a vertical one).
Vec3 GetCrosswind(const Vec3& direction);

// A push field registered with the weather manager; weather systems act on kind 0 only.
struct ParticleModifier
{
    int32_t kind = 0;
    // World space.
    Vec3 position;
    Vec3 direction;
    float radius = 0.0f;
    float innerRadius = 0.0f;
    float strength = 0.0f;
    // Milliseconds; 0 means 5000.
    int32_t duration = 0;
};

} // namespace GAME
