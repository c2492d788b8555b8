#pragma once
#include "engine/core/containers.h"
#include "engine/core/resetobject.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/worldvec3.h"
#include "fx/climaterecord.h"
#include "fx/randomuniform.h"
#include "fx/weathertemplate.h"
#include "fx/weatherwind.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ClimateSectorData;
class GraphicsCanvas;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class RenderIndexBuffer;
class RenderVertexDeclaration;
class SoundPak;
class WeatherManager;
class WeatherSystem;

// Makes a system of one weather kind for a template, at current intensity 0 rising toward
// `intensity`; the manager initializes and starts it.
using WeatherSystemMaker = WeatherSystem* (*)(WeatherManager& manager, int templateIndex, float intensity);

// A template type name and the kind it makes; the name matches exactly, letter case included.
struct WeatherKind
{
    const char* type;
    WeatherSystemMaker make;
};

// The engine's weather kinds ("Rain", "Snow", "Mist", "Lightning", "Fog", "GroundFog",
// "WindParticle", "Leaves"), defined beside the kinds; a kind without a maker makes nothing.
const WeatherKind* GetWeatherKinds(int& count);

// Owns all weather of the running game: the templates, the live systems, the climate under the
// weather centre, the global wind with its gusts and particle modifiers, and the darkness and fog
// weather lays over the ambiance. Created and initialized by the engine; main thread only.
class WeatherManager : public ResetObject
{
public:
    // The particle cap of one system and of one draw.
    static constexpr int maxParticles = 1024;
    static constexpr const char* kRecordName = "records/game/weathermanager.dbr";

    // Which shader of the shared set a kind draws with.
    enum Shader
    {
        kShaderSimple = 0,
        kShaderDirectional = 1,
    };

    // Seeds the generator from the calendar time and turns the wind to a random direction.
    WeatherManager();
    ~WeatherManager() override;
    WeatherManager(const WeatherManager&) = delete;
    WeatherManager& operator=(const WeatherManager&) = delete;

    // Reads the record's templates and wind sound, registers for device resets and creates the
    // shared render resources.
    void Initialize();
    bool IsInitialized() const { return mInitialized; }
    // Deletes every system and releases the sounds and render resources; the destructor calls it.
    void Shutdown();

    void CreateSharedResources();
    void DestroySharedResources();
    void PreDeviceReset() override;
    void PostDeviceReset() override;

    // One frame of weather centred on the position; nothing while disabled.
    void Update(const WorldVec3& position, int ms);
    // Every live system adds itself, in creation order, to a scene that admits weather; nothing
    // without a viewer region.
    void AddToScene(GraphicsScene& scene, Region* region);
    // Sets the shared quad index buffer and the weather vertex declaration on the canvas's device.
    void SetStates(GraphicsCanvas& canvas);
    // Moves the darkness and fog adjustments toward their targets and hands them to the
    // ambiance manager.
    void UpdateAmbience(int ms);

    // Follows the climate record the sector data names; null clears the climate.
    void ChangeClimate(const ClimateSectorData* data);
    void UpdateWeatherSystemsForCurrentClimate();
    // Forces choice 1..5 (others are ignored) with each slot at minimum + (maximum - minimum) * t.
    void SelectClimateChoice(int choice, float t);

    // Off ends every system, calms the wind and clears the ambiance's weather adjustments.
    void SetEnabled(bool on);
    bool IsEnabled() const { return mEnabled; }
    void SetDebug(bool on) { mDebug = on; }
    bool IsDebug() const { return mDebug; }
    // Ends every system, gust and modifier and the ambience at once; the climate stays.
    void Reset();

    // Template index accessors; callers pass a valid index.
    const WeatherTemplate& GetTemplate(unsigned index) const { return mTemplates[index]; }
    unsigned GetNumTemplates() const { return unsigned(mTemplates.size()); }
    // Null while the render resources are released (device reset, weather off), as for a template
    // without texture or sound.
    GraphicsTexture* GetTexture(int index) const
    {
        return index >= 0 && size_t(index) < mTextures.size() ? mTextures[size_t(index)] : nullptr;
    }
    SoundPak* GetSound(int index) const
    {
        return index >= 0 && size_t(index) < mSounds.size() ? mSounds[size_t(index)] : nullptr;
    }
    // The shared shader for the kind and blending; soft (depth-faded) only when asked, the option
    // is on and the depth buffer is precise enough, which isSoft reports.
    GraphicsShader2* GetShader(Shader shader, WeatherTemplate::Blending blending, bool wantSoft,
                               bool& isSoft) const;
    RenderIndexBuffer* GetIndexBuffer() const { return mIndexBuffer; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return mDeclaration; }
    // Particle systems multiply their spawn interval by it: 3 at low weather quality, 2 at
    // medium, 1 above.
    int GetSpawnDeltaMultiplier() const;
    // The "weatherQuality" option, medium without options.
    static int GetWeatherQuality();
    RandomUniform& GetRandomGen() { return mRandom; }

