#pragma once
#include "engine/core/containers.h"

namespace GAME
{

// An object that wants an update call every frame; implemented by the game.
class SingletonInterface
{
public:
    virtual void Update(int value) = 0;
    virtual ~SingletonInterface() = default;
};

// The objects to update each frame, in registration order. Used from one thread; no lock.
class SingletonManager
{
public:
    // Appends the object; registering it twice updates it twice.
    void Register(SingletonInterface* object);
    // Removes the first entry for the object, keeping the order of the rest.
    void UnRegister(SingletonInterface* object);
    // Calls Update(value) on every registered object in registration order.
    void Update(int value);

private:
    mem::vector<SingletonInterface*> mObjects;
};

} // namespace GAME
