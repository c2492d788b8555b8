#include "script/luamanager.h"

#include "engine/core/timer.h"

namespace GAME
{

LuaManager::LuaManager() = default;

LuaManager::~LuaManager()
{
    Shutdown();
}

void LuaManager::Update(int)
{
    if (IsGameTimePaused())
    {
        return;
    }
    // The update registrations are called here once scripts can register.
}

void LuaManager::Shutdown()
{
    // Closing the state joins here with the glue core, which makes it.
    mState = nullptr;
    mInitialized = false;
}

} // namespace GAME
