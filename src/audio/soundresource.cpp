#include "audio/soundresource.h"

#include "io/baseresourcemanager.h"

namespace GAME
{

SoundResource::SoundResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeSound)
{
}

SoundResource::~SoundResource()
{
    Destroy();
}

const std::vector<uint8_t>& SoundResource::GetBytes() const
{
    EnsureAvailable();
    return mBytes;
}

Resource::InitResult SoundResource::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    Destroy();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBytes.assign(bytes, bytes + length);
    if (BaseResourceManager* manager = GetResourceManager())
    {
        manager->IncrementMemoryUsage(unsigned(mBytes.size()));
    }
    return kInitOk;
}

void SoundResource::Destroy()
{
    if (!mBytes.empty())
    {
        if (BaseResourceManager* manager = GetResourceManager())
        {
            manager->DecrementMemoryUsage(unsigned(mBytes.size()));
        }
    }
    mBytes.clear();
    mBytes.shrink_to_fit();
}

} // namespace GAME
