#pragma once
// The registry of the water types in use: one shared type per name (compared as file names are,
// without regard to letter case or to '\' against '/') with a reference count. The registry loads
// a type's resources when it takes the type and destroys it when its last reference is released.
// The level-loading thread registers types while the main thread takes and releases them, so
// every operation holds the registry's lock.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace GAME
{

class WaterType;

class WaterTypeManager
{
public:
    struct WaterTypeRef
    {
        WaterType* type = nullptr;
        int32_t count = 0;
    };

    WaterTypeManager(const WaterTypeManager&) = delete;
    WaterTypeManager& operator=(const WaterTypeManager&) = delete;

    // The registry, made empty on first call from whichever thread asks first.
    static WaterTypeManager& Get();
    // Destroys the registry (warning about types still referenced, destroying them anyway) and
    // clears the pointer.
    static void Destroy();

    // Whether two type names name one type. A loaded type's name is normalised as a file name
    // (Load), while a layer or path record keeps the name it was saved with, so names compare in
    // that form: any spelling the editor takes finds its type again after a save and a load.
    static bool IsSameName(std::string_view a, std::string_view b);

    bool IsWaterType(const std::string& name) const;
    // The named type with one more reference; null (nothing counted) when there is none.
    WaterType* GetWaterType(const std::string& name);
    // The named type with one more reference, made with defaults and the name as given when
    // there is none.
    WaterType* CreateWaterType(const std::string& name);
    // Registers a copy of the type; null when one of that name exists. The caller keeps its own.
    WaterType* AddWaterType(const WaterType& type);
    // One reference less; true when that was the last and the type is destroyed.
    bool ReleaseWaterType(const WaterType* type);
    // False when the new name is taken or the old one unknown.
    bool RenameWaterType(const std::string& oldName, const std::string& newName);
    // Every registered type's name in slot order.
    void GetWaterTypeNames(mem::vector<std::string>& names) const;

    static WaterTypeManager* instance;

private:
    WaterTypeManager() = default;
    ~WaterTypeManager();

    WaterTypeRef* FindWaterType(const std::string& name);
    const WaterTypeRef* FindWaterType(const std::string& name) const;
    WaterType* AddWaterTypeReference(const WaterTypeRef& ref);

    mutable CriticalSection mLock;
    mem::vector<WaterTypeRef> mTypes;
};

} // namespace GAME
