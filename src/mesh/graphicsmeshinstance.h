#pragma once
// A drawn copy of a mesh: the mesh resource with its own pose and animation channel, texture and
// shader overrides, placement, scale and bounds, see-through sections, a dissolve, a global fade
// and an optional effect. Every resource it names is a counted reference taken from the graphics
// engine's managers and released exactly once. The state half lives in graphicsmeshinstance.cpp,
// the drawing half (passes, shaders, parameters) in graphicsmeshinstancerender.cpp.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/mat4.h"
#include "engine/math/obbox.h"
#include "mesh/animchannel.h"
#include "mesh/graphicsmesh.h"
#include "mesh/skeletalpose.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GMIEffect;
class GraphicsShader2;
class GraphicsTexture;
class NetPacketInBuffer;
class NetPacketOutBuffer;
class Region;
struct Frustum;
struct Ray;

class GraphicsMeshInstance : public GraphicsRenderable
{
public:
    struct Dissolve
    {
        bool dissolving = false;
        bool undissolving = false;
        int32_t duration = 1; // milliseconds
        float param = 0.0f;   // 0 intact, 1 dissolved
        Color color{1.0f, 0.0f, 0.0f, 1.0f};
        GraphicsShader2* overrideShaderUsed = nullptr; // not held: the override shader holds it
        GraphicsTexture* texture = nullptr;            // one reference held
        bool isDissolved = false;
        bool useOverrideShader = false;
    };
    struct Fade
    {
        bool fading = false;
        bool unfading = false;
        int32_t duration = 1; // milliseconds
        float param = 1.0f;   // 1 fully shown
        bool isFaded = false;
    };
    // The four texture kinds, each a whole-instance override and a list by material number.
    enum TextureKind : int
    {
        kTextureBase = 0,
        kTextureBump = 1,
        kTextureSpec = 2,
        kTextureGlow = 3,
        kNumTextureKinds = 4,
    };

    GraphicsMeshInstance();
    // Starts from the defaults, then assigns.
    GraphicsMeshInstance(GraphicsMeshInstance& other);
    // Takes the mesh, the shaders but the dissolve shader, the base, bump and specular overrides
    // and lists (each reloaded by name), the dissolve record but its colour, the fade record, the
    // placement, the boxes, the tint and the shadow settings. What the target held is released.
    GraphicsMeshInstance& operator=(GraphicsMeshInstance& other);
    ~GraphicsMeshInstance() override;

    // ---- Mesh and resources (names are file names; a null name clears) ----
    // Loads the named mesh through the mesh manager.
    void SetMesh(const char* fileName);
    // Takes over one reference to the mesh (a mesh without a manager is the caller's to keep).
    void SetMesh(const GraphicsMesh* mesh);
    GraphicsMesh* GetMesh() const { return mesh; }
    // A mesh is set, loaded and initialised successfully.
    bool IsValid() const;
    bool IsMeshLoaded() const;
    // Releases the previous dbr shader, loads the named one and queues it urgently.
    void SetDbrShader(const std::string& name);
    void SetTransparentDbrShader(const std::string& name);
    const std::string& GetDbrShaderName() const { return dbrShaderName; }
    void DisableDbrShader(bool disable) { dbrEnabled = !disable; }
    GraphicsShader2* SetDbrOverrideShader(const char* fileName);
    GraphicsShader2* SetOverrideShader(const char* fileName);
    GraphicsShader2* GetOverrideShader() const { return overrideShader; }
    // Releases the override shader when the argument is null or is that shader.
    void UnloadOverrideShader(const GraphicsShader2* shader);

