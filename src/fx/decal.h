#pragma once
// A texture projected onto the ground and the objects beneath a point: the collision faces inside
// a box around it that are flat enough, mapped in the decal's own frame and drawn from static
// buffers of its own. Its opacity can fade in, fade out and pulse, and it can end itself when its
// life is over. Level designers place decals; effects make dynamic ones that are not saved.
#include "engine/core/containers.h"
#include "engine/core/resetobject.h"
#include "engine/math/vec3.h"
#include "mesh/geometrybus.h"
#include "objects/entity.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsShader2;
class GraphicsTexture;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;
struct Mat4;

class Decal : public Entity, public GraphicsRenderable, public ResetObject
{
    GAME_RTTI_DECLARE(Decal)

public:
    // The vertex of projected decals and of decal sets: 36 bytes.
    struct DecalVertex
    {
        Vec3 position; // region space
        Vec3 normal;
        float u;
        float v;
        uint32_t colour;
    };
    static_assert(sizeof(DecalVertex) == 36, "the vertex declaration reads 36-byte vertices");

    // Position, normal, texture coordinate and colour on stream 0.
    static const RenderVertexElement kVertexElements[4];
    static constexpr float kPickRadius = 2.5f;

    Decal();
    ~Decal() override;
    Decal(const Decal&) = delete;
    Decal& operator=(const Decal&) = delete;

    // Entity
    // Reads the decal's own keys (the base entity's are not read), then starts its life.
    void Load(const LoadTable& table) override;
    bool IsSavedByEditor() const override { return !mDynamic; }
    // Queues the textures and the shader on the resource loader.
    bool PreLoad(bool flag) override;
    void OnMoveInLevel(Level* level) override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    using Entity::GetIntersection;
    // Picking for the editor: a sphere around a placed decal.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) const override;
    void InitialUpdate() override;
    void LogInfo() const override;

    // Places the decal at the coordinates, turned by a random angle about their second axis when
    // it rotates, and adds it to their region unless it is in one already.
    void AddToWorld(const WorldCoords& coords);
    // Projects again, when the decal is in the world or attached.
    void RebuildMesh();
    void SetDynamic(bool dynamic) { mDynamic = dynamic; }
    bool IsDynamic() const { return mDynamic; }
    // Radians above the horizontal that a face must rise to at least; stored as given.
    void SetMaxAngle(float minimumElevation) { mMinimumElevation = minimumElevation; }
    float GetMinimumElevation() const { return mMinimumElevation; }
    // The life is over (never for an endless decal).
    bool IsComplete() const { return mLife > 0 && mElapsed >= mLife; }
    // Queues the faces, the average normal and the texture axes on the debug render manager.
    void DebugRender() const;
    // The opacity now, by the fade, pulse and life laws.
    float GetOpacity() const;
    using GraphicsRenderable::GetOpacity;
    // The vertex's texture coordinates in the frame of the centre and the two texture axes.
    void MapVertex(DecalVertex& vertex, const Vec3& centre, const Vec3& uAxis, const Vec3& vAxis) const;

    bool IsActive() const { return mActive; }
    int GetElapsed() const { return mElapsed; }
    int GetLife() const { return mLife; }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    float GetVariantOffset() const { return mVariantOffset; }
    float GetVariantSize() const { return mVariantSize; }
    const std::string& GetTextureName() const { return mTextureName; }
    const mem::vector<DecalVertex>& GetVertices() const { return mVertices; }
    const mem::vector<GeometryBusAdvanced::Face>& GetFaces() const { return mFaces; }
    const Vec3& GetAverageNormal() const { return mAverageNormal; }
    // Has projected faces and the device buffers to draw them from.
    bool IsDrawable() const { return !mFaces.empty() && mVertexBuffer != nullptr && mIndexBuffer != nullptr; }
    // The texture axes of the last projection.
    const Vec3& GetUAxis() const { return mUAxis; }
    const Vec3& GetVAxis() const { return mVAxis; }

    // GraphicsRenderable
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override;
    // Decals with a life sort after the permanent ones.
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned) const override { return false; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

    // ResetObject: the device buffers go before a reset and are rebuilt by the next draw.
    void PreDeviceReset() override;
    void PostDeviceReset() override;

    // The device when it is still the running graphics engine's; null once that has gone, when
    // what was made on it can no longer be destroyed through it.
    static RenderDevice* LiveDevice(RenderDevice* device);
    // Sets the object-to-world, object-to-screen and normal matrices of a region-space pass.
    static void SetTransformParameters(GraphicsShader2& shader, const RenderablePass& pass,
                                       const GraphicsScene& scene);

protected:
    void UpdateSelf(int ms) override;

private:
    bool IsPlaced() const { return IsInWorld() || GetParent() != nullptr; }
    // The elapsed time `ms` later, held within an int without changing what it shows.
    int Advanced(int elapsed, int ms) const;
    void CreateGeometry();
    void DestroyBuffers();
    void ReleaseResources();

    bool mActive = false;
    bool mLoaded = false;
    bool mDynamic = false;
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mVariantOffset = 0.0f;
    float mVariantSize = 1.0f;
    float mMinOpacity = 0.0f;
    float mMaxOpacity = 1.0f;
    float mMinimumElevation = 0.0f;
    int mElapsed = 0;
    int mLife = 0;
    int mFadeIn = 0;
    int mFadeAfter = 0;
    int mPeriod = 0;
    bool mTerrainOnly = false;
    bool mRotate = true;
    std::string mTextureName;
    std::string mBumpTextureName;
    mem::vector<DecalVertex> mVertices;
    mem::vector<GeometryBusAdvanced::Face> mFaces;
    RenderDevice* mDevice = nullptr;
    RenderVertexBuffer* mVertexBuffer = nullptr;
    RenderIndexBuffer* mIndexBuffer = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
    GraphicsShader2* mShader = nullptr;
    const GraphicsTexture* mTexture = nullptr;
    const GraphicsTexture* mBumpTexture = nullptr;
    Vec3 mAverageNormal{0.0f, 1.0f, 0.0f};
    Vec3 mUAxis;
    Vec3 mVAxis;
    bool mRebuild = false;
};

} // namespace GAME
