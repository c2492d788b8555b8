#pragma once
// The pieces a frame's preparation is cut into. The renderer makes them from per-kind pools,
// runs them at once or hands them to its workers, and resets and pools them after the frame.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "render/renderablepass.h"

#include <atomic>

namespace GAME
{

class Entity;
class GraphicsMTRenderer;
class GraphicsScene;
class Region;
struct ReflectionGroup;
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

class GraphicsMTJob_BuildScene : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    bool connectedOnly = false;
    const WorldFrustum* worldFrustum = nullptr;
    mem::vector<Region*> regions;
};

class GraphicsMTJob_PrepareScene : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    const LightEntry* light = nullptr;
};

// The jobs that collect into a list of their own.
class GraphicsMTJob_PassList : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    mem::vector<RenderablePass> passes;
};

class GraphicsMTJob_PrepareDepth : public GraphicsMTJob_PassList
{
public:
    using GraphicsMTJob_PassList::GraphicsMTJob_PassList;
    void Execute() override;
};

class GraphicsMTJob_PrepareTransparency : public GraphicsMTJob_PassList
{
public:
    using GraphicsMTJob_PassList::GraphicsMTJob_PassList;
    void Execute() override;

    // Replaced whenever the job is made again.
    const LightEntry* light = nullptr;
};

class GraphicsMTJob_BuildReflection : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    ReflectionGroup* group = nullptr;
    mem::vector<Region*> regions;
};

class GraphicsMTJob_PrepareReflection : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    const LightEntry* light = nullptr;
    ReflectionGroup* group = nullptr;
};

class GraphicsMTJob_BuildShadow : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    Vec3 boundsMin;
    Vec3 boundsMax;
    LightEntry* lightEntry = nullptr;
    // Scratch of the shadow builders.
    mem::vector<Entity*> entities;
};

class GraphicsMTJob_PrepareShadow : public GraphicsMTJob
{
public:
    using GraphicsMTJob::GraphicsMTJob;
    void Execute() override;
    virtual void Reset();

    GraphicsScene* scene = nullptr;
    const LightEntry* lightEntry = nullptr;
};

} // namespace GAME
