#include "fx/effectresource.h"

#include "engine/engine.h"
#include "fx/effectdata.h"
#include "fx/emitterdata.h"
#include "io/baseresourcemanager.h"
#include "render/graphicsengine.h"

namespace GAME
{

namespace
{

BaseResourceManager* TextureManager()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

} // namespace

EffectResource::EffectResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeEffect)
{
}

EffectResource::~EffectResource()
{
    Destroy();
}

void EffectResource::PreLoadDependentResources()
{
    // Called outside this resource's lock, which an unload on another thread may hold: copy the
    // list under it, and queue the textures (taking their managers' locks) after letting it go.
    Lock();
    const mem::vector<const Resource*> textures = mTextures;
    Unlock();
    for (const Resource* texture : textures)
    {
        texture->GetResourceManager()->PreLoadResource(texture);
    }
}

Resource::InitResult EffectResource::Initialize(const std::string&, const void* data, int length)
{
    DeleteEffectData();
    mEffectData = new EffectData();
    mEffectData->BufferLoad(data, length);
    if (!EffectData::IsEffectFile(data, length))
    {
        // Not an effect of ours; the loader logs it and falls back to InitializeDefault.
        return kInitNotInitialized;
    }
    // A load that was cut short keeps the emitters before the cut (already logged).
    mCountedBytes = mEffectData->GetAllocatedSize();
    if (BaseResourceManager* manager = GetResourceManager())
    {
        manager->IncrementMemoryUsage(mCountedBytes);
    }
    // Taken here, queued by PreLoadDependentResources: nothing on the loader's thread unloads or
    // loads another resource while this one's lock is held. A list left from an earlier load
    // (which this thread never releases) is kept rather than taken twice.
    BaseResourceManager* textures = mTextures.empty() ? TextureManager() : nullptr;
    for (int i = 0; textures != nullptr && i < mEffectData->GetNumEmitters(); ++i)
    {
        const std::string& name = mEffectData->GetEmitterData(i)->GetTextureName();
        if (name.empty())
        {
            continue;
        }
        if (const Resource* texture = textures->LoadResource(name))
        {
            mTextures.push_back(texture);
        }
    }
    return kInitOk;
}

void EffectResource::InitializeDefault()
{
    // Texture references, had any been taken, stay until Destroy: releasing one here could
    // take a manager's lock under this resource's.
    DeleteEffectData();
}

void EffectResource::Destroy()
{
    DeleteEffectData();
    for (const Resource* texture : mTextures)
    {
        texture->GetResourceManager()->UnloadResource(texture);
    }
    mTextures.clear();
}

void EffectResource::DeleteEffectData()
{
    if (mCountedBytes != 0)
    {
        if (BaseResourceManager* manager = GetResourceManager())
        {
            manager->DecrementMemoryUsage(mCountedBytes);
        }
        mCountedBytes = 0;
    }
    delete mEffectData;
    mEffectData = nullptr;
}

unsigned EffectResource::GetSystemMemoryUsage() const
{
    unsigned bytes = unsigned(GetFileName().size() + sizeof(*this));
    if (mEffectData != nullptr)
    {
        bytes += mEffectData->GetAllocatedSize() + 8;
    }
    return bytes;
}

const EffectData* EffectResource::GetEffectData() const
{
    EnsureAvailable();
    return mEffectData;
}

} // namespace GAME
