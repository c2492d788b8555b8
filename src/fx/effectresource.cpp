#include "fx/effectresource.h"

namespace GAME
{

EffectResource::EffectResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeEffect)
{
}

EffectResource::~EffectResource() = default;

const std::vector<uint8_t>& EffectResource::GetBytes() const
{
    EnsureAvailable();
    return mBytes;
}

Resource::InitResult EffectResource::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBytes.assign(bytes, bytes + length);
    return kInitOk;
}

void EffectResource::Destroy()
{
    mBytes.clear();
    mBytes.shrink_to_fit();
}

} // namespace GAME
