/*
 * Keeps one process-wide table of shared water types, found by name and counted by reference.
 * GetWaterType, CreateWaterType and AddWaterType hand out pointers that carry one reference, and
 * ReleaseWaterType takes it back, destroying the type at zero. A released slot is emptied in place
 * and refilled later, so scans must skip null types. One lock covers making and destroying the
 * registry; mLock covers its contents and must be re-entrant, because CreateWaterType calls
 * GetWaterType while holding it.
 */
#include "terrain/watertypemanager.h"

#include "engine/engine.h"
#include "io/filenamehash.h"
#include "terrain/watertype.h"

#include <algorithm>
#include <utility>

namespace GAME
{

WaterTypeManager* WaterTypeManager::instance = nullptr;

namespace
{

// Guards the making and destruction of the registry itself.
CriticalSection& InstanceLock()
{
    // Built on first use, so the lock exists even if a static initialiser asks for the registry.
    static CriticalSection lock;
    return lock;
}

} // namespace

WaterTypeManager::~WaterTypeManager()
{
    for (const WaterTypeRef& ref : mTypes)
    {
        if (ref.type == nullptr)
        {
            continue;
        }
        // A slot is emptied as soon as its count reaches zero, so a type found here still has
        // references, and their holders' pointers dangle after the delete.
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogWarning, "Warning: removing water type '%s' with '%u' references remaining.",
                         ref.type->TypeName().c_str(), unsigned(ref.count));
        }
        delete ref.type;
    }
}

WaterTypeManager& WaterTypeManager::Get()
{
    // Test and creation share one hold of the lock, so two threads arriving together cannot make
    // two registries.
    CriticalSectionLock lock("WaterTypeManager::Get", InstanceLock());
    if (instance == nullptr)
    {
        instance = new WaterTypeManager;
    }
    return *instance;
}

void WaterTypeManager::Destroy()
{
    CriticalSectionLock lock("WaterTypeManager::Destroy", InstanceLock());
    delete instance;
    instance = nullptr;
}

bool WaterTypeManager::IsSameName(std::string_view a, std::string_view b)
{
    return FileNameEqual()(a, b);
}

const WaterTypeManager::WaterTypeRef* WaterTypeManager::FindWaterType(const std::string& name) const
{
    // The caller must hold mLock. The result points into mTypes, so a push_back may invalidate it.
    const auto found = std::find_if(mTypes.begin(), mTypes.end(),
                                    [&name](const WaterTypeRef& ref) {
                                        return ref.type != nullptr && IsSameName(ref.type->TypeName(), name);
                                    });
    return found != mTypes.end() ? &*found : nullptr;
}

WaterTypeManager::WaterTypeRef* WaterTypeManager::FindWaterType(const std::string& name)
{
    // as_const selects the const overload; without it this function would call itself forever.
    return const_cast<WaterTypeRef*>(std::as_const(*this).FindWaterType(name));
}

bool WaterTypeManager::IsWaterType(const std::string& name) const
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    return FindWaterType(name) != nullptr;
}

WaterType* WaterTypeManager::GetWaterType(const std::string& name)
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    WaterTypeRef* ref = FindWaterType(name);
    if (ref == nullptr)
    {
        return nullptr;
    }
    ++ref->count;
    return ref->type;
}

WaterType* WaterTypeManager::CreateWaterType(const std::string& name)
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    // Search and creation happen under one hold of mLock, so two threads asking for the same new
    // name share one type with a count of 2.
    if (WaterType* existing = GetWaterType(name))
    {
        return existing;
    }
    return AddWaterTypeReference({new WaterType(name), 1});
}

WaterType* WaterTypeManager::AddWaterType(const WaterType& type)
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    // Unlike CreateWaterType, a name already present adds no reference, so a null result leaves
    // nothing to release.
    if (FindWaterType(type.TypeName()) != nullptr)
    {
        return nullptr;
    }
    return AddWaterTypeReference({new WaterType(type), 1});
}

WaterType* WaterTypeManager::AddWaterTypeReference(const WaterTypeRef& ref)
{
    if (ref.type == nullptr)
    {
        return nullptr;
    }
    // With slots A, empty, C, a new D takes the middle one and the names then list as A, D, C.
    const auto free = std::find_if(mTypes.begin(), mTypes.end(),
                                   [](const WaterTypeRef& slot) { return slot.type == nullptr; });
    if (free != mTypes.end())
    {
        *free = ref;
    }
    else
    {
        mTypes.push_back(ref);
    }
    ref.type->LoadResources();
    return ref.type;
}

bool WaterTypeManager::ReleaseWaterType(const WaterType* type)
{
    if (type == nullptr)
    {
        return false;
    }
    WaterType* destroyed = nullptr;
    {
        CriticalSectionLock lock("WaterTypeManager", mLock);
        // Matching by pointer rather than by name keeps a release working after a rename.
        const auto found = std::find_if(mTypes.begin(), mTypes.end(),
                                        [type](const WaterTypeRef& slot) { return slot.type == type; });
        if (found == mTypes.end())
        {
            return false;
        }
        if (found->count > 0)
        {
            --found->count;
        }
        if (found->count > 0)
        {
            return false;
        }
        // The slot is emptied under the lock, so no lookup can hand out the type while it is being
        // deleted.
        destroyed = found->type;
        *found = WaterTypeRef();
    }
    // Its resources go back to their managers outside the registry's lock.
    delete destroyed;
    return true;
}

bool WaterTypeManager::RenameWaterType(const std::string& oldName, const std::string& newName)
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    WaterTypeRef* ref = FindWaterType(oldName);
    // Both tests come before the write, so a refused rename changes nothing.
    if (ref == nullptr || FindWaterType(newName) != nullptr)
    {
        return false;
    }
    ref->type->TypeName() = newName;
    return true;
}

void WaterTypeManager::GetWaterTypeNames(mem::vector<std::string>& names) const
{
    CriticalSectionLock lock("WaterTypeManager", mLock);
    names.clear();
    names.reserve(mTypes.size());
    for (const WaterTypeRef& ref : mTypes)
    {
        if (ref.type != nullptr)
        {
            names.push_back(ref.type->TypeName());
        }
    }
}

} // namespace GAME
