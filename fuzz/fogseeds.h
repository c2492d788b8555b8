#pragma once
// The grids the fog seed writers store: every record form, of a few sizes.
#include "engine/math/vec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"

#include <cstdint>
#include <vector>

namespace GAME::fuzz
{

inline constexpr const char* kSeedGridNames[] = {"empty", "unseen", "cleared", "explored", "tall"};

// Stores each of kSeedGridNames in the store, written by the grids themselves.
inline void StoreSeedGrids(FOWManager& store)
{
    FogOfWar empty;
    empty.Write(kSeedGridNames[0], store);
    FogOfWar fog;
    fog.Initialize(8, 8);
    fog.Write(kSeedGridNames[1], store);
    for (float at : {0.0f, 8.0f, 16.0f})
    {
        fog.AddVisibility(Vec3(at, 0, at), 0);
    }
    fog.Write(kSeedGridNames[2], store);
    fog.Initialize(100, 64);
    fog.AddVisibility(Vec3(40, 0, 30), 0);
    fog.Write(kSeedGridNames[3], store);
    fog.Initialize(8, 232);
    fog.AddVisibility(Vec3(4, 0, 100), 0);
    fog.Write(kSeedGridNames[4], store);
}

inline std::vector<uint8_t> StoredRecord(const FOWManager& store, const char* name)
{
    const std::vector<uint8_t>* record = store.FindRecord(name);
    return record != nullptr ? *record : std::vector<uint8_t>();
}

} // namespace GAME::fuzz
