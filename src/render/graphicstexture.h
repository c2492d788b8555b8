#pragma once
// A texture resource. First version: it records its file's size; decoding into a device texture comes with
// the renderer's textures.
#include "io/resource.h"

namespace GAME
{

class GraphicsTexture : public Resource
{
public:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsTexture() override;

    // The length of the file the resource was made from; 0 while unloaded.
    unsigned GetDataSize() const { return mDataSize; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

protected:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName, ResourceType type);

private:
    unsigned mDataSize = 0;
};

} // namespace GAME
