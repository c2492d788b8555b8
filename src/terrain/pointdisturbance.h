#pragma once
// A placed point that, at random periods from its record, bends the grass and ripples the water
// around it: at its position, somewhere within a radius of it, or walking round a circle.
#include "objects/entity.h"

namespace GAME
{

class PointDisturbance : public Entity
{
    GAME_RTTI_DECLARE(PointDisturbance)

public:
    enum Mode
    {
        kModeRadial = 0,
        kModeDirectional = 1,
        kModeCircle = 2,
    };

    PointDisturbance();

    // The mode named exactly "Radial", "Directional" or "Circle"; any other text is Radial.
    static int ResolveEnum_Mode(const char* name);

    // Reads the disturbance's own keys only: periods in seconds, the step in degrees.
    void Load(const LoadTable& table) override;
    void UpdateBoundingBox() override;
    using Entity::GetIntersection;
    // Only the editor picks the disturbance: by the sphere of its largest radius.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface surface, bool flag) const override;

    int GetMode() const { return mMode; }
    int GetMinPeriod() const { return mMinPeriod; }
    int GetMaxPeriod() const { return mMaxPeriod; }
    float GetMinRadius() const { return mMinRadius; }
    float GetMaxRadius() const { return mMaxRadius; }
    float GetMinStrength() const { return mMinStrength; }
    float GetMaxStrength() const { return mMaxStrength; }
    bool GetFallOff() const { return mFallOff; }
    bool GetRandomizePosition() const { return mRandomizePosition; }
    float GetRandomizeRadius() const { return mRandomizeRadius; }
    float GetStep() const { return mStep; }
    float GetAngle() const { return mAngle; }
    // Milliseconds left until the next firing.
    int GetTimer() const { return mTimer; }

protected:
    void UpdateSelf(int ms) override;

private:
    void Fire(const WorldCoords& coords);
    void RenderEditorShapes(const WorldCoords& coords) const;

    int mMode = kModeCircle;
    int mMinPeriod = 10000;
    int mMaxPeriod = 10000;
    float mMinRadius = 0.0f;
    float mMaxRadius = 0.0f;
    float mMinStrength = 0.0f;
    float mMaxStrength = 0.0f;
    bool mFallOff = true;
    bool mRandomizePosition = true;
    float mRandomizeRadius = 0.0f;
    float mStep = 0.0f;
    float mAngle;
    int mTimer = 0;
};

} // namespace GAME
