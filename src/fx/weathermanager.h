#pragma once
#include "engine/core/containers.h"

#include <string>

namespace GAME
{

class GraphicsScene;
class Region;
class WeatherSystem;

// Drives the weather systems of the current region; owned by the engine.
class WeatherManager
{
public:
    WeatherManager() = default;
    virtual ~WeatherManager();
    WeatherManager(const WeatherManager&) = delete;
    WeatherManager& operator=(const WeatherManager&) = delete;

    // Reads the weather manager's record.
    void Initialize();
    bool IsInitialized() const { return mInitialized; }

    // Every live system adds itself, in creation order, to a scene that admits weather; nothing
    // without a viewer region.
    void AddToScene(GraphicsScene& scene, Region* region);

    static constexpr const char* kRecordName = "records/game/weathermanager.dbr";

protected:
    // The live systems, owned, in creation order. Filled as the climate starts them.
    mem::vector<WeatherSystem*> mSystems;

private:
    bool mInitialized = false;
};

} // namespace GAME
