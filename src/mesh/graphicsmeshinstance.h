#pragma once
// A drawn copy of a mesh: the mesh resource, its textures and shaders, its pose and animation
// channel, scale, bounds and the colours and fading it is drawn with. First version: what the
// entities that own one read and write; drawing passes come with the renderer's meshes.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "mesh/animchannel.h"
#include "mesh/skeletalpose.h"
#include "render/graphicsrenderable.h"

#include <string>

namespace GAME
{

class BinaryReader;
class GraphicsMesh;
class GraphicsShader2;
class Region;
struct Frustum;
struct Ray;

class GraphicsMeshInstance : public GraphicsRenderable
{
public:
    // The four texture kinds, each a single name and a list by mesh section.
    enum TextureKind : int
    {
        kTextureBase = 0,
        kTextureBump = 1,
        kTextureSpec = 2,
        kTextureGlow = 3,
        kNumTextureKinds = 4,
    };

    GraphicsMeshInstance();
    ~GraphicsMeshInstance() override;
    GraphicsMeshInstance(const GraphicsMeshInstance&) = delete;
    GraphicsMeshInstance& operator=(const GraphicsMeshInstance&) = delete;

    // Loads the named mesh through the render engine's mesh manager (none without one) and
    // releases the previous; null or empty leaves no mesh.
    void SetMesh(const char* fileName);
    // Holds a mesh made by the caller (not released by the instance).
    void SetMesh(GraphicsMesh* mesh);
    GraphicsMesh* GetMesh() const { return mMesh; }
    // True when there is a mesh and it is loaded.
    bool IsMeshLoaded() const;
    // With a name, releases the current override shader and loads the named one through the
    // render engine's shader manager: every pass is then drawn with it. With null, releases it and
    // the instance draws with its own shaders again. Returns the override now in use.
    GraphicsShader2* SetOverrideShader(const char* fileName);
    GraphicsShader2* GetOverrideShader() const { return mOverrideShader; }
    void SetDbrShader(const std::string& name) { mDbrShader = name; }
    const std::string& GetDbrShader() const { return mDbrShader; }

    // A null name clears the kind's single texture.
    void SetBaseTexture(const char* name) { SetTexture(kTextureBase, name); }
    void SetBumpTexture(const char* name) { SetTexture(kTextureBump, name); }
    void SetSpecTexture(const char* name) { SetTexture(kTextureSpec, name); }
    void SetGlowTexture(const char* name) { SetTexture(kTextureGlow, name); }
    void SetBaseTexture(const char* name, unsigned section) { SetTexture(kTextureBase, name, section); }
    void SetBumpTexture(const char* name, unsigned section) { SetTexture(kTextureBump, name, section); }
    void SetSpecTexture(const char* name, unsigned section) { SetTexture(kTextureSpec, name, section); }
    void SetGlowTexture(const char* name, unsigned section) { SetTexture(kTextureGlow, name, section); }
    void ClearBaseTextures() { ClearTextures(kTextureBase); }
    void ClearBumpTextures() { ClearTextures(kTextureBump); }
    void ClearSpecTextures() { ClearTextures(kTextureSpec); }
    void ClearGlowTextures() { ClearTextures(kTextureGlow); }
    void SetTexture(TextureKind kind, const char* name);
    void SetTexture(TextureKind kind, const char* name, unsigned section);
    void ClearTextures(TextureKind kind);
    // The single texture ("" when none) and the section's ("" when none).
    const std::string& GetTexture(TextureKind kind) const { return mTextures[kind]; }
    std::string GetTexture(TextureKind kind, unsigned section) const;
    unsigned GetNumSectionTextures(TextureKind kind) const { return unsigned(mSectionTextures[kind].size()); }

