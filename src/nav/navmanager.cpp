#include "nav/navmanager.h"

namespace GAME
{

void NavManager::Update(int)
{
    // The path finder and the crowd manager are updated here once they exist.
    mUpdateTime = 0;
}

void NavManager::Cleanup()
{
    // The path finder's and the crowd's state is cleared here once they exist.
    ++mCleanupCount;
}

} // namespace GAME
