#pragma once
// The vertex formats a primitive drawer writes its batches in.
#include "engine/math/color.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <cstring>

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
inline uint32_t PackVertexColor(const Color& color)
{
    const auto pack = [](float value, unsigned int shift)
    {
        // NaN fails both tests and packs as 0.
        const uint32_t byte = value >= 1.0f ? 255u : value > 0.0f ? uint32_t(value * 255.0f) : 0u;
        return byte << shift;
    };
    return pack(color.b, 0) | pack(color.g, 8) | pack(color.r, 16) | pack(color.a, 24);
}

// One vertex of the default format as it lies in a batch.
struct GPDDefaultVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
constexpr unsigned int kGPDDefaultVertexBytes = sizeof(GPDDefaultVertex);
static_assert(kGPDDefaultVertexBytes == 24);

// Writes one vertex of the default format, its colour already packed, at an aligned address.
// Inline because the primitive drawer writes it per vertex without going through a builder;
// typed stores let the compiler keep the drawer's counters in registers, which byte-wise copies,
// able to alias anything, would not.
inline void WriteGPDDefaultVertex(GPDDefaultVertex* out, Vec3 position, uint32_t packedColor, Vec2 coordinate)
{
    out->x = position.x;
    out->y = position.y;
    out->z = position.z;
    out->color = packedColor;
    out->u = coordinate.x;
    out->v = coordinate.y;
}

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
