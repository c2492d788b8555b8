#include "audio/jukebox.h"

namespace GAME
{

void Jukebox::Update(int)
{
    // The music sessions are advanced here once they exist.
}

void Jukebox::Clean()
{
    // The sessions are stopped and freed here once they exist.
    ++mCleanCount;
}

} // namespace GAME
