/*
 * Simulates and draws a pool of short-lived camera-facing weather particles on behalf of derived
 * weather kinds, which supply the spawn interval and may override spawning, movement and expiry.
 * Initialize must run before the first useful Update, because it allocates the pool and sets the
 * spawn timer. Each Update then ramps the intensity, ages the live particles, spawns new ones and
 * sets the sound volume from the resulting count. Live particles occupy the slots from 0 up to
 * mCount, which the update, the modifier push and both drawing paths rely on. Positions are kept
 * in world space and shifted into a region only for drawing and ray casts.
 */
#include "fx/weatherparticlesystem.h"

#include "audio/soundpak.h"
#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/worldray.h"
#include "fx/weathermanager.h"
#include "fx/weatherwind.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// DrawParticles looks up this style itself, whatever style the scene passes to RenderPass.
constexpr Name kWeatherStyle = Name::Create("Weather");
constexpr Name kWorldToScreenMatrix = Name::Create("worldToScreenMatrix");

// Fade-out of a deleted system's sound.
constexpr int kParticleSoundFadeMs = 3000;
// Variation limits of the generic spawn.
constexpr float kVariationWrap = 1.25f;
constexpr float kVariationRestart = 0.75f;

// For example 0.5 gives 127 (127.5 truncated) and 1.2 gives 255. Without the clamp, 1.2 would
// become 306, which does not fit the byte.
uint8_t WeatherColorByte(float component)
{
    // trunc(component * 255), kept inside the byte for colours pushed past 1 or below 0.
    return uint8_t(std::clamp(component, 0.0f, 1.0f) * 255.0f);
}

} // namespace

// Subtracting the result turns a world position into a region one. A null region yields zero, so
// the position then stays in world space.
Vec3 GetRegionWorldOffset(const Region* region)
{
    return region != nullptr ? OffsetDifference(region->GetOffsetFromWorld(), IntVec3()) : Vec3();
}

// `out` must have room for four vertices. All four carry the same particle centre and differ only
// in the corner, so one vertex is filled once and copied out with its corner changed.
void WriteWeatherQuad(WeatherVertex* out, const WeatherParticle& particle, const Vec3& regionOffset,
                      const Vec3& wind)
{
    // The corners run around the quad's edge; the shared index buffer depends on this order to
    // form its two triangles.
    static constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    const Vec3 position = particle.position - regionOffset;
    WeatherVertex vertex;
    vertex.x = position.x;
    vertex.y = position.y;
    vertex.z = position.z;
    vertex.color[0] = WeatherColorByte(particle.color.r);
    vertex.color[1] = WeatherColorByte(particle.color.g);
    vertex.color[2] = WeatherColorByte(particle.color.b);
    vertex.color[3] = WeatherColorByte(particle.color.a);
    vertex.size = particle.size;
    vertex.rotation = particle.rotation;
    vertex.windX = wind.x;
    vertex.windY = wind.y;
    vertex.windZ = wind.z;
    for (int corner = 0; corner < 4; ++corner)
    {
        vertex.cornerU = kCorners[corner][0];
        vertex.cornerV = kCorners[corner][1];
        out[corner] = vertex;
    }
}

// Copies the template's values, so spawning needs no template lookup. The pool is left to
// Initialize, since its size comes from GetSpawnInterval, which a derived class implements and a
// base constructor cannot call. mShader stays null until SetShaderChoice runs.
WeatherParticleSystem::WeatherParticleSystem(WeatherManager* manager, int templateIndex, float intensity)
    : WeatherSystem(manager, templateIndex, intensity)
{
    const WeatherTemplate& weather = manager->GetTemplate(unsigned(templateIndex));
    mTexture = manager->GetTexture(templateIndex);
    mSound = manager->GetSound(templateIndex);
    mParticleSpeed = weather.particleSpeed;
    mParticleSize = weather.particleSize;
    mParticleLife = weather.particleLife;
    mSpawnRadius = weather.spawnRadius;
}

// Only the sound needs work here: it fades instead of being cut off, and the pool frees itself.
WeatherParticleSystem::~WeatherParticleSystem()
{
    if (mSound != nullptr && mSound->IsPlaying())
    {
        mSound->FadeLastPlayedSound(kParticleSoundFadeMs, false);
    }
}

