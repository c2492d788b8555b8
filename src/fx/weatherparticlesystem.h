#pragma once
// The particle side shared by every weather kind but lightning: a fixed pool sized once from the
// kind's densest spawn rate, spawning at intervals scaled by the weather quality, ageing and
// expiry by moving the last particle into the hole, a looping sound whose volume follows the
// particle count, and one draw of at most a thousand quads through the manager's shared index
// buffer and the canvas's dynamic vertex buffer.
#include "engine/worldvec3.h"
#include "fx/weatherparticle.h"
#include "fx/weathersystem.h"
#include "render/graphicsrenderable.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class GraphicsShader2;
class GraphicsTexture;
class SoundPak;

// The region's integer offset from the world as floats; zero without a region.
Vec3 GetRegionWorldOffset(const Region* region);

class WeatherParticleSystem : public WeatherSystem, public GraphicsRenderable
{
public:
    // Spawns one update may make at most.
    static constexpr int kMaxSpawnsPerUpdate = 500;
    // Extra slots beyond the particles one life holds at the densest rate.
    static constexpr int kCapacitySlack = 50;
    // Bytes of one particle's four vertices.
    static constexpr unsigned kQuadBytes = 4 * sizeof(WeatherVertex);

    // The template's particle values, texture and sound come from the manager.
    WeatherParticleSystem(WeatherManager* manager, int templateIndex, float intensity);
    // Fades a playing sound out over 3 s.
    ~WeatherParticleSystem() override;

    void Initialize() override;
    // Running, or a particle still lives.
    bool IsActive() const override;
    // Also restarts the spawn timer at the interval of the new intensity.
    void SetCurrentIntensity(float value, bool immediate) override;
    void Update(int ms) override;
    void AddToScene(GraphicsScene& scene, Region* region) override;
    // A red cross of unit lines per particle, fading with its life.
    void DebugRender() override;

    // Fills a freshly taken slot: a square of the spawn radius at the weather centre's height,
    // falling along the wind.
    virtual void SpawnParticle(WeatherParticle& particle);
    // Moves along the velocity, larger particles faster in proportion.
    virtual void UpdateParticle(WeatherParticle& particle, float seconds);
    virtual void OnParticleExpired(WeatherParticle& particle);
    // Milliseconds between spawns at the intensity, before the quality multiplier.
    virtual int32_t GetSpawnInterval(float intensity) const = 0;
    virtual float GetSoundVolumeScale() const;

    int GetParticleCount() const override { return mCount; }
    int GetParticleCapacity() const override { return mCapacity; }
    const WeatherParticle* GetParticles() const { return mParticles.get(); }
    int32_t GetSpawnIntervalMs() const { return mSpawnInterval; }
    bool IsSoft() const { return mSoft; }

    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override;
    ABBox GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                               RenderGenerationId generation) const override;
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation,
                               const GraphicsLight* light) const override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) const override;
    bool GetCastsShadows(unsigned lightId) const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;
    void LogInfo() const override;

protected:
    // Which shared shader the kind draws with; looked up again whenever the system is added to a
    // scene, so a device reset that re-creates the shaders leaves no stale pointer behind.
    void SetShaderChoice(int shader, bool wantSoft);
    // Fills the first min(count, 1024) particles' quads with the wind vector each needs and
    // draws them; the rain passes each drop's velocity, the others the manager's wind.
    void DrawParticles(GraphicsCanvas& canvas, const GraphicsScene& scene, bool useVelocityAsWind,
                       bool useDepth) const;
    // The size factor steps by 0.05 per spawn and wraps from `wrapAt` back to `wrapTo`.
    void StepVariation(float wrapAt, float wrapTo);
    // The push of a kind-0 modifier on every live particle: within the reach the velocity gains
    // the modifier's direction blended toward the outward normal by the falloff. Squared reach
    // compares squared distances (wind-blown kinds), linear reach plain ones (fog kinds).
    void PushParticles(const ParticleModifier& modifier, int ms, bool squaredReach);
    // A debug line drawn with the graphics engine's basic shader.
    static void RenderDebugLine(Region* region, const Vec3& from, const Vec3& to, const Color& color);
    // The same point in the manager's region; null region without one.
    WorldVec3 ToManagerRegion(const Vec3& worldPosition) const;
    // Distance to the first world surface along the unit direction from the world-space point,
    // within maxDistance; +infinity without a hit, a world or a region.
    float CastRay(const Vec3& worldPosition, const Vec3& direction, float maxDistance) const;
    // Uniform draw in [0, 1) and raw state from the manager's generator.
    float Uniform() const;
    uint32_t NextRaw() const;
    // 2Ru - R: a spread of half width R.
    float Spread(float halfWidth) const { return 2.0f * halfWidth * Uniform() - halfWidth; }

    std::unique_ptr<WeatherParticle[]> mParticles;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
    int32_t mSpawnTimer = 0;
    int32_t mSpawnInterval = 0;
    GraphicsTexture* mTexture = nullptr;
    GraphicsShader2* mShader = nullptr;
    SoundPak* mSound = nullptr;
    float mVariation = 1.0f;
    float mParticleSpeed = 0.0f;
    float mParticleSize = 0.0f;
    int32_t mParticleLife = 0;
    float mSpawnRadius = 0.0f;
    bool mSoft = false;

private:
    int mShaderChoice = 0;
    bool mWantSoft = false;
};

} // namespace GAME
