#pragma once
#include "engine/core/containers.h"

#include <cstdint>

namespace GAME
{

class WaterType;

// The registry of the water types in use, one shared type per name with a reference count.
class WaterTypeManager
{
public:
    struct WaterTypeRef
    {
        WaterType* type = nullptr;
        int32_t count = 0;
    };

    WaterTypeManager() = default;
    ~WaterTypeManager();
    WaterTypeManager(const WaterTypeManager&) = delete;
    WaterTypeManager& operator=(const WaterTypeManager&) = delete;

    // The registry, made empty on first call.
    static WaterTypeManager& Get();
    // Destroys the registry (warning about types still referenced) and clears the pointer.
    static void Destroy();

    static WaterTypeManager* instance;

private:
    mem::vector<WaterTypeRef> mTypes;
};

} // namespace GAME
