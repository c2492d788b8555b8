#pragma once
#include <string>

namespace GAME
{

// Blends the ambient sound environments and chooses the area's playlists; owned by the engine.
class AmbianceManager
{
public:
    AmbianceManager() = default;
    virtual ~AmbianceManager() = default;
    AmbianceManager(const AmbianceManager&) = delete;
    AmbianceManager& operator=(const AmbianceManager&) = delete;

    void Update(int ms);
    // Forgets the environments of the unloaded world.
    void Reset();
    unsigned int GetResetCount() const { return mResetCount; }

    bool GetIsDay() const { return mIsDay; }
    // Until the day-and-night cycle drives it from the time of day, the flag is set directly.
    void SetIsDay(bool isDay) { mIsDay = isDay; }
    // Forget the remembered area playlist, so the next update hands it to the jukebox again.
    void ResetAmbientMusic() { mAreaMusic.clear(); }
    void ResetAmbientSound() { mAreaAmbiance.clear(); }
    const std::string& GetAreaMusic() const { return mAreaMusic; }
    const std::string& GetAreaAmbiance() const { return mAreaAmbiance; }
    // The playlists the area asks for; the sector data that names them comes with the blending.
    void SetAreaMusic(const std::string& record) { mAreaMusic = record; }
    void SetAreaAmbiance(const std::string& record) { mAreaAmbiance = record; }

private:
    unsigned int mResetCount = 0;
    bool mIsDay = true;
    std::string mAreaMusic;
    std::string mAreaAmbiance;
};

} // namespace GAME
