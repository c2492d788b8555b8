#include "crowd/velocitysampler.h"

#include "crowd/steeringmath.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <span>

namespace CROWD
{

namespace
{

constexpr float kHorizon = 2.5f; // seconds looked ahead for collisions
constexpr float kWeightCurrent = 0.75f;
constexpr float kWeightDesired = 10.0f;
constexpr float kWeightSide = 0.75f;

// The centre, then rings of radius 1, 2/3 and 1/3 around the desired heading; the middle ring
// is turned half a step so that the rings do not line up.
std::array<GAME::Vec3, kSamplePatternSize> MakePattern(const GAME::Vec3& dvel)
{
    std::array<GAME::Vec3, kSamplePatternSize> pattern{};
    const float heading = std::atan2(dvel.z, dvel.x);
    const float step = 2.0f * std::numbers::pi_v<float> / 7.0f;
    int n = 1;
    for (int ring = 0; ring < 3; ++ring)
    {
        const float radius = static_cast<float>(3 - ring) / 3.0f;
        const float start = heading + (ring == 1 ? std::numbers::pi_v<float> / 7.0f : 0.0f);
        for (int k = 0; k < 7; ++k)
        {
            const float angle = start + static_cast<float>(k) * step;
            pattern[n++] = GAME::Vec3(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
        }
    }
    return pattern;
}

// The penalty for the first collision tmin seconds ahead: larger the sooner it comes.
float ImpactTerm(float tmin)
{
    return kHorizon / (0.1f + tmin * 0.4f);
}

// The circles as the scoring sees them, one array per value, in blocks that are scored side by
// side: nearest first for the impact test, and in the list's order for the side term, whose sum
// keeps that order. Small lists live on the stack.
class Approaches
{
public:
    static constexpr size_t kBlock = 8;

    Approaches(const std::vector<ObstacleCircle>& circles, const GAME::Vec3& position, float radius)
        : mCount(circles.size())
    {
        const size_t padded = (mCount + kBlock - 1) / kBlock * kBlock;
        float* values = mOnStack.data();
        if (padded * kFields > mOnStack.size())
        {
            mOnHeap.resize(padded * kFields);
            values = mOnHeap.data();
        }
        std::fill(values, values + padded * kFields, 0.0f);
        float** fields[kFields] = {&sx, &sz, &gap, &vx, &vz, &dpx, &dpz, &npx, &npz, &cvx, &cvz};
        for (size_t f = 0; f < kFields; ++f)
        {
            *fields[f] = values + f * padded;
        }
        // |s|^2 - (radius + circle radius)^2: negative while the two overlap.
        const auto gapTo = [&position, radius](const ObstacleCircle& circle)
        {
            const GAME::Vec3 s = circle.p - position;
            const float r = radius + circle.radius;
            return DotXZ(s, s) - r * r;
        };
        // Each key is the gap's bits made to order as unsigned integers, above the circle's index:
        // integer keys sort faster than indices compared through the gaps. Which of two equal gaps
        // comes first does not matter, the earliest impact being the same in any order.
        std::array<uint64_t, kOnStack> orderOnStack;
        std::vector<uint64_t> orderOnHeap(mCount > orderOnStack.size() ? mCount : 0);
        const std::span<uint64_t> order(orderOnHeap.empty() ? orderOnStack.data() : orderOnHeap.data(),
                                        mCount);
        for (size_t i = 0; i < mCount; ++i)
        {
            const ObstacleCircle& circle = circles[i];
            // A gap that is not a number goes last.
            float g = gapTo(circle);
            g = g == g ? g : FLT_MAX;
            uint32_t bits = 0;
            std::memcpy(&bits, &g, sizeof bits);
            bits = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
            order[i] = uint64_t(bits) << 32 | uint64_t(i);
            dpx[i] = circle.dp.x;
            dpz[i] = circle.dp.z;
            npx[i] = circle.np.x;
            npz[i] = circle.np.z;
            cvx[i] = circle.vel.x;
            cvz[i] = circle.vel.z;
        }
        std::sort(order.begin(), order.end());
        for (size_t i = 0; i < mCount; ++i)
        {
            const ObstacleCircle& circle = circles[size_t(order[i] & 0xffffffffu)];
            sx[i] = circle.p.x - position.x;
            sz[i] = circle.p.z - position.z;
            gap[i] = gapTo(circle);
            vx[i] = circle.vel.x;
            vz[i] = circle.vel.z;
        }
    }
    Approaches(const Approaches&) = delete;
    Approaches& operator=(const Approaches&) = delete;

    size_t Count() const { return mCount; }

    // The time until the agent, moving with (wx, wz) less each circle's velocity, first touches
    // each of the block's circles from `first`; half the time it takes to leave when the two
    // already overlap; negative for never, and for a relative speed too small to tell.
    void TimesToImpact(size_t first, float wx, float wz, float* times) const
    {
        for (size_t k = 0; k < kBlock; ++k)
        {
            const size_t i = first + k;
            const float x = wx - vx[i];
            const float z = wz - vz[i];
            const float a = x * x + z * z;
            const float b = x * sx[i] + z * sz[i];
            const float disc = b * b - gap[i] * a;
            const float root = std::sqrt(disc);
            const float t0 = (b - root) / a;
            const float t1 = (b + root) / a;
            const float leaving = t1 > 0.0f ? -t0 * 0.5f : -1.0f;
            const float hit = t0 >= 0.0f ? t0 : leaving;
            const bool never = (a < 0.0001f) | (disc < 0.0f);
            times[k] = never ? -1.0f : hit;
        }
    }

    // The side term of each of the block's circles from `first` in the list's order, for the
    // agent moving with (wx, wz): clamp(min(dp . vab x 0.5 + 0.5, np . vab x 2), 0, 1) with vab
    // the velocity relative to the circle, written out so that the block is scored side by side.
    void SideTerms(size_t first, float wx, float wz, float* terms) const
    {
        for (size_t k = 0; k < kBlock; ++k)
        {
            const size_t i = first + k;
            const float x = wx - cvx[i];
            const float z = wz - cvz[i];
            const float ahead = (dpx[i] * x + dpz[i] * z) * 0.5f + 0.5f;
            const float aside = (npx[i] * x + npz[i] * z) * 2.0f;
            // std::min and std::clamp as they treat a value that is not a number.
            const float least = aside < ahead ? aside : ahead;
            terms[k] = least < 0.0f ? 0.0f : (1.0f < least ? 1.0f : least);
        }
    }

    float* sx = nullptr; // the centre, relative to the agent (nearest first from here)
    float* sz = nullptr;
    float* gap = nullptr;
    float* vx = nullptr; // the circle's velocity
    float* vz = nullptr;
    float* dpx = nullptr; // the direction to the centre (the list's order from here)
    float* dpz = nullptr;
    float* npx = nullptr; // the side normal
    float* npz = nullptr;
    float* cvx = nullptr; // the circle's velocity
    float* cvz = nullptr;

private:
    static constexpr size_t kFields = 11;
    // A crowd's agents rarely see more neighbours than this.
    static constexpr size_t kOnStack = 64;

    size_t mCount;
    std::array<float, kOnStack * kFields> mOnStack;
    std::vector<float> mOnHeap;
};

// The penalty of candidate `v`, or nothing once it is sure to be no lower than `lowest`. The side
// term is never negative and the impact term only grows as tmin falls, so wish + impact term is
// a lower bound that float rounding keeps (every step is monotonic): a candidate that cannot win
// is dropped without the rest of its circles, exactly as if it had been scored. tmin is the same
// in any order, so the circles are tried nearest first, where a collision soonest drops the
// candidate; the side term is summed in the list's order, and its partial sums bound the
// penalty from below the same way.
std::optional<float> Penalty(const Approaches& approaches, float invMaxSpeed, const GAME::Vec3& vel,
                             const GAME::Vec3& dvel, const GAME::Vec3& v, float lowest)
{
    const float wish =
        kWeightCurrent * LengthXZ(v - vel) * invMaxSpeed + kWeightDesired * LengthXZ(v - dvel) * invMaxSpeed;
    float tmin = kHorizon;
    if (wish + ImpactTerm(tmin) >= lowest)
    {
        return std::nullopt;
    }
    // The velocity relative to a circle is w - its velocity.
    const GAME::Vec3 w = v * 2.0f - vel;
    const size_t count = approaches.Count();
    for (size_t first = 0; first < count; first += Approaches::kBlock)
    {
        float times[Approaches::kBlock];
        approaches.TimesToImpact(first, w.x, w.z, times);
        const size_t inBlock = std::min(Approaches::kBlock, count - first);
        for (size_t k = 0; k < inBlock; ++k)
        {
            if (times[k] >= 0.0f && times[k] < tmin)
            {
                tmin = times[k];
                if (wish + ImpactTerm(tmin) >= lowest)
                {
                    return std::nullopt;
                }
            }
        }
    }
    const float impact = ImpactTerm(tmin);
    if (count == 0)
    {
        return wish + kWeightSide * 0.0f + impact;
    }
    const float circles = static_cast<float>(count);
    float side = 0.0f;
    for (size_t first = 0; first < count; first += Approaches::kBlock)
    {
        float terms[Approaches::kBlock];
        approaches.SideTerms(first, w.x, w.z, terms);
        const size_t inBlock = std::min(Approaches::kBlock, count - first);
        for (size_t k = 0; k < inBlock; ++k)
        {
            side += terms[k];
        }
        if (wish + kWeightSide * (side / circles) + impact >= lowest)
        {
            return std::nullopt;
        }
    }
    return wish + kWeightSide * (side / circles) + impact;
}

} // namespace

GAME::Vec3 SampleVelocity(std::vector<ObstacleCircle>& circles, const GAME::Vec3& position, float radius,
                          float maxSpeed, const GAME::Vec3& vel, const GAME::Vec3& dvel)
{
    for (ObstacleCircle& circle : circles)
    {
        circle.Prepare(position, dvel);
    }
    const Approaches approaches(circles, position, radius);
    const std::array<GAME::Vec3, kSamplePatternSize> pattern = MakePattern(dvel);
    // A standing agent has nothing to sample; this also keeps the weights finite.
    const float invMaxSpeed = maxSpeed > 0.0f ? 1.0f / maxSpeed : 0.0f;
    const float limit = (maxSpeed + 0.001f) * (maxSpeed + 0.001f);
    GAME::Vec3 res = FlatXZ(dvel) * 0.25f;
    float cr = maxSpeed * 0.75f;
    GAME::Vec3 best;
    for (int level = 0; level < kSampleLevels; ++level)
    {
        best = GAME::Vec3();
        float lowest = FLT_MAX;
        for (const GAME::Vec3& offset : pattern)
        {
            const GAME::Vec3 v(res.x + offset.x * cr, 0.0f, res.z + offset.z * cr);
            if (LengthSquaredXZ(v) > limit)
            {
                continue;
            }
            const std::optional<float> penalty = Penalty(approaches, invMaxSpeed, vel, dvel, v, lowest);
            if (penalty && *penalty < lowest)
            {
                lowest = *penalty;
                best = v;
            }
        }
        res = best;
        cr *= 0.5f;
    }
    return best;
}

} // namespace CROWD
