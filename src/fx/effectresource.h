#pragma once
// The loadable, shared form of an effect file: its effect data, and one reference to the texture
// of each emitter that names one, held while loaded.
#include "engine/core/containers.h"
#include "io/resource.h"

namespace GAME
{

class EffectData;

class EffectResource : public Resource
{
public:
    EffectResource(BaseResourceManager* manager, const std::string& fileName);
    ~EffectResource() override;

    // Queues the held textures for a background load.
    void PreLoadDependentResources() override;
    // On the loader's thread: reads the effect and takes its textures' references. A wrong
    // version gives invalid data (4), and the resource then holds no effect.
    InitResult Initialize(const std::string& name, const void* data, int length) override;
    // After a failed load: no effect. Runs on the loader's thread, so it releases nothing.
    void InitializeDefault() override;
    // Deletes the effect and releases the textures.
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override { return 0; }

    // Loads the resource when needed; null for a file that did not load.
    const EffectData* GetEffectData() const;
    // Loaded, without forcing a load.
    bool GetIsReadyToUse() const { return GetLoadedState() == kLoaded; }

private:
    void DeleteEffectData();

    EffectData* mEffectData = nullptr;
    // What the effect data was counted as against the manager's memory.
    unsigned mCountedBytes = 0;
    mem::vector<const Resource*> mTextures;
};

} // namespace GAME