    void SetBaseTexture(const char* name) { SetTexture(kTextureBase, name); }
    void SetBumpTexture(const char* name) { SetTexture(kTextureBump, name); }
    void SetSpecTexture(const char* name) { SetTexture(kTextureSpec, name); }
    void SetGlowTexture(const char* name) { SetTexture(kTextureGlow, name); }
    void SetBaseTexture(const char* name, unsigned material) { SetTexture(kTextureBase, name, material); }
    void SetBumpTexture(const char* name, unsigned material) { SetTexture(kTextureBump, name, material); }
    void SetSpecTexture(const char* name, unsigned material) { SetTexture(kTextureSpec, name, material); }
    void SetGlowTexture(const char* name, unsigned material) { SetTexture(kTextureGlow, name, material); }
    GraphicsTexture* GetBaseTexture() const { return textures[kTextureBase]; }
    GraphicsTexture* GetBumpTexture() const { return textures[kTextureBump]; }
    GraphicsTexture* GetSpecTexture() const { return textures[kTextureSpec]; }
    GraphicsTexture* GetGlowTexture() const { return textures[kTextureGlow]; }
    GraphicsTexture* GetBaseTexture(unsigned material) const { return GetTexture(kTextureBase, material); }
    GraphicsTexture* GetBumpTexture(unsigned material) const { return GetTexture(kTextureBump, material); }
    GraphicsTexture* GetSpecTexture(unsigned material) const { return GetTexture(kTextureSpec, material); }
    GraphicsTexture* GetGlowTexture(unsigned material) const { return GetTexture(kTextureGlow, material); }
    std::string GetBaseTextureName() const { return GetTextureName(kTextureBase); }
    std::string GetBumpTextureName() const { return GetTextureName(kTextureBump); }
    std::string GetSpecTextureName() const { return GetTextureName(kTextureSpec); }
    std::string GetGlowTextureName() const { return GetTextureName(kTextureGlow); }
    std::string GetBaseTextureName(unsigned m) const { return GetTextureName(kTextureBase, m); }
    std::string GetBumpTextureName(unsigned m) const { return GetTextureName(kTextureBump, m); }
    std::string GetSpecTextureName(unsigned m) const { return GetTextureName(kTextureSpec, m); }
    std::string GetGlowTextureName(unsigned m) const { return GetTextureName(kTextureGlow, m); }
    unsigned GetBaseTexturesSize() const { return GetTexturesSize(kTextureBase); }
    unsigned GetBumpTexturesSize() const { return GetTexturesSize(kTextureBump); }
    unsigned GetSpecTexturesSize() const { return GetTexturesSize(kTextureSpec); }
    unsigned GetGlowTexturesSize() const { return GetTexturesSize(kTextureGlow); }
    void ClearBaseTextures() { ClearTextures(kTextureBase); }
    void ClearBumpTextures() { ClearTextures(kTextureBump); }
    void ClearSpecTextures() { ClearTextures(kTextureSpec); }
    void ClearGlowTextures() { ClearTextures(kTextureGlow); }
    // The kind-indexed forms the named ones above go through.
    void SetTexture(TextureKind kind, const char* name);
    // Grows the list to material + 1 entries (new ones empty) and loads the entry.
    void SetTexture(TextureKind kind, const char* name, unsigned material);
    // Null beyond the end of the list.
    GraphicsTexture* GetTexture(TextureKind kind, unsigned material) const
    {
        const mem::vector<GraphicsTexture*>& list = textureLists[kind];
        return material < list.size() ? list[material] : nullptr;
    }
    // "" when none.
    std::string GetTextureName(TextureKind kind) const;
    std::string GetTextureName(TextureKind kind, unsigned material) const;
    unsigned GetTexturesSize(TextureKind kind) const { return unsigned(textureLists[kind].size()); }
    // Releases every entry and empties the list.
    void ClearTextures(TextureKind kind);
    // Queues the mesh (urgent with all); with all also every texture and shader override.
    void PreLoad(bool all);

