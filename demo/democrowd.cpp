#include "democrowd.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdagentdata.h"
#include "crowd/crowdagentparams.h"
#include "crowd/crowdmanager.h"
#include "engine/core/singleton.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navagenthandler.h"
#include "nav/navmanager.h"
#include "nav/navtilebuilder.h"
#include "objects/actor.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// The yard lies one region east of everything else the demo builds.
constexpr int kYardX = 256;
constexpr int kCrowdFrameMs = 50;
// The last walker arrives after about 380 frames; the limit only stops a crowd gone wrong.
constexpr int kCrowdFrames = 1200;

// A game's walker: it tells the crowd where it starts, how big and fast it is, and prints what
// the crowd tells it.
class DemoWalker : public GAME::Actor
{
public:
    DemoWalker(const char* name, const GAME::Vec3& start, uint32_t flags) : mName(name), mStart(start)
    {
        mParams.radius = 0.5f;
        mParams.height = 2.0f;
        mParams.maxSpeed = 3.0f;
        mParams.acceleration = 6.0f;
        mParams.groups = 1;
        mParams.collideWith = 1;
        mParams.arrivalDistance = 0.2f;
        mParams.separationWeight = 1.0f;
        // A walker jammed at the gap gives up and says so rather than standing there for ever.
        mParams.stuckSpeed = 0.1f;
        mParams.stuckTimeout = 3000;
        mParams.flags = flags;
    }

    void CrowdAgentCreated(GAME::Vec3& position, GAME::Vec3&, CROWD::CrowdAgentParams& params) override
    {
        position = mStart;
        params = mParams;
    }
    void CrowdAgentReachedGoal(const CROWD::CrowdAgentData& data) override
    {
        arrived = true;
        std::printf("demo: crowd: %s reached (%.1f, %.1f) after %d ms\n", mName,
                    double(data.position.x - kYardX), double(data.position.z), mElapsed);
    }
    void CrowdAgentMoved(int ms, const CROWD::CrowdAgentData&) override { mElapsed += ms; }
    // An agent off the mesh is told again every frame: the walker speaks once.
    void CrowdAgentError(const CROWD::CrowdAgentData& data, CROWD::CrowdError error) override
    {
        if (failure == error)
        {
            return;
        }
        failure = error;
        std::printf("demo: crowd: %s failed at (%.1f, %.1f) with %s\n", mName,
                    double(data.position.x - kYardX), double(data.position.z),
                    CROWD::GetCrowdErrorName(error));
    }

    bool arrived = false;
    CROWD::CrowdError failure = CROWD::CrowdErrorNone;

private:
    const char* mName;
    GAME::Vec3 mStart;
    CROWD::CrowdAgentParams mParams;
    int mElapsed = 0;
};

struct Errand
{
    const char* name;
    GAME::Vec3 start; // in the yard's frame
    GAME::Vec3 goal;  // none for one that only stands
    bool moves;
    uint32_t flags;
};

constexpr uint32_t kWalk = CROWD::FollowPath | CROWD::AvoidAgents | CROWD::Separate | CROWD::SmoothCorners;

const Errand kErrands[] = {
    {"the troll", GAME::Vec3(4.0f, 0.0f, 5.0f), GAME::Vec3(6.0f, 0.0f, 26.0f), true, kWalk},
    {"the crow", GAME::Vec3(8.0f, 0.0f, 5.0f), GAME::Vec3(10.0f, 0.0f, 27.0f), true,
     kWalk | CROWD::AsyncPath},
    {"the wolf", GAME::Vec3(12.0f, 0.0f, 7.0f), GAME::Vec3(14.0f, 0.0f, 25.0f), true, kWalk},
    {"the boar", GAME::Vec3(16.0f, 0.0f, 5.0f), GAME::Vec3(18.0f, 0.0f, 27.0f), true,
     kWalk | CROWD::AsyncPath},
    {"the guard", GAME::Vec3(22.0f, 0.0f, 26.0f), GAME::Vec3(), false, kWalk},
    {"the thief", GAME::Vec3(20.0f, 0.0f, 5.0f), GAME::Vec3(22.0f, 0.0f, 26.0f), true, CROWD::FollowPath},
    {"the ghost", GAME::Vec3(100.0f, 0.0f, 100.0f), GAME::Vec3(), false, kWalk},
};

