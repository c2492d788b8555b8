#pragma once
// The two ground terrain types under the record names the ground seeds use, both growing
// blades (the second in two clumped variations that need some paint), for the targets that
// grow grass on a headless engine. The blade texture is never read from a file: the graphics
// engine hands out the texture resource by name, which is all grass needs.
#include "level_records.h"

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

} // namespace GAME::fuzz