    // ---- Appearance ----
    void SetDiffuseColor(const Color& color) { diffuseColor = color; }
    void SetHighlight(float amount) { highlight = amount; }
    float GetHighlight() const { return highlight; }
    void SetOutlined(bool on) { outlined = on; }
    void SetOutlineColor(const Color& color) { outlineColor = color; }
    void SetOutlineThickness(float thickness) { outlineThickness = thickness; }
    void SetLightGroup(unsigned group) { lightGroup = group; }
    void SetCastsShadows(bool casts) { castsShadows = casts; }
    void SetShadowBias(float bias) { shadowBias = bias; }
    float GetShadowBias() const { return shadowBias; }
    void SetGlobalBlendAlphaMultiplier(float m) { globalBlendAlphaMultiplier = m; }
    void SetMaxGlobalBlendAlphaMultiplier(float m) { maxGlobalBlendAlphaMultiplier = m; }
    // The smaller of the multiplier and its maximum.
    float GetGlobalBlendAlphaMultiplier() const;
    // One value per mesh bone: +infinity draws the bone opaque in the first pass set, a finite
    // value fades it in the second. A bone past the end counts as +infinity.
    void SetBoneTransparancies(const mem::vector<float>& values) { boneTransparencies = values; }
    // The bone's see-through value; +infinity for a bone past the end of the list.
    float GetBoneTransparency(int bone) const;

    // ---- Animation ----
    int GetNumAnimChannels() const { return 1; }
    // The single channel for index 0; null for any other index.
    AnimChannel* GetAnimChannel(int index) { return index == 0 ? &animChannel : nullptr; }
    const AnimChannel* GetAnimChannel(int index) const { return index == 0 ? &animChannel : nullptr; }
    // The channel plays an animation or blends one out.
    bool GetIsPlayingAnimation() const;
    bool IsAnimationValid() const;
    SkeletalPose& GetSkeletalPose() { return skeletalPose; }
    const SkeletalPose& GetSkeletalPose() const { return skeletalPose; }
    void SetSkeletalPose(const SkeletalPose& pose) { skeletalPose = pose; }

    // ---- Effects (the instance owns the installed one) ----
    // The installed effect is cleaned with the new one and retired; the new one is installed.
    void InstallGMIEffect(GMIEffect* newEffect);
    // Retires the installed effect (deleted at the next Update).
    void RemoveEffect();
    GMIEffect* GetEffect() const { return effect; }

    // ---- Dissolve and fade (colours 0-255, durations in seconds) ----
    void BeginDissolve(int r, int g, int b, float seconds, const std::string& texture,
                       bool useOverrideShader);
    void BeginUnDissolve(int r, int g, int b, float seconds, const std::string& texture,
                         bool useOverrideShader);
    void BeginFade(int r, int g, int b, float seconds);
    void BeginUnFade(int r, int g, int b, float seconds);
    float GetDissolveParam() const { return dissolve.param; }
    bool GetIsDissolved() const { return dissolve.isDissolved; }
    bool GetIsFaded() const { return fade.isFaded; }
    bool GetIsDissolving() const { return dissolve.dissolving || fade.fading; }
    bool GetIsUnDissolving() const { return dissolve.undissolving || fade.unfading; }
    const Dissolve& GetDissolve() const { return dissolve; }
    const Fade& GetFade() const { return fade; }

    // Steps the effect, the dissolve and fade timelines and the channel; motion is the root
    // motion turned by the root bone's bind frame and scaled, zero when nothing plays.
    void Update(int elapsedMs, Vec3& motion, bool rootBoneOnly);

    // ---- See-through sections ----
    // Marks the sections this frame when a hit box (or, without testHitBoxes, the mesh) meets
    // the frustum; region and colour are not read.
    void SetTransparency(const Frustum& frustum, Region* region, const Color& color, bool testHitBoxes);
    // Marked sections fade toward minOpacity (at most 0.75), free ones climb back to 1.
    void UpdateSectionOpacities(int elapsedMs, float minOpacity);
    void SetSectionOpacity(float opacity, unsigned section);
    unsigned GetNumSections() const { return unsigned(sectionOpacities.size()); }
    bool IsTransparent() const;
    // Opacity of the section, "FadeIn" sections inverted.
    float GetSectionOpacity(int section) const;

