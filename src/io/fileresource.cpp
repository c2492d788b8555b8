/*
 * Turns a file's loaded image into a resource, by copying the bytes or by noting just their count.
 * Initialize fills the state and Destroy empties it. The copy's size is added to the manager's
 * memory count and later subtracted, so both amounts must match.
 */
#include "io/fileresource.h"

#include "io/baseresourcemanager.h"

namespace GAME
{

FileBytesResource::FileBytesResource(BaseResourceManager* manager, const std::string& fileName,
                                     ResourceType type)
    : Resource(manager, fileName, type)
{
}

FileBytesResource::~FileBytesResource()
{
    Destroy();
}

const std::vector<uint8_t>& FileBytesResource::GetBytes() const
{
    EnsureAvailable();
    return mBytes;
}

Resource::InitResult FileBytesResource::Initialize(const std::string&, const void* data, int length)
{
    // Refused before Destroy runs, so a bad image leaves earlier bytes and their count in place.
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    // Subtracts an earlier load first: 100 bytes reloaded as 40 count as 40, not 140.
    Destroy();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBytes.assign(bytes, bytes + length);
    if (BaseResourceManager* manager = GetResourceManager())
    {
        manager->IncrementMemoryUsage(unsigned(mBytes.size()));
    }
    return kInitOk;
}

void FileBytesResource::Destroy()
{
    // Already empty after a first call, so the destructor's call subtracts nothing twice.
    if (!mBytes.empty())
    {
        if (BaseResourceManager* manager = GetResourceManager())
        {
            manager->DecrementMemoryUsage(unsigned(mBytes.size()));
        }
    }
    mBytes.clear();
    // clear() alone would keep the capacity allocated.
    mBytes.shrink_to_fit();
}

FileSizeResource::FileSizeResource(BaseResourceManager* manager, const std::string& fileName,
                                   ResourceType type)
    : Resource(manager, fileName, type)
{
}

FileSizeResource::~FileSizeResource()
{
    Destroy();
}

Resource::InitResult FileSizeResource::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    // The data is only tested for null, never read or kept.
    mDataSize = unsigned(length);
    return kInitOk;
}

void FileSizeResource::Destroy()
{
    mDataSize = 0;
}

} // namespace GAME
