#pragma once
#include "engine/core/singleton.h"

namespace GAME
{

// Plays the music sessions; reached through Singleton<Jukebox>.
class Jukebox
{
public:
    Jukebox() = default;
    virtual ~Jukebox() = default;
    Jukebox(const Jukebox&) = delete;
    Jukebox& operator=(const Jukebox&) = delete;

    void Update(int ms);
    // Stops and forgets every session.
    void Clean();
    unsigned int GetCleanCount() const { return mCleanCount; }

private:
    unsigned int mCleanCount = 0;
};

} // namespace GAME
