// The per-frame CPU work of the line-like effects: a trail smoothing a full tail of segments with its
// chordal spline beside a plain uniform Catmull-Rom loop over the same points and sample counts, and a
// line effect writing the ribbon of a long polyline beside a memcpy of the same bytes.
#include "fx/lineeffect.h"
#include "fx/traileffect.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using namespace GAME;

// A full tail of a swung blade: 50 segments along an arc, about 0.5 units apart.
std::vector<TrailSegment> SwingTail()
{
    std::vector<TrailSegment> tail;
    for (unsigned i = 0; i < TrailEffect::kMaxSegments; ++i)
    {
        const float angle = float(i) * 0.1f;
        const Vec3 direction(std::cos(angle), 0.0f, std::sin(angle));
        tail.push_back(TrailSegment{direction * 5.0f + Vec3(0.0f, 1.0f, 0.0f), direction * 4.0f, float(i),
                                    Color(1.0f, 1.0f, 1.0f, 1.0f)});
    }
    return tail;
}

class BenchTrail : public TrailEffect
{
public:
    explicit BenchTrail(std::vector<TrailSegment> tail) { mSegments = std::move(tail); }
    using TrailEffect::FillPoints;
};

void TrailFillPoints(benchmark::State& state)
{
    BenchTrail trail(SwingTail());
    for (auto _ : state)
    {
        trail.FillPoints();
        benchmark::DoNotOptimize(trail.GetFillPoints().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trail.GetFillPoints().size()));
    Beside(state, "UniformCatmullRomLoop");
}
BENCHMARK(TrailFillPoints);

Vec3 UniformCatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

void UniformCatmullRomLoop(benchmark::State& state)
{
    const std::vector<TrailSegment> tail = SwingTail();
    std::vector<TrailSegment> fill;
    for (auto _ : state)
    {
        fill.clear();
        fill.push_back(tail[0]);
        for (size_t i = 0; i + 1 < tail.size(); ++i)
        {
            const TrailSegment& a = tail[i];
            const TrailSegment& b = tail[i + 1];
            const int n =
                std::min(int((a.upper - b.upper).Length() * 10.0f), TrailEffect::kMaxSamplesPerPair);
            const TrailSegment& before = i == 0 ? a : tail[i - 1];
            const TrailSegment& after = i + 2 < tail.size() ? tail[i + 2] : b;
            for (int j = 1; j < n; ++j)
            {
                const float t = float(j) / float(n);
                fill.push_back(TrailSegment{UniformCatmullRom(before.upper, a.upper, b.upper, after.upper, t),
                                            UniformCatmullRom(before.lower, a.lower, b.lower, after.lower, t),
                                            a.u + (b.u - a.u) * t, Lerp(a.color, b.color, t)});
            }
            fill.push_back(b);
        }
        benchmark::DoNotOptimize(fill.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fill.size()));
}
BENCHMARK(UniformCatmullRomLoop);

// A beam of the most points one lock holds, wavering along +z.
class BenchLine : public LineEffect
{
public:
    BenchLine()
    {
        mPolylines.assign(1, {});
        for (unsigned k = 0; k < kRibbonMaxPoints; ++k)
        {
            mPolylines[0].push_back(Vec3(std::sin(float(k) * 0.3f), 0.0f, float(k) * 0.1f));
        }
        mTopFraction = 1.0f;
        mTaperCount = 5;
    }
};

void LineRibbonWrite(benchmark::State& state)
{
    const BenchLine line;
    std::vector<RibbonVertex> vertices(kRibbonMaxVertices);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(line.WritePolylineVertices(0, Vec3(), Vec3(0.0f, 0.0f, 50.0f),
                                                            Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f),
                                                            Vec3(0.0f, 0.0f, 1.0f), vertices.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(RibbonVertex) * kRibbonMaxVertices));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRibbonMaxVertices);
    // Each vertex is placed, tapered and faced to the camera; a byte copy is not the same work.
    Budget(state, 20e-9, "vertex");
}
BENCHMARK(LineRibbonWrite);

void RibbonMemcpy(benchmark::State& state)
{
    const std::vector<RibbonVertex> source(kRibbonMaxVertices);
    std::vector<RibbonVertex> target(kRibbonMaxVertices);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), sizeof(RibbonVertex) * kRibbonMaxVertices);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(RibbonVertex) * kRibbonMaxVertices));
}
BENCHMARK(RibbonMemcpy);

} // namespace