// Remembers the request as well as the result, so that AddToScene can repeat the same lookup.
// mWantSoft is what the kind asked for; mSoft is what DrawParticles goes by.
void WeatherParticleSystem::SetShaderChoice(int shader, bool wantSoft)
{
    mShaderChoice = shader;
    mWantSoft = wantSoft;
    mShader = mManager->GetShader(WeatherManager::Shader(shader),
                                  mManager->GetTemplate(unsigned(mTemplateIndex)).blending, wantSoft, mSoft);
}

void WeatherParticleSystem::Initialize()
{
    // The floor of 1 ms keeps the division below from dividing by zero when a kind returns an
    // interval of 0.
    const int32_t densest = std::max<int32_t>(1, GetSpawnInterval(1.0f));
    // One life's worth of spawns at intensity 1, plus the slack: a life of 2000 ms at one spawn
    // per 10 ms gives 200 + 50 = 250 slots, unless maxParticles is lower.
    mCapacity = std::min<int32_t>(WeatherManager::maxParticles, mParticleLife / densest + kCapacitySlack);
    // Value-initialised: every slot starts from zeros, rotation included, whatever a kind leaves unset.
    mParticles = std::make_unique<WeatherParticle[]>(size_t(std::max<int32_t>(mCapacity, 0)));
    mCount = 0;
    // Applies the present intensity again to derive the first spawn interval and timer, and to set
    // mRunning from the target.
    SetCurrentIntensity(mCurrentIntensity, false);
}

// After Stop the intensity first falls to 0, then the remaining particles live out their time;
// counting them here keeps the system from being deleted while they are still visible.
bool WeatherParticleSystem::IsActive() const
{
    return mRunning || mCount > 0;
}

void WeatherParticleSystem::SetCurrentIntensity(float value, bool immediate)
{
    WeatherSystem::SetCurrentIntensity(value, immediate);
    // The product is truncated to whole milliseconds: an interval of 25 with a multiplier of 1.5
    // gives 37.
    mSpawnInterval = int32_t(float(GetSpawnInterval(value)) * float(mManager->GetSpawnDeltaMultiplier()));
    mSpawnTimer = mSpawnInterval;
}

// The order matters: the ramp may change mRunning and the spawn interval used further down, and
// the volume is set last so that it reflects this update's deaths and births.
void WeatherParticleSystem::Update(int ms)
{
    RampIntensity(ms);

    if (mSound != nullptr)
    {
        const bool active = IsActive();
        if (active && !mSound->IsPlaying())
        {
            // Starts silent; the end of this update raises the volume to match the particle count,
            // so the loop does not begin with a burst.
            mSound->SetVolume(0.0f, true);
            mSound->Play2D(false, true);
        }
        else if (!active && mSound->IsPlaying())
        {
            mSound->Stop();
        }
    }

    const float seconds = float(ms) / 1000.0f;
    // The index advances only past survivors. After a removal the same slot is examined again,
    // because it now holds a particle that has not been aged yet.
    for (int32_t i = 0; i < mCount;)
    {
        WeatherParticle& particle = mParticles[size_t(i)];
        particle.life -= ms;
        if (particle.life > 0)
        {
            UpdateParticle(particle, seconds);
            ++i;
            continue;
        }
        // Must come before the copy below, while the slot still holds the expired particle's
        // position and other values.
        OnParticleExpired(particle);
        // The last particle fills the hole and is aged in this same walk.
        particle = mParticles[size_t(mCount - 1)];
        --mCount;
    }

    if (mRunning)
    {
        mSpawnTimer -= ms;
        int spawned = 0;
        // The caps also end the walk when an intensity above 1 leaves an interval of 0 or less.
        while (mSpawnTimer <= 0)
        {
            // The overshoot carries over, so the rate does not depend on the frame length. With an
            // interval of 20, a timer of 5 and an update of 50 ms, the timer goes from -45 to -25,
            // -5 and 15: three spawns, with 15 ms left to wait.
            mSpawnTimer += mSpawnInterval;
            if (mCount >= mCapacity)
            {
                break;
            }
            WeatherParticle& particle = mParticles[size_t(mCount)];
            ++mCount;
            SpawnParticle(particle);
            if (++spawned >= kMaxSpawnsPerUpdate)
            {
                break;
            }
        }
        // What the cap or a full pool left unspawned is not owed to later updates: with an interval
        // of 0 or less the debt would otherwise grow with every spawn until the timer wrapped.
        mSpawnTimer = std::max(mSpawnTimer, 0);
    }

    if (mSound != nullptr && mCapacity > 0)
    {
        // The volume is the filled share of the pool times the kind's scale, capped at 1: 125
        // particles in 250 slots at scale 1 play at half volume.
        mSound->SetVolume(std::min(1.0f, GetSoundVolumeScale() * float(mCount) / float(mCapacity)), true);
    }
}

