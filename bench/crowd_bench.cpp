// A crowd's frame: the engine's crowd update of N agents crossing a 64 x 64 field with path
// following, avoidance and separation, beside the navigation library's own crowd doing the same
// on the same mesh. Both run the same five seconds of frames from the same start, turning back
// the agents that arrived at the same moments, so that the two measure the same crossing however
// fast either is (a run as long as the time allows would see the slower crowd earlier in it).
#include "beside.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdmanager.h"
#include "crowd/icrowdagent.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navagenthandler.h"
#include "nav/navtilebuilder.h"
#include "nav/pathfinder.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace GAME;

namespace
{

constexpr float kField = 64.0f;
constexpr float kRadius = 0.4f;
constexpr float kSpeed = 3.0f;
constexpr int kFrameMs = 33;
const Vec3 kHalfExtents(0.05f, 3.0f, 0.05f);
constexpr float kArrival = 0.3f;
// Five seconds: the rings meet in the middle and the inner ones reach the far side.
constexpr int kFrames = 150;
// Every second the agents that arrived turn back, so that the crowd keeps crossing.
constexpr int kTurnBackEvery = 30;

// The field's navigation mesh, built once and kept by its path finder.
PathFinder& Field()
{
    static PathFinder* paths = []
    {
        auto* made = new PathFinder();
        NavGround ground;
        ground.AddQuad(0.0f, 0.0f, kField, kField, 0.0f);
        NavTileBuilder builder;
        void* data = nullptr;
        unsigned size = 0;
        builder.BuildPathingData(Vec3(0.0f, -1.0f, 0.0f), Vec3(kField, 10.0f, kField), {ground.GetMesh()}, {},
                                 {}, {}, data, size);
        static std::vector<uint8_t> blob(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        delete[] static_cast<uint8_t*>(data);
        static const IntVec3 offset(0, 0, 0);
        made->AddData(&offset, blob.data(), int(blob.size()), "crowdfield");
        made->Update();
        while (!made->IsWorkComplete())
        {
            made->Update();
        }
        made->Update();
        return made;
    }();
    return *paths;
}

// Agent i starts on a ring around the field's centre and heads for the opposite side, so that
// every agent crosses the middle through all the others.
Vec3 Start(int i, int count)
{
    const float angle = 6.2831853f * float(i) / float(count);
    const float ring = 4.0f + 24.0f * float(i % 7) / 6.0f;
    return Vec3(kField * 0.5f + ring * std::cos(angle), 0.0f, kField * 0.5f + ring * std::sin(angle));
}

Vec3 Opposite(const Vec3& p)
{
    return Vec3(kField - p.x, p.y, kField - p.z);
}

class BenchAgent : public CROWD::ICrowdAgent
{
public:
    explicit BenchAgent(const Vec3& start) : start(start) {}
    virtual ~BenchAgent() = default;
    void CrowdAgentCreated(Vec3& position, Vec3&, CROWD::CrowdAgentParams& params) override
    {
        position = start;
        params.radius = kRadius;
        params.height = 2.0f;
        params.maxSpeed = kSpeed;
        params.acceleration = 8.0f;
        params.groups = 1;
        params.collideWith = 1;
        params.arrivalDistance = kArrival;
        params.separationWeight = 2.0f;
        params.flags = CROWD::FollowPath | CROWD::AvoidAgents | CROWD::Separate;
    }
    void CrowdAgentUpdate(CROWD::CrowdAgentParams&) override {}
    Vec3 start;
};

} // namespace

void CrowdUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    AgentHandler handler(Field().GetNavMesh(), &kHalfExtents);
    CROWD::CrowdManager* crowd = handler.GetCrowdManager();
    std::vector<std::unique_ptr<BenchAgent>> agents;
    for (int i = 0; i < count; ++i)
    {
        agents.push_back(std::make_unique<BenchAgent>(Start(i, count)));
        crowd->AddAgent(agents.back().get());
        crowd->MoveAgent(agents.back().get(), Opposite(agents.back()->start));
    }
    int frame = 0;
    for (auto _ : state)
    {
        crowd->Update(kFrameMs);
        if (++frame % kTurnBackEvery == 0)
        {
            state.PauseTiming();
            for (auto& agent : agents)
            {
                const CROWD::AgentHandle* handle = crowd->FindHandle(agent.get());
                if (handle->data.state != CROWD::Moving)
                {
                    crowd->MoveAgent(agent.get(), Opposite(handle->data.position));
                }
            }
            state.ResumeTiming();
        }
    }
    for (auto& agent : agents)
    {
        crowd->RemoveAgent(agent.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    Beside(state, "DetourCrowdUpdate", 1.2);
}
BENCHMARK(CrowdUpdate)->Arg(100)->Arg(500)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void DetourCrowdUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(count, kRadius * 2.0f, Field().GetNavMesh());
    const dtNavMeshQuery* query = crowd->getNavMeshQuery();
    const dtQueryFilter* filter = crowd->getFilter(0);
    dtCrowdAgentParams params{};
    params.radius = kRadius;
    params.height = 2.0f;
    params.maxAcceleration = 8.0f;
    params.maxSpeed = kSpeed;
    params.collisionQueryRange = kRadius * 8.0f;
    params.pathOptimizationRange = kRadius * 30.0f;
    params.separationWeight = 2.0f;
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    params.obstacleAvoidanceType = 0;
    const float extents[3] = {kHalfExtents.x, kHalfExtents.y, kHalfExtents.z};
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
    {
        const Vec3 start = Start(i, count);
        ids.push_back(crowd->addAgent(&start.x, &params));
        const Vec3 goal = Opposite(start);
        dtPolyRef ref = 0;
        float nearest[3];
        query->findNearestPoly(&goal.x, extents, filter, &ref, nearest);
        crowd->requestMoveTarget(ids.back(), ref, nearest);
    }
    const float dt = float(kFrameMs) * 0.001f;
    int frame = 0;
    for (auto _ : state)
    {
        crowd->update(dt, nullptr);
        if (++frame % kTurnBackEvery == 0)
        {
            state.PauseTiming();
            for (const int id : ids)
            {
                const dtCrowdAgent* agent = crowd->getAgent(id);
                const float dx = agent->targetPos[0] - agent->npos[0];
                const float dz = agent->targetPos[2] - agent->npos[2];
                if (dx * dx + dz * dz <= kArrival * kArrival ||
                    agent->targetState == DT_CROWDAGENT_TARGET_FAILED)
                {
                    const Vec3 goal = Opposite(Vec3(agent->npos[0], agent->npos[1], agent->npos[2]));
                    dtPolyRef ref = 0;
                    float nearest[3];
                    query->findNearestPoly(&goal.x, extents, filter, &ref, nearest);
                    crowd->requestMoveTarget(id, ref, nearest);
                }
            }
            state.ResumeTiming();
        }
    }
    dtFreeCrowd(crowd);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(DetourCrowdUpdate)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(kFrames)
    ->Unit(benchmark::kMicrosecond);
