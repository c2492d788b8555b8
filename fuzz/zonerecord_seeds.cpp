// Seeds for the zone catalogue's records, in the record store's text form: each one serves as the
// master record, as the zone it lists and as the key's style, so each lists the one zone record the
// target names, in one act or several, once or many times, with the zone's tags, map index and the
// style's font.
#include "seedfile.h"

#include <string>
#include <utility>

using namespace GAME;

int main(int argc, char** argv)
{
    const std::string zone = "records/fuzz/zone.dbr";
    const std::string many = zone + ";" + zone + ";RECORDS\\FUZZ\\ZONE.DBR;" + zone;
    const std::pair<const char*, std::string> records[] = {
        {"one_act", "Region001ZoneList," + zone +
                        ",ZoneNameTag,tagZoneMarsh,TeleportNameTag,tagGate,mapIndex,3,"
                        "fontName,fonts/fuzz.fnt,fontSize,12,"},
        {"every_act",
         "Region001ZoneList," + zone + ",Region002ZoneList," + zone + ",Region003ZoneList," + zone +
             ",Region004ZoneList," + zone + ",Region005ZoneList," + zone +
             ",ZoneNameTag,%s%n,mapIndex,-2147483648,fontName,fonts/fuzz.fnt,fontSize,2147483647,"},
        {"listed_often", "Region003ZoneList," + many + ",mapIndex,2147483647,fontAttribBold,true,"},
        {"unlisted", "ZoneNameTag,tagNowhere,Region002ZoneList,records/fuzz/missing.dbr;,"},
        {"empty", ""},
    };
    return fuzz::WriteTextSeeds(argc, argv, records);
}
