#pragma once
// The two ground terrain types under the record names the ground seeds use, both growing
// blades (the second in two clumped variations that need some paint), for the targets that
// grow grass on a headless engine, and the check they make of the grass's springs. The blade
// texture is never read from a file: the graphics engine hands out the texture resource by
// name, which is all grass needs.
#include "level_records.h"
#include "terrain/grassobject.h"

#include <cmath>
#include <cstdlib>

namespace GAME::fuzz
{

inline ObjectManager* GrassObjects()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        writer.AddTextRecord(kTerrainTypeRecords[0],
                             "Class,TerrainType,surfaceType,Grass,BladeTextureFileName,"
                             "textures/blade.dds,BladeHeight,2,");
        writer.AddTextRecord(
            kTerrainTypeRecords[1],
            "Class,TerrainType,surfaceType,Stone,BladeTextureFileName,textures/blade.dds,"
            "BladeHeight,2,BladeVariations,2,VariationProbability,1;3,VariationClumpiness,2;2,"
            "MinimumBladeOpacity,30,");
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "grass.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

// Whatever pushed them, the springs' displacements are finite.
inline void SpringsStayFinite(const GrassObject& grass)
{
    const GrassObject::OffsetCell* cells = grass.GetOffsetField();
    for (uint32_t i = 0; i < grass.GetNumOffsetCells(); ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            if (!std::isfinite(cells[i].disturbance[k]) || !std::isfinite(cells[i].wind[k]))
            {
                std::abort();
            }
        }
    }
}

} // namespace GAME::fuzz
