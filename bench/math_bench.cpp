// Box-frustum culling: the engine's conservative and exact tests beside a plain loop over
// flat arrays doing the conservative test's work, on the same boxes and frustum.
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace GAME;

namespace
{

// A perspective-like view volume looking down +z: four side planes, near and far.
Frustum MakeView()
{
    Frustum f;
    // Scales the diagonal normals to unit length, since 0.5 + 0.5 = 1, so plane values are true
    // distances.
    const float s = std::sqrt(0.5f);
    // A point is inside where normal · point + d >= 0, so this plane keeps z >= 1 and the next
    // keeps z <= 200. The side planes keep |x| <= z and |y| <= z, a 90 degree opening: at z = 10,
    // x = 5 gives s * (10 - 5), about 3.5, on the right plane, while x = 15 gives about -3.5 and
    // is outside.
    f.AddPlane(Plane(Vec3(0, 0, 1), -1));   // near
    f.AddPlane(Plane(Vec3(0, 0, -1), 200)); // far
    f.AddPlane(Plane(Vec3(s, 0, s), 0));    // left
    f.AddPlane(Plane(Vec3(-s, 0, s), 0));   // right
    f.AddPlane(Plane(Vec3(0, s, s), 0));    // bottom
    f.AddPlane(Plane(Vec3(0, -s, s), 0));   // top
    return f;
}

std::vector<ABBox> MakeBoxes(int count)
{
    std::vector<ABBox> boxes;
    boxes.reserve(static_cast<size_t>(count));
    // The fixed seed restarts the sequence on every call, so the benchmarks work on equal sets of
    // boxes.
    unsigned s = 12345;
    auto next = [&s]
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, so the quotient is at least 0 and below 1.
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < count; ++i)
    {
        // Centres spread over -200 to 200 on each axis while the view looks along +z only, so
        // about half the boxes lie behind the near plane.
        boxes.emplace_back(Vec3(next() * 400 - 200, next() * 400 - 200, next() * 400 - 200),
                           Vec3(1 + next() * 4, 1 + next() * 4, 1 + next() * 4));
    }
    return boxes;
}

constexpr int kBoxes = 4096;

void ConservativeBoxes(benchmark::State& state)
{
    Beside(state, "PlainLoopBoxes");
    const Frustum view = MakeView();
    const std::vector<ABBox> boxes = MakeBoxes(kBoxes);
    for (auto _ : state)
    {
        int visible = 0;
        for (const ABBox& box : boxes)
        {
            visible += box.IntersectsFrustum(view) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(ConservativeBoxes);

void PlainLoopBoxes(benchmark::State& state)
{
    const Frustum view = MakeView();
    const std::vector<ABBox> boxes = MakeBoxes(kBoxes);
    std::vector<float> flat;
    for (const ABBox& b : boxes)
    {
        // Six floats a box, centre then half extents. The timed loop's stride of 6 and its offsets
        // b[0] to b[5] depend on this layout.
        flat.insert(flat.end(),
                    {b.center.x, b.center.y, b.center.z, b.halfExtents.x, b.halfExtents.y, b.halfExtents.z});
    }
    std::vector<float> planes;
    for (uint32_t i = 0; i < view.numPlanes; ++i)
    {
        const Plane& p = view.planes[i];
        planes.insert(planes.end(), {p.normal.x, p.normal.y, p.normal.z, p.d});
    }
    const size_t planeCount = planes.size() / 4;
    for (auto _ : state)
    {
        int visible = 0;
        for (size_t i = 0; i < flat.size(); i += 6)
        {
            const float* b = &flat[i];
            bool inside = true;
            // Stops at the first plane that rejects the box. The near plane comes first, so boxes
            // well behind the viewer cost one test.
            for (size_t k = 0; k < planeCount && inside; ++k)
            {
                const float* p = &planes[4 * k];
                // Centre distance plus the box's projected radius: the farthest corner's value.
                const float r = std::fabs(p[0]) * b[3] + std::fabs(p[1]) * b[4] + std::fabs(p[2]) * b[5];
                // For the near plane, a box at z = -2 with half extent 4 gives -2 - 1 + 4 = 1 and
                // passes, as it reaches z = 2; with half extent 2 it gives -1 and fails. A box
                // outside the volume can still pass when no single plane has it wholly behind.
                inside = p[0] * b[0] + p[1] * b[1] + p[2] * b[2] + p[3] + r >= 0.0f;
            }
            visible += inside ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(PlainLoopBoxes);

void ExactBoxes(benchmark::State& state)
{
    Beside(state, "PlainLoopBoxes");
    const Frustum view = MakeView();
    const std::vector<ABBox> boxes = MakeBoxes(kBoxes);
    for (auto _ : state)
    {
        // The && below skips the exact test for boxes the conservative one rejects, so the time
        // depends on how many boxes get through.
        int visible = 0;
        for (const ABBox& box : boxes)
        {
            // As region visibility does: the conservative test first, the exact one after it.
            visible += box.IntersectsFrustum(view) && box.ClipIntersectsFrustum(view) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(ExactBoxes);

void ConservativeOrientedBoxes(benchmark::State& state)
{
    Beside(state, "PlainLoopBoxes");
    const Frustum view = MakeView();
    const std::vector<ABBox> boxes = MakeBoxes(kBoxes);
    std::vector<OBBox> oriented;
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        // The angle grows by 0.01 a box, from 0 to 40.95, so the boxes differ in orientation. They
        // are built before the loop, leaving only the tests timed.
        Coords c = Coords::RotationAxisAngle(Vec3(0, 1, 0), static_cast<float>(i) * 0.01f);
        oriented.emplace_back(c, boxes[i]);
    }
    for (auto _ : state)
    {
        int visible = 0;
        for (const OBBox& box : oriented)
        {
            visible += box.IntersectsFrustum(view) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(ConservativeOrientedBoxes);

} // namespace
