#pragma once
// A camera-facing textured quad placed in the world: one particle-style vertex set at its
// position, which the particle shader turns into a square of its size.
#include "engine/math/abbox.h"
#include "objects/entity.h"
#include "render/graphicsrenderable.h"

#include <string>

namespace GAME
{

class GraphicsShader2;
class GraphicsTexture;
class RenderVertexDeclaration;

class Billboard : public Entity, public GraphicsRenderable
{
    GAME_RTTI_DECLARE(Billboard)

public:
    // 56 bytes: position, texture coordinates, the two particle vectors, colour (b, g, r, a).
    struct Vertex
    {
        Vec3 position;
        float u = 0.0f;
        float v = 0.0f;
        float first[4] = {};
        float second[4] = {};
        uint8_t color[4] = {};
    };
    static_assert(sizeof(Vertex) == 56);

    // Needs the render device (when there is one) for its vertex declaration.
    Billboard();
    ~Billboard() override;
    Billboard(const Billboard&) = delete;
    Billboard& operator=(const Billboard&) = delete;

    void Load(const LoadTable& table) override;

    // Each replaces the resource held, through its manager.
    void SetTexture(const std::string& file);
    void SetShader(const std::string& file);
    // The name the texture was asked for, loaded or not.
    const std::string& GetTextureFileName() const { return mTextureFileName; }
    // Moves the drawn quad away from the entity's position; the box follows when it is in a region.
    void SetOffsetFromOrigin(const Vec3& offset);
    const Vec3& GetOffsetFromOrigin() const { return mOffsetFromOrigin; }
    float GetSizeX() const { return mSizeX; }
    float GetSizeY() const { return mSizeY; }

    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) const override;
    using Entity::GetIntersection;
    void LogInfo() const override {}

    // GraphicsRenderable
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return mRenderBox; }
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int, const Name&) const override { return mShader; }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int, const Name&) const override { return mTexture; }
    float GetOpacity(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned lightId) const override;
    unsigned GetLightGroup() const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

private:
    // The quad's place: the entity's position plus the offset.
    Vec3 GetDrawPosition() const;

    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    const GraphicsTexture* mTexture = nullptr;
    const GraphicsShader2* mShader = nullptr;
    float mSizeX = 1.0f;
    // Only enlarges the box: the shader squares the quad by the x size.
    float mSizeY = 1.0f;
    Vec3 mOffsetFromOrigin;
    ABBox mRenderBox;
    std::string mTextureFileName;
};

} // namespace GAME
