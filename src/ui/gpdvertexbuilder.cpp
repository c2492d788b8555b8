#include "ui/gpdvertexbuilder.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <cstring>

namespace GAME
{

namespace
{

uint32_t PackComponent(float value, unsigned int shift)
{
    // NaN fails both tests and packs as 0.
    const uint32_t byte = value >= 1.0f ? 255u : value > 0.0f ? uint32_t(value * 255.0f) : 0u;
    return byte << shift;
}

unsigned int VertexSize(const RenderVertexDeclaration* declaration)
{
    return declaration != nullptr ? declaration->GetVertexSize() : 0;
}

// Position and colour, the start both formats share; returns the address after them.
uint8_t* WriteBase(void* destination, const Vec3& position, const Color& color)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const float xyz[3] = {position.x, position.y, position.z};
    const uint32_t packed = PackVertexColor(color);
    std::memcpy(out, xyz, sizeof(xyz));
    std::memcpy(out + 12, &packed, 4);
    return out + 16;
}

} // namespace

uint32_t PackVertexColor(const Color& color)
{
    return PackComponent(color.b, 0) | PackComponent(color.g, 8) | PackComponent(color.r, 16) |
           PackComponent(color.a, 24);
}

RenderVertexDeclaration* GPDDefaultVertexBuilder::GetVertexDeclaration() const
{
    GraphicsEngine* graphics = GetEngineGraphics();
    RenderVertexDeclaration* basic = graphics != nullptr ? graphics->GetBasicVertexDeclaration() : nullptr;
    return basic != nullptr ? basic : mFallback;
}

unsigned int GPDDefaultVertexBuilder::SetVertex(void* destination, const Vec3& position,
                                                const Vec2* textureCoordinates, const Color& color) const
{
    std::memcpy(WriteBase(destination, position, color), textureCoordinates, sizeof(Vec2));
    return VertexSize(GetVertexDeclaration());
}

GPDTex2VertexBuilder::GPDTex2VertexBuilder(RenderDevice* device) : mDevice(device)
{
    if (mDevice == nullptr && GetEngineGraphics() != nullptr)
    {
        mDevice = GetEngineGraphics()->GetRenderDevice();
    }
    if (mDevice != nullptr)
    {
        const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}, {0, 7, 1}};
        mDeclaration = mDevice->CreateVertexDeclaration(elements, 4);
    }
}

GPDTex2VertexBuilder::~GPDTex2VertexBuilder()
{
    if (mDeclaration != nullptr)
    {
        mDevice->DestroyVertexDeclaration(&mDeclaration);
    }
}

unsigned int GPDTex2VertexBuilder::SetVertex(void* destination, const Vec3& position,
                                             const Vec2* textureCoordinates, const Color& color) const
{
    std::memcpy(WriteBase(destination, position, color), textureCoordinates, 2 * sizeof(Vec2));
    return VertexSize(mDeclaration);
}

} // namespace GAME
