#pragma once
// One running kind of weather made from one weather template, owned by the weather manager, which
// creates it by the template's type, updates it and deletes it once it is no longer active.
#include <algorithm>

namespace GAME
{

class GraphicsScene;
class Region;
class WeatherManager;
struct ParticleModifier;

class WeatherSystem
{
public:
    // Starts at current intensity 0 rising toward `intensity`.
    WeatherSystem(WeatherManager* manager, int templateIndex, float intensity)
        : mManager(manager), mTemplateIndex(templateIndex), mTargetIntensity(intensity)
    {
    }
    WeatherSystem() = default;
    virtual ~WeatherSystem() = default;
    WeatherSystem(const WeatherSystem&) = delete;
    WeatherSystem& operator=(const WeatherSystem&) = delete;

    // Sizes what the kind needs; called once, before Start.
    virtual void Initialize() {}
    virtual void Start() { mRunning = true; }
    // Lets the intensity fall to 0; the manager deletes the system once it is no longer active.
    virtual void Stop() { mTargetIntensity = 0.0f; }
    virtual bool IsActive() const { return mRunning; }
    // Immediate sets the current intensity at once; otherwise only the target.
    virtual void SetIntensity(float value, bool immediate)
    {
        if (immediate)
        {
            SetCurrentIntensity(value, immediate);
        }
        else
        {
            mTargetIntensity = value;
        }
    }
    virtual void SetCurrentIntensity(float value, bool)
    {
        mCurrentIntensity = value;
        mRunning = mTargetIntensity > 0.0f || value > 0.0f;
    }
    // Ramps the current intensity toward the target at 0.033 per second.
    virtual void Update(int ms) { RampIntensity(ms); }
    // Adds the system's renderables to the scene around the viewer region.
    virtual void AddToScene(GraphicsScene& scene, Region* region) = 0;
    virtual void DebugRender() {}
    virtual void ApplyModifier(const ParticleModifier&, int) {}
    // Live particles and the array's size, for the manager's statistics; 0 for kinds without particles.
    virtual int GetParticleCount() const { return 0; }
    virtual int GetParticleCapacity() const { return 0; }

    WeatherManager* GetManager() const { return mManager; }
    int GetTemplateIndex() const { return mTemplateIndex; }
    float GetCurrentIntensity() const { return mCurrentIntensity; }
    float GetTargetIntensity() const { return mTargetIntensity; }
    bool IsRunning() const { return mRunning; }

protected:
    void RampIntensity(int ms)
    {
        const float r = float(ms) * 0.000033f;
        if (mCurrentIntensity < mTargetIntensity)
        {
            SetCurrentIntensity(mCurrentIntensity + std::min(mTargetIntensity - mCurrentIntensity, r), false);
        }
        else if (mCurrentIntensity > mTargetIntensity)
        {
            SetCurrentIntensity(mCurrentIntensity - std::min(mCurrentIntensity - mTargetIntensity, r), false);
        }
    }

    WeatherManager* mManager = nullptr;
    int mTemplateIndex = 0;
    float mCurrentIntensity = 0.0f;
    float mTargetIntensity = 0.0f;
    bool mRunning = false;
};

} // namespace GAME
