#pragma once
#include "engine/worldvec3.h"

namespace GAME
{

// The scene renderer behind the canvas. This first version keeps the switches the engine sets;
// the render jobs, passes and worker threads come with the renderer itself.
class GraphicsMTRenderer
{
public:
    GraphicsMTRenderer() = default;
    virtual ~GraphicsMTRenderer() = default;
    GraphicsMTRenderer(const GraphicsMTRenderer&) = delete;
    GraphicsMTRenderer& operator=(const GraphicsMTRenderer&) = delete;

    // 0 forward, 1 deferred.
    void SetRenderMode(int mode) { mRenderMode = mode; }
    int GetRenderMode() const { return mRenderMode; }
    void SetMultithreaded(bool multithreaded) { mMultithreaded = multithreaded; }
    bool IsMultithreaded() const { return mMultithreaded; }
    // The point the camera looks at; the sky is drawn for the region it lies in. Kept across
    // frames; no region until set.
    void SetCameraTarget(const WorldVec3& target) { mCameraTarget = target; }
    const WorldVec3& GetCameraTarget() const { return mCameraTarget; }

private:
    int mRenderMode = 0;
    bool mMultithreaded = true;
    WorldVec3 mCameraTarget;
};

} // namespace GAME
