#pragma once
// The live instance of one emitter definition: it keeps its own clock, emits particles along the
// path it moved, ages, moves and colours them, and reports their box. The definition is never kept:
// every call that needs it receives it.
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "engine/math/coords.h"
#include "engine/worldcoords.h"
#include "fx/emitterbone.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <string>

namespace GAME
{

class DecalType;
class EffectEntity;
class EmitterData;
class EmitterLight;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class RenderDevice;
class RenderVertexDeclaration;
struct Frustum;

// Sixteen 4-byte fields; the render pass reads them in this order.
struct EmitterParticle
{
    float life = 0.0f;
    float age = 0.0f;
    float rotation = 0.0f;
    float size = 0.0f;
    float stretch = 0.0f;
    int32_t frame = 0;
    Vec3 position;
    Vec3 velocity;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(EmitterParticle) == 64, "particles are sixteen 4-byte fields");

// Starts a particle at the position with the velocity. Moving to the centre turns the velocity
// towards it and shortens the life to the flight time.
void EmitterParticleStart(EmitterParticle& particle, const Vec3& position, const Vec3& centre,
                          const Vec3& velocity, const EmitterData* data);

// The uniform Catmull-Rom spline through p1 (t = 0) and p2 (t = 1).
Vec3 CatmullRomPoint(float t, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);

// One corner of a particle's quad; the shader expands and turns the quad.
struct EmitterVertex
{
    Vec3 position;
    float uv[2];
    // The quad's up axis (the velocity when aligning to it) and the particle's stretch.
    float axis[4];
    // Rotation in radians, size, speed when stretched, 0.
    float rotation[4];
    float color[4];
};
static_assert(sizeof(EmitterVertex) == 68, "emitter vertices are seventeen floats");

// The vertex indices of the particles drawn with one texture frame.
struct EmitterFaceGroup
{
    mem::vector<uint32_t> indices;
    int32_t count = 0;
};

class Emitter : public GraphicsRenderable
{
public:
    static constexpr uint32_t kMaxParticles = 10000;
    // Slack kept above the need so the array is not resized every frame.
    static constexpr uint32_t kCapacitySlack = 100;

    explicit Emitter(const EmitterData* data);
    ~Emitter() override;
    // Two emitters never share a light, face groups or resource references.
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // One frame: advance the clock, emit, simulate; the particles' box goes into bounds.
    void Update(const WorldCoords& coords, ABBox& bounds, const EmitterData* data,
                const mem::vector<EmitterBone>* bones);
    // Restarts the emitter clock and the rotation; live particles and the emission debt stay.
    void Reset(const EmitterData* data);
    // Asks the resource loader for the texture and shaders ahead of the first update.
    void PreLoad(bool load);

    void StartEmitting();
    void StopEmitting() { mStopped = true; }
    void SetPause(bool pause) { mPaused = pause; }
    void DisableLooping() { mLoopingAllowed = false; }
    void SetScale(float scale) { mScale = scale; }
    void SetParentEntity(EffectEntity* parent) { mParent = parent; }
    void SetEditorRegion(Region* region) { mEditorRegion = region; }
    void SetLocalOrientFix(bool fix) { mLocalOrientFix = fix; }
    void SetCanBeSoft(bool canBeSoft) { mCanBeSoft = canBeSoft; }
    void SetBoundingBox(const ABBox& box);
    void SetAnchored(bool anchored) { mAnchored = anchored; }

    int GetNumParticles() const { return mCount; }
    const EmitterParticle* GetParticles() const { return mParticles.data(); }
    uint32_t GetCapacity() const { return mCapacity; }
    bool HasActiveParticles() const { return mCount > 0; }
    bool HasEmittedParticles() const { return mEmitted > 0; }
    bool GetIsEmitLocally() const { return mEmitLocally; }
    EmitterLight* GetLight() const { return mLight; }
    float GetEmitterTime() const { return mEmitterTime; }
    const Coords& GetRotation() const { return mRotation; }
    // 0 for a looping definition, else how far the emitter clock is through the duration; a
    // duration of 0 or less counts as done.
    float GetProgress(const EmitterData* data) const;
    bool IsComplete() const { return mCount == 0 && (mFinished || mStopped); }

    void IncrementXRot(float radians);
    void IncrementYRot(float radians);
    void IncrementZRot(float radians);

    // Queues the measuring frame and the spawn shape's outline in the particle editor.
    void DrawDebugLines(const EmitterData* data) const;

    // Anchors (beams between two moving points): each call appends the anchor's newest position.
    // Anchored emission waits until both anchors have one.
    void SetAnchor1(const WorldVec3& position);
    void SetAnchor2(const WorldVec3& position);

    // Files the light and, when enabled, the emitter into the scene being built.
    void AddToScene(GraphicsScene& scene, const Frustum* frustum);
    // A smoothed cost of the last update and render passes, for the effect's budget.
    float GetFrameScore();
    // Bytes held by the emitter and its arrays.
    uint32_t CalculateMemoryUsage() const;

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

