#pragma once
#include "engine/core/containers.h"
#include "engine/math/color.h"

#include <string>

namespace GAME
{

class GraphicsScene;
class Region;
class WeatherSystem;
struct WorldVec3;

// Drives the weather systems of the current region; owned by the engine.
class WeatherManager
{
public:
    WeatherManager() = default;
    virtual ~WeatherManager();
    WeatherManager(const WeatherManager&) = delete;
    WeatherManager& operator=(const WeatherManager&) = delete;

    // Reads the weather manager's record and the "weatherEnabled" option.
    void Initialize();
    bool IsInitialized() const { return mInitialized; }
    // 1 is calm, 3 the strongest wind a climate asks for.
    float GetWindStrength() const { return mWindStrength; }

    // Every live system adds itself, in creation order, to a scene that admits weather; nothing
    // without a viewer region.
    void AddToScene(GraphicsScene& scene, Region* region);

    // Off ends every system, calms the wind and clears the ambiance's weather adjustments.
    void SetEnabled(bool on);
    bool IsEnabled() const { return mEnabled; }
    // One frame of weather around the position; nothing while disabled.
    void Update(const WorldVec3& position, int ms);
    // Moves the darkness and fog adjustments toward their targets and hands them to the
    // ambiance manager.
    void UpdateAmbience(int ms);

    static constexpr const char* kRecordName = "records/game/weathermanager.dbr";

protected:
    // The live systems, owned, in creation order. Filled as the climate starts them.
    mem::vector<WeatherSystem*> mSystems;
    // What the current climate choice asks of the ambience; set with the climate.
    float mTargetDarkness = 0.0f;
    float mTargetFogDensity = 0.0f;
    float mTargetFogDistance = 0.0f;
    Color mTargetFogColor{0.0f, 0.0f, 0.0f, 1.0f};

private:
    void DeleteSystems();

    bool mInitialized = false;
    bool mEnabled = true;
    float mDarkness = 0.0f;
    float mFogDensity = 0.0f;
    float mFogDistance = 0.0f;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mWindStrength = 1.0f;
};

} // namespace GAME
