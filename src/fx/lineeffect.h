#pragma once
// Beams drawn as camera-facing ribbons, and the ribbon every line-like effect shares: its 24-byte
// vertex, its strip of two triangles a quad, and the one draw call that puts a strip on screen.
// Line effects, generated lines, lightning and trails all build their ribbons on the CPU each frame
// into the canvas's dynamic buffers.
#include "engine/math/color.h"
#include "engine/worldvec3.h"
#include "objects/entity.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class GraphicsShader2;
class GraphicsTexture;
class RenderVertexDeclaration;

// 24 bytes, one stream: position, texture coordinate, colour bytes blue, green, red, alpha.
struct RibbonVertex
{
    Vec3 position;
    float u = 0.0f;
    float v = 0.0f;
    uint8_t color[4] = {};
};
static_assert(sizeof(RibbonVertex) == 24);

// Room one ribbon may take in the canvas's dynamic buffers: 1,002 vertices, 3,000 indices.
constexpr unsigned kRibbonMaxVertices = 1002;
constexpr unsigned kRibbonMaxIndices = 3000;
constexpr unsigned kRibbonMaxPoints = kRibbonMaxVertices / 2;
constexpr unsigned kRibbonMaxQuads = kRibbonMaxIndices / 6;

// Null when there is no render device.
RenderVertexDeclaration* CreateRibbonVertexDeclaration();
// Destroys the declaration on the device and nulls the pointer; nothing without one.
void DestroyRibbonVertexDeclaration(RenderVertexDeclaration*& declaration);

// Colour components in 0..1 scaled by 255 and truncated, stored blue, green, red, alpha.
void SetRibbonColor(RibbonVertex& vertex, float red, float green, float blue, float alpha);
// The same with each component taken as component x 255 x scale, in that order.
void SetRibbonColor(RibbonVertex& vertex, const Color& color, float scale);

// The strip of a ribbon of quads + 1 points: quad m is (2m+2, 2m+3, 2m+1), (2m, 2m+2, 2m+1). A quad
// whose last index would land at `capacity` or beyond is left out; returns the indices written.
unsigned WriteRibbonStripIndices(uint32_t* out, unsigned quads, unsigned capacity = kRibbonMaxIndices);

// What a ribbon is drawn with.
struct RibbonMaterial
{
    RenderVertexDeclaration* declaration = nullptr;
    const GraphicsShader2* shader = nullptr;
    const GraphicsTexture* texture = nullptr;
    // The event name the draw is reported under.
    const char* eventName = "";
};

// Locks room for the largest ribbon in the canvas's dynamic vertex buffer. Null when either dynamic
// buffer cannot be had or the lock fails; otherwise the caller writes its vertices and calls
// DrawRibbonStrip, which unlocks them.
RibbonVertex* LockRibbonVertices(GraphicsCanvas& canvas);
// Unlocks the vertices, writes the strip of `quads` quads (at most 500) and draws it: stream 0 of
// stride 24, the declaration, the shader opened without a style, "objectToScreenMatrix" and
// "baseTexture" set, one triangle list of 2q + 2 vertices and 2q primitives. False when the index lock
// fails or there is no shader.
bool DrawRibbonStrip(GraphicsCanvas& canvas, const GraphicsScene& scene, const RibbonMaterial& material,
                     unsigned quads);
// The same for several ribbons written one after another into the locked vertices, `runPoints` holding
// each one's point count: one draw of all their strips, 500 quads at most in all.
bool DrawRibbonRuns(GraphicsCanvas& canvas, const GraphicsScene& scene, const RibbonMaterial& material,
                    const unsigned* runPoints, unsigned runCount);

// An effect that ends itself leaves every network client's entity list (when there is a connection
// manager), then the region it is drawn in (its parent's when attached), then goes to deferred
// destruction. The entity must not be touched afterwards.
void EndSelfEndingEffect(Entity& effect);

// The region an effect files its renderable in: its parent's when attached, else its own.
Region* GetEffectRegion(const Entity& effect);

