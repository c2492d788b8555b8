#pragma once
#include "engine/core/criticalsection.h"

#include <cstdint>
#include <memory>

namespace GAME
{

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
    bool IsThreaded() const { return mThreaded; }

private:
    std::unique_ptr<PhysicsEngine2Impl> mImpl;
    CriticalSection mLock;
    int32_t mUpdateTime = 0;
    bool mUpdating = false;
    bool mPausedThisFrame = false;
    bool mPaused = false;
    bool mDebug = false;
    bool mThreaded = false;
};

} // namespace GAME
