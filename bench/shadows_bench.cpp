// Shadow maps: the directional caster volume and its corners from a volume of 64 planes (the most
// a frustum holds), beside the same corners found by testing every triple of planes; and a whole
// frame with a sun and eight shadow-casting point lights, and the same over a mirroring lake, beside
// the frame without shadows, counting the device calls each makes.
#include "beside.h"
#include "engine/math/convexvolume.h"
#include "engine/worldcoords.h"
#include "scenerig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using GAME::Vec3;

// 64 planes touching a sphere of radius 50 around (0, 0, 60), their normals spread evenly.
GAME::Frustum SphereVolume()
{
    GAME::Frustum volume;
    const float golden = 2.3999632f;
    const Vec3 centre(0.0f, 0.0f, 60.0f);
    for (uint32_t i = 0; i < GAME::Frustum::kMaxPlanes; ++i)
    {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(GAME::Frustum::kMaxPlanes);
        const float r = std::sqrt(1.0f - y * y);
        const Vec3 inward = -Vec3(std::cos(golden * float(i)) * r, y, std::sin(golden * float(i)) * r);
        volume.AddPlane(GAME::Plane(inward, -GAME::Dot(inward, centre) + 50.0f));
    }
    return volume;
}

const Vec3 kLight = GAME::Normalize(Vec3(0.3f, -1.0f, 0.2f));

void BM_ShadowCasterVolumeCorners(benchmark::State& state)
{
    const GAME::Frustum volume = SphereVolume();
    Vec3 corners[GAME::GraphicsMTRenderer::kShadowCasterBoundMaxVertices];
    for (auto _ : state)
    {
        GAME::Frustum casters;
        GAME::GetShadowCasterVolume(casters, volume, kLight);
        const unsigned count = GAME::GetConvexVolumeCorners(
            corners, GAME::GraphicsMTRenderer::kShadowCasterBoundMaxVertices, casters);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(corners);
    }
    Beside(state, "BM_ShadowCasterVolumeCornersTriples");
}
BENCHMARK(BM_ShadowCasterVolumeCorners)->Unit(benchmark::kMicrosecond);

// The same caster volume, its corners found the plain way: every triple of planes solved by
// Cramer's rule and kept when inside all planes.
void BM_ShadowCasterVolumeCornersTriples(benchmark::State& state)
{
    const GAME::Frustum volume = SphereVolume();
    GAME::Frustum casters;
    GAME::GetShadowCasterVolume(casters, volume, kLight);
    const uint32_t n = casters.GetNumPlanes();
    std::vector<Vec3> corners;
    for (auto _ : state)
    {
        corners.clear();
        for (uint32_t a = 0; a < n; ++a)
        {
            for (uint32_t b = a + 1; b < n; ++b)
            {
                for (uint32_t c = b + 1; c < n; ++c)
                {
                    const GAME::Plane& p = casters.planes[a];
                    const GAME::Plane& q = casters.planes[b];
                    const GAME::Plane& r = casters.planes[c];
                    const Vec3 qr = GAME::Cross(q.normal, r.normal);
                    const float det = GAME::Dot(p.normal, qr);
                    if (std::fabs(det) < 1e-6f)
                    {
                        continue;
                    }
                    const Vec3 point = (qr * -p.d + GAME::Cross(r.normal, p.normal) * -q.d +
                                        GAME::Cross(p.normal, q.normal) * -r.d) *
                                       (1.0f / det);
                    bool inside = true;
                    for (uint32_t i = 0; inside && i < n; ++i)
                    {
                        inside = casters.planes[i].GetDistance(point) >= -0.001f;
                    }
                    if (inside && corners.size() < GAME::GraphicsMTRenderer::kShadowCasterBoundMaxVertices)
                    {
                        corners.push_back(point);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(corners.data());
    }
}
BENCHMARK(BM_ShadowCasterVolumeCornersTriples)->Unit(benchmark::kMicrosecond);

constexpr int kBoxes = 1000;
constexpr int kPointLights = 8;

// A field of boxes under a sun and eight point lights.
struct Rig : bench::SceneRig
{
    Rig()
    {
        canvas->GetSceneRenderer().RecreateRenderTargets(1024, 256);
        for (int i = 0; i < kBoxes; ++i)
        {
            const Vec3 centre(float(i % 50) * 2.0f - 50.0f, float(i / 50 % 4) * 2.0f - 4.0f,
                              20.0f + float(i / 200) * 10.0f);
            boxes.push_back(std::make_unique<GAME::SceneBoxRenderable>(
                GAME::ABBox(centre, Vec3(0.5f, 0.5f, 0.5f)), &shader, &device, 1, false));
        }
        GAME::GraphicsLight sun;
        sun.SetType(GAME::GraphicsLight::kDirectional);
        sun.SetColor(GAME::Color(1.0f, 0.95f, 0.9f, 1.0f));
        sun.SetObjectToWorldCoords(
            GAME::WorldCoords(&region, GAME::Coords::LookIn(Vec3(), -kLight, Vec3(1, 0, 0))));
        lights.push_back(sun);
        for (int i = 0; i < kPointLights; ++i)
        {
            GAME::GraphicsLight light;
            light.SetType(GAME::GraphicsLight::kPoint);
            light.SetRadius(12.0f);
            light.SetColor(GAME::Color(0.9f, 0.7f, 0.5f, 1.0f));
            const Vec3 position(float(i % 4) * 20.0f - 30.0f, 2.0f, 25.0f + float(i / 4) * 20.0f);
            light.SetObjectToWorldCoords(GAME::WorldCoords(
                &region, GAME::Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), position)));
            lights.push_back(light);
        }
    }

    void CastShadows(bool shadows)
    {
        for (GAME::GraphicsLight& light : lights)
        {
            light.SetCastsShadows(shadows);
        }
    }
};

// With the lake, the frames look over water below the boxes, which each frame mirrors into a
// texture of its own.
void RunFrames(benchmark::State& state, bool shadows, bool lake = false)
{
    Rig rig;
    GAME::GraphicsReflectionPlane water;
    water.plane = GAME::Plane(Vec3(0.0f, 1.0f, 0.0f), 6.0f);
    water.bounds = GAME::ABBox(Vec3(0.0f, -6.0f, 60.0f), Vec3(60.0f, 0.0f, 50.0f));
    water.region = &rig.region;
    if (lake)
    {
        rig.waters.push_back(&water);
    }
    if (!rig.ok)
    {
        state.SkipWithError("the scene shader did not load");
        return;
    }
    rig.CastShadows(shadows);
    rig.MeasureFrames(state);
}

void BM_FrameWithShadows(benchmark::State& state)
{
    RunFrames(state, true);
    Beside(state, "BM_FrameWithoutShadows");
}
BENCHMARK(BM_FrameWithShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithShadowsAndReflections(benchmark::State& state)
{
    RunFrames(state, true, true);
    Beside(state, "BM_FrameWithoutShadows");
}
BENCHMARK(BM_FrameWithShadowsAndReflections)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithoutShadows(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_FrameWithoutShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
