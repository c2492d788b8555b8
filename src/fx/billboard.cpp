/*
 * Draws a textured quad without a mesh: four vertices share one point and differ only in their
 * texture coordinates, from which the shader makes a visible square. Load fills in the texture,
 * shader and sizes, and UpdateBoundingBox turns position, offset and the larger size into the
 * render box. AddToScene registers the object as a renderable, and RenderPass writes the quad into
 * the canvas's dynamic buffers and draws it. GetIntersection tests the stored box, so its answer
 * is as fresh as the last UpdateBoundingBox. Texture and shader come from the graphics engine and
 * are given back to it.
 */
#include "fx/billboard.h"

#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/mat4.h"
#include "engine/math/ray.h"
#include "io/loadtable.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE(Billboard, Entity)

namespace
{

constexpr const char* kDefaultBillboardShader = "Shaders/Particle/ParticleCombine.ssh";

// The particle vertex's usages: position, texture coordinates, two four-float vectors, colour.
constexpr RenderVertexElement kBillboardVertexElements[] = {
    {0, 0, 2}, {0, 4, 1}, {0, 7, 3}, {0, 8, 3}, {0, 14, 4}};
// The two triangles 0-1-2 and 2-3-0 share the diagonal from corner 0 to corner 2. This relies on
// kCorners running round the edge of the square, so the two tables have to change together.
constexpr uint32_t kBillboardQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

} // namespace

// Without a device or a graphics engine the matching pointer stays null, and RenderPass draws
// nothing while the shader is null.
Billboard::Billboard()
{
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        mVertexDeclaration =
            device->CreateVertexDeclaration(kBillboardVertexElements, std::size(kBillboardVertexElements));
    }
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mShader = graphics->LoadShader2(kDefaultBillboardShader);
    }
}

Billboard::~Billboard()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
    }
    if (RenderDevice* device = GetEngineRenderDevice(); device != nullptr && mVertexDeclaration != nullptr)
    {
        device->DestroyVertexDeclaration(&mVertexDeclaration);
    }
}

void Billboard::Load(const LoadTable& table)
{
    Entity::Load(table);
    // Unlike the shader, the texture is replaced even when the record names none.
    SetTexture(table.GetValue("textureFileName", ""));
    // A record without a shader keeps the one the billboard was made with: an empty name would
    // replace it with nothing to draw.
    const std::string shader = table.GetValue("shaderFileName", "");
    if (!shader.empty())
    {
        SetShader(shader);
    }
    mSizeX = table.GetFloat("size.x", 1.0f);
    // Written with a comma in stored records.
    mSizeY = table.GetFloat("size,y", 1.0f);
}

// The old texture is released before the new one is requested. Without a graphics engine the
// pointer becomes null, but the name is still remembered.
void Billboard::SetTexture(const std::string& file)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        graphics->UnloadTexture(mTexture);
    }
    mTexture = graphics != nullptr ? graphics->LoadTexture(file) : nullptr;
    mTextureFileName = file;
}

void Billboard::SetShader(const std::string& file)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        graphics->UnloadShader2(mShader);
    }
    mShader = graphics != nullptr ? graphics->LoadShader2(file) : nullptr;
}

void Billboard::SetOffsetFromOrigin(const Vec3& offset)
{
    mOffsetFromOrigin = offset;
    // An attached billboard goes by its parent's region, the same choice AddToScene makes when it
    // registers the renderable.
    const Entity* holder = GetParent() != nullptr ? GetParent() : this;
    if (holder->GetRegion() != nullptr)
    {
        UpdateBoundingBox();
    }
}

// The result is in the region's frame, not the world's; the render box and the vertices both use
// it, so they move together.
Vec3 Billboard::GetDrawPosition() const
{
    return GetCoords().origin.GetRegionPosition() + mOffsetFromOrigin;
}

void Billboard::UpdateBoundingBox()
{
    // The quad turns with the camera and can reach out along any axis, so the larger size is used
    // for all three: sizes 2 and 3 give the extents (3, 3, 3).
    const float m = std::max(mSizeX, mSizeY);
    mRenderBox = ABBox(GetDrawPosition(), Vec3(m, m, m));
    SetRegionBoundingBox(mRenderBox, true);
    SetRegionBoundingBox(mRenderBox, false);
}

