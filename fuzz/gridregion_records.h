#pragma once
// The tile set that grid blocks name, for the fuzz target and its seed writer alike. Without a
// graphics engine its pieces have no meshes, so cells work out their pieces and place nothing.
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "objects/objectmanager.h"

#include <string>

namespace GAME::fuzz
{

inline const char* const kGridSystemRecord = "records/fuzz/gridsystem.dbr";

inline ObjectManager* GridObjects()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        writer.AddTextRecord(kGridSystemRecord,
                             "Class,GridSystem,cellSpacingX,4.0,cellSpacingY,3.0,"
                             "cellSpacingZ,4.0,minWallOpacity,0.2,wallPieceBaseA,meshes/a.msh,");
        writer.AddTextRecord("records/fuzz/object.dbr", "Class,Object,");
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "fuzz.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

} // namespace GAME::fuzz
