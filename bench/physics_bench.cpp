// A frame of 1,000 boxes falling onto and resting on a height field: stepped through the physics
// engine (owners synced and updated, the engine's dispatcher asking them, new contacts paired and
// delivered) beside the same world stepped by btDiscreteDynamicsWorld::stepSimulation alone.
// Each run starts from the same fresh world and steps it the same number of frames.
#include "beside.h"
#include "physics/iphysics2.h"
#include "physics/physicscollision2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Builds one falling-box world in two ways and times 120 frames of each. Height and BoxStart are
// the shared source of terrain and starting positions, so both worlds begin alike. On the engine
// side, Ground and Box describe their bodies when the engine calls PhysicsSetup, and Scene joins
// them, then removes them before shutdown. On the library side, RawScene creates the Bullet
// objects directly and holds everything they point to. Each benchmark iteration makes a new scene,
// steps it and destroys it, with only the stepping timed, so a change to one world's sizes, masses
// or thresholds has to be made in the other too.
constexpr int kBoxes = 1000;
constexpr int kSide = 65;
constexpr int kFrameMs = 17;
// 120 frames of 17 ms are 2.04 simulated seconds per iteration.
constexpr int kFrames = 120;

// Takes grid indices, not world positions. A sine plus a cosine stays within -2 and 2, the bounds
// the raw height field is given; Height(0, 0) is 0 + 1 = 1.
float Height(int x, int j)
{
    return std::sin(float(x) * 0.3f) + std::cos(float(j) * 0.2f);
}

Vec3 BoxStart(int index)
{
    // Layers of 25 by 25 boxes, 2 apart, with x and z running from -25 to 23. Indices 0 to 624
    // start at height 3 and the other 375 at height 5: index 630 gives (-15, 5, -25). Even the
    // lower layer starts above the terrain's highest possible point, 2.
    return Vec3(float(index % 25) * 2.0f - 25.0f, 3.0f + float(index / 625) * 2.0f,
                float(index / 25 % 25) * 2.0f - 25.0f);
}

class Ground : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.shape.kind = kPhysicsShapeHeightfield;
        desc.shape.extents = Vec3(float(kSide), 0.0f, float(kSide));
        desc.shape.coords = Coords::Identity();
        desc.shape.heights = new float[kSide * kSide];
        for (int j = 0; j < kSide; ++j)
        {
            for (int x = 0; x < kSide; ++x)
            {
                // x runs fastest, so sample (2, 1) lands at 2 + 65 = 67. RawScene fills its array
                // in the same order.
                desc.shape.heights[x + j * kSide] = Height(x, j);
            }
        }
        desc.linearDamping = -2.0f;
        desc.angularDamping = 2.0f;
        system->CreateShapeRigidBody(Name::noName, desc);
        return true;
    }
};

// A box that, as a game object would, reads its frame back after every step.
class Box : public IPhysics2
{
public:
    explicit Box(int index) : mIndex(index) {}
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.motionType = 1;
        desc.mass = 1.0f;
        desc.shape.extents = Vec3(0.4f, 0.4f, 0.4f);
        desc.shape.coords = Coords::Identity();
        // The start position travels in the shape's coords; RawScene puts the same point in the
        // motion state instead.
        desc.shape.coords.origin = BoxStart(mIndex);
        desc.linearSleepingThreshold = 0.8f;
        desc.angularSleepingThreshold = 1.0f;
        system->CreateShapeRigidBody(Name::noName, desc);
        return true;
    }
    // Index 0 is the single body that PhysicsSetup created for this box.
    void PhysicsUpdate(PhysicsSystem2* system) override { system->GetRigidBody(0)->GetCoords(mCoords); }
    void PhysicsCollision(PhysicsSystem2*, const PhysicsCollision2&) override { ++mLandings; }

private:
    int mIndex;
    Coords mCoords;
    int mLandings = 0;
};

