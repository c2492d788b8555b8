/*
 * Reads up to three point lights from a record and hands them to a scene as lights meant for a
 * chosen list of renderables. The constructor fills mLights and the two switches; AddToScene reads
 * them, wraps the renderables' pass boxes in one sphere and builds a fresh GraphicsLight for each
 * stored light. The rig itself is not changed by that, so it can be added again with other coords.
 * The light group has to be assigned before AddToScene, which copies it into each light.
 */
#include "render/lightrig.h"

#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "io/loadtable.h"
#include "io/options.h"
#include "objects/objectmanager.h"
#include "render/graphicslight.h"

#include <algorithm>

#include <utility>

namespace GAME
{

LightRig::LightRig(const std::string& recordName)
{
    constexpr int kMaxRiggedLights = 3;
    constexpr float kSmallestRadius = 0.0001f;
    ObjectManager* objects = ObjectManager::Get();
    const LoadTable* table = objects->LoadTableFile(recordName);
    // When LoadTableFile gives null the table from GetLoadTable stands in, and the reads below go
    // through one reference either way.
    const LoadTable& record = table != nullptr ? *table : objects->GetLoadTable(recordName);
    for (int n = 1; n <= kMaxRiggedLights; ++n)
    {
        const std::string index = std::to_string(n);
        const float radius = record.GetFloat("radius" + index, 0.0f);
        if (radius <= kSmallestRadius)
        {
            // Skipping rather than stopping lets a record leave gaps: radius1 absent and radius2
            // at 5 still gives one light.
            continue;
        }
        const std::string position = "position" + index;
        const std::string color = "color" + index;
        RiggedLight light;
        light.position = Vec3(record.GetFloat(position + ".x", 0.0f), record.GetFloat(position + ".y", 0.0f),
                              record.GetFloat(position + ".z", 0.0f));
        light.radius = radius;
        light.color = Color(record.GetFloat(color + ".r", 0.0f), record.GetFloat(color + ".g", 0.0f),
                            record.GetFloat(color + ".b", 0.0f), 1.0f);
        mLights.push_back(light);
    }
    mCameraRelative = record.GetBool("cameraRelative", false);
    mUseSpecular = record.GetBool("useSpecular", false);
}

LightRig::LightRig(LightRig&& other) noexcept
    : mLights(std::move(other.mLights)), mCameraRelative(other.mCameraRelative),
      mUseSpecular(other.mUseSpecular), mSceneRenderables(std::move(other.mSceneRenderables)),
      mLightGroup(other.mLightGroup)
{
    // A moved-from vector may hold anything valid, so clearing makes the source's emptiness
    // certain.
    other.mLights.clear();
    other.mSceneRenderables.clear();
}

LightRig& LightRig::operator=(LightRig&& other) noexcept
{
    // Without this test a self-move would clear the rig's own lists.
    if (this != &other)
    {
        mLights = std::move(other.mLights);
        other.mLights.clear();
        mCameraRelative = other.mCameraRelative;
        mUseSpecular = other.mUseSpecular;
        mSceneRenderables = std::move(other.mSceneRenderables);
        other.mSceneRenderables.clear();
        mLightGroup = other.mLightGroup;
    }
    return *this;
}

void LightRig::AddToScene(GraphicsScene& scene, const WorldCoords& coords,
                          const mem::vector<const GraphicsRenderable*>& renderables) const
{
    if (mLights.empty() || renderables.empty())
    {
        return;
    }
    Vec3 low = renderables.front()->GetRenderPassBoundingBox().GetMin();
    Vec3 high = renderables.front()->GetRenderPassBoundingBox().GetMax();
    for (const GraphicsRenderable* renderable : renderables)
    {
        const ABBox box = renderable->GetRenderPassBoundingBox();
        for (int i = 0; i < 3; ++i)
        {
            low[i] = std::min(low[i], box.GetMin()[i]);
            high[i] = std::max(high[i], box.GetMax()[i]);
        }
    }
    const Vec3 size = high - low;
    // Boxes spanning (0, 0, 0) to (4, 2, 2) give centre (2, 1, 1) and radius 2, half the longest
    // side.
    const Sphere bounds((low + high) * 0.5f, std::max({size.x, size.y, size.z}) * 0.5f);

    Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    const bool specularAllowed = gEngine != nullptr && gEngine->AllowLightrigSpec() && options != nullptr &&
                                 options->GetQuality(Options::kLightingQuality) >= 2;
    const Coords& camera = scene.GetCamera().GetCoords();
    for (const RiggedLight& rigged : mLights)
    {
        GraphicsLight light;
        light.SetType(GraphicsLight::kPoint);
        light.SetColor(rigged.color);
        light.SetRadius(rigged.radius);
        light.SetShadowIntensity(1.0f);
        light.SetCastsShadows(false);
        light.SetCastsSpecular(mUseSpecular && specularAllowed);
        light.SetTargets(renderables, bounds);
        light.SetGroup(mLightGroup);
        // The switch changes only which axes turn the offset; the result is added to the position
        // in coords either way.
        const Vec3 offset = mCameraRelative ? camera.TransformVector(rigged.position)
                                            : coords.TransformVector(rigged.position);
        // Unit axes suffice because the rotation already went into the offset.
        light.SetObjectToWorldCoords(
            WorldCoords(coords.GetRegion(), Coords(Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f),
                                                   Vec3(0.0f, 0.0f, 1.0f), coords.origin.position + offset)));
        scene.AddLight(light, false);
    }
}

} // namespace GAME
