#pragma once
// One stretch of shore waves between two consecutive control points: a row of small wave quads
// rolling in towards the curve and, when both points are wider than one unit, two shore bands on
// the curve's left side, each a foam strip sweeping in from the outer edge and a crest line.
// Every vertex lives in one dynamic buffer rewritten in place each frame; the draws read the
// water's shared waves index buffer. Phases and band extents are drawn from the engine's 15-bit
// generator once, at the first build, and survive every rebuild.
#include "engine/math/vec2.h"
#include "terrain/waterelement.h"

#include <array>

namespace GAME
{

class RenderDynamicVertexBuffer;
struct ControlPoint;
struct WaveParams;

class WaterWaveSegment final : public WaterElement
{
public:
    static constexpr unsigned kMaxWaves = 100;
    static constexpr unsigned kMinSamples = 8;
    static constexpr unsigned kMaxSamples = 50;
    // Draw variants: foam strips, crest lines, wave quads.
    static constexpr unsigned kFoam = 0;
    static constexpr unsigned kCrest = 1;
    static constexpr unsigned kWaves = 2;
    // Where each variant starts in the water's waves index buffer.
    static constexpr int kFoamStripIndices[3] = {600, 702, 804};
    static constexpr int kCrestStripIndex = 906;

    // The device may be null: the segment then keeps counts and random state but no geometry.
    WaterWaveSegment(const WaveParams* params, RenderDevice* device);
    ~WaterWaveSegment() override;

    // Counts, random state (first time only), buffer, curve points and bounds for the segment
    // between a and b at the wave set's height.
    void CreateGeometry(const ControlPoint& a, const ControlPoint& b, float height);
    // Advances the waves and bands by the elapsed time and rewrites the buffer; a time of 0 or
    // less leaves both as they are.
    void Update(int elapsedMs);
    // Advances by the elapsed time and writes the frame's vertices (GetNumVertices of them).
    void WriteVertices(int elapsedMs, WaterVertex* vertices);
    void Render(RenderDevice& device, unsigned variant) override;
    // The buffer only, before a device reset; the next CreateGeometry makes it again.
    void DestroyBuffer();

    unsigned GetNumWaves() const { return mNumWaves; }
    unsigned GetNumVertices() const { return mNumVertices; }
    unsigned GetNumSamples() const { return mNumSamples; }
    unsigned GetNumWaveTriangles() const { return mWaveTriangles; }
    unsigned GetCrestBaseVertex() const { return mCrestBase; }
    unsigned GetNumCrestVertices() const { return mCrestVertices; }
    unsigned GetNumCrestTriangles() const { return mCrestTriangles; }
    unsigned GetFoamBaseVertex() const { return mFoamBase; }
    unsigned GetNumFoamVertices() const { return mFoamVertices; }
    unsigned GetNumFoamTriangles() const { return mFoamTriangles; }
    bool IsRandomised() const { return mRandomised; }
    bool HasBuffer() const { return mBuffer != nullptr; }
    float GetLength() const { return mLength; }
    float GetWavePhase(unsigned i) const { return mWavePhases[i]; }
    float GetBandStart(unsigned k) const { return mBandStarts[k]; }
    float GetBandLength(unsigned k) const { return mBandLengths[k]; }
    float GetBandPhase(unsigned k) const { return mBandPhases[k]; }

private:
    Vec2 Curve(float t) const;
    // Draws a band's new extent: a length of 0.6 to 1 and a start that keeps it inside the curve.
    void RandomiseBand(unsigned k);
    WaterVertex* WriteWaves(float step, WaterVertex* out);
    WaterVertex* WriteBand(unsigned k, float seconds, WaterVertex* out);

    const WaveParams* mParams;
    RenderDevice* mDevice;
    unsigned mNumWaves = 0;
    unsigned mNumVertices = 0;
    unsigned mNumSamples = 0;
    unsigned mWaveVertices = 0;
    unsigned mWaveIndices = 0;
    unsigned mWaveTriangles = 0;
    unsigned mCrestBase = 0;
    unsigned mCrestVertices = 0;
    unsigned mCrestIndices = 0;
    unsigned mCrestTriangles = 0;
    unsigned mFoamBase = 0;
    unsigned mFoamVertices = 0;
    unsigned mFoamIndices = 0;
    unsigned mFoamTriangles = 0;
    bool mRandomised = false;
    float mLength = 0.0f;
    float mY = 0.0f;
    float mStartWidth = 0.0f;
    float mEndWidth = 0.0f;
    float mBandStarts[2] = {};
    float mBandLengths[2] = {};
    float mBandPhases[2] = {};
    Vec2 mPoints[4];
    Vec2 mOffsetPoints[4];
    std::array<float, kMaxWaves> mWavePhases = {};
    RenderDynamicVertexBuffer* mBuffer = nullptr;
};

} // namespace GAME
