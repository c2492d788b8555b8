#pragma once
// Writhing strands between two world points: a slowly swaying centre line with a sine wave per strand
// on top, its amplitude shaped towards the ends, rebuilt every update and optionally handed to a
// particle effect that emits along the strands.
#include "engine/core/containers.h"
#include "fx/lineeffect.h"
#include "fx/simpleseg.h"

#include <vector>

namespace GAME
{

class EffectEntity;

class ChaosBeam : public LineEffect
{
    GAME_RTTI_DECLARE(ChaosBeam)

public:
    // Strands never hold more points than one ribbon can draw.
    static constexpr int kMaxStrandPoints = 500;
    // Strands a record may ask for: each is rebuilt on every update and drawn on every frame.
    static constexpr int kMaxBeams = 16;

    ChaosBeam();
    // An attached effect stops emitting and removes itself once its particles have died.
    ~ChaosBeam() override;

    void Load(const LoadTable& table) override;
    void UpdateSelf(int elapsedMs) override;

    // A negative count makes no strands. Each strand gets its own wave period of 500 … 1,500 ms.
    void SetNumBeams(int count);
    // Also sets a box of half extent 20 around the beam.
    void SetEndPoints(const WorldVec3& start, const WorldVec3& end);
    void SetOffset(int offset) { mOffset = offset; }
    void SetTimeScale(float waveSpeed) { mWaveSpeed = waveSpeed; }
    void SetAmpScale(float totalAmplitude) { mTotalAmplitude = totalAmplitude; }
    // Takes the beam out of the world, when it is in it, and hands it to deferred destruction.
    void Liberate();

    // The effect fed with the strand segments each update. Held by object id, so an effect destroyed
    // meanwhile is simply no longer found.
    void SetEffectEntity(const EffectEntity* effect);
    EffectEntity* GetEffectEntity() const;

    // Every segment of every strand, relative to the start, as the attached effect receives them.
    void GetStrandSegments(mem::vector<SimpleSeg>& segments, mem::vector<bool>& flags) const;

    bool IsLiberated() const { return mLiberated; }
    int GetNumBeams() const { return mStrandCount; }
    const std::vector<int>& GetStrandPeriods() const { return mStrandPeriods; }
    int GetBeamClock() const { return mBeamClock; }
    int GetOffset() const { return mOffset; }
    float GetWaveSpeed() const { return mWaveSpeed; }
    float GetTotalAmplitude() const { return mTotalAmplitude; }
    float GetWaveAmplitude() const { return mWaveAmplitude; }
    float GetStartScale() const { return mStartScale; }
    float GetEndScale() const { return mEndScale; }
    float GetTotalSegments() const { return mTotalSegments; }
    bool UsesDynamicScale() const { return mDynamicScale; }
    const Color& GetColor() const { return mColor; }
    float GetEndAlpha() const { return mEndAlpha; }

    // The strand amplitude factor at distance `fromStart` along a beam of `length` (before the wave
    // amplitude), `toEnd` being the distance to the end.
    float AmplitudeFactor(float fromStart, float toEnd, float length) const;

private:
    bool mLiberated = false;
    unsigned mEffectEntityId = 0;
    std::vector<int> mStrandPeriods;
    int32_t mStrandCount = 0;
    int32_t mBeamClock = 0;
    int32_t mOffset = 0;
    float mWaveSpeed = 1.0f;
    float mTotalAmplitude = 1.0f;
    float mWaveAmplitude = 0.3f;
    float mStartScale = 1.0f;
    float mEndScale = 1.5f;
    float mTotalSegments = 5.0f;
    int32_t mScaleLengthPercent1 = 0;
    int32_t mScaleLengthPercent2 = 0;
    bool mDynamicScale = false;
};

} // namespace GAME
