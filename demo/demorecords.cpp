/*
 * Packs a fixed table of text records into a database file once, and separately checks that a
 * loaded database decodes. The build step looks for the file and, when it is missing, hands each
 * table entry to a writer and saves the result. The check does not use the table: it walks the
 * names the archive itself reports and loads each through a depot, whose count of missing tables
 * decides the outcome. The two steps share no state in memory, so the caller has to supply an
 * archive that is already open.
 */
#include "demorecords.h"

#include "demodatabase.h"

#include "io/databasearchive.h"
#include "io/tabledepot.h"
#include "lib/databasewriter.h"

#include <cstdio>
#include <filesystem>

namespace
{

// Each text is a run of key and value pairs, one pair to a line with a comma after both parts, and
// a semicolon separates the entries of a list, so "damage,4;9," holds two values. A ClimateChoice
// picks its systems by the template's name and not by its type or path: "Ground fog" matches
// groundfog.dbr, whose type is GroundFog, and "Dust" matches windparticle.dbr. Renaming a template
// means changing the choices too. The moor's chances of 50, 30 and 20 add up to 100.
const DemoRecord kDemoRecords[] = {
    {"records/creatures/hero.dbr", "Class,Actor,\nmesh,meshes/hero.msh,\nlevel,1,\nspeed,4.5,\nskills,"
                                   "records/skills/slash.dbr;records/skills/dash.dbr,\n"},
    {"records/creatures/wolf.dbr",
     "Class,Monster,\nmesh,meshes/wolf.msh,\nlevel,3,\nspeed,6.0,\nhostile,true,\n"},
    {"records/items/sword.dbr", "Class,Weapon,\ndamage,4;9,\nweight,2.5,\nname,tagSword,\n"},
    {"records/items/potion.dbr", "Class,Consumable,\nheal,50,\nstack,20,\nname,tagPotion,\n"},
    {"records/skills/slash.dbr", "Class,Skill,\ncooldown,0.8,\ndamage,12,\neffect,fx/slash.fx,\n"},
    {"records/skills/dash.dbr", "Class,Skill,\ncooldown,3.0,\ndistance,8.0,\neffect,fx/dash.fx,\n"},
    // The weather: one template of every kind, three weathers and the moor's climate.
    {"records/game/weathermanager.dbr",
     "Class,WeatherManager,\nsystems,records/weather/rain.dbr;records/weather/snow.dbr;records/weather/"
     "mist.dbr;"
     "records/weather/lightning.dbr;records/weather/fog.dbr;records/weather/groundfog.dbr;"
     "records/weather/windparticle.dbr;records/weather/leaves.dbr,\n"},
    {"records/weather/rain.dbr",
     "Class,WeatherTemplate,\ntype,Rain,\nname,Rain,\nblending,Combine,\n"
     "particleSize,0.05,\nparticleSpeed,14.0,\nparticleLife,1.5,\nspawnRadius,20.0,\n"
     "spawnHeight,12.0,\n"},
    {"records/weather/snow.dbr",
     "Class,WeatherTemplate,\ntype,Snow,\nname,Snow,\nparticleSize,0.1,\n"
     "particleSpeed,2.0,\nparticleLife,6.0,\nspawnRadius,20.0,\nspawnHeight,10.0,\n"},
    {"records/weather/mist.dbr", "Class,WeatherTemplate,\ntype,Mist,\nname,Mist,\nparticleSize,4.0,\n"
                                 "particleSpeed,0.5,\nparticleLife,8.0,\nspawnRadius,18.0,\n"},
    {"records/weather/lightning.dbr", "Class,WeatherTemplate,\ntype,Lightning,\nname,Lightning,\n"
                                      "blending,Additive,\nspawnRadius,25.0,\nspawnHeight,30.0,\n"},
    {"records/weather/fog.dbr", "Class,WeatherTemplate,\ntype,Fog,\nname,Fog,\nparticleSize,6.0,\n"
                                "particleSpeed,0.4,\nparticleLife,10.0,\nspawnRadius,20.0,\n"},
    {"records/weather/groundfog.dbr",
     "Class,WeatherTemplate,\ntype,GroundFog,\nname,Ground fog,\n"
     "particleSize,5.0,\nparticleSpeed,0.3,\nparticleLife,12.0,\nspawnRadius,20.0,\n"},
    {"records/weather/windparticle.dbr", "Class,WeatherTemplate,\ntype,WindParticle,\nname,Dust,\n"
                                         "particleSize,0.2,\nparticleSpeed,6.0,\nparticleLife,3.0,\n"
                                         "spawnRadius,20.0,\nspawnHeight,2.0,\n"},
    {"records/weather/leaves.dbr",
     "Class,WeatherTemplate,\ntype,Leaves,\nname,Leaves,\nparticleSize,0.3,\n"
     "particleSpeed,3.0,\nparticleLife,5.0,\nspawnRadius,20.0,\nspawnHeight,6.0,\n"},
    {"records/weather/choices/shower.dbr",
     "Class,ClimateChoice,\nsystem1,Rain,\nminIntensity1,40,\nmaxIntensity1,90,\nsystem2,Mist,"
     "\nminIntensity2,20,\n"
     "maxIntensity2,50,\nsystem3,Lightning,\nminIntensity3,10,\nmaxIntensity3,30,\ndarknessAdjustment,0.3,\n"
     "windIntensity,0.6,\nfogDensityAdjustment,0.02,\nfogDistanceAdjustment,-4.0,\nfogColorAdjustment.R,10,\n"
     "fogColorAdjustment.G,10,\nfogColorAdjustment.B,15,\n"},
    {"records/weather/choices/autumn.dbr",
     "Class,ClimateChoice,\nsystem1,Leaves,\nminIntensity1,50,\nmaxIntensity1,100,\nsystem2,Ground fog,\n"
     "minIntensity2,30,\nmaxIntensity2,60,\nsystem3,Fog,\nminIntensity3,20,\nmaxIntensity3,40,\n"
     "darknessAdjustment,0.1,\nwindIntensity,0.4,\nfogDensityAdjustment,0.01,\n"},
    {"records/weather/choices/blizzard.dbr",
     "Class,ClimateChoice,\nsystem1,Snow,\nminIntensity1,60,\nmaxIntensity1,100,\nsystem2,Dust,"
     "\nminIntensity2,30,\n"
     "maxIntensity2,70,\ndarknessAdjustment,0.2,\nwindIntensity,1.0,\n"},
    {"records/climate/moor.dbr",
     "Class,Climate,\nclimate1chance,50,\nclimate1dbr,records/weather/choices/"
     "shower.dbr,\nclimate1time,Always,\n"
     "climate2chance,30,\nclimate2dbr,records/weather/choices/autumn.dbr,\nclimate2time,Day,\n"
     "climate3chance,20,\nclimate3dbr,records/weather/choices/blizzard.dbr,\nclimate3time,Night,\n"},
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
    // An existing file is kept whatever it holds, so a change to kDemoRecords shows only after the
    // old file is removed. With the error code passed in, a check that fails does not throw but
    // gives false, and the code goes on to write.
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
        // The names are string ids, which the archive turns into text. The result of the load is
        // not looked at here: a failure is noticed through the depot's missing count after the
        // loop, so one bad record does not keep the others from being tried.
        depot.LoadFile(archive.GetString(name));
    }
    if (depot.GetMissing() != 0)
    {
        std::fprintf(stderr, "demo: %u records did not decode\n", depot.GetMissing());
        return -1;
    }
    // An archive without records gives 0, which stays distinct from the -1 of a failed decode.
    return static_cast<int>(archive.GetRecordCount());
}