void Billboard::AddToScene(GraphicsScene& scene, const Frustum* frustum)
{
    Entity::AddToScene(scene, frustum);
    scene.AddRenderable(this, GetParent() != nullptr ? GetParent()->GetRegion() : GetRegion());
}

// Tests the render box, not the textured quad. The distance is written in either case, infinity
// meaning a miss; point and surface are changed only on a hit, so callers must check the distance
// first.
void Billboard::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool) const
{
    constexpr float kMiss = std::numeric_limits<float>::infinity();
    if (surface == static_cast<PhysicsSurface>(0))
    {
        out.distance = kMiss;
        return;
    }
    const float t = mRenderBox.GetIntersection(ray);
    out.distance = t;
    if (t < kMiss)
    {
        // The distance is a multiple of the ray's direction vector, so it is a length only when
        // that vector has length 1.
        out.point = ray.origin + ray.direction * t;
        out.surface = static_cast<PhysicsSurface>(0);
    }
}

int Billboard::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 1;
}

int Billboard::GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const
{
    return mShader != nullptr ? mShader->GetStyleSortOrder(style) : 0;
}

// Hands back the caller's own reference, so the result lives only as long as the style passed in.
const Name& Billboard::GetShaderStyle(int, const Name& style, RenderGenerationId, const GraphicsLight*) const
{
    return style;
}

float Billboard::GetOpacity(int, const Name&) const
{
    return 1.0f;
}

bool Billboard::GetCastsShadows(unsigned) const
{
    return false;
}

unsigned Billboard::GetLightGroup() const
{
    return 0;
}

// Fills and unlocks the indices first, then the vertices, so that a failed vertex lock can return
// with no buffer left locked. Nothing is bound or drawn unless both locks succeed.
void Billboard::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas& canvas,
                           const GraphicsScene& scene) const
{
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    if (vertices == nullptr || indices == nullptr || mShader == nullptr || device == nullptr)
    {
        return;
    }
    // This lock is counted in indices (6), the vertex lock below in bytes (4 * 56 = 224).
    uint32_t* indexTarget = indices->Lock(std::size(kBillboardQuadIndices));
    if (indexTarget == nullptr)
    {
        return;
    }
    std::memcpy(indexTarget, kBillboardQuadIndices, sizeof kBillboardQuadIndices);
    indices->Unlock();
    auto* quad = static_cast<Vertex*>(vertices->Lock(4 * sizeof(Vertex)));
    if (quad == nullptr)
    {
        return;
    }
    const Vec3 position = GetDrawPosition();
    for (int corner = 0; corner < 4; ++corner)
    {
        // Starting from a fresh Vertex leaves the unused floats of the two particle vectors at
        // zero.
        Vertex vertex;
        vertex.position = position;
        vertex.u = kCorners[corner][0];
        vertex.v = kCorners[corner][1];
        vertex.first[1] = 1.0f;
        vertex.second[1] = mSizeX;
        // Four bytes of 255 give opaque white, so the vertex colour adds no tint of its own.
        std::memset(vertex.color, 255, sizeof vertex.color);
        std::memcpy(&quad[corner], &vertex, sizeof vertex);
    }
    vertices->Unlock();

    vertices->Bind(0, sizeof(Vertex));
    indices->Bind();
    device->SetVertexDeclaration(mVertexDeclaration);
    // The shader is held through a const pointer, and the cast lifts that for the calls from Begin
    // to End.
    auto* shader = const_cast<GraphicsShader2*>(mShader);
    shader->Begin();
    // The vertices already carry their final position, so no object transform is applied: the
    // scene's matrix serves as the object matrix and the inverse is the identity.
    shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, scene.GetWorldToScreenMatrix());
    shader->SetFloat4x4(ShaderParameters::invObjectToWorldMatrix, 0, Mat4::Identity());
    shader->SetFloat(ShaderParameters::orientVertically, 0, 0.0f);
    if (mTexture != nullptr)
    {
        shader->SetTexture(ShaderParameters::baseTexture, 0, mTexture->GetTexture());
    }
    // Six indices make two triangles, read from the place in the dynamic buffer where this call's
    // indices were put.
    shader->Render(GetObjectName(), device, kRenderTriangleList, int(indices->GetStartIndex()), 6, 2, 0, 0);
    shader->End();
}

} // namespace GAME
