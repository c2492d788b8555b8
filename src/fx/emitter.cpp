/*
 * Simulates one particle emitter on the CPU, frame by frame. Update drives it: it advances the
 * clock, sizes the particle array, emits, ages and moves the particles and then returns their
 * bounds. The order matters, because emission fills only slots the array already has, and new
 * particles get their size, colour and frame from the simulation pass that follows in the same
 * Update. Live particles are the first mCount entries of mParticles, in no lasting order.
 * Positions are relative to the emitter when it emits locally, and otherwise to its current
 * region, so a change of region shifts them.
 */
#include "fx/emitter.h"

#include "engine/core/random.h"
#include "engine/core/randomfloat.h"
#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "engine/uncategorisedlog.h"
#include "fx/effectentity.h"
#include "fx/emitterdata.h"
#include "render/graphicstexture.h"
#include "terrain/terrainbase.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace GAME
{

namespace
{

// Maps a Rand result of 0 to 32767 onto 0 to 1, both ends included.
constexpr float kEmitterRandScale = 1.0f / 32767.0f;
// A spawn point is drawn this many times inside its shape before the centre is taken.
constexpr int kShapeTries = 10;

// Dereferences without a test, so the definition must hold a curve for the parameter asked for.
const CurveData& Curve(const EmitterData* data, EmitterCurveParam param)
{
    return *data->GetCurve(int(param));
}

float Sample(const EmitterData* data, EmitterCurveParam param, float x)
{
    return Curve(data, param).GetYFast(x);
}

// A curve stored around half its range: a flat curve at half the range means zero.
float CentreOf(const EmitterData* data, EmitterCurveParam param)
{
    return Curve(data, param).GetRange() * 0.5f;
}

// With a range of 10 the centre is 5, so a stored 7 reads as 2 and a stored 3 as -2. This is how
// curves without negative values describe offsets and turns both ways.
float SampleCentred(const EmitterData* data, EmitterCurveParam param, float x)
{
    return Sample(data, param, x) - CentreOf(data, param);
}

bool InPSEditor()
{
    return gEngine != nullptr && gEngine->IsPSEditorMode();
}

// Scales both the emission rate and the array size, so the two stay in step. Without an engine it
// is 1, which changes neither.
float FxQuality()
{
    return gEngine != nullptr ? gEngine->GetFxQualityModifier() : 1.0f;
}

float RandUnit()
{
    return float(Rand()) * kEmitterRandScale;
}

// A point drawn uniformly in a box of half size r until it lies within r of the centre; the centre
// when every try misses. Disc points have no Y.
Vec3 DrawInsideShape(float r, bool flat)
{
    // A sphere fills about 52% of its box, so ten misses in a row are rare, around 6 in 10000. The
    // pass that gives up has already drawn its numbers, so it still advances the random sequence.
    for (int attempt = 0;; ++attempt)
    {
        const float x = RandUnit() * 2.0f * r - r;
        const float y = flat ? 0.0f : RandUnit() * 2.0f * r - r;
        const float z = RandUnit() * 2.0f * r - r;
        if (attempt == kShapeTries)
        {
            return Vec3();
        }
        const Vec3 point(x, y, z);
        // Rejecting the corners keeps the density even; pulling them in to the radius would crowd
        // the surface.
        if (point.Length() <= r)
        {
            return point;
        }
    }
}

Vec3 SpawnShapePoint(int shape, float r)
{
    switch (shape)
    {
    case int(SpawnShape::Sphere):
        return DrawInsideShape(r, false);
    case int(SpawnShape::Disc):
        return DrawInsideShape(r, true);
    case int(SpawnShape::Ring):
    {
        // A whole turn in radians, laid out in the XZ plane at exactly the radius.
        const float a = RandomFloat(0.0f, 6.2831855f);
        return Vec3(std::cos(a) * r, 0.0f, std::sin(a) * r);
    }
    case int(SpawnShape::Line):
        // The line starts at the centre and runs up Y to the radius; it does not extend below.
        return Vec3(0.0f, RandomFloat(0.0f, r), 0.0f);
    case int(SpawnShape::SphereSurface):
    {
        Vec3 point = DrawInsideShape(r, false);
        // A draw that fell back to the centre has no direction to normalise, so it stays at the
        // centre instead of reaching the surface.
        if (point.LengthSquared() > 0.0f)
        {
            point = Normalize(point) * r;
        }
        return point;
    }
    default:
        return Vec3();
    }
}

// trunc(v) as an unsigned count: negatives and NaN give 0, values past the type saturate.
uint32_t TruncToCount(double v)
{
    // Negated so that NaN, for which v > 0.0 is false, also ends up as 0.
    if (!(v > 0.0))
    {
        return 0;
    }
    // Converting a double outside the range of the type is undefined, so the limit is tested
    // before the cast.
    return v >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

} // namespace

// The caller must set particle.life first, because moving to the centre can only shorten it. Size,
// stretch, frame and colour are left as the slot's last user had them, until UpdateParticles
// writes them.
void EmitterParticleStart(EmitterParticle& particle, const Vec3& position, const Vec3& centre,
                          const Vec3& velocity, const EmitterData* data)
{
    particle.position = position;
    particle.velocity = velocity;
    particle.age = 0.0f;
    particle.rotation = 1.0f;
    if (!data->GetBoolean(int(EmitterBoolParam::MoveToCenter)))
    {
        return;
    }
    const float speed = velocity.Length();
    const Vec3 d = centre - position;
    const float distance = d.Length();
    // Already at the centre: there is no direction to fly in, and a life of 0 makes the next
    // simulation pass remove the particle.
    if (distance == 0.0f)
    {
        particle.velocity = Vec3();
        particle.life = 0.0f;
        return;
    }
    // Keeps the speed and replaces the direction. At distance 6 and speed 3 the flight takes 2
    // seconds, so a life of 5 becomes 2 while a life of 1 stays 1.
    particle.velocity = d * (speed / distance);
    particle.life = std::min(particle.life, distance / speed);
}

Emitter::Emitter(const EmitterData* data)
{
    // Read before Reset, whose TimerTick moves this value into the previous reading.
    mTimerCurrent = mTimer.GetInternalTime();
    Reset(data);
    CreateVertexDeclaration();
}

Emitter::~Emitter()
{
    DestroyRenderState();
    ReleaseResources();
}

void Emitter::TimerTick()
{
    mTimerPrevious = mTimerCurrent;
    mTimerCurrent = mTimer.GetInternalTime();
    mTimerDifference = mTimerCurrent - mTimerPrevious;
}

// DisableLooping overrides the definition here, so a looping effect can be left to run out.
bool Emitter::IsLooping(const EmitterData* data) const
{
    return mLoopingAllowed && data->GetBoolean(int(EmitterBoolParam::Loop));
}

// Leaves mStopped alone: an emitter that was stopped also needs StartEmitting before it emits
// again.
void Emitter::Reset(const EmitterData* data)
{
    mFinished = false;
    mFirstUpdate = true;
    mEmitterTime = 0.0f;
    // Discards the time since the last reading, so the next Update counts only from this reset.
    TimerTick();
    RefreshResources(data);
    mBones.clear();
    // Starts from fresh coordinates so that turns made by the spin curves do not carry over. The
    // three turns are combined in the order X, Y, Z, and another order would give another
    // orientation.
    mRotation = Coords();
    IncrementXRot(data->GetFloat(int(EmitterFloatParam::RotationX)) * kDegreesToRadians);
    IncrementYRot(data->GetFloat(int(EmitterFloatParam::RotationY)) * kDegreesToRadians);
    IncrementZRot(data->GetFloat(int(EmitterFloatParam::RotationZ)) * kDegreesToRadians);
}

void Emitter::PreLoad(bool load)
{
    if (load)
    {
        QueueResources();
    }
}

void Emitter::StartEmitting()
{
    // Makes the next Update take its own position as the previous one; otherwise particles would
    // be strewn along the way travelled while stopped. A one-shot emitter that has finished needs
    // Reset as well, since mFinished is not cleared here.
    mFirstUpdate = true;
    mStopped = false;
}

// Holds only until the next Update, which works the bounds out again.
void Emitter::SetBoundingBox(const ABBox& box)
{
    mBoundsCenter = box.center;
    mBoundsExtents = box.halfExtents;
}

float Emitter::GetProgress(const EmitterData* data) const
{
    if (data->GetLoop())
    {
        return 0.0f;
    }
    const float duration = Curve(data, EmitterCurveParam::Rate).GetDomain();
    return duration > 0.0f ? mEmitterTime / duration : 1.0f;
}

void Emitter::IncrementXRot(float radians)
{
    mRotation = mRotation * Coords::RotationAxisAngle(Vec3(1.0f, 0.0f, 0.0f), radians);
}

void Emitter::IncrementYRot(float radians)
{
    mRotation = mRotation * Coords::RotationAxisAngle(Vec3(0.0f, 1.0f, 0.0f), radians);
}

void Emitter::IncrementZRot(float radians)
{
    mRotation = mRotation * Coords::RotationAxisAngle(Vec3(0.0f, 0.0f, 1.0f), radians);
}

// Call once per frame with the emitter's current placement. The bounds written are relative to the
// emitter when it emits locally, and to its region otherwise.
void Emitter::Update(const WorldCoords& coords, ABBox& bounds, const EmitterData* data,
                     const mem::vector<EmitterBone>* bones)
{
    mEmitLocally = data->GetBoolean(int(EmitterBoolParam::EmitLocally));
    mLightAlways = data->GetBoolean(int(EmitterBoolParam::LightAlways));
    // A one-unit box around the emitter stands in when no particle is left to measure.
    mBoundsCenter = mEmitLocally ? Vec3() : coords.origin.position;
    mBoundsExtents = Vec3(1.0f, 1.0f, 1.0f);

    mUpdateTicks = 0;
    const unsigned startTicks = GetMachineClockTicks();

    mEnabled = data->GetEnabled();
    mLightNightScale = data->GetBoolean(int(EmitterBoolParam::LightNightScale));

    TimerTick();
    mElapsed += float(mTimerDifference) * 0.001f;
    // After a long frame, say 0.5 seconds, the emitter clock, emission and gravity advance by only
    // 0.1, which prevents a burst. Ages and movement use the whole of mElapsed.
    mStep = std::min(mElapsed, 0.1f);

    const bool looping = IsLooping(data);
    if (!mStopped && (!mFinished || looping))
    {
        mEmitterTime += mStep;
        const float duration = Curve(data, EmitterCurveParam::ShapeSize).GetDomain();
        // Wraps by whole durations: a time of 5.3 over a duration of 2 loses two of them and
        // becomes 1.3.
        if (looping)
        {
            // A duration of 0 or less has nothing to wrap over.
            mEmitterTime =
                duration > 0.0f ? mEmitterTime - std::trunc(mEmitterTime / duration) * duration : 0.0f;
        }
        else if (mEmitterTime >= duration)
        {
            // Held at the end so that later curve samples stay on the last value instead of
            // running past it. EmitParticles sees mFinished in this same Update and emits nothing
            // more.
            mEmitterTime = std::max(duration, 0.0f);
            mFinished = true;
        }
    }

    mAlignToVelocity = data->GetBoolean(int(EmitterBoolParam::AlignToVelocity));
    // With both steps at 0 the rate adds no debt and particles neither age nor move, yet the
    // bounds are still worked out.
    if (mPaused)
    {
        mStep = 0.0f;
        mElapsed = 0.0f;
    }

    // Must come before emission, which drops whatever does not fit. For an anchored emitter it
    // uses the spacing measured by the previous Update.
    AllocateParticleArray(data);

    if (InPSEditor())
    {
        RefreshResources(data);
        if (data->GetDebugLines())
        {
            DrawDebugLines(data);
        }
    }

    mPosition = coords.origin;
    mCoords = coords;

    if (mFirstUpdate)
    {
        mFirstUpdate = false;
        // No path exists yet, so everything emitted in this pass starts at the current position.
        mPreviousPosition = mPosition;
    }
    else if (mPreviousPosition.region != mPosition.region)
    {
        UpdateForRegionChange(data);
    }

    mCenterOffset = Vec3(SampleCentred(data, EmitterCurveParam::OffsetX, mEmitterTime),
                         SampleCentred(data, EmitterCurveParam::OffsetY, mEmitterTime),
                         SampleCentred(data, EmitterCurveParam::OffsetZ, mEmitterTime));

    UpdateLight(data, mStep);
    UpdateBoneList(bones);
    EmitParticles(data, bones);
    // UpdateParticles seeds its box from the first particle, so it must not run without one.
    if (mCount > 0)
    {
        UpdateParticles(data);
    }

    // The time has been used up; left standing, it would be counted again by the next Update.
    mElapsed = 0.0f;

    const float reach = LightReach();
    mBoundsExtents = Vec3(std::max(mBoundsExtents.x, reach), std::max(mBoundsExtents.y, reach),
                          std::max(mBoundsExtents.z, reach));

    bounds.center = mBoundsCenter;
    bounds.halfExtents = mBoundsExtents;
    // Set only after emission, which spreads particles between the old position and the new one.
    mPreviousPosition = mPosition;
    mUpdateTicks = GetMachineClockTicks() - startTicks;
}

void Emitter::AllocateParticleArray(const EmitterData* data)
{
    // Peak rate times life is the number alive at once, with a quarter to spare: a rate of 40 at
    // full quality and a life of 3 gives 150.
    const double wanted = double(Curve(data, EmitterCurveParam::Rate).GetMaxY() * FxQuality() *
                                 data->GetFloat(int(EmitterFloatParam::Life)) * 1.25f);
    uint32_t needed = TruncToCount(wanted);
    // Particles already alive keep their slots when the definition's rate or life drops.
    needed = std::max(needed, uint32_t(mCount));
    needed = std::max(needed, uint32_t(10));
    if (mAnchored && mAnchorSpacing > 0.0001f)
    {
        needed = TruncToCount(double(needed) * double(mAnchorSpacing));
    }
    if (needed > kMaxParticles)
    {
        LogUncategorised(kLogWarning,
                         "Emitter has requested %u particles which is more than the maximum of %u.", needed,
                         kMaxParticles);
        // The array is about to be cut, so live particles past the limit are let go first. The
        // slack still comes on top, which makes the largest capacity 10100.
        mCount = std::min(mCount, int32_t(kMaxParticles));
        needed = kMaxParticles;
    }
    // The slack absorbs growth only. A need of 150 allocates 250, which then serves any need from
    // 150 to 250; below or above that the array is resized.
    if (needed <= mCapacity && mCapacity <= needed + kCapacitySlack)
    {
        return;
    }
    mCapacity = needed + kCapacitySlack;
    mParticles.resize(mCapacity);
    // Each face group has room for every particle, so groups that exist must follow the new
    // capacity.
    if (!mFaceGroups.empty())
    {
        RebuildFaceGroup();
    }
}

// Turns the rate into a whole number of particles and shares them out to bones, along a beam, or
// along the path moved since the last Update. The fraction left over waits in mOwed.
void Emitter::EmitParticles(const EmitterData* data, const mem::vector<EmitterBone>* bones)
{
    if (mStopped || (mFinished && !IsLooping(data)))
    {
        return;
    }
    const bool anchoredEmission = mAnchored && !InPSEditor();
    float due = Sample(data, EmitterCurveParam::Rate, mEmitterTime) * mStep;
    // The rate of a beam counts per unit of length: a rate of 20 over 0.05 seconds is 1 particle,
    // and at a spacing of 4 it becomes 4.
    if (anchoredEmission && AnchorsHeld())
    {
        mAnchorSpacing = AnchorSpacing();
        due *= mAnchorSpacing;
    }
    // The debt is kept as a carry, owed minus emitted, so a float total never stops growing.
    double owed = mOwed + double(due) * double(FxQuality());
    // An infinity or NaN kept in the carry would spoil every later sum, so the debt starts over.
    if (!std::isfinite(owed))
    {
        owed = 0.0;
    }
    const double whole = std::trunc(owed);
    // Owing 2.7 emits 2 and carries 0.7. A negative debt emits nothing and is carried until the
    // rate has made up for it.
    const int n = whole > 0.0 ? int(std::min(whole, double(INT_MAX))) : 0;

    // Turns the emitter before anything is emitted, so this pass's particles leave in the new
    // orientation. It happens even when no particle is due.
    const float spin[3] = {SampleCentred(data, EmitterCurveParam::SpinX, mEmitterTime) * mStep,
                           SampleCentred(data, EmitterCurveParam::SpinY, mEmitterTime) * mStep,
                           SampleCentred(data, EmitterCurveParam::SpinZ, mEmitterTime) * mStep};
    if (std::fabs(spin[0]) > 0.0001f)
    {
        IncrementXRot(spin[0]);
    }
    if (std::fabs(spin[1]) > 0.0001f)
    {
        IncrementYRot(spin[1]);
    }
    if (std::fabs(spin[2]) > 0.0001f)
    {
        IncrementZRot(spin[2]);
    }

    // The argument only selects bone emission here; the bones used are the emitter's own list,
    // which UpdateBoneList must have brought up to date before this call.
    if (bones != nullptr)
    {
        EmitBoneParticles(n, data, &mBones);
        mOwed = owed - double(n);
        // Tested before adding, because signed overflow is undefined. The total stays at the
        // maximum, which is enough for HasEmittedParticles.
        mEmitted = mEmitted > INT32_MAX - n ? INT32_MAX : mEmitted + n;
        return;
    }
    Region* region = mPosition.region;
    // A beam waits, keeping its debt, until both of its ends have a place.
    if (region == nullptr || (anchoredEmission && !AnchorsHeld()))
    {
        mOwed = owed;
        return;
    }
    mOwed = owed - double(n);
    mEmitted = mEmitted > INT32_MAX - n ? INT32_MAX : mEmitted + n;

    // Without a region the previous position gives no path; the particles start where the emitter is.
    const Vec3 previous =
        mPreviousPosition.region != nullptr
            ? mPreviousPosition.position + OffsetBetweenRegions(mPreviousPosition.region, region)
            : mPosition.position;
    // A pass past the last free slot makes nothing (and draws no random number), so the surplus
    // of a huge rate costs nothing: it is dropped, as a full array drops it.
    const int passes = std::min(n, std::max(0, int(mCapacity) - mCount));
    for (int i = 0; i < passes; ++i)
    {
        // Four particles start at 0, 0.25, 0.5 and 0.75 of the path; its end is left to the next
        // pass, where it is the start. Dividing by n rather than by passes keeps this spacing when
        // the array cuts the pass short.
        const float t = float(i) / float(n);
        if (anchoredEmission)
        {
            EmitAnchoredParticle(PickAnchor(mAnchor1Points, t), PickAnchor(mAnchor2Points, t), data);
        }
        else if (mEmitLocally)
        {
            // Identity leaves the particle in the emitter's own space, so it follows the emitter
            // when that moves.
            EmitParticle(Coords::Identity(), data, i);
        }
        else
        {
            // Only the origin is interpolated; the orientation is the current one for the whole
            // path.
            Coords path = mCoords.GetRegionCoords();
            path.origin = previous * (1.0f - t) + mPosition.position * t;
            EmitParticle(path, data, i);
        }
    }
}

void Emitter::EmitParticle(const Coords& coords, const EmitterData* data, int)
{
    if (uint32_t(mCount) >= mCapacity)
    {
        return;
    }
    EmitterParticle& particle = mParticles[size_t(mCount)];
    ++mCount;
    mOrientVertically = data->GetBoolean(int(EmitterBoolParam::OrientVertically));

    const float spread = Sample(data, EmitterCurveParam::Spread, mEmitterTime) * kDegreesToRadians;
    // Close to a quarter turn, which points almost straight up. A spread of 30 degrees tilts the
    // direction by at most 15 to either side.
    double polar = 1.57;
    if (spread != 0.0f)
    {
        polar += double(RandUnit() * spread - spread * 0.5f);
    }
    // The factor turns 32767 into a whole turn, about 6.2832, so the heading covers all directions
    // whatever the spread.
    const float azimuth = float(Rand()) * 0.00019175345f - spread * 0.5f;
    Vec3 direction(float(std::cos(double(azimuth)) * std::cos(polar)), float(std::sin(polar)),
                   float(std::sin(double(azimuth)) * std::cos(polar)));
    if (data->GetBoolean(int(EmitterBoolParam::Planar)))
    {
        // Even without spread the cosine of 1.57 is about 0.0008, not 0, so a sideways direction
        // remains for Normalize to bring to full length.
        direction.y = 0.0f;
    }
    const Vec3 localVelocity = Normalize(direction) * Sample(data, EmitterCurveParam::Speed, mEmitterTime);

    Vec3 offset = mCenterOffset * mScale;
    const float radius = std::max(mScale * Sample(data, EmitterCurveParam::ShapeSize, mEmitterTime), 0.01f);
    // Anchored emitters use no spawn shape. Their Z offset is 0 until a spacing has been measured,
    // and then gains a random part of it: a spacing of 4 adds between 0 and 4.
    if (!mAnchored)
    {
        offset += SpawnShapePoint(data->GetInteger(int(EmitterIntParam::SpawnShape)), radius);
    }
    else if (mAnchorSpacing == 0.0f)
    {
        offset.z = 0.0f;
    }
    else
    {
        offset.z += RandUnit() * mAnchorSpacing;
    }

    particle.life = data->GetFloat(int(EmitterFloatParam::Life));
    const Vec3 position = coords.TransformPoint(mRotation.TransformPoint(offset));
    Vec3 velocity = coords.TransformVector(mRotation.TransformVector(localVelocity));
    if (velocity == Vec3())
    {
        // A speed of 0 would leave EmitterParticleStart dividing the distance by zero, so the
        // particle gets a tiny velocity instead.
        velocity = Vec3(0.001f, 0.001f, 0.001f);
    }
    const Vec3 centre = coords.TransformPoint(mRotation.TransformPoint(mCenterOffset));
    EmitterParticleStart(particle, position, centre, velocity, data);
    // Has to follow EmitterParticleStart, which sets the rotation to 1.
    if (data->GetBoolean(int(EmitterBoolParam::RandomRotation)))
    {
        particle.rotation = float(Rand() % 360);
    }
}

// Ages, moves and colours the live particles in one pass, removes the expired ones and measures
// the box of the rest.
void Emitter::UpdateParticles(const EmitterData* data)
{
    if (data == nullptr || mTexture == nullptr)
    {
        return;
    }
    mTexture->EnsureAvailable();
    const int frames = mTexture->GetNumFrames();
    const bool moveToCenter = data->GetBoolean(int(EmitterBoolParam::MoveToCenter));
    // The life of a particle moving to the centre was cut to its flight time at constant velocity.
    // Gravity or drag would make it miss or fall short, so both are switched off.
    const float gravityStep = moveToCenter ? 0.0f : mStep;
    const float dragFactor = moveToCenter ? 0.0f : 1.0f;
    // The orbit turns positions around the Y axis through the origin, which is the emitter only
    // when particles are stored in its own space.
    const bool orbits = data->GetBoolean(int(EmitterBoolParam::EmitLocally));
    const int frameRate = data->GetInteger(int(EmitterIntParam::FrameRate));
    // Each curve is found once per update, not once per particle and property, and one test of a
    // particle's age covers all of them while it stays within the pieces the last age fell in.
    enum : size_t
    {
        kSize,
        kStretch,
        kOrbit,
        kSpin,
        kGravity,
        kDrag,
        kRed,
        kGreen,
        kBlue,
        kAlpha,
        kCurveCount
    };
    const CurveData* const ageCurves[kCurveCount] = {
        &Curve(data, EmitterCurveParam::Size),    &Curve(data, EmitterCurveParam::Stretch),
        &Curve(data, EmitterCurveParam::Orbit),   &Curve(data, EmitterCurveParam::Spin),
        &Curve(data, EmitterCurveParam::Gravity), &Curve(data, EmitterCurveParam::Drag),
        &Curve(data, EmitterCurveParam::Red),     &Curve(data, EmitterCurveParam::Green),
        &Curve(data, EmitterCurveParam::Blue),    &Curve(data, EmitterCurveParam::Alpha)};
    CurveReaderSet<kCurveCount> curves(ageCurves);
    const float orbitCentre = CentreOf(data, EmitterCurveParam::Orbit);
    const float spinCentre = CentreOf(data, EmitterCurveParam::Spin);
    const float gravityCentre = CentreOf(data, EmitterCurveParam::Gravity);

    // Kept in locals through the loop: stores to a particle could otherwise be members, and
    // every one of these would be read again per particle.
    EmitterParticle* particles = mParticles.data();
    int32_t count = mCount;
    const float elapsed = mElapsed;
    const float scale = mScale;
    float maxAlpha = 0.0f;
    // Taken before the first particle moves or expires, so the box may also include its old
    // position.
    Vec3 boxMin = particles[0].position;
    Vec3 boxMax = boxMin;
    // The index advances only past survivors. An expired particle is overwritten by the last one,
    // and the same slot is then handled again, so the particle moved in is not skipped.
    for (int32_t i = 0; i < count;)
    {
        EmitterParticle& p = particles[i];
        p.age += elapsed;
        if (p.age >= p.life)
        {
            // Must read the particle before its slot is overwritten.
            DropDecal(p);
            p = particles[count - 1];
            --count;
            continue;
        }
        const float age = p.age;
        float at[kCurveCount];
        curves.Read(age, at);
        p.size = at[kSize] * scale;
        p.stretch = at[kStretch];
        // Moves with the velocity from the last pass; gravity and drag change it below and show in
        // the next one.
        p.position += p.velocity * elapsed;
        const float turn = at[kOrbit] - orbitCentre;
        if (orbits && std::fabs(turn) >= 0.01f)
        {
            p.position =
                Coords::RotationAxisAngle(Vec3(0.0f, 1.0f, 0.0f), turn * elapsed).TransformVector(p.position);
        }
        p.rotation += (at[kSpin] - spinCentre) * elapsed;
        p.velocity.y -= (at[kGravity] - gravityCentre) * gravityStep;
        p.velocity *= 1.0f - at[kDrag] * dragFactor;
        p.color[0] = at[kRed];
        p.color[1] = at[kGreen];
        p.color[2] = at[kBlue];
        p.color[3] = at[kAlpha];
        maxAlpha = std::max(maxAlpha, p.color[3]);
        if (frames > 1)
        {
            // With a frame rate of 10, an age of 1.25 gives frame 12, which wraps to 4 of 8. With
            // a rate of 0 the frames are spread over the life: age 0.5 of 2 gives frame 2 of 8.
            const double progress = frameRate != 0 ? double(frameRate) * age : double(age) / p.life * frames;
            // Neither a non-finite value nor one beyond the integer's range may be converted, so
            // the first becomes 0 and the second is clamped.
            const long long frame =
                std::isfinite(progress) ? (long long)std::clamp(progress, -1e15, 1e15) : 0;
            // Most particles are within the first cycle, which needs no division.
            p.frame = frame >= 0 && frame < frames ? int32_t(frame) : int32_t(frame % frames);
        }
        else
        {
            // One frame or none: every frame number wraps to 0.
            p.frame = 0;
        }
        boxMin = Vec3(std::min(boxMin.x, p.position.x), std::min(boxMin.y, p.position.y),
                      std::min(boxMin.z, p.position.z));
        boxMax = Vec3(std::max(boxMax.x, p.position.x), std::max(boxMax.y, p.position.y),
                      std::max(boxMax.z, p.position.z));
        ++i;
    }
    mCount = count;
    mMaxAlpha = maxAlpha;
    // The box so far holds only centres. Growing it by the largest size of the curve makes room
    // for the quads: centres from -2 to 4 with a size of 0.5 give a centre of 1 and a half extent
    // of 3.5.
    const float grow = Curve(data, EmitterCurveParam::Size).GetMaxY() * mScale;
    mBoundsCenter = (boxMin + boxMax) * 0.5f;
    mBoundsExtents = (boxMax - boxMin) * 0.5f + Vec3(grow, grow, grow);
}

void Emitter::DropDecal(const EmitterParticle& particle)
{
    if (mDropDecalType == nullptr || gEngine == nullptr || gEngine->GetWorld() == nullptr)
    {
        return;
    }
    World* world = gEngine->GetWorld();
    // A random heading keeps decals from the same emitter from all lying the same way.
    const float heading = float(Rand() % 360) * kDegreesToRadians;
    const Vec3 facing(std::cos(heading), 0.0f, std::sin(heading));
    // Builds axes around the surface normal. With the normal straight up and a heading along X,
    // the cross products give Z as (0, 0, -1) and X as the heading itself.
    const auto axes = [&](const WorldVec3& origin, const Vec3& n)
    {
        const Vec3 z = Cross(n, facing);
        return WorldCoords(origin, Cross(z, n), n, z);
    };
    // The editor places the decal at height 0 in the first region and needs no parent entity.
    if (gEngine->IsEditorMode())
    {
        const auto& regions = world->GetRegions();
        Region* first = regions.empty() ? nullptr : regions.front();
        world->PlaceDecal(axes(WorldVec3(first, Vec3(particle.position.x, 0.0f, particle.position.z)),
                               Vec3(0.0f, 1.0f, 0.0f)),
                          mDropDecalType, 0);
        return;
    }
    if (mParent == nullptr)
    {
        return;
    }
    // The particle has no region of its own, so the parent's coordinates supply it and are then
    // moved onto the particle.
    WorldCoords where = mParent->GetCoords();
    where.Translate(particle.position - where.origin.position);
    Region* region = where.origin.region;
    // Particles that drifted out of the region leave no decal.
    if (region == nullptr || !region->GetBoundingBox().Contains(where.origin.position))
    {
        return;
    }
    Level* level = region->GetLevel(true);
    if (level == nullptr)
    {
        return;
    }
    Vec3 normal;
    if (TerrainBase* terrain = level->GetTerrain())
    {
        normal = terrain->GetNormalInterpolated(where.origin.position.x, where.origin.position.z);
    }
    else if (level->GetGrid() != nullptr)
    {
        normal = Vec3(0.0f, 1.0f, 0.0f);
    }
    world->PlaceDecalOnGround(axes(where.origin, normal), mDropDecalType, 0);
}

// Keeps particles where they are in the world when their positions start counting from another
// region. With an offset of (-64, 0, 0), a particle at x = 70 is stored at x = 6. Velocities need
// no change, since the shift only moves.
void Emitter::UpdateForRegionChange(const EmitterData*)
{
    // Local positions count from the emitter, so a change of region does not affect them.
    if (mEmitLocally)
    {
        return;
    }
    const Vec3 shift = OffsetBetweenRegions(mPreviousPosition.region, mPosition.region);
    for (int32_t i = 0; i < mCount; ++i)
    {
        mParticles[size_t(i)].position += shift;
    }
}

} // namespace GAME
