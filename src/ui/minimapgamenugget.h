#pragma once
// One marker of the detail map: heroes, merchants, teleports and the like. Entities fill the
// kind, label, texture, place, heading and scale; the map display keeps the rest.
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsTexture;

struct MinimapGameNugget
{
    bool displayFlag = false;
    int32_t displayValue = 0;
    // The marker kind (the actor's "mapNuggetType"); -1 is none.
    int32_t type = -1;
    std::wstring text;
    std::wstring secondText;
    // Not owned; null draws the kind's own icon.
    GraphicsTexture* texture = nullptr;
    WorldVec3 position;
    // The bearer's forward axis.
    Vec3 direction;
    int32_t layer = 0;
    bool highlighted = false;
    uint64_t ownerKey = 0;
    float scale = 1.0f;
};

} // namespace GAME
