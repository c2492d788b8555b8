#pragma once
#include "engine/core/event.h"
#include "physics/physicsengine2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class btCollisionObject;
class btDefaultCollisionConfiguration;
class btDynamicsWorld;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;

namespace GAME
{

class PhysicsCollisionDispatcher;
class PhysicsDebugDrawer;
class PhysicsThread;

// The simulation over the Bullet library; threaded, the world steps on "PhysicsThread" between
// BeginStep and EndStep.
class PhysicsEngine2Impl_Bullet : public PhysicsEngine2Impl
{
public:
    explicit PhysicsEngine2Impl_Bullet(bool threaded);
    ~PhysicsEngine2Impl_Bullet() override;

    bool Initialize(float gravityY) override;
    void Shutdown() override;
    void BeginStep(unsigned int ms) override;
    void EndStep(unsigned int ms, int* stepTime) override;
    PhysicsSystem2* CreateSystem(PhysicsObject2* object) override;
    void AddSystem(PhysicsSystem2* system) override;
    void RemoveSystem(PhysicsSystem2* system) override;
    const mem::vector<PhysicsCollision2>& GetCollisions() const override { return mCollisions; }
    // A PhysicsMesh_Bullet.
    PhysicsMeshBase* CreatePhysicsMesh() override;
    // "%u Systems", "%i Total Contacts", "%i New Collisions", then the world's debug drawing.
    void DebugRender() override;

    btDiscreteDynamicsWorld* GetWorld() const { return mWorld; }
    // The body of the physics thread.
    void RunThread();

private:
    // One new contact of a substep, chained under the first body of its pair.
    struct Contact
    {
        const btCollisionObject* second;
        Vec3 pointOnFirst;
        Vec3 pointOnSecond;
        Vec3 normalOnSecond;
        int32_t firstIndex;
        int32_t secondIndex;
        Contact* next;
    };
    using PairMap = std::unordered_map<const btCollisionObject*, Contact*>;

    void Step(unsigned int ms);
    static void TickCallback(btDynamicsWorld* world, float timeStep);
    // Collects the substep's new contacts and reports the pairs that were not touching in the
    // substep before.
    void CollectContacts();
    static bool Holds(const PairMap& map, const btCollisionObject* first, const btCollisionObject* second);

    static constexpr int kMaxSubSteps = 4;
    static constexpr float kFixedTimeStep = 1.0f / 60.0f;
    static constexpr int kContactCapacity = 1024;

    btDefaultCollisionConfiguration* mConfiguration = nullptr;
    PhysicsCollisionDispatcher* mDispatcher = nullptr;
    btBroadphaseInterface* mBroadphase = nullptr;
    btSequentialImpulseConstraintSolver* mSolver = nullptr;
    btDiscreteDynamicsWorld* mWorld = nullptr;
    PhysicsDebugDrawer* mDebugDrawer = nullptr;
    std::unique_ptr<PhysicsThread> mThread;
    Event mStepEvent;
    Event mQuitEvent;
    // Set by the worker once it has cleared the step event, so EndStep need not poll.
    Event mStepDoneEvent;
    std::atomic<unsigned int> mElapsed{0};
    std::atomic<int> mStepDuration{0};
    // The stepping thread's alone during a step, the main thread's after EndStep.
    PairMap mPairs[2];
    std::unique_ptr<Contact[]> mContacts[2];
    int mContactCount[2] = {0, 0};
    int mBuffer = 0;
    mem::vector<PhysicsCollision2> mCollisions;
    std::unordered_set<PhysicsSystem2*> mSystems;
    int32_t mNewCollisions = 0;
    int32_t mTotalContacts = 0;
};

} // namespace GAME
