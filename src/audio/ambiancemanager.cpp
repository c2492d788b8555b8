#include "audio/ambiancemanager.h"

namespace GAME
{

void AmbianceManager::Update(int)
{
    // The environments are blended here once they exist.
}

void AmbianceManager::Reset()
{
    ++mResetCount;
}

} // namespace GAME
