#pragma once
// An image file shown by the interface. First version: the file's bytes are kept as they are; decoding comes
// with the renderer's images.
#include "io/resource.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class ImageResource : public Resource
{
public:
    ImageResource(BaseResourceManager* manager, const std::string& fileName);
    ~ImageResource() override;

    // The file's bytes; loads them first when needed.
    const std::vector<uint8_t>& GetBytes() const;

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    std::vector<uint8_t> mBytes;
};

} // namespace GAME
