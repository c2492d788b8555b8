#pragma once
#include "engine/containers.h"

namespace GAME
{

// The entities each client knows of, for replication; a plain list adds no client frusta.
class NetworkEntityList
{
public:
    NetworkEntityList() = default;
    virtual ~NetworkEntityList() = default;
    NetworkEntityList(const NetworkEntityList&) = delete;
    NetworkEntityList& operator=(const NetworkEntityList&) = delete;

    virtual void Update(int ms);
    // Empties the list of entities shown by the network frustum statistics.
    void ClearDebugEntityList() { mDebugEntityCount = 0; }

private:
    unsigned int mDebugEntityCount = 0;
};

} // namespace GAME
