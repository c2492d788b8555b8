/*
 * Keeps a list of raw pointers to objects it does not own and walks it in order; an object must be
 * unregistered before it is destroyed.
 */
#include "engine/core/singletonmanager.h"

#include <algorithm>

namespace GAME
{

void SingletonManager::Register(SingletonInterface* object)
{
    mObjects.push_back(object);
}

void SingletonManager::UnRegister(SingletonInterface* object)
{
    const auto found = std::find(mObjects.begin(), mObjects.end(), object);
    if (found != mObjects.end())
    {
        mObjects.erase(found);
    }
}

void SingletonManager::Update(int value)
{
    // By index: an update may register another object.
    for (size_t i = 0; i < mObjects.size(); ++i)
    {
        // An object appended during this call is reached later in the same pass.
        mObjects[i]->Update(value);
    }
}

} // namespace GAME
