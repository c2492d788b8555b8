/*
 * Resets a sound descriptor, names its file and queues its resource for loading.
 */
#include "audio/sounddescriptor.h"

#include "audio/soundresource.h"
#include "engine/engine.h"

namespace GAME
{

void SoundDescriptor::SetDefault()
{
    // The values come from a fresh descriptor, so the member initialisers stay the one place that
    // sets the defaults, and a changed initialiser is followed here.
    const SoundDescriptor defaults;
    volume = defaults.volume;
    sampleRate = defaults.sampleRate;
    falloff = defaults.falloff;
    pauseHack = defaults.pauseHack;
    loop = defaults.loop;
    volumeSet = defaults.volumeSet;
    resource = nullptr;
}

const char* SoundDescriptor::GetFileName() const
{
    return resource != nullptr ? resource->GetFileName().c_str() : fileName.c_str();
}

void SoundDescriptor::PreLoad(ResourcePriority priority) const
{
    if (resource == nullptr || gEngine == nullptr || gEngine->GetResourceLoader() == nullptr)
    {
        return;
    }
    gEngine->GetResourceLoader()->EnqueueResource(resource, priority, true, false);
}

} // namespace GAME
