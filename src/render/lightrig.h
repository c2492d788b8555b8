#pragma once
// A small group of point lights placed and switched together, lighting a chosen set of
// renderables.
#include "engine/core/containers.h"
#include "render/graphicsscene.h"
#include "render/riggedlight.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsRenderable;
class GraphicsScene;
struct WorldCoords;

class LightRig
{
public:
    LightRig() = default;
    // Lights 1 to 3 of the record whose radius is above 0.0001, with their record's switches; a
    // missing record gives an empty rig.
    explicit LightRig(const std::string& recordName);
    LightRig(const LightRig&) = default;
    LightRig& operator=(const LightRig&) = default;
    // The source is left with no lights and no renderables.
    LightRig(LightRig&& other) noexcept;
    LightRig& operator=(LightRig&& other) noexcept;

    void AddLight(const RiggedLight& light) { mLights.push_back(light); }
    void Clear() { mLights.clear(); }
    bool ShouldRender() const { return !mLights.empty(); }
    const mem::vector<RiggedLight>& GetLights() const { return mLights; }
    // Positions relative to the camera rather than to the owner.
    bool GetCameraRelative() const { return mCameraRelative; }
    void SetCameraRelative(bool relative) { mCameraRelative = relative; }
    // The lights cast specular when the lighting quality allows it.
    bool GetUseSpecular() const { return mUseSpecular; }
    void SetUseSpecular(bool use) { mUseSpecular = use; }
    mem::vector<const GraphicsRenderable*>& GetSceneRenderablesList() { return mSceneRenderables; }
    const mem::vector<const GraphicsRenderable*>& GetSceneRenderablesList() const
    {
        return mSceneRenderables;
    }
    // The stencil reference of the rig's lights in the deferred renderer.
    uint32_t GetLightGroup() const { return mLightGroup; }
    // Takes the scene's next light group for the rig's lights.
    void AssignLightGroup(const GraphicsScene& scene) { mLightGroup = scene.AddLightGroup(); }
    // Adds one point light per rigged light, placed from the coords (or the scene camera's axes
    // when camera relative) and lighting only the given renderables. Nothing without lights or
    // renderables.
    void AddToScene(GraphicsScene& scene, const WorldCoords& coords,
                    const mem::vector<const GraphicsRenderable*>& renderables) const;

private:
    mem::vector<RiggedLight> mLights;
    bool mCameraRelative = false;
    bool mUseSpecular = false;
    mem::vector<const GraphicsRenderable*> mSceneRenderables;
    uint32_t mLightGroup = 0;
};

} // namespace GAME
