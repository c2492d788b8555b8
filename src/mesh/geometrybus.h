#pragma once
// The collision geometry that grounds, grids and static meshes hand to the navigation build:
// plain triangles, or shared vertices with index triples.
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

struct GeometryBus
{
    struct SimpleFace
    {
        Vec3 corners[3];
    };
};

struct GeometryBusAdvanced
{
    struct Vertex
    {
        Vec3 position;
        Vec3 normal;
        int32_t flag = 0;
    };
    // Indices into the vertex list the faces were gathered with.
    struct Face
    {
        uint16_t indices[3];
    };
};

} // namespace GAME