// The answers every ribbon effect gives the renderer: one pass, sorted by the named style of its shader
// (0 without one), drawn in the style it was asked for, fully opaque, casting no shadows, in no light
// group. The shader and texture are the effect's own.
class RibbonRenderable : public GraphicsRenderable
{
public:
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    float GetOpacity(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned lightId) const override;
    unsigned GetLightGroup() const override;
};

class LineEffect : public Entity, public RibbonRenderable
{
    GAME_RTTI_DECLARE(LineEffect)

public:
    using Polyline = std::vector<Vec3>;

    // Needs the render device (when there is one) for its vertex declaration.
    LineEffect();
    ~LineEffect() override;
    LineEffect(const LineEffect&) = delete;
    LineEffect& operator=(const LineEffect&) = delete;

    // Each replaces the resource held, through its manager; null without one.
    void SetTexture(const char* file);
    void SetShader(const char* file);
    void SetPause(bool paused) { mPaused = paused; }
    // The clock stops once, the first time the drawn part reaches the end of the polylines.
    void DoSetPauseAtTarget() { mPauseAtTargetRequested = true; }
    void SetTopBottomPercent(float top, float bottom);
    virtual float GetFadeMultiplier(int polylineIndex) const;

    void UpdateBoundingBox() override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    void LogInfo() const override;

    // GraphicsRenderable
    ABBox GetRenderPassBoundingBox() const override;
    const GraphicsShader2* GetShader2(int, const Name&) const override { return mShader; }
    const GraphicsTexture* GetTexture(int, const Name&) const override { return mTexture; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

    const WorldVec3& GetStart() const { return mStart; }
    const WorldVec3& GetEnd() const { return mEnd; }
    void SetStart(const WorldVec3& start) { mStart = start; }
    void SetEnd(const WorldVec3& end) { mEnd = end; }
    const std::vector<Polyline>& GetPolylines() const { return mPolylines; }
    int GetClock() const { return mClock; }
    bool IsPaused() const { return mPaused; }
    bool IsPausedAtTarget() const { return mPausedAtTarget; }
    float GetWidth() const { return mWidth; }
    float GetTextureStretch() const { return mTextureStretch; }

    // Writes the ribbon of polyline `index` between S and E (the start and end already in the frame the
    // vertices are drawn in), seen with the camera axes. Returns the points written, 0 when the drawn
    // range holds fewer than two; -1 when the range lies past the polyline's end, which ends the pass.
    int WritePolylineVertices(int index, const Vec3& start, const Vec3& end, const Vec3& right,
                              const Vec3& up, const Vec3& forward, RibbonVertex* out) const;

protected:
    void UpdateSelf(int elapsedMs) override;

    bool mOrientAlongPolyline = false;
    bool mPaused = false;
    bool mPausedAtTarget = false;
    bool mPauseAtTargetRequested = false;
    std::vector<Polyline> mPolylines;
    Vec3 mBoundsMin;
    Vec3 mBoundsMax;
    WorldVec3 mStart;
    WorldVec3 mEnd;
    float mWidth = 1.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t mClock = 0;
    const GraphicsTexture* mTexture = nullptr;
    float mTextureStretch = 5.0f;
    std::string mShaderName;
    std::string mTextureName;
    float mFadeMultiplier = 1.0f;
    float mTopFraction = 0.0f;
    float mBottomFraction = 0.0f;
    int32_t mTaperCount = 1;
    float mEndAlpha = 1.0f;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    const GraphicsShader2* mShader = nullptr;
};

// A fixed 1.4-unit lightning streak laid each update along its entity's z axis: a projectile's bolt.
class FlyingBolt : public LineEffect
{
    GAME_RTTI_DECLARE(FlyingBolt)

public:
    static constexpr float kLength = 1.4f;

    FlyingBolt();
    // Reads no keys: turns the ribbon to face along the bolt and takes the bolt texture.
    void Load(const LoadTable& table) override;

protected:
    void UpdateSelf(int elapsedMs) override;
};

} // namespace GAME
