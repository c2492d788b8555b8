#include "demorecords.h"

#include "io/databasearchive.h"
#include "io/tabledepot.h"
#include "lib/databasewriter.h"

#include <cstdio>
#include <filesystem>

namespace
{

struct DemoRecord
{
    const char* name;
    const char* text;
};

const DemoRecord kDemoRecords[] = {
    {"records/creatures/hero.dbr", "Class,Actor,\nmesh,meshes/hero.msh,\nlevel,1,\nspeed,4.5,\nskills,"
                                   "records/skills/slash.dbr;records/skills/dash.dbr,\n"},
    {"records/creatures/wolf.dbr",
     "Class,Monster,\nmesh,meshes/wolf.msh,\nlevel,3,\nspeed,6.0,\nhostile,true,\n"},
    {"records/items/sword.dbr", "Class,Weapon,\ndamage,4;9,\nweight,2.5,\nname,tagSword,\n"},
    {"records/items/potion.dbr", "Class,Consumable,\nheal,50,\nstack,20,\nname,tagPotion,\n"},
    {"records/skills/slash.dbr", "Class,Skill,\ncooldown,0.8,\ndamage,12,\neffect,fx/slash.fx,\n"},
    {"records/skills/dash.dbr", "Class,Skill,\ncooldown,3.0,\ndistance,8.0,\neffect,fx/dash.fx,\n"},
};

bool WriteDemoDatabase(const std::string& path)
{
    GAME::DatabaseWriter writer;
    for (const DemoRecord& record : kDemoRecords)
    {
        writer.AddTextRecord(record.name, record.text);
    }
    return writer.WriteFile(path);
}

} // namespace

bool BuildDemoDatabase(const std::string& dataDir)
{
    const std::string path = dataDir + "/database/database.arz";
    std::error_code error;
    if (std::filesystem::exists(path, error))
    {
        return true;
    }
    if (!WriteDemoDatabase(path))
    {
        std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int DecodeDemoRecords(GAME::DatabaseArchive& archive)
{
    // Every record decodes; the depot hands out one table per record.
    GAME::TableDepot depot;
    depot.SetDatabaseArchive(&archive);
    mem::vector<int> names;
    archive.GetRecordNames(names);
    for (const int name : names)
    {
        depot.LoadFile(archive.GetString(name));
    }
    if (depot.GetMissing() != 0)
    {
        std::fprintf(stderr, "demo: %u records did not decode\n", depot.GetMissing());
        return -1;
    }
    return static_cast<int>(archive.GetRecordCount());
}
