#pragma once
#include "engine/engine.h"
#include "io/resourceloader.h"

namespace GAME
{

// Queues an effect's resource at high priority with its dependents; nothing without an engine,
// a loader or a resource.
inline void EnqueueEffectResource(const Resource* resource)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader != nullptr && resource != nullptr)
    {
        loader->EnqueueResource(resource, kResourcePriorityHigh, true, false);
    }
}

} // namespace GAME