// The engine with the ground and the boxes joined, one frame applied.
struct Scene
{
    explicit Scene(bool threaded) : physics(PhysicsEngine2Impl::kTypeBullet, threaded)
    {
        physics.Initialize();
        objects.push_back(physics.AddToSimulation(&ground, false));
        for (int i = 0; i < kBoxes; ++i)
        {
            // The engine is handed a raw pointer, so each box has its own allocation: growth of
            // the vector moves the owners, not the boxes.
            boxes.push_back(std::make_unique<Box>(i));
            objects.push_back(physics.AddToSimulation(boxes.back().get(), true));
        }
        // A frame of no time joins them without stepping.
        physics.BeginUpdate(0);
        physics.EndUpdate(0);
    }
    ~Scene()
    {
        // Objects leave the simulation while their boxes and the ground still exist, and before
        // the engine shuts down.
        for (PhysicsObject2* object : objects)
        {
            physics.RemoveFromSimulation(object);
        }
        physics.Shutdown();
    }
    // Declared first and so destroyed last, after the ground and the boxes.
    PhysicsEngine2 physics;
    Ground ground;
    std::vector<std::unique_ptr<Box>> boxes;
    std::vector<PhysicsObject2*> objects;
};

void PhysicsEngineFrame(benchmark::State& state)
{
    Beside(state, "RawStepSimulation", 1.1);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Argument 0 runs the engine unthreaded, 1 threaded.
        auto scene = std::make_unique<Scene>(state.range(0) != 0);
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            scene->physics.BeginUpdate(kFrameMs);
            scene->physics.EndUpdate(kFrameMs);
        }
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, the teardown would
        // count as frame time.
        scene.reset();
        state.ResumeTiming();
    }
    // One item is one frame, while the reported time covers all 120.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
// The threaded engine steps on its own thread: only the wall clock shows the frame's cost.
BENCHMARK(PhysicsEngineFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same ground and boxes in a world built with the library alone.
struct RawScene
{
    RawScene()
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
        dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), &broadphase, &solver,
                                                          configuration.get());
        world->setGravity(btVector3(0.0f, -PhysicsEngine2::kGravity, 0.0f));
        for (int j = 0; j < kSide; ++j)
        {
            for (int x = 0; x < kSide; ++x)
            {
                heights[size_t(x + j * kSide)] = Height(x, j);
            }
        }
        // The shape keeps a pointer to the heights rather than a copy. Bullet centres the grid on
        // the origin, so 65 samples span -32 to 32 and every box starts over the ground.
        groundShape = std::make_unique<btHeightfieldTerrainShape>(kSide, kSide, heights.data(), 1.0f, -2.0f,
                                                                  2.0f, 1, PHY_FLOAT, false);
        ground.setCollisionShape(groundShape.get());
        ground.setFriction(1.0f);
        ground.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        ground.forceActivationState(DISABLE_SIMULATION);
        // Group 1 with mask 1, the same as the boxes, lets ground and boxes collide with one
        // another.
        world->addCollisionObject(&ground, 1, 1);
        btVector3 inertia;
        // All boxes share one shape and mass, so one inertia serves them all.
        boxShape.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kBoxes; ++i)
        {
            const Vec3 at = BoxStart(i);
            motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z))));
            boxes.push_back(std::make_unique<btRigidBody>(1.0f, motions.back().get(), &boxShape, inertia));
            boxes.back()->setSleepingThresholds(0.8f, 1.0f);
            boxes.back()->setFriction(1.0f);
            boxes.back()->setDamping(0.0f, 0.0f);
            boxes.back()->setDeactivationTime(0.0f);
            world->addRigidBody(boxes.back().get(), 1, 1);
        }
    }
    ~RawScene()
    {
        // The bodies and the ground are declared after the world and so die before it; taking them
        // out first leaves it no dangling pointers.
        for (auto& box : boxes)
        {
            world->removeRigidBody(box.get());
        }
        world->removeCollisionObject(&ground);
    }

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    // Declared ahead of the shape that reads it, so it outlives that shape.
    std::vector<float> heights = std::vector<float>(size_t(kSide * kSide));
    std::unique_ptr<btHeightfieldTerrainShape> groundShape;
    btCollisionObject ground;
    // Bullet takes half extents: the boxes are 0.8 across.
    btBoxShape boxShape{btVector3(0.4f, 0.4f, 0.4f)};
    // Each body points to its motion state, so these are declared first and destroyed after the
    // bodies.
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> boxes;
};

void RawStepSimulation(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<RawScene>();
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Bullet advances in fixed steps of 1/60 s and carries the remainder over. A 17 ms
            // frame leaves about 0.33 ms, so most frames take one step and roughly every fiftieth
            // takes two, well under the limit of 4.
            scene->world->stepSimulation(float(kFrameMs) * 0.001f, 4, 1.0f / 60.0f);
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(RawStepSimulation)->Unit(benchmark::kMillisecond);

} // namespace
