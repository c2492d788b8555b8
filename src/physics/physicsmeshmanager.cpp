#include "physics/physicsmeshmanager.h"

namespace GAME
{

void PhysicsMeshManager::Update(int ms)
{
    CriticalSectionLock lock(mLock);
    mPurgeTimer -= ms;
    if (mPurgeTimer <= 0)
    {
        mPurgeTimer = kPurgePeriod;
    }
}

} // namespace GAME
