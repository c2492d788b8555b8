#include "render/graphicscursor.h"

#include "engine/core/log.h"

#include <cstring>

namespace GAME
{

namespace
{

// "TEX", a version byte and the frame rate: the first frame's size word starts the kept bytes.
constexpr int kCursorHead = 12;

} // namespace

GraphicsCursor::GraphicsCursor(BaseResourceManager* manager, const std::string& fileName)
    : GraphicsTexture(manager, fileName, kResourceTypeTexture)
{
}

GraphicsCursor::~GraphicsCursor() = default;

GraphicsCursor::InitResult GraphicsCursor::Initialize(const std::string& name, const void* data, int size)
{
    mTextureData.reset();
    mTextureSize = 0;
    const InitResult result = GraphicsTexture::Initialize(name, data, size);
    if (result != kInitOk)
    {
        return result;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < 3 || std::memcmp(bytes, "TEX", 3) != 0)
    {
        LogRelease(kLogError, "Cursor '%s': not a TEX container", name.c_str());
        return kInitNotInitialized;
    }
    // A container cut inside its head would leave a negative count to copy.
    if (size < kCursorHead)
    {
        LogRelease(kLogError, "Cursor '%s': %d bytes, shorter than the %d-byte head", name.c_str(), size,
                   kCursorHead);
        return kInitNotInitialized;
    }
    mTextureSize = static_cast<uint32_t>(size - kCursorHead);
    mTextureData = std::make_unique<uint8_t[]>(mTextureSize);
    std::memcpy(mTextureData.get(), bytes + kCursorHead, mTextureSize);
    return kInitOk;
}

void GraphicsCursor::Destroy()
{
    GraphicsTexture::Destroy();
    mTextureData.reset();
    mTextureSize = 0;
}

} // namespace GAME
