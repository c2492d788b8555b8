// Anchored emission (a beam filled between two moving anchors) and bone emission (particles spread
// along a skeleton's bones by length).
#include "engine/core/random.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "world/region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace GAME
{

namespace
{

// A history keeps the four newest positions: the spline runs through the middle two.
constexpr size_t kAnchorHistory = 4;

// One of 1000 evenly spaced values in [0, 0.999].
float RandThousandth()
{
    return float(Rand() % 1000) * 0.001f;
}

// A random direction at the emitter's speed; never so short that it has no direction.
Vec3 RandomVelocity(float speed)
{
    const float x = RandThousandth() - 0.5f;
    const float y = RandThousandth() - 0.5f;
    const float z = RandThousandth() - 0.5f;
    const Vec3 velocity = Normalize(Vec3(x, y, z)) * speed;
    const float lengthSquared = velocity.LengthSquared();
    return lengthSquared >= 0.001f ? velocity : Vec3(0.0f, 0.001f, 0.0f);
}

// The position in `region`'s frame; a position without a region stands at the origin.
Vec3 InRegion(const WorldVec3& position, const Region* region)
{
    return position.region != nullptr ? position.position + OffsetBetweenRegions(position.region, region)
                                      : Vec3();
}

void AppendAnchor(mem::vector<WorldVec3>& history, Vec3* points, Region*& anchorRegion,
                  const WorldVec3& position)
{
    history.push_back(position);
    if (history.size() > kAnchorHistory)
    {
        history.erase(history.begin());
        anchorRegion = history.back().region;
        for (size_t i = 0; i < kAnchorHistory; ++i)
        {
            points[i] = InRegion(history[i], anchorRegion);
        }
        return;
    }
    // Until five positions have come, the anchor stands still at its first one.
    anchorRegion = history.front().region;
    std::fill(points, points + kAnchorHistory, history.front().position);
}

} // namespace

Vec3 CatmullRomPoint(float t, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

void Emitter::SetAnchor1(const WorldVec3& position)
{
    AppendAnchor(mAnchor1History, mAnchor1Points, mAnchorRegion, position);
}

void Emitter::SetAnchor2(const WorldVec3& position)
{
    AppendAnchor(mAnchor2History, mAnchor2Points, mAnchorRegion, position);
}

bool Emitter::AnchorsHeld() const
{
    return !mAnchor1History.empty() && !mAnchor2History.empty();
}

float Emitter::AnchorSpacing() const
{
    const float spacing = (mAnchor1History.back() - mAnchor2History.back()).Length();
    // Anchors without a region are infinitely apart; they count as touching.
    return std::isfinite(spacing) ? std::max(spacing, 0.1f) : 0.1f;
}

WorldVec3 Emitter::PickAnchor(const Vec3* points, float t) const
{
    return WorldVec3(mAnchorRegion, CatmullRomPoint(t, points[0], points[1], points[2], points[3]));
}

void Emitter::EmitAnchoredParticle(const WorldVec3& a, const WorldVec3& b, const EmitterData* data)
{
    Region* region = mPosition.region;
    const Vec3 from = InRegion(a, region);
    Vec3 to = InRegion(b, region);
    if (from == to)
    {
        to.x += 0.01f;
    }
    if (uint32_t(mCount) >= mCapacity)
    {
        return;
    }
    EmitterParticle& particle = mParticles[size_t(mCount)];
    ++mCount;
    particle.life = data->GetFloat(int(EmitterFloatParam::Life));
    const Vec3 position = from + (to - from) * RandThousandth();
    StartScatteredParticle(particle, position, data);
}

void Emitter::StartScatteredParticle(EmitterParticle& particle, const Vec3& position, const EmitterData* data)
{
    const float speed = data->GetCurve(int(EmitterCurveParam::Speed))->GetYFast(mEmitterTime);
    EmitterParticleStart(particle, position, mCenterOffset, RandomVelocity(speed), data);
    if (data->GetBoolean(int(EmitterBoolParam::RandomRotation)))
    {
        particle.rotation = float(Rand() % 360);
    }
}

void Emitter::UpdateBoneList(const mem::vector<EmitterBone>* bones)
{
    if (bones == nullptr)
    {
        return;
    }
    if (mBones.empty())
    {
        mBones = *bones;
        return;
    }
    const size_t kept = std::min(mBones.size(), bones->size());
    mBones.resize(bones->size());
    for (size_t i = 0; i < bones->size(); ++i)
    {
        const EmitterBone& given = (*bones)[i];
        if (i >= kept)
        {
            mBones[i] = given;
            continue;
        }
        mBones[i].startPoint = given.startPoint;
        mBones[i].endPoint = given.endPoint;
        mBones[i].length = given.length;
    }
}

void Emitter::EmitBoneParticles(int n, const EmitterData* data, mem::vector<EmitterBone>* bones)
{
    for (EmitterBone& bone : *bones)
    {
        const float owed = bone.owed + float(n) * bone.length;
        bone.owed = std::isfinite(owed) ? owed : 0.0f;
        if (!EmitBoneParticles(data, bone))
        {
            return;
        }
    }
}

bool Emitter::EmitBoneParticles(const EmitterData* data, EmitterBone& bone)
{
    // The bone's owed is a carry (due minus emitted), so it stays small however long the bone runs.
    const int due = bone.owed >= 1.0f ? int(std::min(std::trunc(bone.owed), float(INT_MAX / 2))) : 0;
    if (!bone.emitFlag)
    {
        bone.emitted = bone.emitted > INT32_MAX - due ? INT32_MAX : bone.emitted + due;
        bone.owed -= float(due);
        return true;
    }
    const Vec3 direction = Normalize(bone.startPoint - bone.endPoint);
    // A bone shorter than a thousandth has no room to spread over: its particles start at its end.
    const double thousandths = std::trunc(double(bone.length) * 1000.0);
    const int spread = thousandths >= 1.0 ? int(std::min(thousandths, double(INT_MAX))) : 0;
    for (int k = 0; k < due; ++k)
    {
        if (uint32_t(mCount) >= mCapacity)
        {
            // The rest stays owed for later updates.
            return false;
        }
        const int r = Rand();
        const float distance = spread > 0 ? float(r % spread) * 0.001f : 0.0f;
        EmitterParticle& particle = mParticles[size_t(mCount)];
        ++mCount;
        particle.life = data->GetFloat(int(EmitterFloatParam::Life));
        const Vec3 position = distance > 0.0f ? bone.endPoint + direction * distance : bone.endPoint;
        StartScatteredParticle(particle, position, data);
        bone.emitted = bone.emitted < INT32_MAX ? bone.emitted + 1 : INT32_MAX;
        bone.owed -= 1.0f;
    }
    return true;
}

} // namespace GAME
