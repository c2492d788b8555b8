#pragma once
#include <string>

namespace GAME
{

// Drives the weather systems of the current region; owned by the engine.
class WeatherManager
{
public:
    WeatherManager() = default;
    virtual ~WeatherManager() = default;
    WeatherManager(const WeatherManager&) = delete;
    WeatherManager& operator=(const WeatherManager&) = delete;

    // Reads the weather manager's record.
    void Initialize();
    bool IsInitialized() const { return mInitialized; }
    // 1 is calm, 3 the strongest wind a climate asks for.
    float GetWindStrength() const { return mWindStrength; }

    static constexpr const char* kRecordName = "records/game/weathermanager.dbr";

private:
    bool mInitialized = false;
    float mWindStrength = 1.0f;
};

} // namespace GAME
