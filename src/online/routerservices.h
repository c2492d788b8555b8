#pragma once
#include "engine/core/singleton.h"

namespace GAME
{

// Port mapping on the local router; reached through Singleton<RouterServices>. Discovery runs
// only when asked for and only with the "UPnPEnable" option on, so creating it sends nothing.
class RouterServices
{
public:
    RouterServices() = default;
    virtual ~RouterServices() = default;
    RouterServices(const RouterServices&) = delete;
    RouterServices& operator=(const RouterServices&) = delete;

    bool IsDiscovered() const { return mDiscovered; }

private:
    bool mDiscovered = false;
};

} // namespace GAME