// With the generic limits the factor climbs from 1.0 in steps of 0.05 to about 1.2, then restarts
// at 0.75 and repeats, giving varied sizes without a random draw.
void WeatherParticleSystem::StepVariation(float wrapAt, float wrapTo)
{
    mVariation += 0.05f;
    if (mVariation >= wrapAt)
    {
        mVariation = wrapTo;
    }
}

float WeatherParticleSystem::Uniform() const
{
    return mManager->GetRandomGen().RandFloat();
}

uint32_t WeatherParticleSystem::NextRaw() const
{
    return mManager->GetRandomGen().Next();
}

// A zero direction is refused up front because it cannot be normalised. Callers can compare the
// result directly, since infinity exceeds every finite distance.
float WeatherParticleSystem::CastRay(const Vec3& worldPosition, const Vec3& direction,
                                     float maxDistance) const
{
    const World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    const WorldVec3 origin = ToManagerRegion(worldPosition);
    if (world == nullptr || origin.region == nullptr || direction.LengthSquared() == 0.0f)
    {
        return std::numeric_limits<float>::infinity();
    }
    WorldIntersection hit;
    world->GetIntersection(WorldRay(origin, Normalize(direction)), hit, kNoPhysicsSurface, false, maxDistance,
                           false);
    // A miss is told apart by its distance alone, so anything beyond maxDistance counts as no hit.
    return hit.distance <= maxDistance ? hit.distance : std::numeric_limits<float>::infinity();
}

WorldVec3 WeatherParticleSystem::ToManagerRegion(const Vec3& worldPosition) const
{
    Region* region = mManager->GetRegion();
    return WorldVec3(region, worldPosition - GetRegionWorldOffset(region));
}

void WeatherParticleSystem::SpawnParticle(WeatherParticle& particle)
{
    const Vec3& centre = mManager->GetBounds().center;
    // z is drawn before x; swapping the two would change the positions produced from the same
    // generator state. With a radius of 20, a draw of 0.25 gives an offset of -10.
    const float z = centre.z + Spread(mSpawnRadius);
    const float x = centre.x + Spread(mSpawnRadius);
    particle.position = Vec3(x, centre.y, z);
    particle.velocity = mManager->GetWind() * mParticleSpeed;
    particle.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    particle.size = mParticleSize * mVariation;
    particle.life = mParticleLife;
    // A reused slot still holds its last particle's rotation; mist and snow start upright.
    particle.rotation = 0.0f;
    StepVariation(kVariationWrap, kVariationRestart);
}

void WeatherParticleSystem::UpdateParticle(WeatherParticle& particle, float seconds)
{
    // A template of particle size 0 moves its particles at the plain velocity instead of NaN.
    const float scale = mParticleSize != 0.0f ? particle.size / mParticleSize : 1.0f;
    // A particle at 1.25 times the template size with a velocity of 10 moves 0.25 units in 0.02 s,
    // instead of 0.2.
    particle.position += particle.velocity * (seconds * scale);
}

