#pragma once
// The vertex formats a primitive drawer writes its batches in.
#include "engine/math/color.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class RenderDevice;
class RenderVertexDeclaration;

// One vertex format: the declaration the device draws it with and the writer of one vertex.
class IGPDVertexBuilder
{
public:
    // The declaration the batch is drawn with; null when the device could not make it.
    virtual RenderVertexDeclaration* GetVertexDeclaration() const = 0;
    // Writes one vertex at the destination from the eight pending texture coordinates (the format
    // reads as many as it holds) and returns the declaration's vertex size, 0 without one.
    virtual unsigned int SetVertex(void* destination, const Vec3& position, const Vec2* textureCoordinates,
                                   const Color& color) const = 0;

protected:
    ~IGPDVertexBuilder() = default;
};

// A colour as four bytes blue, green, red, alpha; each component is first held to [0, 1], so an
// over-bright or negative colour keeps its hue instead of wrapping around.
uint32_t PackVertexColor(const Color& color);

// 24 bytes: position, colour, texture coordinate 0, in the graphics engine's basic declaration.
class GPDDefaultVertexBuilder : public IGPDVertexBuilder
{
public:
    // The declaration of the same format to use while there is no graphics engine, such as a
    // canvas's own.
    explicit GPDDefaultVertexBuilder(RenderVertexDeclaration* fallback = nullptr) : mFallback(fallback) {}

    RenderVertexDeclaration* GetVertexDeclaration() const override;
    unsigned int SetVertex(void* destination, const Vec3& position, const Vec2* textureCoordinates,
                           const Color& color) const override;

private:
    RenderVertexDeclaration* mFallback;
};

// 32 bytes: the default format followed by texture coordinate 1, in a declaration of its own
// made on the device for the builder's life.
class GPDTex2VertexBuilder : public IGPDVertexBuilder
{
public:
    // A null device is the graphics engine's.
    explicit GPDTex2VertexBuilder(RenderDevice* device = nullptr);
    ~GPDTex2VertexBuilder();
    GPDTex2VertexBuilder(const GPDTex2VertexBuilder&) = delete;
    GPDTex2VertexBuilder& operator=(const GPDTex2VertexBuilder&) = delete;

    RenderVertexDeclaration* GetVertexDeclaration() const override { return mDeclaration; }
    unsigned int SetVertex(void* destination, const Vec3& position, const Vec2* textureCoordinates,
                           const Color& color) const override;

private:
    RenderDevice* mDevice = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
};

} // namespace GAME
