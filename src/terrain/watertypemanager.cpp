#include "terrain/watertypemanager.h"

#include "engine/engine.h"

namespace GAME
{

WaterTypeManager* WaterTypeManager::instance = nullptr;

WaterTypeManager::~WaterTypeManager()
{
    for (const WaterTypeRef& ref : mTypes)
    {
        if (ref.type != nullptr && ref.count > 0 && gEngine != nullptr)
        {
            gEngine->Log(kLogWarning, gLogEngine, "Water type still referenced %d times at shutdown",
                         ref.count);
        }
        // The types themselves are destroyed here once water types exist.
    }
}

WaterTypeManager& WaterTypeManager::Get()
{
    if (instance == nullptr)
    {
        instance = new WaterTypeManager;
    }
    return *instance;
}

void WaterTypeManager::Destroy()
{
    delete instance;
    instance = nullptr;
}

} // namespace GAME
