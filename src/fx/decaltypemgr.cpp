#include "fx/decaltypemgr.h"

#include "fx/decaltype.h"
#include "objects/objectmanager.h"

namespace GAME
{

DecalTypeMgr& DecalTypeMgr::Get()
{
    static DecalTypeMgr manager;
    return manager;
}

const DecalType* DecalTypeMgr::LoadDecalType(const std::string& file)
{
    if (file.empty())
    {
        return nullptr;
    }
    ObjectManager* manager = ObjectManager::Get();
    auto found = mTypes.find(file);
    if (found != mTypes.end())
    {
        if (manager->GetObject<DecalType>(found->second.id) == found->second.type)
        {
            ++found->second.references;
            return found->second.type;
        }
        mTypes.erase(found);
    }
    DecalType* type = manager->CreateObjectFromFile<DecalType>(file, 0, true);
    if (type != nullptr)
    {
        mTypes.emplace(file, Entry{type->GetObjectId(), type, 1});
    }
    return type;
}

void DecalTypeMgr::ReferenceDecalType(const DecalType* type)
{
    for (auto& [file, entry] : mTypes)
    {
        if (type != nullptr && entry.type == type)
        {
            ++entry.references;
            return;
        }
    }
}

void DecalTypeMgr::UnloadDecalType(const DecalType* type)
{
    for (auto it = mTypes.begin(); it != mTypes.end(); ++it)
    {
        if (it->second.type != type)
        {
            continue;
        }
        if (--it->second.references == 0)
        {
            ObjectManager* manager = ObjectManager::Get();
            if (DecalType* held = manager->GetObject<DecalType>(it->second.id))
            {
                manager->DestroyObject(held);
            }
            mTypes.erase(it);
        }
        return;
    }
}

int DecalTypeMgr::GetReferenceCount(const std::string& file) const
{
    auto found = mTypes.find(file);
    return found != mTypes.end() ? found->second.references : 0;
}

} // namespace GAME
