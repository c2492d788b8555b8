#pragma once
// An animation resource. First version: it records its file's size; parsing comes with the animations.
#include "io/resource.h"

namespace GAME
{

class GraphicsAnim : public Resource
{
public:
    GraphicsAnim(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsAnim() override;

    // The length of the file the resource was made from; 0 while unloaded.
    unsigned GetDataSize() const { return mDataSize; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    unsigned mDataSize = 0;
};

} // namespace GAME
