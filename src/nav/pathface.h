#pragma once
// A walkable triangle that the game side derives for path building and files under an entity
// id; the navigation store keeps and returns it without reading it.
#include "engine/math/vec3.h"

namespace GAME
{

struct PathFace
{
    Vec3 points[3];
};

} // namespace GAME
