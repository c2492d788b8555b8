#pragma once
// The manager of one resource class T, made with (manager, file name).
#include "io/baseresourcemanager.h"

#include <string>

namespace GAME
{

template <class T> class ResourceManager : public BaseResourceManager
{
public:
    ResourceManager(const std::string& name, ResourceLoader* loader) : BaseResourceManager(name, loader) {}

    Resource* CreateResource(const std::string& name) override { return new T(this, name); }
    T* LoadResource(const std::string& name) override
    {
        return static_cast<T*>(BaseResourceManager::LoadResource(name));
    }
};

} // namespace GAME
