#pragma once
// The light as the renderer sees it: a value that light entities, rigs and the scene's own light
// fill in and copy into a scene.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/sphere.h"
#include "engine/worldcoords.h"

#include <cstdint>

namespace GAME
{

class GraphicsRenderable;

class GraphicsLight
{
public:
    enum Type : int32_t
    {
        kDirectional = 0,
        kPoint = 1,
    };

    GraphicsLight();
    GraphicsLight(const GraphicsLight&) = default;
    GraphicsLight& operator=(const GraphicsLight&) = default;
    // The source keeps its other fields but is left untargeted.
    GraphicsLight(GraphicsLight&& other) noexcept;
    GraphicsLight& operator=(GraphicsLight&& other) noexcept;

    Type GetType() const { return mType; }
    void SetType(Type type) { mType = type; }
    // A point light shines from the origin; a directional light's z axis points towards the
    // light, which shines along minus z.
    const WorldCoords& GetObjectToWorldCoords() const { return mObjectToWorld; }
    void SetObjectToWorldCoords(const WorldCoords& coords) { mObjectToWorld = coords; }

    const Color& GetColor() const { return mColor; }
    // Also keeps the colour in linear space (channels to the power 2.2, opacity as it is).
    void SetColor(const Color& color);
    const Color& GetLinearColor() const { return mLinearColor; }

    float GetRadius() const { return mRadius; }
    void SetRadius(float radius) { mRadius = radius; }
    float GetShadowIntensity() const { return mShadowIntensity; }
    void SetShadowIntensity(float intensity) { mShadowIntensity = intensity; }
    bool GetCastsShadows() const { return mCastsShadows; }
    void SetCastsShadows(bool casts) { mCastsShadows = casts; }
    // Shadows on when the priority (1 most important) is within what the "shadowQuality" option
    // allows: up to 1 at low, 2 at medium, 3 at high, 4 above. A priority of 0 or less, or no
    // engine options to go by, turns them off.
    void SetShadowPriority(int priority);
    bool GetCastsSpecular() const { return mCastsSpecular; }
    void SetCastsSpecular(bool casts) { mCastsSpecular = casts; }

    // A targeted light lights only its targets; the bounds enclose them.
    void SetTargets(const mem::vector<const GraphicsRenderable*>& targets, const Sphere& bounds);
    bool IsTargeted() const { return !mTargets.empty(); }
    bool HasTargetRenderable(const GraphicsRenderable* renderable) const
    {
        return mTargets.count(renderable) != 0;
    }
    const Sphere& GetTargetBounds() const { return mTargetBounds; }

    // Handed to renderables by the shadow builder to ask whether they cast a shadow of it.
    uint32_t GetId() const { return mId; }
    void SetId(uint32_t id) { mId = id; }
    // The deferred renderer's stencil reference for the light's pass.
    uint32_t GetGroup() const { return mGroup; }
    void SetGroup(uint32_t group) { mGroup = group; }

private:
    Type mType = kPoint;
    WorldCoords mObjectToWorld;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mLinearColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRadius = 10.0f;
    float mShadowIntensity = 1.0f;
    bool mCastsShadows = false;
    bool mCastsSpecular = true;
    mem::hash_set<const GraphicsRenderable*> mTargets;
    Sphere mTargetBounds;
    uint32_t mId = 0;
    uint32_t mGroup = 0;
};

} // namespace GAME
