#pragma once
// A ribbon left behind a moving pair of points, typically the two ends of a swung weapon: each update
// records the pair when it has moved, the older pairs close towards their middles and fade, dead ones
// drop off the tail, and a chordal Catmull-Rom spline smooths the band between the two paths.
#include "engine/math/color.h"
#include "fx/lineeffect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

struct WorldCoords;

// One recorded pair of anchor points, in the trail's region frame.
struct TrailSegment
{
    Vec3 upper;
    Vec3 lower;
    // Texture coordinate along the trail when it was recorded.
    float u = 0.0f;
    Color color;
};

class TrailEffect : public Entity, public RibbonRenderable
{
    GAME_RTTI_DECLARE(TrailEffect)

public:
    static constexpr unsigned kMaxSegments = 50;
    static constexpr unsigned kMaxSegmentsLowEfficiency = 200;
    // The most smoothed points between two segments.
    static constexpr int kMaxSamplesPerPair = 64;

    TrailEffect();
    ~TrailEffect() override;
    TrailEffect(const TrailEffect&) = delete;
    TrailEffect& operator=(const TrailEffect&) = delete;

    void Load(const LoadTable& table) override;
    bool PreLoad(bool queueResources) override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    void InitialUpdate() override;
    void LogInfo() const override;

    // Records segments from the next update on.
    void Start();
    // Records no more; the tail shrinks and fades away.
    void Stop() { mActive = false; }
    // True while at least one segment is left.
    bool IsActive() const { return !mSegments.empty(); }
    // Hands the trail to its own cleanup: once fewer than two segments are left it leaves the world and
    // is destroyed.
    void Liberate() { mLiberated = true; }
    void SetLowEfficiencyMode() { mMaxSegments = kMaxSegmentsLowEfficiency; }
    // Only while the trail is in a region: both points brought into its region's frame; a point without a
    // region counts as the origin.
    void SetAnchorPoints(const WorldVec3& a, const WorldVec3& b);
    void SetBBox(const ABBox& box);
    // The spline control points of the upper (lower) path through segments i and i + 1; an outer point
    // past either end is the mirror of its neighbour.
    void GetUpperPoints(int i, Vec3& p0, Vec3& p1, Vec3& p2, Vec3& p3) const;
    void GetLowerPoints(int i, Vec3& p0, Vec3& p1, Vec3& p2, Vec3& p3) const;

    const std::vector<TrailSegment>& GetSegments() const { return mSegments; }
    const std::vector<TrailSegment>& GetFillPoints() const { return mFillPoints; }
    const Vec3& GetAnchor1() const { return mAnchor1; }
    const Vec3& GetAnchor2() const { return mAnchor2; }

    // GraphicsRenderable
    ABBox GetRenderPassBoundingBox() const override;
    const GraphicsShader2* GetShader2(int, const Name&) const override { return mShader; }
    const GraphicsTexture* GetTexture(int, const Name&) const override { return mTexture; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

protected:
    void UpdateSelf(int elapsedMs) override;
    void SetDefaultAnchors();
    void FillPoints();
    void ScaleSegments(int elapsedMs);
    void DecrementAlpha(int elapsedMs);
    void CleanSegmentList();
    void ShiftForRegionChange();
    void InternalUpdate(int elapsedMs, const WorldCoords& coords);
    // World units per texture repeat; a record's 0 or less keeps the constructor's 1.
    float GetTextureDistance() const;

    unsigned mMaxSegments = kMaxSegments;
    std::vector<TrailSegment> mFillPoints;
    std::vector<TrailSegment> mSegments;
    float mTextureDistance = 1.0f;
    bool mActive = false;
    Color mColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool mFirstUpdateSkipped = false;
    bool mFadeAlpha = true;
    float mTrailShrinkSpeed = 7.0f;
    int32_t mFadeTime = 500;
    std::string mTextureName;
    std::string mShaderName;
    Vec3 mAnchor1;
    Vec3 mAnchor2;
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    const GraphicsShader2* mShader = nullptr;
    const GraphicsTexture* mTexture = nullptr;
    bool mTextureRepeat = true;
    bool mDragUVs = true;
    bool mLiberated = false;
    Region* mLastRegion = nullptr;
};

// The trail of a weapon: its anchors are the attachment points "Anchor1" and "Anchor2" (or "Anchor3" and
// "Anchor4") of the entity it is attached to.
class WeaponTrail : public TrailEffect
{
    GAME_RTTI_DECLARE(WeaponTrail)

public:
    // 0 selects "Anchor1" and "Anchor2", any other value "Anchor3" and "Anchor4".
    void SetPointSetIndex(int index) { mPointSetIndex = index; }

protected:
    void UpdateSelf(int elapsedMs) override;
    void GetAnchorPoints();

    int32_t mPointSetIndex = 0;
};

} // namespace GAME