    // Advances the channel; timeOnly advances time without touching the pose. The root motion is
    // the animation's displacement over the update.
    void Update(int elapsed, Vec3& rootMotion, bool timeOnly);
    // Moves the fade opacities toward the floor while transparent and back to 1 while not.
    void UpdateSectionOpacities(int elapsed, float floor);
    // Builds the pose: the parent's bones where this skeleton shares none of its own (a carried
    // actor copies its carrier's pose before this), else the mesh's bind frames for bones it
    // lacks. Marks the pose set up.
    void UpdatePose(const GraphicsMeshInstance* parent, bool force);
    void SetPoseFromObjectSpace(const SkeletalPose& pose) { mPose = pose; }
    // The object-space box: the mesh's bounding box scaled, or the unloaded extents around the
    // origin while the mesh is not loaded.
    void UpdateBoundingBox(bool force);
    // The region-space box from the object box and the coords.
    void UpdateRegionSpaceBoundingBox();
    // A saved pose and object box (centre, half extents): the pose counts as set up and the
    // region box follows. False, nothing changed, when the bytes are cut short or malformed.
    bool RestoreState(BinaryReader& reader);
    // Queues the mesh with the resource loader.
    void PreLoad(bool flag);
    // Transparent while the region box meets the frustum; the colour is not read.
    void SetTransparency(const Frustum& frustum, Region* region, const Color& colour, bool flag);
    bool IsTransparent() const { return mTransparent; }
    // The local ray against the object box; distance +infinity on a miss.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface) const;
    // False when the ray meets the object box before the distance.
    bool CheckLOS(const Ray& ray, float distance) const;
    // The object-box face normal where the local ray enters; false on a miss.
    bool GetNormal(const Ray& ray, Vec3& normal) const;

    int GetNumAnimChannels() const { return 1; }
    // Unchecked: 0 is the only channel.
    AnimChannel* GetAnimChannel(int) { return &mChannel; }
    const AnimChannel* GetAnimChannel(int) const { return &mChannel; }
    SkeletalPose& GetPose() { return mPose; }
    const SkeletalPose& GetPose() const { return mPose; }
    // Set up when the channel plays nothing or the pose is built.
    bool IsReadyToDraw() const { return !mChannel.IsPlaying() || mPoseSetUp; }
    // The pose has been built for the current animation time.
    bool IsPoseSetUp() const { return mPoseSetUp; }
    bool HasPendingDraw() const
    {
        return pendingDraw[0] || pendingDraw[1] || pendingDraw[2] || pendingDraw[3];
    }
    const ABBox& GetRegionSpaceBoundingBox() const { return mRegionBox; }

    // The renderable: the region-space box and the shadow switch; the mesh's passes come with
    // the renderer's meshes, until then the instance draws none.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return mRegionBox; }
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned lightId) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

    // Fields the owner reads and writes directly.
    Vec3 scale{1.0f, 1.0f, 1.0f};
    ABBox objectBox;
    float unloadedExtents = 10.0f;
    GraphicsShader2* transparentShader = nullptr;
    bool castsShadows = true;
    float shadowBias = 0.0f;
    bool outline = false;
    Color outlineColor;
    float outlineThickness = 0.0f;
    Color tint{1.0f, 1.0f, 1.0f, 1.0f};
    float ambientHighlight = 0.0f;
    Coords coords = Coords::Identity();
    bool dissolved = false;
    float fadeOpacity[2] = {1.0f, 1.0f};
    bool pendingDraw[4] = {false, false, false, false};

private:
    void ReleaseMesh();

    GraphicsMesh* mMesh = nullptr;
    bool mOwnsReference = false;
    GraphicsShader2* mOverrideShader = nullptr;
    std::string mDbrShader;
    std::string mTextures[kNumTextureKinds];
    mem::vector<std::string> mSectionTextures[kNumTextureKinds];
    SkeletalPose mPose;
    bool mPoseSetUp = false;
    AnimChannel mChannel;
    ABBox mRegionBox;
    bool mTransparent = false;
};

} // namespace GAME
