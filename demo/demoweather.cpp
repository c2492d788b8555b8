#include "demoweather.h"

#include "demodatabase.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "fx/weathermanager.h"
#include "fx/weathersystem.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordata.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include <cstdio>
#include <string>

namespace
{

constexpr const char* kMoorClimate = "records/climate/moor.dbr";
constexpr int kWeatherGround = 64;
constexpr int kMoorEdge = 32;

// The systems the manager runs, as "name intensity" pairs.
std::string RunningSystems(const GAME::WeatherManager& weather)
{
    std::string text;
    for (const GAME::WeatherSystem* system : weather.GetSystems())
    {
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s%s %.2f (%d particles)", text.empty() ? "" : ", ",
                      weather.GetTemplate(unsigned(system->GetTemplateIndex())).name.c_str(),
                      double(system->GetCurrentIntensity()), system->GetParticleCount());
        text += entry;
    }
    return text.empty() ? "none" : text;
}

// The darkness is read back from the ambiance, where the weather lays it.
void PrintStep(const char* what, GAME::Engine& engine, float x)
{
    const GAME::WeatherManager& weather = *engine.GetWeatherManager();
    const GAME::ClimateRecord& climate = weather.GetClimate();
    const GAME::AmbianceManager* ambiance = engine.GetAmbianceManager();
    const float darkness = ambiance != nullptr ? ambiance->GetWeatherDarkness().r : 0.0f;
    std::printf("demo: weather %s at x %4.1f: climate %s choice %d, systems %s, darkness %.2f, wind %.2f\n",
                what, x, climate.name.empty() ? "none" : climate.name.c_str(), climate.current + 1,
                RunningSystems(weather).c_str(), double(darkness), double(weather.GetWindStrength()));
}

} // namespace

bool RunDemoWeather(GAME::Engine& engine)
{
    GAME::World* world = engine.GetWorld();
    GAME::WeatherManager* weather = engine.GetWeatherManager();
    if (world == nullptr || weather == nullptr)
    {
        std::printf("demo: no weather without a world\n");
        return true;
    }
    if (weather->GetNumTemplates() != 8)
    {
        std::fprintf(stderr, "demo: the weather record gave %u templates\n", weather->GetNumTemplates());
        return false;
    }
    std::string kinds;
    for (unsigned i = 0; i < weather->GetNumTemplates(); ++i)
    {
        kinds += (i == 0 ? "" : ", ") + weather->GetTemplate(i).type;
    }
    std::printf("demo: weather templates: %s\n", kinds.c_str());

    // A region with the moor's climate painted over its west half.
    GAME::SectorDataManager& sectors = engine.GetSectorDataManager();
    auto* moor = static_cast<GAME::ClimateSectorData*>(sectors.NewSectorData(GAME::kSectorClimate));
    moor->text = kMoorClimate;
    const int moorIndex = sectors.GetNumSectorData(GAME::kSectorClimate) - 1;
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo moor", 3000);
    GAME::SectorLayers& layers = region->GetLevelPtr()->GetSectorLayers();
    layers.Initialize(kWeatherGround, kWeatherGround);
    layers.PrimeForEdit(int(GAME::kSectorClimate), moor->id);
    for (int x = 0; x < kMoorEdge; ++x)
    {
        for (int z = 0; z < kWeatherGround; ++z)
        {
            layers.Edit(x, z, true);
        }
    }

    // West from the dry east edge into the moor, then back out: six seconds of 100 ms frames a
    // step, as the weather ramps 0.033 of intensity a second.
    const auto run = [&](float x)
    {
        for (int frame = 0; frame < 60; ++frame)
        {
            weather->Update(GAME::WorldVec3(region, GAME::Vec3(x, 0.0f, 32.0f)), 100);
        }
    };
    for (int step = 0; step <= 14; ++step)
    {
        const float x = step <= 7 ? 60.0f - 7.0f * float(step) : 11.0f + 7.0f * float(step - 7);
        run(x);
        PrintStep("walk", engine, x);
    }
    // The game forces the moor's third weather at full strength over the moor.
    run(10.0f);
    weather->SelectClimateChoice(3, 1.0f);
    run(10.0f);
    PrintStep("forced", engine, 10.0f);

    // The centre leaves; the climate record goes and the weather ends at once. The region stays in
    // the world with the other parts' regions.
    weather->Update(GAME::WorldVec3(), 0);
    weather->Reset();
    sectors.DeleteSectorData(GAME::kSectorClimate, unsigned(moorIndex));
    return true;
}