    // ---- Pose and bounds ----
    void UpdatePose(const GraphicsMeshInstance* parent, bool force);
    // Builds the bone transforms when none exist yet.
    void PrepareForRendering();
    // Bone transforms exist (always true for a mesh without bones once posed).
    bool IsPoseSetUp() const { return poseSetUp; }
    // Turns object-space bone frames into the bone-relative pose.
    void SetPoseFromObjectSpace(const SkeletalPose& objectPose);
    // As above, with a bone under a root placed through the given frame.
    void SetPoseFromObjectSpace(const SkeletalPose& objectPose, const Coords& frame);
    void SetScale(const Vec3& newScale);
    const Vec3& GetScale() const { return scale; }
    void SetObjectToRegionCoords(const Coords& coords);
    const Coords& GetObjectToRegionCoords() const { return objectToRegionCoords; }
    void SetUnloadedBoundingBoxExtents(float extents) { unloadedBoundingBoxExtents = extents; }
    float GetUnloadedBoundingBoxExtents() const { return unloadedBoundingBoxExtents; }
    void UpdateBoundingBox(bool force);
    void UpdateRegionSpaceBoundingBox();
    const ABBox& GetObjectSpaceBoundingBox() const { return objectSpaceBox; }
    const ABBox& GetRegionSpaceABBox() const { return regionSpaceABBox; }
    const OBBox& GetRegionSpaceOBBox() const { return regionSpaceOBBox; }
    // The skinning transforms, one per mesh bone; null before the first pose update.
    const Coords* GetBoneCoords() const { return boneCoords.get(); }

    // ---- Queries (rays in object space) ----
    // The physics mesh when the mesh has one; else, for surfaces other than 0 and 8, the
    // posed hit boxes or the object box. Distance +infinity on a miss.
    void GetIntersection(const Ray& ray, Intersection& result, PhysicsSurface surface) const;
    // False when a "BlockLOS" hit box meets the ray before the distance.
    bool CheckLOS(const Ray& ray, float distance) const;
    virtual void GetNormal(const Ray& ray, Vec3& normal) const;
    void GetAllAttachedPoints(mem::vector<Name>& names) const;

    // ---- State ----
    // The pose in its short save form, then the object box (centre, half extents).
    void SaveState(BinaryWriter& writer) const;
    // False with a log line, the instance unchanged, for a cut-short or oversized record.
    bool RestoreState(BinaryReader& reader);
    void WriteReplicationData(NetPacketOutBuffer& buffer) const;
    bool ReadReplicationData(NetPacketInBuffer& buffer);

    // ---- Debugging ----
    // Draws every posed hit box, scaled and moved by offset, with the debug render manager.
    void RenderHitBoxes(Region* region, const Vec3& offset) const;
    void RenderBoundingBox(const Vec3& offset) const;

