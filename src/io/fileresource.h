#pragma once
// Two simple resource kinds that the engine's file kinds start from until their own decoding
// exists: one keeps the file's bytes as they are (counted against its manager's memory), the
// other records only the file's size.
#include "io/resource.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class FileBytesResource : public Resource
{
public:
    FileBytesResource(BaseResourceManager* manager, const std::string& fileName, ResourceType type);
    ~FileBytesResource() override;

    // The file's bytes; loads them first when needed.
    const std::vector<uint8_t>& GetBytes() const;
    // The bytes as they stand, without loading.
    const std::vector<uint8_t>& GetBytesAsLoaded() const { return mBytes; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    std::vector<uint8_t> mBytes;
};

class FileSizeResource : public Resource
{
public:
    FileSizeResource(BaseResourceManager* manager, const std::string& fileName, ResourceType type);
    ~FileSizeResource() override;

    // The length of the file the resource was made from; 0 while unloaded.
    unsigned GetDataSize() const { return mDataSize; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    unsigned mDataSize = 0;
};

} // namespace GAME