void WeatherParticleSystem::PushParticles(const ParticleModifier& modifier, int ms, bool squaredReach)
{
    if (modifier.strength < 0.0001f || modifier.kind != 0)
    {
        return;
    }
    // Scaling by the elapsed time makes the push an acceleration: strength 2 over 50 ms gives 0.1.
    const float push = modifier.strength * (float(ms) / 1000.0f);
    const float radiusSquared = modifier.radius * modifier.radius;
    for (int32_t i = 0; i < mCount; ++i)
    {
        WeatherParticle& particle = mParticles[size_t(i)];
        const Vec3 d = particle.position - modifier.position;
        const float distanceSquared = d.LengthSquared();
        const float distance = std::sqrt(distanceSquared);
        float falloff = 0.0f;
        if (squaredReach)
        {
            if (distanceSquared > radiusSquared)
            {
                continue;
            }
            falloff = distanceSquared >= modifier.innerRadius && radiusSquared > 0.0f
                          ? distanceSquared / radiusSquared
                          : 0.0f;
        }
        else
        {
            if (distance > modifier.radius)
            {
                continue;
            }
            // In linear reach, a distance of 5 in a radius of 10 gives 0.5, or 0 if it lies inside
            // the inner radius. The radius test avoids a division by zero.
            falloff = distance >= modifier.innerRadius && modifier.radius > 0.0f ? distance / modifier.radius
                                                                                 : 0.0f;
        }
        // A particle exactly at the modifier has no outward normal: only the direction pushes it.
        const Vec3 normal = distance > 0.0f ? d * (1.0f / distance) : Vec3();
        // At falloff 0 the push follows the modifier's direction entirely; at the rim, where it is
        // 1, only the normal counts.
        const Vec3 along = modifier.direction * (1.0f - falloff);
        const Vec3 outward = normal * falloff;
        // Behind the modifier the normal is reversed, so its part does not oppose the direction.
        // With direction (1,0,0), normal (-1,0,0) and falloff 0.5, the sum is (0.5,0,0) -
        // (-0.5,0,0) = (1,0,0), then scaled by the push.
        particle.velocity +=
            (Dot(normal, modifier.direction) >= 0.0f ? along + outward : along - outward) * push;
    }
}

void WeatherParticleSystem::OnParticleExpired(WeatherParticle&) {}

float WeatherParticleSystem::GetSoundVolumeScale() const
{
    return 1.0f;
}

void WeatherParticleSystem::AddToScene(GraphicsScene& scene, Region* region)
{
    // The manager re-creates its shaders and textures around a device reset; take them afresh.
    mTexture = mManager->GetTexture(mTemplateIndex);
    SetShaderChoice(mShaderChoice, mWantSoft);
    scene.AddRenderable(this, region);
}

void WeatherParticleSystem::RenderDebugLine(Region* region, const Vec3& from, const Vec3& to,
                                            const Color& color)
{
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    Singleton<DebugRenderManager>::Get()->RenderLine(
        region, from, to, color, graphics != nullptr ? graphics->GetBasicShader() : nullptr);
}

void WeatherParticleSystem::DebugRender()
{
    Region* region = mManager->GetRegion();
    const Vec3 offset = GetRegionWorldOffset(region);
    // A template life of 0 is replaced by 1 to keep the alpha division valid. With a life of 2000,
    // a particle with 500 ms left is drawn at alpha 0.25.
    const float life = mParticleLife != 0 ? float(mParticleLife) : 1.0f;
    static const Vec3 kAxes[3] = {Vec3(0.5f, 0.0f, 0.0f), Vec3(0.0f, 0.5f, 0.0f), Vec3(0.0f, 0.0f, 0.5f)};
    for (int32_t i = 0; i < mCount; ++i)
    {
        const WeatherParticle& particle = mParticles[size_t(i)];
        const Vec3 centre = particle.position - offset;
        const Color color(1.0f, 0.0f, 0.0f, float(particle.life) / life);
        for (const Vec3& axis : kAxes)
        {
            RenderDebugLine(region, centre - axis, centre + axis, color);
        }
    }
}

int WeatherParticleSystem::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 1;
}

// Uses the weather's own bounds instead of measuring the particles, so the cost does not grow with
// their number.
ABBox WeatherParticleSystem::GetRenderPassBoundingBox() const
{
    return mManager->GetBoundsInRegion();
}

// Falls back to 0 when there is no shader or the shader lacks the style, so GetSortOrder is not
// asked about a missing style.
int WeatherParticleSystem::GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const
{
    if (mShader == nullptr)
    {
        return 0;
    }
    const unsigned index = mShader->FindStyleByName(style);
    return index == GraphicsShader2::kNoStyle ? 0 : mShader->GetSortOrder(index);
}

const GraphicsShader2* WeatherParticleSystem::GetShader2(int, const Name&) const
{
    return mShader;
}

