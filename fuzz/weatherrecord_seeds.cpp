// Seeds for the weather's records, in the record store's text form: each one serves as the weather
// manager's record, as the template it lists, as the climate and as the choice the climate names,
// so each lists the template and names the choice the target links them by. One seed a weather
// kind, one climate of five choices at every time of day, and values far past what the weather
// holds.
#include "seedfile.h"

#include <string>
#include <utility>
#include <vector>

using namespace GAME;

int main(int argc, char** argv)
{
    // The links: the manager lists the template, the climate names the choice, the choice names
    // the template's weather.
    const std::string links = "systems,records/fuzz/weather.dbr,climate1chance,100,climate1dbr,records/fuzz/"
                              "choice.dbr,system1,Storm,minIntensity1,40,maxIntensity1,90,name,Storm,";
    std::vector<std::pair<std::string, std::string>> records = {
        {"choices", "systems,records/fuzz/weather.dbr,type,Rain,name,Storm,"
                    "climate1chance,20,climate1dbr,records/fuzz/choice.dbr,climate1time,Day,"
                    "climate2chance,20,climate2dbr,records/fuzz/choice.dbr,climate2time,Night,"
                    "climate3chance,20,climate3dbr,records/fuzz/choice.dbr,"
                    "climate4chance,20,climate4dbr,records/fuzz/choice.dbr,"
                    "climate5chance,20,climate5dbr,records/fuzz/choice.dbr,"
                    "system1,Storm,minIntensity1,0,maxIntensity1,100,system2,Storm,minIntensity2,10,"
                    "maxIntensity2,20,system3,Storm,darknessAdjustment,0.5,fogDensityAdjustment,0.02,"
                    "fogDistanceAdjustment,-2.0,fogColorAdjustment.R,50,"},
        {"far", links + "type,Rain,windIntensity,1e38,darknessAdjustment,-1e38,fogDensityAdjustment,nan,"
                        "minIntensity1,2147483647,maxIntensity1,-2147483648,climate1chance,2147483647,"},
        {"shouting", links + "type,RAIN,"},
        {"unknown", links + "type,Hail,"},
        {"empty", ""},
    };
    for (const char* kind :
         {"Rain", "Snow", "Mist", "Lightning", "Fog", "GroundFog", "WindParticle", "Leaves"})
    {
        records.emplace_back(kind, links + "type," + kind + ",texture,fx/weather.tex,windIntensity,0.5,");
    }
    return fuzz::WriteTextSeeds(argc, argv, records);
}