    const ABBox& GetBounds() const { return mBounds; }
    const ABBox& GetBoundsInRegion() const { return mBoundsInRegion; }
    Region* GetRegion() const { return mRegion; }
    // The weather centre of the last update, in its region.
    const WorldVec3& GetPosition() const { return mPosition; }
    const Vec3& GetMovementAdjustment() const { return mMovementAdjustment; }
    const ClimateRecord& GetClimate() const { return mClimate; }
    const mem::vector<WeatherSystem*>& GetSystems() const { return mSystems; }

    // The wind (defined with the wind step).
    const Vec3& GetWindDirection() const { return mWindDirection; }
    // 1 is calm, 3 the strongest wind a climate asks for.
    float GetWindStrength() const { return mWindStrength; }
    float GetNormalizedWindStrength() const { return (mWindStrength - 1.0f) * 0.5f; }
    // The fall direction of weather particles: normalize(0.3 d.x, -1, 0.3 d.z).
    Vec3 GetWind() const;
    // Stored only at very high weather quality and inside the bounds; replaces one of the same id.
    void RegisterParticleModifier(unsigned id, const ParticleModifier& modifier);
    void UpdateModifiers(int ms);

protected:
    struct StoredModifier
    {
        ParticleModifier modifier;
        int32_t remaining = 0;
    };

    void SetWeather(const std::string& name, float intensity);
    void StopAllSystems(bool destroy);
    WeatherSystem* FindSystem(int templateIndex) const;
    void RefreshIntensities();
    // Wind step pieces (defined with the wind step).
    void RandomizeWind(bool immediate);
    void UpdateAdvancedWind();
    void UpdateWind(int ms);
    // Ages and steps the gusts and starts new ones; e is the normalized strength.
    void UpdateGusts(int step, float e);
    void DebugOutput(int ms);

    mem::vector<WeatherTemplate> mTemplates;
    // The live systems, owned, in creation order.
    mem::vector<WeatherSystem*> mSystems;
    mem::hash_map<uint32_t, StoredModifier> mModifiers;
    RenderIndexBuffer* mIndexBuffer = nullptr;
    RenderVertexDeclaration* mDeclaration = nullptr;
    ABBox mBounds{Vec3(), Vec3(25.0f, 25.0f, 25.0f)};
    ABBox mBoundsInRegion{Vec3(), Vec3(25.0f, 25.0f, 25.0f)};
    Region* mRegion = nullptr;
    WorldVec3 mPosition;
    ClimateRecord mClimate;
    RandomUniform mRandom;
    // The kinds SetWeather makes systems of, by template type.
    mem::vector<WeatherKind> mKinds;

    Vec3 mWindDirection{1.0f, 0.0f, 0.0f};
    Vec3 mTargetWindDirection{1.0f, 0.0f, 0.0f};
    int32_t mDirectionTimer = 0;
    int32_t mStrengthTimer = 0;
    float mWindStrength = 1.0f;
    float mTargetWindStrength = 1.0f;
    mem::vector<WindGust> mGusts;
    int32_t mGustTimer = 0;

    static constexpr int kNumShaders = 8;
    GraphicsShader2* mShaders[kNumShaders] = {};
    mem::vector<GraphicsTexture*> mTextures;
    mem::vector<SoundPak*> mSounds;
    SoundPak* mWindSound = nullptr;

    WorldVec3 mPreviousPosition;
    Vec3 mMovementAdjustment;
    bool mDebug = false;
    bool mEnabled = true;
    bool mAdvancedWind = false;
    bool mSharedResourcesCreated = false;
    bool mInitialized = false;
    bool mRegistered = false;

    // Current ambience and what the current climate choice asks of it.
    float mDarkness = 0.0f;
    float mFogDensity = 0.0f;
    float mFogDistance = 0.0f;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mTargetDarkness = 0.0f;
    float mTargetFogDistance = 0.0f;
    float mTargetFogDensity = 0.0f;
    Color mTargetFogColor{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace GAME
