#pragma once
// A shader resource. First version: it records its file's size; compiling and parameters come with the
// renderer's shaders.
#include "io/resource.h"

namespace GAME
{

class GraphicsShader2 : public Resource
{
public:
    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsShader2() override;

    // The length of the file the resource was made from; 0 while unloaded.
    unsigned GetDataSize() const { return mDataSize; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    unsigned mDataSize = 0;
};

} // namespace GAME