    // ---- The renderable ----
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override { return regionSpaceABBox; }
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    float GetOpacity(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned light) const override;
    unsigned GetLightGroup() const override { return lightGroup; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    // No output.
    void LogInfo() const override {}
    // Sets every instance parameter the shader declares for the pass, the mesh made available
    // this frame by the caller (RenderPass does).
    virtual void SetShaderParameters(GraphicsShader2* shader, int material, int pass,
                                     const GraphicsMesh::MeshRenderInfo& info) const;
    virtual void SetIgnoreLightShadows(unsigned light) { ignoreLightShadows = light; }
    // First index = the face set's first face x 3, count = its face count.
    virtual void GetPassFaces(int faceSet, int& firstIndex, int& faceCount,
                              const GraphicsMesh::MeshRenderInfo& info) const;

    // ---- Fields (the owner may read them; the setters above keep the boxes in step) ----
    GraphicsMesh* mesh = nullptr;
    GraphicsShader2* dbrShader = nullptr;
    GraphicsShader2* transparentDbrShader = nullptr;
    GraphicsShader2* dbrOverrideShader = nullptr;
    GraphicsShader2* overrideShader = nullptr;
    GraphicsShader2* dissolveShader = nullptr;
    float unloadedBoundingBoxExtents = 0.0f;
    bool boxRestored = false;
    GraphicsTexture* textures[kNumTextureKinds] = {}; // base, bump, spec, glow
    mem::vector<GraphicsTexture*> textureLists[kNumTextureKinds];
    Coords objectToRegionCoords = Coords::Identity();
    AnimChannel animChannel;
    SkeletalPose skeletalPose;
    std::unique_ptr<Coords[]> boneCoords;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    ABBox objectSpaceBox{Vec3(), Vec3()};
    OBBox regionSpaceOBBox;
    ABBox regionSpaceABBox{Vec3(), Vec3()};
    Color diffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
    float highlight = 0.0f;
    bool outlined = false;
    Color outlineColor{1.0f, 1.0f, 1.0f, 1.0f};
    float outlineThickness = 0.0f;
    mem::vector<float> sectionOpacities;
    std::vector<bool> sectionHidden;
    bool castsShadows = true;
    uint32_t ignoreLightShadows = 0;
    float shadowBias = 0.0f;
    mem::vector<GMIEffect*> retiredEffects;
    GMIEffect* effect = nullptr;
    uint32_t lightGroup = 0;
    float globalBlendAlphaMultiplier = 1.0f;
    float maxGlobalBlendAlphaMultiplier = 1.0f;
    Dissolve dissolve;
    Fade fade;
    mem::vector<float> boneTransparencies;
    std::string dbrShaderName;
    bool dbrEnabled = true;
    bool entitiesPending = false;

private:
    // ---- State half helpers ----
    void ReleaseAll();
    void ReleaseEntities();
    // Forgets what was made for the mesh being replaced: bone transforms and dissolve shader.
    void DropMeshState();
    // Retires the installed effect after cleaning it with the replacement.
    void RetireEffect(GMIEffect* replacement);
    void StepDissolve(int elapsedMs);
    void StepFade(int elapsedMs);
    // Both public forms; with a frame, roots take their object-space entry as it stands.
    void SetPoseFromObjectSpaceWith(const SkeletalPose& objectPose, const Coords* frame);
    // The pose and box read into copies; applied only when the whole record is sound.
    bool ApplyRestored(const SkeletalPose& pose, const ABBox& box);

    // ---- Drawing half helpers (graphicsmeshinstancerender.cpp) ----
    // With bone transparencies the layout doubles to 2F passes.
    bool HasBoneTransparencies() const { return !boneTransparencies.empty(); }
    // GetSectionOpacity for a mesh already made available.
    float AvailableSectionOpacity(int section) const;
    // The see-through variant is wanted: the pass's section is below 1, or a fade runs or ended.
    bool WantsTransparentShader(int pass) const;
    // The indexes of every parameter a pass sets, found on the shader once per parameter table.
    struct ShaderHandles
    {
        const GraphicsShader2* shader = nullptr;
        uint64_t layout = 0;
        int index[19] = {};
    };
    // The matrices of the last pass drawn and what they were made from: the passes of one
    // instance in one view share them.
    struct PassMatrices
    {
        Coords regionToScene;
        Coords objectToRegion;
        Vec3 scale;
        Mat4 worldToScreen;
        Mat4 worldToCamera;
        Mat4 objectToWorld;
        Mat4 objectToScreen;
        Mat4 objectToCamera;
        Mat4 normal;
        bool valid = false;
    };
    // Made on the first draw, so that instances never drawn carry none of it.
    struct DrawCache
    {
        // A pass's shader and the next one (a depth or shadow style) alternate within a frame.
        ShaderHandles handles[2];
        uint32_t nextHandles = 0;
        PassMatrices matrices;
        // The bone transforms in the shader's row form, made once per pose for every pass.
        mem::vector<float> boneRows;
        uint64_t boneRowsVersion = 0;
        // Names these rows to the shaders, so that passes after the first need not copy them.
        uint64_t boneRowsStamp = 0;
        // The last opacity and its transparency value.
        bool transparencyKnown = false;
        float transparencyBase = 0.0f;
        float transparency = 0.0f;
    };
    const ShaderHandles& HandlesFor(const GraphicsShader2& shader) const;
    const PassMatrices& MatricesFor(const RenderablePass& pass, const GraphicsScene& scene) const;

    bool poseSetUp = false;
    mutable std::unique_ptr<DrawCache> drawCache;
    // Counts the changes of boneCoords, so that what is made from them can tell it is stale.
    uint64_t boneCoordsVersion = 1;
};

} // namespace GAME
