#pragma once
// A mouse cursor: a texture that also keeps the bytes of its file after the container head, so the
// code owning the window can build a system cursor from them.
#include "render/graphicstexture.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class GraphicsCursor : public GraphicsTexture
{
public:
    GraphicsCursor(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsCursor() override;

    // The texture first; then the data must be a "TEX" container of at least its 12-byte head,
    // whose remaining bytes are kept.
    InitResult Initialize(const std::string& name, const void* data, int size) override;
    void Destroy() override;

    // Null when nothing is loaded.
    const uint8_t* GetTextureData() const { return mTextureData.get(); }
    uint32_t GetTextureSize() const { return mTextureSize; }

private:
    std::unique_ptr<uint8_t[]> mTextureData;
    uint32_t mTextureSize = 0;
};

} // namespace GAME
