#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "physics/physicscollision2.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>

namespace GAME
{

class IPhysics2;
class PhysicsMeshBase;
class PhysicsObject2;
class PhysicsSystem2;

// The simulation behind the physics front end.
class PhysicsEngine2Impl
{
public:
    enum Type : int32_t
    {
        kTypeBullet = 0,
    };

    PhysicsEngine2Impl() = default;
    virtual ~PhysicsEngine2Impl() = default;
    PhysicsEngine2Impl(const PhysicsEngine2Impl&) = delete;
    PhysicsEngine2Impl& operator=(const PhysicsEngine2Impl&) = delete;

    // Creates the dynamics world with gravity (0, gravityY, 0).
    virtual bool Initialize(float gravityY) = 0;
    // Deletes the world.
    virtual void Shutdown() = 0;
    // Starts a step of ms milliseconds (on the physics thread when there is one).
    virtual void BeginStep(unsigned int ms) = 0;
    // Returns when the step is complete; stepTime receives its duration in milliseconds.
    virtual void EndStep(unsigned int ms, int* stepTime) = 0;
    // A new, empty system for the object, outside the world.
    virtual PhysicsSystem2* CreateSystem(PhysicsObject2* object) = 0;
    // Puts the system's bodies into the world, and takes them out.
    virtual void AddSystem(PhysicsSystem2* system) = 0;
    virtual void RemoveSystem(PhysicsSystem2* system) = 0;
    // The new contacts of the last step, in order.
    virtual const mem::vector<PhysicsCollision2>& GetCollisions() const = 0;
    // A new, uninitialised physics mesh of the kind this simulation builds bodies from.
    virtual PhysicsMeshBase* CreatePhysicsMesh() = 0;
    // Its statistics lines, then the world's debug drawing.
    virtual void DebugRender() = 0;
};

// The front end through which the engine steps the rigid-body simulation once per frame.
class PhysicsEngine2
{
public:
    // The world's gravity is (0, -kGravity, 0).
    static const float kGravity;

    PhysicsEngine2(PhysicsEngine2Impl::Type type, bool threaded);
    ~PhysicsEngine2();
    PhysicsEngine2(const PhysicsEngine2&) = delete;
    PhysicsEngine2& operator=(const PhysicsEngine2&) = delete;

    // The implementation's initialisation with the negated gravity; false without one.
    bool Initialize();
    // Shuts the implementation down; the engine deletes the object afterwards.
    void Shutdown();
    // Starts the frame's step, unless paused.
    void BeginUpdate(int ms);
    // Finishes the frame's step.
    void EndUpdate(int ms);
    bool IsUpdating() const { return mUpdating; }
    void SetPaused(bool paused) { mPaused = paused; }
    bool IsPaused() const { return mPaused; }
    void SetDebug(bool debug) { mDebug = debug; }
    int GetUpdateTime() const { return mUpdateTime; }
    bool HasImplementation() const { return mImpl != nullptr; }
    // The simulation itself; null without one.
    PhysicsEngine2Impl* GetImplementation() const { return mImpl.get(); }
    // A new, uninitialised physics mesh for the caller to own; null without an implementation.
    PhysicsMeshBase* CreatePhysicsMesh();
    bool IsThreaded() const { return mThreaded; }

    // Registers an owner; the join is queued (dynamic queue, or the static one, throttled to 10
    // per frame) and applied at the end of a frame, when the owner's PhysicsSetup runs. The owner
    // hands the object back to RemoveFromSimulation; the engine deletes it. Any thread.
    PhysicsObject2* AddToSimulation(IPhysics2* owner, bool dynamic);
    // Queues the object's leave; an object that was set up gets its PhysicsPost first, and no
    // further call reaches its owner. Returns once no call into the owner is in flight on
    // another thread (one the caller is inside is not waited for), so the owner may then delete
    // itself. Null is ignored. Any thread.
    //
    // Lock order: a call into an owner comes first, the engine's lock after it (an owner may
    // join or leave from inside its callback). The one exception is PhysicsSetup, which runs
    // while the frame applies the queued joins under the lock; the lock is recursive, so a setup
    // may still join or leave, but it must not wait for another thread. The engine never waits
    // for a call while it holds its lock, and a thread that removes must hold no lock that a
    // call into the owner on another thread takes: the frame's own calls run on the frame's
    // thread, and PhysicsTest and PhysicsResponse, on the stepping thread, take no lock.
    void RemoveFromSimulation(PhysicsObject2* object);
    int GetNumBodies() const { return mBodyCount; }
    int GetNumConstraints() const { return mConstraintCount; }
    unsigned GetNumActiveObjects() const { return unsigned(mActiveObjects.size()); }
    unsigned GetNumPendingStatic() const;
    unsigned GetNumPendingDynamic() const;

private:
    struct Pending
    {
        PhysicsObject2* object;
        bool add;
    };

    static constexpr unsigned kStaticUpdatesPerFrame = 10;

    void AddObject(PhysicsObject2* object);
    void RemoveObject(PhysicsObject2* object);
    void Apply(const Pending& entry);
    // The statistics lines of the frame and the world's debug drawing.
    void DebugRender();

    std::unique_ptr<PhysicsEngine2Impl> mImpl;
    std::unordered_set<PhysicsObject2*> mActiveObjects;
    mutable CriticalSection mLock;
    std::deque<Pending> mDynamicQueue;
    std::deque<Pending> mStaticQueue;
    int32_t mBodyCount = 0;
    int32_t mConstraintCount = 0;
    int32_t mUpdateTime = 0;
    bool mUpdating = false;
    bool mPausedThisFrame = false;
    bool mPaused = false;
    bool mDebug = false;
    bool mThreaded = false;
};

} // namespace GAME
