#pragma once
// A font resource. First version: it records its file's size; glyphs come with the canvas's fonts.
#include "io/resource.h"

namespace GAME
{

class GraphicsFont2 : public Resource
{
public:
    GraphicsFont2(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsFont2() override;

    // The length of the file the resource was made from; 0 while unloaded.
    unsigned GetDataSize() const { return mDataSize; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    unsigned mDataSize = 0;
};

} // namespace GAME
