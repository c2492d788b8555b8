/*
 * Fills vertex memory for the primitive drawer in two layouts, the larger being the smaller plus a
 * second texture coordinate. Both writers share one helper for the common 24 bytes, then report a
 * stride taken from the declaration the batch will be drawn with. The basic declaration is looked
 * up again at each call, whereas the larger layout creates its own on a device and gives it back
 * on destruction.
 */
#include "ui/gpdvertexbuilder.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <cstring>

namespace GAME
{

namespace
{

unsigned int VertexSize(const RenderVertexDeclaration* declaration)
{
    return declaration != nullptr ? declaration->GetVertexSize() : 0;
}

// The start both formats share, copied byte-wise: a caller's destination need not be aligned.
void WriteDefaultPart(void* destination, const Vec3& position, const Vec2* textureCoordinates,
                      const Color& color)
{
    GPDDefaultVertex vertex;
    WriteGPDDefaultVertex(&vertex, position, PackVertexColor(color), textureCoordinates[0]);
    std::memcpy(destination, &vertex, sizeof(vertex));
}

} // namespace

RenderVertexDeclaration* GPDDefaultVertexBuilder::GetVertexDeclaration() const
{
    GraphicsEngine* graphics = GetEngineGraphics();
    RenderVertexDeclaration* basic = graphics != nullptr ? graphics->GetBasicVertexDeclaration() : nullptr;
    return basic != nullptr ? basic : mFallback;
}

unsigned int GPDDefaultVertexBuilder::SetVertex(void* destination, const Vec3& position,
                                                const Vec2* textureCoordinates, const Color& color) const
{
    WriteDefaultPart(destination, position, textureCoordinates, color);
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
        // Three entries describe the default layout and the fourth adds the second coordinate;
        // their order has to match the bytes SetVertex writes.
        const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}, {0, 7, 1}};
        mDeclaration = mDevice->CreateVertexDeclaration(elements, 4);
    }
}

GPDTex2VertexBuilder::~GPDTex2VertexBuilder()
{
    if (mDeclaration != nullptr)
    {
        // A declaration can only have come from mDevice, so the device needs no test here, but it
        // must outlive the builder.
        mDevice->DestroyVertexDeclaration(&mDeclaration);
    }
}

unsigned int GPDTex2VertexBuilder::SetVertex(void* destination, const Vec3& position,
                                             const Vec2* textureCoordinates, const Color& color) const
{
    // The default format followed by the second coordinate.
    WriteDefaultPart(destination, position, textureCoordinates, color);
    std::memcpy(static_cast<uint8_t*>(destination) + kGPDDefaultVertexBytes, &textureCoordinates[1],
                sizeof(Vec2));
    return VertexSize(mDeclaration);
}

} // namespace GAME
