// Water drawing: a frame's grouping of 1,000 water pieces of eight types into batches, beside a
// stable sort by type after a brute-force frustum test of every piece; and the ripple update
// writing 128 quads, beside a plain loop writing the same vertices.
#include "beside.h"
#include "engine/core/random.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderablepass.h"
#include "render_headless/headlessdevice.h"
#include "terrain/water.h"
#include "terrain/watertype.h"
#include "ui/graphicscanvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kElements = 1000;
constexpr int kTypes = 8;

class Piece : public WaterElement
{
public:
    Piece(const ABBox& box, const WaterType* type) : WaterElement(kLayerBlock)
    {
        mBox = box;
        SetWaterType(type);
    }
    void Render(RenderDevice&, unsigned) override {}
};

Frustum View()
{
    Frustum view;
    view.AddPlane(Plane(Vec3(1, 0, 0), -100.0f));
    view.AddPlane(Plane(Vec3(-1, 0, 0), 700.0f));
    view.AddPlane(Plane(Vec3(0, 1, 0), 50.0f));
    view.AddPlane(Plane(Vec3(0, -1, 0), 50.0f));
    view.AddPlane(Plane(Vec3(0, 0, 1), -100.0f));
    view.AddPlane(Plane(Vec3(0, 0, -1), 700.0f));
    return view;
}

struct WaterScene
{
    WaterScene()
    {
        water.Initialize(1024, 1024, nullptr, nullptr);
        for (int i = 0; i < kTypes; ++i)
        {
            types.push_back(std::make_unique<WaterType>("type" + std::to_string(i)));
        }
        std::mt19937 rng(7u);
        std::uniform_real_distribution<float> along(0.0f, 1024.0f);
        for (int i = 0; i < kElements; ++i)
        {
            pieces.push_back(
                std::make_unique<Piece>(ABBox(Vec3(along(rng), 0.0f, along(rng)), Vec3(4.5f, 1.0f, 4.5f)),
                                        types[size_t(rng() % kTypes)].get()));
            water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), pieces.back().get());
        }
    }
    ~WaterScene()
    {
        for (auto& piece : pieces)
        {
            water.GetElementSpace()->Remove(nullptr, piece.get());
        }
    }

    Water water{nullptr};
    std::vector<std::unique_ptr<WaterType>> types;
    std::vector<std::unique_ptr<Piece>> pieces;
    Frustum view = View();
    GraphicsCanvas canvas{nullptr, nullptr};
};

void BM_WaterAddToScene(benchmark::State& state)
{
    Beside(state, "BM_RawSortByType");
    WaterScene scene;
    for (auto _ : state)
    {
        GraphicsScene frame(scene.canvas.GetSceneRenderer());
        benchmark::DoNotOptimize(scene.water.GetRenderInterface().AddToScene(frame, nullptr, scene.view));
        // Drawing frees the batches for the next frame.
        for (const RenderableEntry& entry : frame.GetRenderables())
        {
            entry.renderable->RenderPass(RenderablePass(), Name::noName, scene.canvas, frame);
        }
        frame.Release();
    }
}
BENCHMARK(BM_WaterAddToScene);

void BM_RawSortByType(benchmark::State& state)
{
    WaterScene scene;
    std::vector<WaterElement*> visible;
    for (auto _ : state)
    {
        visible.clear();
        for (auto& piece : scene.pieces)
        {
            if (piece->GetBoundingBox().IntersectsFrustum(scene.view))
            {
                visible.push_back(piece.get());
            }
        }
        std::stable_sort(visible.begin(), visible.end(),
                         [](const WaterElement* a, const WaterElement* b)
                         { return a->GetWaterType() < b->GetWaterType(); });
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_RawSortByType);

void BM_WaterRipplesUpdate(benchmark::State& state)
{
    Beside(state, "BM_RawRippleQuads");
    HeadlessDevice device;
    WaterRipples ripples;
    ripples.SetRenderDevice(&device);
    ripples.CreateBuffers();
    SRand(3);
    for (unsigned i = 0; i < WaterRipples::kMaxRipples; ++i)
    {
        ripples.AddRipple(Vec3(10.0f, 0.0f, 10.0f), 0.0f, 1.0e9f);
    }
    for (auto _ : state)
    {
        ripples.Update(1);
        benchmark::DoNotOptimize(ripples.GetNumLive());
    }
}
BENCHMARK(BM_WaterRipplesUpdate);

void BM_RawRippleQuads(benchmark::State& state)
{
    std::vector<WaterVertex> out(4 * WaterRipples::kMaxRipples);
    std::vector<float> radius(WaterRipples::kMaxRipples, 0.5f);
    for (auto _ : state)
    {
        for (unsigned j = 0; j < WaterRipples::kMaxRipples; ++j)
        {
            const float e = radius[j] * std::cos(float(j) * 16777620.0f);
            const float f = radius[j] * std::sin(float(j) * 16777620.0f);
            radius[j] += 0.001f;
            const uint32_t color = 128u << 24;
            WaterVertex* quad = &out[4 * j];
            quad[0] = {10 + e - f, 0, 10 + f + e, 1, 1, 1, 0, color};
            quad[1] = {10 - e - f, 0, 10 + e - f, 0, 1, 1, 0, color};
            quad[2] = {10 - e + f, 0, 10 - f - e, 0, 0, 1, 0, color};
            quad[3] = {10 + e + f, 0, 10 + f - e, 1, 0, 1, 0, color};
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RawRippleQuads);

} // namespace
