#include "script/luamanager.h"

#include "engine/core/timer.h"
#include "script/luaglue.h"

namespace GAME
{

LuaManager::LuaManager() = default;

LuaManager::~LuaManager()
{
    Shutdown();
}

bool LuaManager::Initialize()
{
    if (LUAGLUE::LuaGlue::GetApiFlavour() == LUAGLUE::LuaGlue::kFlavourNone)
    {
        return false;
    }
    // The state is made here with the glue core.
    return false;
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
