// A database record from outside bytes, in the record store's text form, as every record the
// weather reads: the weather manager's record of templates, the template it lists, the climate a
// sector names and the climate choice that climate names. A weather manager is made from them
// and follows the climate over minutes of frames, each choice forced in turn, its systems drawn;
// then the weather goes off and comes back. What it holds is checked, not how long it took: a
// system per listed template at most, each with intensities that are numbers and no more live
// particles than it has room for, and the bounds around the weather centre finite.
#include "fx/weathermanager.h"
#include "fx/weathersystem.h"
#include "recordengine.h"
#include "world/sectordata.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;
using fuzz::Require;

namespace
{

// The names the seeds link the records by.
constexpr const char* kTemplate = "records/fuzz/weather.dbr";
constexpr const char* kClimate = "records/fuzz/climate.dbr";
constexpr const char* kChoice = "records/fuzz/choice.dbr";

void RequireHeld(const WeatherManager& weather)
{
    Require(weather.GetSystems().size() <= weather.GetNumTemplates());
    for (const WeatherSystem* system : weather.GetSystems())
    {
        Require(std::isfinite(system->GetCurrentIntensity()) && std::isfinite(system->GetTargetIntensity()));
        Require(system->GetParticleCount() >= 0 &&
                system->GetParticleCount() <= system->GetParticleCapacity());
    }
    Require(weather.GetBounds().IsFinite());
}

void Frames(fuzz::RecordEngine& setup, WeatherManager& weather, int count, int ms)
{
    for (int frame = 0; frame < count; ++frame)
    {
        const Vec3 centre(64.0f + float(frame), 10.0f, 64.0f);
        weather.Update(WorldVec3(&setup.region, centre), ms);
        weather.UpdateAmbience(ms);
        RequireHeld(weather);
        if (frame % 8 == 0)
        {
            setup.Draw(centre - Vec3(0.0f, 0.0f, 20.0f), [&](GraphicsScene& scene, const Frustum&)
                       { weather.AddToScene(scene, &setup.region); });
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<fuzz::RecordEngine>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    fuzz::RecordEngine* started = fuzz::RecordInput<fuzz::RecordEngine>(data, size, text);
    if (started == nullptr)
    {
        return 0;
    }
    fuzz::RecordEngine& setup = *started;
    setup.SetRecords(
        {{WeatherManager::kRecordName, text}, {kTemplate, text}, {kClimate, text}, {kChoice, text}});
    WeatherManager weather;
    weather.Initialize();
    ClimateSectorData climate;
    climate.text = kClimate;
    weather.ChangeClimate(&climate);
    Frames(setup, weather, 24, 16);
    // A minute and more in long steps, past a re-randomisation of the climate.
    Frames(setup, weather, 8, 20000);
    for (int choice = 0; choice <= 6; ++choice)
    {
        weather.SelectClimateChoice(choice, float(choice) / 5.0f);
        Frames(setup, weather, 6, 100);
    }
    weather.SetEnabled(false);
    Frames(setup, weather, 2, 16);
    weather.SetEnabled(true);
    weather.ChangeClimate(nullptr);
    Frames(setup, weather, 4, 500);
    weather.Shutdown();
    return 0;
}
