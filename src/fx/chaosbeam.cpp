/*
 * Rebuilds a bundle of wavy polylines between two points on each update. Load or SetNumBeams
 * decides how many strands there are and gives each a random period, and SetEndPoints must supply
 * a start with a region before UpdateSelf builds anything. UpdateSelf divides the straight line
 * into steps, works out one sway shared by all strands, and adds to it a wave per strand scaled by
 * AmplitudeFactor. The points end up in mPolylines relative to the start, and GetStrandSegments
 * cuts them into segments for the attached effect, which is looked up by id each time.
 */
#include "fx/chaosbeam.h"

#include "engine/core/log.h"
#include "engine/core/milliseconds.h"
#include "engine/core/random.h"
#include "fx/effectentity.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"
#include "world/region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace GAME
{

GAME_RTTI_DEFINE(ChaosBeam, LineEffect)

namespace
{

constexpr float kConstructedTextureStretch = 6.0f;
// About 1/255, mapping a colour byte to 0..1: 255 gives 1.0 and 128 about 0.502.
constexpr float kColorByteScale = 0.003921569f;
// Half extent of the box every beam gets from SetEndPoints.
constexpr float kBoundsHalfExtent = 20.0f;

} // namespace

// Sets the look but makes no strands: the count stays 0 until Load or SetNumBeams runs.
ChaosBeam::ChaosBeam()
{
    mWidth = 0.5f;
    mTextureStretch = kConstructedTextureStretch;
    mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    mTopFraction = 1.0f;
    mBottomFraction = 0.0f;
    mTaperCount = 5;
    SetTexture("Effects/MonsterFX/Morvael_Chaos_Bolt_Line01.tex");
    SetShader("Shaders/Effects/Chaos.ssh");
}

ChaosBeam::~ChaosBeam()
{
    // The lookup by id yields null when the effect has already gone, so the destructor does not
    // depend on which of the two is destroyed first.
    if (EffectEntity* effect = GetEffectEntity())
    {
        effect->StopEmitting();
        effect->SetSelfRemove(true);
    }
}

void ChaosBeam::Load(const LoadTable& table)
{
    mColor = Color(float(table.GetInt("Red255", 255)) * kColorByteScale,
                   float(table.GetInt("Green255", 255)) * kColorByteScale,
                   float(table.GetInt("Blue255", 255)) * kColorByteScale,
                   float(table.GetInt("Alpha255", 255)) * kColorByteScale);
    mWidth = table.GetFloat("Width", 0.5f);
    // The absent key's 0 would stretch the texture coordinate to infinity.
    const float stretch = table.GetFloat("TextureStretch", 0.0f);
    mTextureStretch = stretch > 0.0f ? stretch : kConstructedTextureStretch;
    mTextureName = table.GetValue("Texture", "");
    mShaderName = table.GetValue("Shader", "");
    mWaveSpeed = table.GetFloat("WaveSpeed", 1.0f);
    mTotalAmplitude = table.GetFloat("TotalAmplitude", 1.0f);
    mWaveAmplitude = table.GetFloat("WaveAmplitude", 0.3f);
    mStartScale = table.GetFloat("StartScale", 1.0f);
    mEndScale = table.GetFloat("EndScale", 1.5f);
    mEndAlpha = table.GetFloat("EndAlpha", 0.0f);
    mTotalSegments = table.GetFloat("TotalSegments", 5.0f);
    mScaleLengthPercent1 = table.GetInt("ScaleLengthPercent1", 30);
    mScaleLengthPercent2 = table.GetInt("ScaleLengthPercent2", 70);
    mDynamicScale = table.GetBool("DynamicScale", false);
    // No strands, or fewer than none, still draws one.
    const int beams = std::max(table.GetInt("BeamCount", 3), 1);
    // Too large a count is reported and then cut: 20 logs an error and makes 16 strands.
    if (beams > kMaxBeams)
    {
        LogRelease(kLogError, "ChaosBeam: BeamCount %d is more than the maximum of %d; %d strands are made",
                   beams, kMaxBeams, kMaxBeams);
    }
    SetNumBeams(std::min(beams, kMaxBeams));
    // An empty shader or texture name leaves the one set by the constructor in use.
    if (!mShaderName.empty())
    {
        SetShader(mShaderName.c_str());
    }
    if (!mTextureName.empty())
    {
        SetTexture(mTextureName.c_str());
    }
}

// Keeps one more polyline than there are strands, and that last one stays empty: 3 strands give 4
// polylines. New strands get their points at the next UpdateSelf.
void ChaosBeam::SetNumBeams(int count)
{
    mStrandCount = std::max(count, 0);
    mPolylines.resize(size_t(mStrandCount) + 1);
    mPolylines.back().clear();
    mStrandPeriods.clear();
    for (int b = 0; b < mStrandCount; ++b)
    {
        // Scales the random number to milliseconds: 16384 gives 500 + 500 = 1000. The 500 added
        // keeps the period away from 0, by which UpdateSelf would otherwise divide.
        mStrandPeriods.push_back(int(float(Rand()) * 0.0305185f + 500.0f));
    }
}

// Leaves the strands as they are; they follow the new ends at the next UpdateSelf.
void ChaosBeam::SetEndPoints(const WorldVec3& start, const WorldVec3& end)
{
    mStart = start;
    mEnd = end;
    mBoundsMin = Vec3(-kBoundsHalfExtent, -kBoundsHalfExtent, -kBoundsHalfExtent);
    mBoundsMax = Vec3(kBoundsHalfExtent, kBoundsHalfExtent, kBoundsHalfExtent);
    UpdateBoundingBox();
}

void ChaosBeam::Liberate()
{
    mLiberated = true;
    // An attached beam was never in its parent's level: only a beam in the world has a region and
    // client lists to leave.
    if (IsInWorld())
    {
        EndSelfEndingEffect(*this);
    }
    else if (ObjectManager::HasInstantiated())
    {
        // Without an object manager only the liberated flag is set.
        ObjectManager::Get()->DestroyObjectEx(this, nullptr, 0);
    }
}

void ChaosBeam::SetEffectEntity(const EffectEntity* effect)
{
    mEffectEntityId = effect != nullptr ? effect->GetObjectId() : 0;
}

EffectEntity* ChaosBeam::GetEffectEntity() const
{
    if (mEffectEntityId == 0 || !ObjectManager::HasInstantiated())
    {
        return nullptr;
    }
    return ObjectManager::Get()->GetObject<EffectEntity>(mEffectEntityId);
}

// The fixed mode shapes only the last unit at either end. With the default scales, 0.5 from the
// start gives 0.5, the middle gives 1, and 0.5 from the end gives 0.5 * 1.5 + 1 = 1.75; on a very
// short beam the end rule wins. The dynamic mode uses three ramps set by percentages of the
// length. For length 20, percentages 30 and 70 and scales 1 and 1.5, the ramps meet at 6 and 14:
// distance 3 gives 0.5, 10 gives 1.25 and 17 gives 0.75.
float ChaosBeam::AmplitudeFactor(float fromStart, float toEnd, float length) const
{
    if (!mDynamicScale)
    {
        float c = fromStart >= 1.0f ? 1.0f : fromStart * mStartScale;
        if (toEnd < 1.0f)
        {
            c = (1.0f - toEnd) * mEndScale + 1.0f;
        }
        return c;
    }
    const float l1 = float(mScaleLengthPercent1) * 0.01f * length;
    const float l2 = float(mScaleLengthPercent2) * 0.01f * length;
    // An end ramp shorter than 3 units has its scale limited to 2, so a short beam does not swing
    // too far for its length.
    const float atStart = l1 < 3.0f ? std::min(mStartScale, 2.0f) : mStartScale;
    const float atEnd = length - l2 < 3.0f ? std::min(mEndScale, 2.0f) : mEndScale;
    // A ramp of no length takes the factor where its neighbour begins or ends.
    float c;
    if (fromStart <= l1)
    {
        c = l1 > 0.0f ? fromStart / l1 * atStart : atStart;
    }
    else if (fromStart <= l2)
    {
        // Reached only with l1 < fromStart <= l2, so the divisor is above zero.
        c = (fromStart - l1) / (l2 - l1) * (atEnd - atStart) + atStart;
    }
    else
    {
        c = length > l2 ? (1.0f - (fromStart - l2) / (length - l2)) * atEnd : atEnd;
    }
    // A distance beyond the length would turn the last ramp negative, which would flip the wave.
    return std::max(c, 0.0f);
}

void ChaosBeam::UpdateSelf(int elapsedMs)
{
    LineEffect::UpdateSelf(elapsedMs);
    // Without a start region the previous points stay and the clock stands still.
    if (mStart.region == nullptr)
    {
        return;
    }
    // Brings the end into the start region's frame, so that it can be compared with the running
    // point. The zero vector for a missing end region is not used, because the point count is then
    // 0.
    const Vec3 end = mEnd.region != nullptr
                         ? mEnd.position + OffsetDifference(mEnd.region->GetOffsetFromWorld(),
                                                            mStart.region->GetOffsetFromWorld())
                         : Vec3();
    const Vec3 delta = mEnd - mStart;
    const float length = delta.Length();
    mBeamClock = AdvancedClock(mBeamClock, elapsedMs);
    // An end without a region lies infinitely far away: no points rather than an overflowing count.
    const float wanted = length * mTotalSegments;
    // The count is a rate per unit of length: 10 units at 5 give 50. A product below 1 also rounds
    // down to no points. The limit before the cast keeps a huge length within int.
    const int v = std::isfinite(wanted) && wanted > 0.0f ? int(std::min(wanted, float(INT_MAX / 2))) : 0;
    const int m = std::min(v, kMaxStrandPoints);
    // The step comes from the full count v, not the capped m. At v = 1000 over 200 units the step
    // is 0.2, and the 500 points kept cover only the first 99.8 units.
    const Vec3 step = v > 0 ? Normalize(delta) * (length / float(v)) : Vec3();
    // Swapping x and z with one sign changed gives a horizontal vector at right angles to the
    // beam. For a beam along x, side1 is (0, 0, 1) and side2 is (0, 1, 0).
    Vec3 side1 = Vec3(-step.z, 0.0f, step.x);
    // A vertical beam has no horizontal side; any horizontal direction serves.
    side1 = side1.LengthSquared() > 0.0f ? Normalize(side1) : Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 side2 = v > 0 ? Normalize(Cross(side1, step)) : Vec3();
    const float seconds = float(mBeamClock) * 0.001f;
    // Only the drawn points' sway is needed; the fade towards the end still counts the whole beam.
    std::vector<Vec3> sway(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k)
    {
        const float wave = std::cos(float(k) * 0.032258064f + 2.0f * seconds) +
                           std::sin(float(k) * 0.04347826f - seconds / 3.0f);
        // The sway grows over the first 20 points and shrinks over the last 20, pinning the ends.
        // With v = 50, points 10 and 40 both get 0.5.
        const float fade = std::min({0.05f * float(k), 0.05f * float(v - k), 1.0f});
        sway[size_t(k)] = side1 * (2.0f * mTotalAmplitude) * wave * fade;
    }
    const float waveTime = seconds * mWaveSpeed;
    for (int b = 0; b < mStrandCount; ++b)
    {
        Polyline& strand = mPolylines[size_t(b)];
        strand.clear();
        // The period is the only input that differs between strands; two with equal periods would
        // lie on top of each other.
        const float period = float(mStrandPeriods[size_t(b)]) * 0.001f;
        const float n = 0.1f / period;
        const float halfPeriod = period / 2.0f;
        Vec3 running = mStart.position;
        for (int j = 0; j < m; ++j)
        {
            const float fj = float(j);
            const float w1 = std::sin(0.25f * fj + 2.0f * waveTime) * std::cos(n * fj + waveTime / 3.0f);
            const float w2 =
                std::cos(0.1f * fj + 2.0f * waveTime) * std::sin(halfPeriod * fj + waveTime / 2.0f);
            // Distances are measured on the straight line, before sway and wave, so the shaping
            // does not feed back on itself.
            const float c =
                AmplitudeFactor((running - mStart.position).Length(), (running - end).Length(), length) *
                mWaveAmplitude;
            strand.push_back(running + sway[size_t(j)] + side1 * (w1 * c) + side2 * (w2 * c) -
                             mStart.position);
            running += step;
        }
    }
    // The spare polyline has to stay empty because GetStrandSegments walks the whole list. The
    // size check covers a list that has not been given its spare entry.
    if (mPolylines.size() > size_t(mStrandCount))
    {
        mPolylines[size_t(mStrandCount)].clear();
    }
    if (EffectEntity* effect = GetEffectEntity())
    {
        mem::vector<SimpleSeg> segments;
        mem::vector<bool> flags;
        GetStrandSegments(segments, flags);
        effect->SetDynamicLines(segments, flags);
    }
}

void ChaosBeam::GetStrandSegments(mem::vector<SimpleSeg>& segments, mem::vector<bool>& flags) const
{
    segments.clear();
    flags.clear();
    for (const Polyline& strand : mPolylines)
    {
        // Writing k + 1 < size avoids an unsigned underflow on an empty strand. A strand of 50
        // points gives 49 segments, each with its own flag at the same index.
        for (size_t k = 0; k + 1 < strand.size(); ++k)
        {
            segments.push_back(SimpleSeg{strand[k], strand[k + 1]});
            flags.push_back(true);
        }
    }
}

} // namespace GAME
