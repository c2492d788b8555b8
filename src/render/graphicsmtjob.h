#pragma once
// The pieces a frame's preparation is cut into. The renderer makes them from per-kind pools,
// runs them at once or hands them to its workers, and resets and pools them after the frame.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"

#include <atomic>

namespace GAME
{

class Entity;
class GraphicsMTRenderer;
class GraphicsScene;
class Region;
class ReflectionGroup;
struct LightEntry;
struct WorldFrustum;

class GraphicsMTJob
{
public:
    explicit GraphicsMTJob(GraphicsMTRenderer* renderer) : mRenderer(renderer) {}
    virtual ~GraphicsMTJob() = default;
    GraphicsMTJob(const GraphicsMTJob&) = delete;
    GraphicsMTJob& operator=(const GraphicsMTJob&) = delete;

    // Does the job's work and, as its very last step, marks it done.
    virtual void Execute() = 0;
    // Done with release order, so a waiter that sees it also sees everything the job wrote.
    bool IsDone() const { return mDone.load(std::memory_order_acquire); }
    GraphicsMTRenderer* GetRenderer() const { return mRenderer; }

protected:
    void SetDone() { mDone.store(true, std::memory_order_release); }
    void ClearDone() { mDone.store(false, std::memory_order_relaxed); }

    GraphicsMTRenderer* mRenderer;

private:
    std::atomic<bool> mDone{false};
};

} // namespace GAME
