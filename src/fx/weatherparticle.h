#pragma once
// One weather particle and the vertex it becomes: four vertices per particle, differing only in
// the corner, drawn through the weather manager's shared quad index buffer.
#include "engine/math/color.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

struct WeatherParticle
{
    // World space: the particles stay put while the viewer's region changes.
    Vec3 position;
    // Units per second.
    Vec3 velocity;
    Color color;
    float size = 0.0f;
    // Milliseconds left.
    int32_t life = 0;
    // Radians.
    float rotation = 0.0f;
};

// 44 bytes: region-space position, colour bytes R, G, B, A (each trunc(component * 255)), the
// quad corner, size, rotation and the wind the shader stretches the quad along.
struct WeatherVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t color[4] = {};
    float cornerU = 0.0f;
    float cornerV = 0.0f;
    float size = 0.0f;
    float rotation = 0.0f;
    float windX = 0.0f;
    float windY = 0.0f;
    float windZ = 0.0f;
};
static_assert(sizeof(WeatherVertex) == 44, "the vertex declaration reads 44-byte vertices");

// Writes the particle's four vertices, corners (0,0), (1,0), (1,1), (0,1) in that order; the
// offset is the rendered region's integer offset from the world.
void WriteWeatherQuad(WeatherVertex* out, const WeatherParticle& particle, const Vec3& regionOffset,
                      const Vec3& wind);

} // namespace GAME