    // ---- Resources (emitterresources.cpp) ----
    // Each follows its name in the definition; a resource that fails to load is asked for again
    // at the next refresh.
    void UpdateTexture(const EmitterData* data);
    // Also decides whether soft particles are allowed now.
    void UpdateShader(const EmitterData* data);
    // Loads the shader under its base name and, for the three particle shaders, its soft variant.
    void ReloadShader(const EmitterData* data);
    void UpdateDropDecal(const EmitterData* data);
    // The three updates above, as Reset and the particle editor refresh them.
    void RefreshResources(const EmitterData* data);
    // Queues the texture and both shaders on the resource loader, each when present.
    void QueueResources() const;
    // Lets go of the texture, both shaders and the drop decal type (the destructor's part).
    void ReleaseResources();
    // The soft shader for the emissive style while soft particles are allowed, else the shader.
    const GraphicsShader2* GetShaderForStyle(const Name& style) const;
    const GraphicsShader2* GetSoftShader() const { return mSoftShader; }
    const DecalType* GetDropDecalType() const { return mDropDecalType; }
    // ---- end of resources ----

private:
    void TimerTick();
    bool IsLooping(const EmitterData* data) const;
    void AllocateParticleArray(const EmitterData* data);
    void EmitParticles(const EmitterData* data, const mem::vector<EmitterBone>* bones);
    void EmitParticle(const Coords& coords, const EmitterData* data, int unused);
    void UpdateParticles(const EmitterData* data);
    void UpdateForRegionChange(const EmitterData* data);
    void DropDecal(const EmitterParticle& particle);
    void CreateVertexDeclaration();
    // The light, the vertex declaration and the face groups (the destructor's part).
    void DestroyRenderState();
    // One group per texture frame, each with room for every particle; false when it cannot be made.
    bool RebuildFaceGroup() const;
    // The light (emitterlight.cpp): created when the definition first asks for one, then kept.
    void UpdateLight(const EmitterData* data, float step);
    void AddLightToScene(GraphicsScene& scene, const Frustum* frustum, float intensity);
    // How far the light reaches, at least 1; the bounds cover it.
    float LightReach() const;
    void DeleteLight();
    // Writes and draws particles [first, first + count) through locks of the canvas's buffers.
    bool DrawBatch(GraphicsCanvas& canvas, GraphicsShader2& shader, int32_t first, int32_t count) const;

    void UpdateBoneList(const mem::vector<EmitterBone>* bones);
    void EmitBoneParticles(int n, const EmitterData* data, mem::vector<EmitterBone>* bones);
    // Emits what the bone is due; false when the particle array filled up first.
    bool EmitBoneParticles(const EmitterData* data, EmitterBone& bone);
    void EmitAnchoredParticle(const WorldVec3& a, const WorldVec3& b, const EmitterData* data);
    // Starts the particle at the position with a random direction at the emitter's speed.
    void StartScatteredParticle(EmitterParticle& particle, const Vec3& position, const EmitterData* data);
    WorldVec3 PickAnchor(const Vec3* points, float t) const;
    bool AnchorsHeld() const;
    // Between the newest positions of the two anchors, at least 0.1.
    float AnchorSpacing() const;

    EffectEntity* mParent = nullptr;
    uint32_t mCapacity = 0;
    int32_t mCount = 0;
    // The render pass adds its own cost.
    mutable uint32_t mUpdateTicks = 0;
    float mFrameScore = 0.0f;
    bool mFirstUpdate = true;
    bool mPaused = false;
    bool mEnabled = false;
    bool mAlignToVelocity = false;
    bool mLightNightScale = false;
    bool mStopped = false;
    bool mFinished = false;
    bool mLocalOrientFix = false;
    float mStep = 0.0f;
    float mElapsed = 0.0f;
    float mEmitterTime = 0.0f;
    // Particles due but not yet emitted: what was owed minus what went out, so that a looping
    // emitter never loses precision however long it runs.
    double mOwed = 0.0;
    int32_t mEmitted = 0;
    Vec3 mCenterOffset;

    // Anchor state.
    Vec3 mAnchor1Points[4];
    Vec3 mAnchor2Points[4];
    Region* mAnchorRegion = nullptr;
    mem::vector<WorldVec3> mAnchor1History;
    mem::vector<WorldVec3> mAnchor2History;
    bool mAnchored = false;
    float mAnchorSpacing = 0.0f;

    WorldVec3 mPosition;
    WorldVec3 mPreviousPosition;
    Vec3 mBoundsCenter;
    Vec3 mBoundsExtents;
    mem::vector<EmitterBone> mBones;
    WorldCoords mCoords;
    Coords mRotation;
    bool mOrientVertically = false;
    GameTimer mTimer;
    int mTimerPrevious = 0;
    int mTimerCurrent = 0;
    int mTimerDifference = 0;

    // Render state.
    RenderDevice* mDeclarationDevice = nullptr;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    // Sorted into by each render pass.
    mutable mem::vector<EmitterFaceGroup> mFaceGroups;
    mutable int32_t mFaceGroupCount = 0;
    EmitterLight* mLight = nullptr;
    GraphicsTexture* mTexture = nullptr;
    GraphicsShader2* mShader = nullptr;
    GraphicsShader2* mSoftShader = nullptr;
    const DecalType* mDropDecalType = nullptr;
    std::string mTextureName;
    std::string mShaderName;
    std::string mDropDecalName;

    Region* mEditorRegion = nullptr;
    mem::vector<EmitterParticle> mParticles;
    bool mEmitLocally = false;
    bool mCanBeSoft = false;
    bool mSoftAllowed = false;
    bool mLoopingAllowed = true;
    float mScale = 1.0f;
    float mMaxAlpha = 0.0f;
    bool mLightAlways = false;
};

} // namespace GAME
