// Moving a region-relative position: WorldVec3::Translate without portals beside the plain vector
// add that a move inside one region amounts to; beside a portal and against a closed one beside
// the add with a plain test of the move against the portal; and through an open one, which no
// plain loop does, against a budget per move.
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "engine/math/triangle.h"
#include "engine/worldvec3.h"
#include "world/portal.h"
#include "world/region.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <memory>

using namespace GAME;

namespace
{

// Region A with a 4 x 4 portal in its plane z = 20 leading into region C, which lies far away;
// a point (x, y, z) of A lands on (x, y, z - 50) in C.
struct PortalPair
{
    PortalPair()
    {
        const ABBox box(Vec3(), Vec3(50, 50, 50));
        a = std::make_unique<Region>(nullptr, 0, "a", box, IntVec3(0, 0, 0), RegionId());
        c = std::make_unique<Region>(nullptr, 1, "c", box, IntVec3(-50000, 0, 8), RegionId());
        const mem::vector<Triangle> opening = {Triangle(Vec3(-2, 0, 0), Vec3(2, 0, 0), Vec3(2, 4, 0)),
                                               Triangle(Vec3(-2, 0, 0), Vec3(2, 4, 0), Vec3(-2, 4, 0))};
        portalA = a->CreatePortal();
        portalA->SetCoords(Coords(Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(0, 0, 20)));
        portalA->SetTriangles(opening);
        portalC = c->CreatePortal();
        portalC->SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, -30)));
        portalC->SetTriangles(opening);
        portalA->SetConnectedPortal(portalC);
        portalC->SetConnectedPortal(portalA);
    }
    ~PortalPair()
    {
        a->DestroyPortal(portalA);
        c->DestroyPortal(portalC);
    }
    PortalPair(const PortalPair&) = delete;
    PortalPair& operator=(const PortalPair&) = delete;

    std::unique_ptr<Region> a;
    std::unique_ptr<Region> c;
    Portal* portalA = nullptr;
    Portal* portalC = nullptr;
};

void PlainVectorAdd(benchmark::State& state)
{
    Vec3 position(0, 1, 15);
    const Vec3 move(0.001f, 0, 0.001f);
    for (auto _ : state)
    {
        position = position + move;
        benchmark::DoNotOptimize(position);
        if (position.x > 10)
        {
            position = Vec3(0, 1, 15);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainVectorAdd);

// The same moves beside a portal done straight: the add, and the move's segment tested against
// the portal's plane and, where it crosses, its 4 x 4 opening. Argument 0: the small moves that
// never reach the plane; 1: the moves through the opening with the portal closed.
void PlainMoveAndPortalTest(benchmark::State& state)
{
    const bool through = state.range(0) != 0;
    const Vec3 origin(0, 0, 20);
    const Vec3 right(-1, 0, 0);
    const Vec3 up(0, 1, 0);
    const Vec3 normal(0, 0, -1);
    const bool open = !through;
    const Vec3 start = through ? Vec3(0, 1, 15) : Vec3(10, 1, 15);
    const Vec3 move = through ? Vec3(0, 0, 10) : Vec3(0, 0, 0.001f);
    Vec3 position = start;
    for (auto _ : state)
    {
        if (through)
        {
            position = start;
        }
        const Vec3 end = position + move;
        const float before = Dot(position - origin, normal);
        const float after = Dot(end - origin, normal);
        bool crossed = false;
        if ((before > 0.0f) != (after > 0.0f))
        {
            const Vec3 hit = position + move * (before / (before - after)) - origin;
            const float x = Dot(hit, right);
            const float y = Dot(hit, up);
            crossed = open && x >= -2.0f && x <= 2.0f && y >= 0.0f && y <= 4.0f;
        }
        position = end;
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(crossed);
        if (position.z > 19 && !through)
        {
            position = start;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainMoveAndPortalTest)->Arg(0)->Arg(1);

void TranslateWithoutPortals(benchmark::State& state)
{
    Beside(state, "PlainVectorAdd");
    const std::unique_ptr<Region> region = std::make_unique<Region>(
        nullptr, 0, "plain", ABBox(Vec3(), Vec3(50, 50, 50)), IntVec3(0, 0, 0), RegionId());
    WorldVec3 position(region.get(), Vec3(0, 1, 15));
    const Vec3 move(0.001f, 0, 0.001f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(position.Translate(move, false));
        if (position.position.x > 10)
        {
            position.position = Vec3(0, 1, 15);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TranslateWithoutPortals);

// A move beside a portal: every move tests the portal and misses it.
void TranslatePastAPortal(benchmark::State& state)
{
    Beside(state, "PlainMoveAndPortalTest/0");
    PortalPair pair;
    WorldVec3 position(pair.a.get(), Vec3(10, 1, 15));
    const Vec3 move(0, 0, 0.001f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(position.Translate(move, false));
        if (position.position.z > 19)
        {
            position.position = Vec3(10, 1, 15);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TranslatePastAPortal);

// Every move goes through the portal into the far region; the position is set back after it.
void TranslateThroughAPortal(benchmark::State& state)
{
    // Crossing finds the portal, re-bases the position in the far region and moves the rest of
    // the way there; no plain loop does that work.
    Budget(state, 1e-6, "move");
    PortalPair pair;
    const Vec3 move(0, 0, 10);
    for (auto _ : state)
    {
        WorldVec3 position(pair.a.get(), Vec3(0, 1, 15));
        benchmark::DoNotOptimize(position.Translate(move, false));
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TranslateThroughAPortal);

// The same moves with the portal closed: they stay in the region.
void TranslateAgainstAClosedPortal(benchmark::State& state)
{
    Beside(state, "PlainMoveAndPortalTest/1");
    PortalPair pair;
    pair.portalA->SetIsOpen(false);
    const Vec3 move(0, 0, 10);
    for (auto _ : state)
    {
        WorldVec3 position(pair.a.get(), Vec3(0, 1, 15));
        benchmark::DoNotOptimize(position.Translate(move, false));
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TranslateAgainstAClosedPortal);

} // namespace
