#pragma once
// Lights placed in the world: one point light each in the frame's scene, and five kinds that animate
// colour, intensity or radius in their per-frame update. The animated kinds advance by the frame's
// elapsed milliseconds; breathing and colour swings take at most 100 ms of it per update.
#include "engine/math/color.h"
#include "objects/entity.h"

#include <cstdint>

namespace GAME
{

class AmbianceManager;
class GraphicsLight;
class LoadTable;

class Light : public Entity
{
    GAME_RTTI_DECLARE(Light)

public:
    // Kept for the game; the engine only stores it.
    enum Type : int32_t
    {
        kTypeDefault = 0,
    };

    Light() = default;
    // Leaves the editor filter.
    ~Light() override;

    // Entity
    // "radius", "color.r", "color.g", "color.b" and "shadowPriority"; none of the entity's own keys.
    void Load(const LoadTable& table) override;
    // Adds one point light unless disabled or outside the frustum (a frustum without planes holds
    // nothing, a null one everything); the scene drops it when it is too dark to see. With the
    // scene's debug flag a small sphere marks the light either way.
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    // A cube of the radius around the light.
    void UpdateBoundingBox() override;
    using Entity::GetIntersection;
    // Only in editor mode with picking asked: the ray against the sphere of the radius; otherwise
    // the distance is infinity and nothing else is written.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool pick) const override;
    // In editor mode the light enters the editor filter under the lights' type.
    void InitialUpdate() override;
    float GetRadius() const override { return mRadius; }
    bool GetShouldRenderAcrossPortals() const override { return true; }

    // The map-image filter asks the constant form, which still answers false for lights.
    using Entity::IncludeInMinimap;
    virtual bool IncludeInMinimap() { return true; }
    virtual void Enable() { mEnabled = true; }
    virtual void Disable() { mEnabled = false; }

    bool IsEnabled() const { return mEnabled; }
    // The stored colour, not scaled by the intensity.
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    // Clamped to [0, 1].
    void SetIntensity(float intensity);
    float GetIntensity() const { return mIntensity; }
    void SetType(Type type) { mType = type; }
    Type GetType() const { return mType; }
    // Refreshes the bounding box.
    void SetRadius(float radius);
    void SetShadowIntensity(float intensity) { mShadowIntensity = intensity; }
    float GetShadowIntensity() const { return mShadowIntensity; }
    // Above 0 the scene light may cast shadows, as the shadow quality allows.
    void SetShadowPriority(int priority) { mShadowPriority = priority; }
    int GetShadowPriority() const { return mShadowPriority; }
    // A simple light never casts shadows or specular light.
    void SetSimpleMode(bool simple) { mSimpleMode = simple; }
    bool GetSimpleMode() const { return mSimpleMode; }
    // Shadows even under low-quality lighting.
    void SetForceShadows(bool force) { mForceShadows = force; }
    bool GetForceShadows() const { return mForceShadows; }

protected:
    Vec3 GetPosition() const { return GetCoords().origin.position; }
    // The colour times the intensity, alpha 1.
    Color GetScaledColor() const;
    // True when the sphere of the radius lies wholly behind one of the planes.
    bool IsOutside(const Frustum& frustum) const;
    // The point light as the scene takes it, before the quality settings decide shadows and specular.
    void FillSceneLight(GraphicsLight& light) const;
    // The 0.25 sphere in the scaled colour, when the scene asks for debug drawing.
    void AddDebugSphere(const GraphicsScene& scene) const;

    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRadius = 10.0f;

private:
    Type mType = kTypeDefault;
    float mIntensity = 1.0f;
    float mShadowIntensity = 1.0f;
    int32_t mShadowPriority = 0;
    bool mForceShadows = false;
    bool mEnabled = true;
    bool mSimpleMode = false;
};

// Alternates between a dark and a lit phase. Record bounds are seconds, kept as whole milliseconds.
struct LightPhase
{
    int32_t minOff = 0;
    int32_t minOn = 0;
    int32_t maxOff = 0;
    int32_t maxOn = 0;
    int32_t timer = 0;
    bool on = false;