// Hands back the caller's own reference, so the result lives only as long as the name passed in.
const Name& WeatherParticleSystem::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                                  const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* WeatherParticleSystem::GetTexture(int, const Name&) const
{
    return mTexture;
}

bool WeatherParticleSystem::GetCastsShadows(unsigned) const
{
    return false;
}

void WeatherParticleSystem::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas& canvas,
                                       const GraphicsScene& scene) const
{
    DrawParticles(canvas, scene, false, true);
}

// Returns early before any canvas state is touched. Past that point every path reaches the depth
// restore at the end, even when the buffer cannot be locked or the shader does not begin.
void WeatherParticleSystem::DrawParticles(GraphicsCanvas& canvas, const GraphicsScene& scene,
                                          bool useVelocityAsWind, bool useDepth) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (mCount == 0 || device == nullptr || mShader == nullptr)
    {
        return;
    }
    const Vec3 wind = mManager->GetWind();
    RenderSurface* depthSurface = useDepth ? device->GetDepthSurface() : nullptr;
    RenderSurface* savedDepthTarget = nullptr;
    const bool clearDepth = mSoft && depthSurface != nullptr;
    if (clearDepth)
    {
        // A soft particle samples the depth it would otherwise be tested against.
        savedDepthTarget = canvas.GetDepthTarget();
        canvas.SetDepthTarget(nullptr);
    }

    // Keeps the draw within maxParticles quads, whatever the count.
    const int32_t drawn = std::min<int32_t>(mCount, WeatherManager::maxParticles);
    RenderDynamicVertexBuffer* buffer = canvas.GetDynamicVertexBuffer();
    // Each particle takes 4 * 44 = 176 bytes, so 100 particles lock 17600.
    void* bytes = buffer != nullptr ? buffer->Lock(unsigned(drawn) * kQuadBytes) : nullptr;
    if (bytes != nullptr)
    {
        // The offset is that of the camera's region, not the manager's, because the vertices are
        // transformed by this scene's world-to-screen matrix.
        const Vec3 offset = GetRegionWorldOffset(scene.GetCameraRegion());
        WeatherVertex* vertices = static_cast<WeatherVertex*>(bytes);
        for (int32_t i = 0; i < drawn; ++i)
        {
            const WeatherParticle& particle = mParticles[size_t(i)];
            WriteWeatherQuad(vertices + 4 * i, particle, offset,
                             useVelocityAsWind ? particle.velocity : wind);
        }
        buffer->Unlock();
        buffer->Bind(0, sizeof(WeatherVertex));
        mManager->SetStates(canvas);

        const unsigned style = mShader->FindStyleByName(kWeatherStyle);
        if (mShader->Begin(style))
        {
            mShader->SetFloat4x4(kWorldToScreenMatrix, 0, scene.GetWorldToScreenMatrix());
            // Without a usable texture of its own, the system binds the engine's default one.
            const RenderTexture* base = mTexture != nullptr ? mTexture->GetTexture() : nullptr;
            if (base == nullptr && gEngine != nullptr && gEngine->GetGraphicsEngine() != nullptr)
            {
                base = gEngine->GetGraphicsEngine()->GetDefaultTexture();
            }
            mShader->SetTexture(ShaderParameters::baseTexture, 0, base);
            if (useDepth)
            {
                // Prefers the device's depth surface and otherwise takes the depth texture of the
                // scene's renderer.
                mShader->SetTexture(ShaderParameters::depthTexture, 0,
                                    depthSurface != nullptr ? depthSurface->GetDepthTexture()
                                                            : scene.GetRenderer().GetDepthTexture());
            }
            // Four vertices and two triangles per particle: 100 particles draw 400 vertices as 200
            // triangles.
            mShader->Render("Weather", device, kRenderTriangleList, 0, 4 * drawn, 2 * drawn, 0, 0);
            mShader->End();
        }
    }

    // Repeats the condition under which the target was removed, so a target that was left bound is
    // not overwritten with null.
    if (clearDepth)
    {
        canvas.SetDepthTarget(savedDepthTarget);
    }
}

// Weather systems leave nothing in the log about themselves.
void WeatherParticleSystem::LogInfo() const {}

} // namespace GAME
