/*
 * Lets a sound image into the base class's byte store only when it begins with one of two
 * signatures. The accessors then read that store, either loading it on demand or taking it as it
 * stands.
 */
#include "audio/soundresource.h"

#include "engine/core/log.h"

#include <cstring>

namespace GAME
{

SoundResource::SoundResource(BaseResourceManager* manager, const std::string& fileName)
    : FileBytesResource(manager, fileName, kResourceTypeSound)
{
}

Resource::InitResult SoundResource::Initialize(const std::string& name, const void* data, int length)
{
    // Emptied before the checks, so that a refused image does not leave the previous sound behind.
    Destroy();
    if (data == nullptr || length <= 0)
    {
        LogRelease(kLogError, "Sound file '%s' is empty", name.c_str());
        return kInitNotInitialized;
    }
    // The length is tested first because memcmp reads four bytes.
    if (length < 4 || (std::memcmp(data, "RIFF", 4) != 0 && std::memcmp(data, "OggS", 4) != 0))
    {
        LogRelease(kLogError, "Sound file '%s' is neither RIFF nor Ogg", name.c_str());
        return kInitNotInitialized;
    }
    return FileBytesResource::Initialize(name, data, length);
}

const void* SoundResource::GetSoundImage(bool ensure) const
{
    const std::vector<uint8_t>& bytes = ensure ? GetBytes() : GetBytesAsLoaded();
    return bytes.empty() ? nullptr : bytes.data();
}

unsigned SoundResource::GetDataSize() const
{
    return unsigned(GetBytes().size());
}

unsigned SoundResource::GetSystemMemoryUsage() const
{
    // Uses the bytes as loaded: counting memory must not load the file.
    return unsigned(GetFileName().size() + GetBytesAsLoaded().size() + sizeof(*this));
}

} // namespace GAME