    // "minOff", "maxOff", "minOn" and "maxOn".
    void Load(const LoadTable& table);
    // Runs the timer down; at 0 or below the phase flips (the overrun is dropped) and true comes back,
    // after which the caller makes its own draws and then calls Rearm.
    bool Advance(int ms);
    // A new duration for the phase just entered: lit between maxOff and maxOn, dark between minOff and
    // minOn.
    void Rearm();
};

// A radius swinging between two bounds at a speed in units per second.
struct LightBreathing
{
    float minRadius = 0.0f;
    float maxRadius = 0.0f;
    float expandSpeed = 0.0f;
    bool expanding = true;

    // "minRadius", "maxRadius" and "expandSpeed".
    void Load(const LoadTable& table);
    // Moves the radius by the step and turns at the bounds.
    void Step(float& radius, float step);
};

// Switches on and off at random intervals; dark, it adds nothing to the scene.
class FlickerLight : public Light
{
    GAME_RTTI_DECLARE(FlickerLight)

public:
    // The light's keys, then the four phase bounds.
    void Load(const LoadTable& table) override;
    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;
    bool IsLit() const { return mPhase.on; }

protected:
    void UpdateSelf(int ms) override;

private:
    LightPhase mPhase;
};

// A steady base colour broken by flickering phases of a random offset, and a breathing radius.
class FireLight : public Light
{
    GAME_RTTI_DECLARE(FireLight)

public:
    // Its own keys only: colour, shadow priority, flicker range, breathing and the phase bounds. The
    // radius starts at a random point between the breathing bounds.
    void Load(const LoadTable& table) override;
    void OnAddToLevel(Level* level) override;
    void OnMoveInLevel(Level* level) override;
    const Color& GetBaseColor() const { return mBaseColor; }
    bool IsFlickering() const { return mPhase.on; }
    // Where the light was last placed from outside its own update, and the bob drawn at load; the
    // light does not move about it.
    const WorldCoords& GetPlacement() const { return mPlacement; }
    float GetBobOffset() const { return mBobOffset; }
    float GetBobAmount() const { return mBobAmount; }
    float GetBobSpeed() const { return mBobSpeed; }

protected:
    void UpdateSelf(int ms) override;

private:
    void NotePlacement();

    Color mBaseColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFlickerMin = 0.0f;
    float mFlickerMax = 0.0f;
    LightPhase mPhase;
    LightBreathing mBreathing;
    float mBobAmount = 0.0f;
    float mBobSpeed = 0.0f;
    float mBobOffset = 0.0f;
    WorldCoords mPlacement;
    bool mInOwnUpdate = false;
};

// Swings its colour between two colours and breathes its radius.
class PulseLight : public Light
{
    GAME_RTTI_DECLARE(PulseLight)

public:
    // Its own keys only; the radius starts at the minimum and the swing at a random time.
    void Load(const LoadTable& table) override;

protected:
    // Runs no entity update of its own.
    void UpdateSelf(int ms) override;

private:
    LightBreathing mBreathing;
    Color mFirstColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mSecondColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mColorPeriod = 0.0f;
    float mPhaseTime = 0.0f;
    bool mTowardSecond = true;
};

// Glows as strongly as the ambiance's night-light scale of its place and casts its shadow intensity.
class NightLight : public Light
{
    GAME_RTTI_DECLARE(NightLight)

public:
    // The light's keys, then "useInterpolatedEnvironment".
    void Load(const LoadTable& table) override;

protected:
    void UpdateSelf(int ms) override;

private:
    bool mUseInterpolatedEnvironment = false;
};

// Blends its colour from a day to a night colour by the outdoor night-light scale.
class DayNightLight : public Light
{
    GAME_RTTI_DECLARE(DayNightLight)

public:
    // Its own keys only: shadow priority, the two colours and the radius.
    void Load(const LoadTable& table) override;

protected:
    void UpdateSelf(int ms) override;

private:
    Color mDayColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mNightColor{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace GAME