// A walker's path planned on the crowd's worker is read by the first frame after it ran. Letting
// the worker finish before each frame makes every walker start on the same frame in every run,
// so the walk (and what the demo prints) does not depend on how busy the machine is.
void WaitForWorkerPaths(CROWD::CrowdManager& crowds, const std::vector<std::unique_ptr<DemoWalker>>& walkers)
{
    for (const auto& walker : walkers)
    {
        const CROWD::AgentHandle* handle = crowds.FindHandle(walker.get());
        bool found = false;
        while (handle != nullptr && handle->data.state == CROWD::WaitingForPath &&
               !crowds.ReadRequest(handle->path, found))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

} // namespace

bool RunDemoCrowd()
{
    GAME::NavManager* nav = GAME::Singleton<GAME::NavManager>::Get();
    GAME::World world;
    const GAME::IntVec3 offset(kYardX, 0, 0);
    const GAME::Vec3 half(16.0f, 8.0f, 16.0f);
    GAME::Region* yard =
        world.GetRegion(world.AddRegion("crowdyard", offset, GAME::ABBox(half, half), GAME::RegionId()));
    yard->SetLevel(new GAME::Level(yard));
    // The wall runs across z 12..18, open from x 26 to the east edge.
    GAME::NavGround ground;
    const float x0 = float(kYardX);
    ground.AddQuad(x0, 0.0f, x0 + 32.0f, 12.0f, 0.0f);
    ground.AddQuad(x0 + 26.0f, 12.0f, x0 + 32.0f, 18.0f, 0.0f);
    ground.AddQuad(x0, 18.0f, x0 + 32.0f, 32.0f, 0.0f);
    void* data = nullptr;
    unsigned size = 0;
    nav->GetTileBuilder().BuildPathingData(GAME::Vec3(x0, -1.0f, 0.0f), GAME::Vec3(x0 + 32.0f, 8.0f, 32.0f),
                                           {ground.GetMesh()}, {}, {}, {}, data, size);
    yard->GetLevelPtr()->SetNavigationData(data, size);
    delete[] static_cast<uint8_t*>(data);
    nav->AddData(yard);
    nav->Cleanup();
    const GAME::Vec3 yardOrigin(x0, 0.0f, 0.0f);

    std::vector<std::unique_ptr<DemoWalker>> walkers;
    for (const Errand& errand : kErrands)
    {
        walkers.push_back(std::make_unique<DemoWalker>(errand.name, errand.start + yardOrigin, errand.flags));
        nav->AddObject(walkers.back().get());
    }
    // The thief is sent onto the guard's spot once the guard stands there.
    nav->Update(kCrowdFrameMs);
    int sent = 0;
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        if (kErrands[i].moves && nav->MoveObject(walkers[i].get(), kErrands[i].goal + yardOrigin))
        {
            ++sent;
        }
    }
    std::printf("demo: crowd: %zu walkers joined the crowd in %s, %d sent across the wall's gap\n",
                walkers.size(), yard->GetName().c_str(), sent);
    int frames = 0;
    CROWD::CrowdManager& crowds = *nav->GetAgentHandler()->GetCrowdManager();
    for (; frames < kCrowdFrames; ++frames)
    {
        WaitForWorkerPaths(crowds, walkers);
        nav->Update(kCrowdFrameMs);
        bool busy = false;
        for (size_t i = 0; i < walkers.size(); ++i)
        {
            busy = busy || (kErrands[i].moves && !walkers[i]->arrived &&
                            walkers[i]->failure == CROWD::CrowdErrorNone);
        }
        if (!busy)
        {
            break;
        }
    }
    int arrived = 0;
    int failed = 0;
    for (const auto& walker : walkers)
    {
        arrived += walker->arrived ? 1 : 0;
        failed += walker->failure != CROWD::CrowdErrorNone ? 1 : 0;
        nav->RemoveObject(walker.get());
    }
    std::printf("demo: crowd: after %d frames %d walkers arrived and %d failed\n", frames + 1, arrived,
                failed);
    // The handles of the removed walkers go with the next update.
    nav->Update(kCrowdFrameMs);
    world.Unload();
    nav->Cleanup();
    return arrived == 4 && walkers[5]->failure == CROWD::GoalBlocked && walkers[6]->failure == CROWD::OffMesh;
}
