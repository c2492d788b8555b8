#include "render/graphicsmtrenderer.h"

#include "audio/ambiancemanager.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/worldfrustum.h"
#include "fx/weathermanager.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsscene.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <thread>

namespace GAME
{

namespace
{

// Below this every colour channel is too dark to light anything.
constexpr float kDarkLight = 0.03f;
// Tries of WaitForJobs before it starts yielding: a frame's jobs usually end within the spin,
// but a main thread that only spins starves the workers when there are fewer cores than threads.
constexpr int kWaitSpins = 64;

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

template <class Job> Job* TakeJob(mem::vector<Job*>& pool, GraphicsMTRenderer* renderer)
{
    if (pool.empty())
    {
        return new Job(renderer);
    }
    Job* job = pool.back();
    pool.pop_back();
    return job;
}

template <class Job> void PoolJob(mem::vector<Job*>& pool, Job* job)
{
    job->Reset();
    pool.push_back(job);
}

template <class Job> void DeletePool(mem::vector<Job*>& pool)
{
    for (Job* job : pool)
    {
        delete job;
    }
    pool.clear();
}

} // namespace

class GraphicsMTRenderer::Worker : public WorkerThread
{
public:
    explicit Worker(GraphicsMTRenderer& renderer) : mRenderer(renderer)
    {
        SetName("GraphicsMTRenderer Worker Thread");
    }
    void Run() override { mRenderer.ProcessJobs(); }

private:
    GraphicsMTRenderer& mRenderer;
};

GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas) : mCanvas(canvas)
{
    Reset();
    mWorkers.reserve(kWorkerThreadCount);
    for (int i = 0; i < kWorkerThreadCount; ++i)
    {
        mWorkers.push_back(std::make_unique<Worker>(*this));
        mWorkers.back()->Start();
    }
}

GraphicsMTRenderer::~GraphicsMTRenderer()
{
    DestroyRenderTargets();
    mQuitEvent.SetSignaled();
    for (std::unique_ptr<Worker>& worker : mWorkers)
    {
        worker->WaitForExit();
    }
    mWorkers.clear();
}

// ---------------------------------------------------------------------------------------------
// Settings

void GraphicsMTRenderer::SetDepthFogParams(const Vec3& params)
{
    mDepthFogParams = Vec3(params.x, 1.0f / (params.y - params.x), params.z);
}

void GraphicsMTRenderer::SetHeightFogParams(const Vec3& params)
{
    mHeightFogParams = Vec3(params.x, 1.0f / (params.y - params.x), params.z);
}

void GraphicsMTRenderer::SetBackgroundMode(BackgroundMode mode, const Color& top, const Color& bottom)
{
    mBackgroundMode = mode;
    mBackgroundTop = Color(top.r, top.g, top.b, 1.0f);
    mBackgroundBottom = Color(bottom.r, bottom.g, bottom.b, 1.0f);
}

void GraphicsMTRenderer::Reset()
{
    mClearFlags = 97;
    mLighting = true;
    mLightRigs = true;
    mShadows = true;
    mDepthPass = true;
    mShadowSoftness = 0.0f;
    mFogEnabled = true;
    mReflections = true;
    mPostEffects = true;
    mTargetGlow = false;
    mDepthOfField = false;
    mAmbientOcclusion = false;
    mFXAA = false;
    mWireframe = false;
    GraphicsEngine* graphics = Graphics();
    mShowLights = graphics != nullptr && graphics->IsShowLightsEnabled();
    mBackgroundMode = kBackgroundClear;
    mBackgroundTop = Color(0.0f, 0.0f, 0.0f, 1.0f);
    mBackgroundBottom = Color(0.0f, 0.0f, 0.0f, 1.0f);
    mBackgroundTexture = nullptr;
    // The light entries, the reflection groups and the frame-buffer copy are the shadows and
    // deferred lighting work's to empty here once they exist.
}

// ---------------------------------------------------------------------------------------------
// Render targets

RenderTexture* GraphicsMTRenderer::GetDepthTexture() const
{
    return mDepthTextureSurface != nullptr ? mDepthTextureSurface->GetTexture() : nullptr;
}

RenderSurface* GraphicsMTRenderer::GetDepthBuffer() const
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    return device != nullptr ? device->GetDepthSurface() : nullptr;
}

void GraphicsMTRenderer::RecreateRenderTargets(unsigned int directionalShadowSize,
                                               unsigned int pointShadowSize)
{
    mDirectionalShadowSize = directionalShadowSize;
    mPointShadowSize = pointShadowSize;
    DestroyRenderTargets();
    CreateRenderTargets();
}

void GraphicsMTRenderer::PreDeviceReset()
{
    DestroyRenderTargets();
}

void GraphicsMTRenderer::PostDeviceReset()
{
    CreateRenderTargets();
}

void GraphicsMTRenderer::CreateRenderTargets()
{
    if (mRenderTargetsCreated)
    {
        return;
    }
    // The shadow maps, the no-shadow and alpha-mask targets and the depth-map lookup come with
    // the shadows and deferred lighting work.
    mRenderTargetsCreated = true;
}

void GraphicsMTRenderer::DestroyRenderTargets()
{
    if (!mRenderTargetsCreated)
    {
        return;
    }
    mRenderTargetsCreated = false;
}

// ---------------------------------------------------------------------------------------------
// Jobs

void GraphicsMTRenderer::QueueJob(GraphicsMTJob* job)
{
    if (mMultithreadingAllowed && mMultithreaded)
    {
        CriticalSectionLock lock(mLock);
        mQueue.push_back(job);
        mWorkEvent.SetSignaled();
        return;
    }
    ExecuteJob(job);
}

void GraphicsMTRenderer::ExecuteJob(GraphicsMTJob* job)
{
    {
        CriticalSectionLock lock(mLock);
        mTakenJobs.push_back(job);
    }
    job->Execute();
}

void GraphicsMTRenderer::WaitForJobs()
{
    for (int tries = 0;; ++tries)
    {
        {
            CriticalSectionLock lock(mLock);
            bool finished = mQueue.empty();
            for (size_t i = 0; finished && i < mTakenJobs.size(); ++i)
            {
                finished = mTakenJobs[i]->IsDone();
            }
            if (finished)
            {
                return;
            }
        }
        if (tries >= kWaitSpins)
        {
            std::this_thread::yield();
        }
    }
}

void GraphicsMTRenderer::ClearPendingJobs()
{
    CriticalSectionLock lock(mLock);
    mTakenJobs.clear();
}

void GraphicsMTRenderer::ProcessJobs()
{
    Event* const events[] = {&mWorkEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        // Quit is looked at first: a worker that finds both set ends without taking work.
        if (mQuitEvent.GetSignaled())
        {
            return;
        }
        if (!mWorkEvent.GetSignaled())
        {
            continue;
        }
        GraphicsMTJob* job = nullptr;
        {
            CriticalSectionLock lock(mLock);
            if (!mQueue.empty())
            {
                job = mQueue.front();
                mQueue.pop_front();
                mTakenJobs.push_back(job);
                if (mQueue.empty())
                {
                    mWorkEvent.Reset();
                }
            }
        }
        if (job != nullptr)
        {
            job->Execute();
        }
    }
}

} // namespace GAME
