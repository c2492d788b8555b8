#pragma once
// A round, segmented indicator: a base picture with a second picture laid over it as a fan of
// segments that switch off and on one after another around the circle, the whole fading in and
// out. Thirty smoothly fading segments and a two-second sweep by default; ten instant ones in
// wedge mode.
#include "engine/core/containers.h"
#include "engine/math/vec2.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsCanvas;
class GraphicsShader2;
class GraphicsTexture;

class PieOmatic
{
public:
    struct Segment
    {
        // Rim point's offset from the centre before scaling.
        Vec2 position;
        Vec2 texCoord;
        float alpha = 1.0f;
        float targetAlpha = 1.0f;
    };

    PieOmatic(std::string baseTexture, std::string segmentTexture);
    // A copy takes its own references to the textures and the shader.
    PieOmatic(const PieOmatic& other);
    PieOmatic& operator=(const PieOmatic& other);
    ~PieOmatic();

    // Rebuilds the segments at full alpha and restarts the sweep at segment 0.
    void SetWedgeMode(bool wedge);
    void FadeIn() { mFadeTarget = 1.0f; }
    void FadeOut() { mFadeTarget = 0.0f; }
    // At most 100 ms count per call.
    void Update(int ms);
    void Render(GraphicsCanvas& canvas, const Vec2& centre, float alpha) const;

    const mem::vector<Segment>& GetSegments() const { return mSegments; }
    float GetFade() const { return mFade; }
    int32_t GetCurrentSegment() const { return mCurrentSegment; }
    uint32_t GetSegmentTimer() const { return mSegmentTimer; }

private:
    void FlipSegment(int index);
    void CopyFrom(const PieOmatic& other);
    void ReleaseResources();

    GraphicsTexture* mBaseTexture = nullptr;
    GraphicsTexture* mSegmentTexture = nullptr;
    GraphicsShader2* mShader = nullptr;
    mem::vector<Segment> mSegments;
    float mFade = 0.0f;
    float mFadeTarget = 0.0f;
    int32_t mCurrentSegment = 0;
    uint32_t mSegmentTimer = 0;
    bool mWedgeMode = false;
    float mScale = 0.5f;
};

} // namespace GAME
