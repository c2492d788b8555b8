/*
 * Each job passes its fields to one method of its renderer and then sets its done flag. The fields
 * must be filled in between Reset and Execute, and apart from the shadow jobs Execute dereferences
 * the scene without a null test. Reset lowers the flag and drops the pointers and lists, so a
 * pooled job carries none into its next use.
 */
#include "render/graphicsmtjob.h"

#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"

namespace GAME
{

void GraphicsMTJob_BuildScene::Execute()
{
    mRenderer->BuildScene(connectedOnly, worldFrustum, *scene, regions);
    SetDone();
}

void GraphicsMTJob_BuildScene::Reset()
{
    ClearDone();
    scene = nullptr;
    connectedOnly = false;
    worldFrustum = nullptr;
    regions.clear();
}

void GraphicsMTJob_PrepareScene::Execute()
{
    mRenderer->ExecutePrepareScene(*scene, light);
    SetDone();
}

void GraphicsMTJob_PrepareScene::Reset()
{
    ClearDone();
    scene = nullptr;
    light = nullptr;
}

// Shared by the depth and transparency jobs; the latter's light is not cleared here.
void GraphicsMTJob_PassList::Reset()
{
    ClearDone();
    scene = nullptr;
    passes.clear();
}

void GraphicsMTJob_PrepareDepth::Execute()
{
    mRenderer->ExecutePrepareDepth(*scene, passes);
    SetDone();
}

void GraphicsMTJob_PrepareTransparency::Execute()
{
    mRenderer->ExecutePrepareTransparency(*scene, light, passes);
    SetDone();
}

void GraphicsMTJob_BuildReflection::Execute()
{
    // The group is not passed on; only the scene and regions reach the renderer.
    mRenderer->ExecuteBuildReflection(*scene, regions);
    SetDone();
}

void GraphicsMTJob_BuildReflection::Reset()
{
    ClearDone();
    scene = nullptr;
    group = nullptr;
    regions.clear();
}

void GraphicsMTJob_PrepareReflection::Execute()
{
    mRenderer->ExecutePrepareReflection(*scene, light);
    SetDone();
}

void GraphicsMTJob_PrepareReflection::Reset()
{
    ClearDone();
    scene = nullptr;
    light = nullptr;
    group = nullptr;
}

void GraphicsMTJob_BuildShadow::Execute()
{
    if (scene != nullptr && lightEntry != nullptr)
    {
        mRenderer->ExecuteBuildShadow(boundsMin, boundsMax, *lightEntry, *scene, entities);
    }
    // Set even when the work was skipped, so that a waiter on IsDone still gets its answer.
    SetDone();
}

// The bounds keep their old values, so they must be set again before the next Execute.
void GraphicsMTJob_BuildShadow::Reset()
{
    ClearDone();
    scene = nullptr;
    lightEntry = nullptr;
    entities.clear();
}

void GraphicsMTJob_PrepareShadow::Execute()
{
    if (scene != nullptr && lightEntry != nullptr)
    {
        mRenderer->ExecutePrepareShadow(*lightEntry, *scene);
    }
    SetDone();
}

void GraphicsMTJob_PrepareShadow::Reset()
{
    ClearDone();
    scene = nullptr;
    lightEntry = nullptr;
}

} // namespace GAME
