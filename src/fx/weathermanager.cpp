/*
 * Runs the game's weather from a moving centre point: the climate painted on the ground there
 * picks a random choice, and that choice is turned into live systems plus targets for darkness,
 * fog and wind. Update drives this once a frame; the systems do their own simulation, while the
 * current ambience values creep toward their targets and go to the ambiance manager. Templates,
 * sounds and textures are parallel lists sharing one index, which is also how a live system names
 * its template. Initialize must fill the templates before sounds and textures are loaded, and
 * Shutdown deletes the systems before the resources.
 */
#include "fx/weathermanager.h"

#include "audio/ambiancemanager.h"
#include "audio/soundmanager.h"
#include "audio/soundpak.h"
#include "engine/core/logpriority.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "fx/weathersystem.h"
#include "io/loadtable.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/renderflag.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordata.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace GAME
{

namespace
{

// The shared particle shaders, by shader + 2 for additive blending + 4 for soft.
constexpr const char* kWeatherShaderFiles[] = {
    "shaders/particle/weatherparticlesimple.ssh",
    "shaders/particle/weatherparticledirectional.ssh",
    "shaders/particle/weatherparticlesimpleadditive.ssh",
    "shaders/particle/weatherparticledirectionaladditive.ssh",
    "shaders/particle/softweatherparticlesimple.ssh",
    "shaders/particle/softweatherparticledirectional.ssh",
    "shaders/particle/softweatherparticlesimpleadditive.ssh",
    "shaders/particle/softweatherparticledirectionaladditive.ssh",
};

// The wind sound and every template sound play with the ambient volumes.
constexpr int kSoundFadeMs = 3000;
// The longest step a weather system is given in one frame, so a long stall does not throw its
// simulation far ahead.
constexpr int kWeatherMaxStepMs = 100;

// The value moved toward the target by at most `step`.
float ApproachWeather(float value, float target, float step)
{
    // The clamp against the target prevents overshoot and jitter around it: 0.95 toward 1 by 0.1
    // gives min(1.05, 1) = 1. Equal values take the second branch and stay as they are. The step
    // must not be negative.
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

AmbianceManager* WeatherAmbiance()
{
    return gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
}

void Enqueue(const Resource* resource, ResourcePriority priority)
{
    // Loading calls may hand over a null resource, and the engine may have no loader; in both
    // cases nothing is queued.
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader != nullptr && resource != nullptr)
    {
        loader->EnqueueResource(resource, priority, true, false);
    }
}

// A sound pack from its record, made ambient and its sounds queued; null for an empty name or a
// record that is not a sound pack.
SoundPak* LoadSoundPak(const std::string& name)
{
    if (name.empty() || !ObjectManager::HasInstantiated())
    {
        return nullptr;
    }
    SoundPak* pak = ObjectManager::Get()->CreateObjectFromFile<SoundPak>(name, 0, true);
    if (pak != nullptr)
    {
        pak->SetVolumeSet(kVolumeSetAmbient);
        pak->PreLoad(kResourcePriorityLow);
    }
    return pak;
}

// Takes null, so callers can pass list entries of templates without a sound. Once the object
// manager is gone the pack is left alone and callers just drop the pointer.
void DestroySoundPak(SoundPak* pak)
{
    if (pak != nullptr && ObjectManager::HasInstantiated())
    {
        ObjectManager::Get()->DestroyObjectEx(pak, nullptr, 0);
    }
}

// The climate record painted under the position, or null.
const ClimateSectorData* ClimateAt(Region* region, const Vec3& position)
{
    // The position must be in this region's own frame, since it is used directly as layer
    // coordinates.
    if (gEngine == nullptr || region == nullptr || !region->IsLevelLoaded())
    {
        return nullptr;
    }
    Level* level = region->GetLevel(false);
    if (level == nullptr)
    {
        return nullptr;
    }
    // Truncation goes toward zero, so x = 12.9 reads column 12 and x = -0.5 reads column 0.
    const UniqueId id = level->GetSectorLayers().GetTargetId(int(kSectorClimate), int(std::trunc(position.x)),
                                                             int(std::trunc(position.z)));
    if (id.IsNull())
    {
        return nullptr;
    }
    // The cast relies on the id coming from the climate layer and being looked up under the same
    // sector kind; both calls must keep using kSectorClimate.
    return static_cast<const ClimateSectorData*>(
        gEngine->GetSectorDataManager().GetSectorData(kSectorClimate, id));
}

const char* TimeLabel(ClimateTime time)
{
    switch (time)
    {
    case kClimateNight:
        return "[NIGHT]";
    case kClimateDay:
        return "[DAY]";
    default:
        return "[DAY/NIGHT]";
    }
}

} // namespace

// Copies the kind table into mKinds, where SetWeather looks up makers. Weather counts as enabled
// when there are no options to ask. The generator is seeded in the initializer list, before
// RandomizeWind draws from it.
WeatherManager::WeatherManager() : mRandom(uint32_t(std::time(nullptr)))
{
    int count = 0;
    const WeatherKind* kinds = GetWeatherKinds(count);
    mKinds.assign(kinds, kinds + count);
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    mEnabled = options == nullptr || options->GetBool(Options::kWeatherEnabled);
    UpdateAdvancedWind();
    RandomizeWind(true);
}

WeatherManager::~WeatherManager()
{
    Shutdown();
}

// The record comes first because everything loaded per template further down walks mTemplates.
// Without an object manager the template list stays empty, but the render resources are still
// created.
void WeatherManager::Initialize()
{
    if (ObjectManager::HasInstantiated())
    {
        const LoadTable& table = LoadWeatherRecord(kRecordName);
        mem::vector<std::string> names;
        table.GetArrayValue("systems", names);
        for (const std::string& name : names)
        {
            mTemplates.emplace_back(name);
        }
        mWindSound = LoadSoundPak(table.GetValue("windSound", ""));
    }
    if (gEngine != nullptr && !mRegistered)
    {
        gEngine->RegisterResetObject(this);
        mRegistered = true;
    }
    // The declaration is made here and not with the shared resources, so a device reset or
    // switching weather off leaves it in place; Shutdown is what destroys it.
    if (RenderDevice* device = GetEngineRenderDevice(); device != nullptr && mDeclaration == nullptr)
    {
        // Position, colour, (corner, size, rotation) and the wind: 44 bytes.
        const RenderVertexElement elements[] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 3}, {0, 7, 2}};
        mDeclaration = device->CreateVertexDeclaration(elements, unsigned(std::size(elements)));
    }
    for (const WeatherTemplate& entry : mTemplates)
    {
        // A null is stored too, for a template without a sound. Skipping it would shift later
        // entries and GetSound would return another template's pack.
        mSounds.push_back(LoadSoundPak(entry.sound));
    }
    CreateSharedResources();
    mInitialized = true;
}

// Systems are deleted first, while the textures, shaders and sounds still exist. Pointers are
// nulled and lists emptied along the way, so the destructor can run this again after an explicit
// call without releasing anything twice.
void WeatherManager::Shutdown()
{
    StopAllSystems(true);
    if (RenderDevice* device = GetEngineRenderDevice(); device != nullptr && mDeclaration != nullptr)
    {
        device->DestroyVertexDeclaration(&mDeclaration);
    }
    mDeclaration = nullptr;
    DestroySoundPak(mWindSound);
    mWindSound = nullptr;
    for (SoundPak* pak : mSounds)
    {
        DestroySoundPak(pak);
    }
    mSounds.clear();
    DestroySharedResources();
    if (mRegistered && gEngine != nullptr)
    {
        gEngine->UnregisterResetObject(this);
    }
    mRegistered = false;
}

// Reached from Initialize, from switching weather on and after a device reset; the flag makes a
// repeated call do nothing, which keeps mTextures from getting a second set of entries.
void WeatherManager::CreateSharedResources()
{
    if (mSharedResourcesCreated)
    {
        return;
    }
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        // Four vertices and six indices per particle: 1024 particles need 6144 indices, and the
        // highest vertex is 4 * 1023 + 3 = 4095, well inside 16 bits. Raising maxParticles past
        // 16384 would overflow them.
        uint16_t indices[maxParticles * 6];
        for (int k = 0; k < maxParticles; ++k)
        {
            const uint16_t v = uint16_t(4 * k);
            uint16_t* quad = indices + 6 * k;
            // Two triangles share the edge between corners 1 and 3. Particle 1 starts at vertex 4
            // and gets 4, 7, 5 and 7, 6, 5, so systems must write their four corners in matching
            // order.
            quad[0] = v;
            quad[1] = uint16_t(v + 3);
            quad[2] = uint16_t(v + 1);
            quad[3] = uint16_t(v + 3);
            quad[4] = uint16_t(v + 2);
            quad[5] = uint16_t(v + 1);
        }
        mIndexBuffer = device->CreateIndexBuffer(unsigned(std::size(indices)), 2, indices, 0);
    }
    GraphicsEngine* graphics = GetEngineGraphics();
    for (int i = 0; i < kNumShaders; ++i)
    {
        mShaders[i] = graphics != nullptr ? graphics->LoadShader2(kWeatherShaderFiles[i]) : nullptr;
        Enqueue(mShaders[i], kResourcePriorityHigh);
    }
    for (const WeatherTemplate& entry : mTemplates)
    {
        // A template without a texture name, or a missing graphics engine, yields null, which is
        // still appended so that texture index and template index agree.
        GraphicsTexture* texture =
            graphics != nullptr && !entry.texture.empty() ? graphics->LoadTexture(entry.texture) : nullptr;
        Enqueue(texture, kResourcePriorityHigh);
        mTextures.push_back(texture);
    }
    mSharedResourcesCreated = true;
}

// Undoes CreateSharedResources and clears the flag so that it can run again. When the device or
// graphics engine has already gone, the pointers are merely forgotten.
void WeatherManager::DestroySharedResources()
{
    if (!mSharedResourcesCreated)
    {
        return;
    }
    if (RenderDevice* device = GetEngineRenderDevice(); device != nullptr && mIndexBuffer != nullptr)
    {
        device->DestroyIndexBuffer(&mIndexBuffer);
    }
    mIndexBuffer = nullptr;
    GraphicsEngine* graphics = GetEngineGraphics();
    for (GraphicsShader2*& shader : mShaders)
    {
        if (graphics != nullptr)
        {
            graphics->UnloadShader2(shader);
        }
        shader = nullptr;
    }
    for (GraphicsTexture* texture : mTextures)
    {
        if (graphics != nullptr)
        {
            graphics->UnloadTexture(texture);
        }
    }
    mTextures.clear();
    mSharedResourcesCreated = false;
}

void WeatherManager::PreDeviceReset()
{
    DestroySharedResources();
}

void WeatherManager::PostDeviceReset()
{
    // While weather is off nothing is rebuilt after a reset; SetEnabled creates the resources when
    // it is switched on again.
    if (mEnabled)
    {
        CreateSharedResources();
    }
}

void WeatherManager::SetStates(GraphicsCanvas& canvas)
{
    if (RenderDevice* device = canvas.GetRenderDevice())
    {
        device->SetIndices(mIndexBuffer);
        device->SetVertexDeclaration(mDeclaration);
    }
}

GraphicsShader2* WeatherManager::GetShader(Shader shader, WeatherTemplate::Blending blending, bool wantSoft,
                                           bool& isSoft) const
{
    // The index must follow the order of kWeatherShaderFiles: directional, additive and soft is 1
    // + 2 + 4 = 7, the last entry.
    int index = int(shader) + (blending == WeatherTemplate::kBlendingAdditive ? 2 : 0);
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // Options can be non-null only if the engine is, so the options test also guards the engine
    // call behind it.
    isSoft = wantSoft && options != nullptr && options->GetBool(Options::kSoftParticles) &&
             gEngine->GetUseHighPrecisionDepthBuffer();
    if (isSoft)
    {
        index += 4;
    }
    return mShaders[index];
}

int WeatherManager::GetWeatherQuality()
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    return options != nullptr ? int(options->GetQuality(Options::kWeatherQuality))
                              : int(Options::kQualityMedium);
}

int WeatherManager::GetSpawnDeltaMultiplier() const
{
    switch (GetWeatherQuality())
    {
    case Options::kQualityLow:
        return 3;
    case Options::kQualityMedium:
        return 2;
    default:
        return 1;
    }
}

// The climate is settled before the systems step, so newly made ones already run this frame, and
// the bounds are moved first so that systems see the current centre. Wind and ambience follow with
// the full frame time.
void WeatherManager::Update(const WorldVec3& position, int ms)
{
    if (!mEnabled)
    {
        return;
    }
    // How far the centre moved since the last update, measured in its current region's frame.
    mMovementAdjustment = Vec3();
    // Stays zero on the first update and whenever either region is unknown. The old position is
    // shifted into the new region's frame first; otherwise crossing a border would look like a
    // jump. With a shift of -100, going from x = 99 to x = 1 is 1 - (99 - 100) = 2.
    if (mPreviousPosition.region != nullptr && position.region != nullptr)
    {
        mMovementAdjustment =
            position.position -
            (mPreviousPosition.position + OffsetBetweenRegions(mPreviousPosition.region, position.region));
    }
    mPreviousPosition = position;

    // A cleared climate has nothing to choose from, so its timer does not run. Otherwise a new
    // choice is drawn from the same climate once the timer drops below zero.
    if (!mClimate.cleared)
    {
        mClimate.timer -= ms;
        if (mClimate.timer < 0)
        {
            AmbianceManager* ambiance = WeatherAmbiance();
            mClimate.SelectRandomChoice(mRandom, ambiance != nullptr && ambiance->GetIsDay());
            UpdateWeatherSystemsForCurrentClimate();
        }
    }

    mRegion = position.region;
    mPosition = position;
    // Until the level is loaded the previous climate carries on; a loaded level with no climate
    // painted here clears it.
    if (mRegion != nullptr && mRegion->IsLevelLoaded())
    {
        ChangeClimate(ClimateAt(mRegion, position.position));
    }

    const Vec3 world = mRegion != nullptr ? position.GetWorldPosition() : position.position;
    // Just the centres move, the extents keep their initial values. One box is in world space, the
    // other in the region's frame.
    mBounds.center = world;
    mBoundsInRegion.center = position.position;

    // In a 250 ms frame the systems advance 100 ms, while the climate timer, wind and ambience get
    // the whole 250.
    const int step = std::min(ms, kWeatherMaxStepMs);
    for (size_t i = 0; i < mSystems.size();)
    {
        WeatherSystem* system = mSystems[i];
        // Stop does not remove a system; it stays in the list and is updated until it reports
        // itself inactive, then is deleted here. The index is not advanced after an erase because
        // the next system has moved into that slot, and creation order is kept.
        if (system->IsActive())
        {
            system->Update(step);
            ++i;
        }
        else
        {
            delete system;
            mSystems.erase(mSystems.begin() + std::ptrdiff_t(i));
        }
    }

    UpdateModifiers(ms);
    UpdateWind(ms);
    UpdateAmbience(ms);
    if (mDebug)
    {
        DebugOutput(ms);
    }
}

// Darkness, fog density and fog colour move by 0.1 a second, fog distance by 1 a second. A
// darkness target of 0.5 is thus reached from 0 after five seconds. The values are handed over
// even when nothing changed.
void WeatherManager::UpdateAmbience(int ms)
{
    const float seconds = float(ms) / 1000.0f;
    const float slow = 0.1f * seconds;
    mDarkness = ApproachWeather(mDarkness, mTargetDarkness, slow);
    mFogDensity = ApproachWeather(mFogDensity, mTargetFogDensity, slow);
    mFogDistance = ApproachWeather(mFogDistance, mTargetFogDistance, seconds);
    mFogColor.r = ApproachWeather(mFogColor.r, mTargetFogColor.r, slow);
    mFogColor.g = ApproachWeather(mFogColor.g, mTargetFogColor.g, slow);
    mFogColor.b = ApproachWeather(mFogColor.b, mTargetFogColor.b, slow);
    if (AmbianceManager* ambiance = WeatherAmbiance())
    {
        ambiance->SetWeatherAdjustments(mDarkness, mFogDensity, mFogDistance, mFogColor);
    }
}

void WeatherManager::AddToScene(GraphicsScene& scene, Region* region)
{
    if (!scene.IsRenderFlagSet(kRenderWeather) || region == nullptr)
    {
        return;
    }
    for (WeatherSystem* system : mSystems)
    {
        system->AddToScene(scene, region);
    }
}

void WeatherManager::ChangeClimate(const ClimateSectorData* data)
{
    if (data != nullptr)
    {
        // Update calls this each frame over a loaded level, so an unchanged name must return
        // early. Otherwise the climate would be reloaded and a new choice drawn every frame.
        if (data->GetClimateName() == mClimate.name)
        {
            return;
        }
        mClimate = ClimateRecord(data->GetClimateName());
        AmbianceManager* ambiance = WeatherAmbiance();
        mClimate.SelectRandomChoice(mRandom, ambiance != nullptr && ambiance->GetIsDay());
    }
    else
    {
        // Clearing once is enough; repeating it would stop the systems and redraw the wind timer
        // each frame.
        if (mClimate.cleared)
        {
            return;
        }
        // With the name emptied, walking back into the same climate counts as a change and loads
        // its record again.
        mClimate.name.clear();
        mClimate.current = -1;
        for (ClimateChoice& choice : mClimate.choices)
        {
            choice = ClimateChoice();
        }
        mClimate.cleared = true;
        mClimate.timer = 90000;
    }
    UpdateWeatherSystemsForCurrentClimate();
}

// Stops what is running, then asks for the systems of the current choice and sets the targets that
// UpdateAmbience works toward. Systems of the old choice may stay in the list for a while beside
// the new ones.
void WeatherManager::UpdateWeatherSystemsForCurrentClimate()
{
    for (WeatherSystem* system : mSystems)
    {
        system->Stop();
    }
    const ClimateChoice* choice = mClimate.GetCurrentChoice();
    if (choice == nullptr)
    {
        // Without a choice the targets go back to neutral and the wind to its calm value of 1. The
        // current values are left alone, so the old ambience fades out.
        mTargetDarkness = 0.0f;
        mTargetFogDensity = 0.0f;
        mTargetFogDistance = 0.0f;
        mTargetFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
        mStrengthTimer = mRandom.RandInt(10000, 50001);
        mTargetWindStrength = 1.0f;
        return;
    }
    for (const ClimateSystemSlot& slot : choice->slots)
    {
        // The first unnamed slot ends the list, so a record must fill its slots without gaps.
        if (slot.name.empty())
        {
            break;
        }
        SetWeather(slot.name, slot.intensity);
    }
    const float a = choice->GetAverageIntensity();
    // Adjustments scale with how intense the choice turned out: an average of 0.5 with a darkness
    // adjustment of 0.4 gives a target of 0.2.
    mTargetDarkness = a * choice->darknessAdjustment;
    mTargetFogDensity = a * choice->fogDensityAdjustment;
    mTargetFogDistance = a * choice->fogDistanceAdjustment;
    mTargetFogColor = Color(a * choice->fogColorAdjustment.r, a * choice->fogColorAdjustment.g,
                            a * choice->fogColorAdjustment.b, 1.0f);
    mStrengthTimer = mRandom.RandInt(10000, 50001);
    // Maps the product of average and wind intensity from 0..1 to 1..3, the inverse of
    // GetNormalizedWindStrength: 0.5 * 0.8 = 0.4 gives a strength of 1.8, which normalizes back to
    // 0.4.
    mTargetWindStrength = 2.0f * a * choice->windIntensity + 1.0f;
}

// The argument counts from 1 while the stored index counts from 0. With t = 0.5 a slot ranging
// from 0.2 to 0.6 gets an intensity of 0.4.
void WeatherManager::SelectClimateChoice(int choice, float t)
{
    if (choice < 1 || choice > ClimateRecord::kMaxChoices)
    {
        return;
    }
    mClimate.current = choice - 1;
    t = std::clamp(t, 0.0f, 1.0f);
    for (ClimateSystemSlot& slot : mClimate.choices[choice - 1].slots)
    {
        if (!slot.name.empty())
        {
            slot.intensity = slot.minIntensity + (slot.maxIntensity - slot.minIntensity) * t;
        }
    }
    // Leaves the forced choice three minutes before the timer can draw another one; entering a
    // different climate still replaces it sooner.
    mClimate.timer = 180000;
    UpdateWeatherSystemsForCurrentClimate();
}

// Keeps to one live system per template: a system already in the list gets the new intensity, and
// a new one is made otherwise. An empty name winds everything down.
void WeatherManager::SetWeather(const std::string& name, float intensity)
{
    if (name.empty())
    {
        StopAllSystems(false);
        return;
    }
    const auto found = std::find_if(mTemplates.begin(), mTemplates.end(),
                                    [&name](const WeatherTemplate& entry) { return entry.name == name; });
    if (found == mTemplates.end())
    {
        LogUncategorised(kLogWarning, "WeatherManager - No template for weather type '%s'!", name.c_str());
        return;
    }
    const int index = int(found - mTemplates.begin());
    if (WeatherSystem* system = FindSystem(index))
    {
        system->SetIntensity(intensity, false);
        return;
    }
    for (const WeatherKind& kind : mKinds)
    {
        // The template's type, not its name, selects the maker, so several templates can share one
        // kind. A type without a maker falls out of the loop and makes nothing.
        if (kind.make == nullptr || found->type != kind.type)
        {
            continue;
        }
        if (WeatherSystem* system = kind.make(*this, index, intensity))
        {
            // Initialize comes before Start, and the system joins the list last; from then on the
            // manager owns it.
            system->Initialize();
            system->Start();
            mSystems.push_back(system);
        }
        return;
    }
}

// With destroy the systems vanish at once and the list is emptied. Without it they are just told
// to stop, and Update deletes them when they have become inactive.
void WeatherManager::StopAllSystems(bool destroy)
{
    for (WeatherSystem* system : mSystems)
    {
        if (destroy)
        {
            delete system;
        }
        else
        {
            system->Stop();
        }
    }
    if (destroy)
    {
        mSystems.clear();
    }
}

// Also finds a system that has been stopped but not yet deleted.
WeatherSystem* WeatherManager::FindSystem(int templateIndex) const
{
    const auto found = std::find_if(mSystems.begin(), mSystems.end(),
                                    [templateIndex](const WeatherSystem* system)
                                    { return system->GetTemplateIndex() == templateIndex; });
    return found != mSystems.end() ? *found : nullptr;
}

void WeatherManager::RefreshIntensities()
{
    for (WeatherSystem* system : mSystems)
    {
        system->SetCurrentIntensity(system->GetCurrentIntensity(), false);
    }
    UpdateAdvancedWind();
}

void WeatherManager::SetEnabled(bool on)
{
    mEnabled = on;
    if (on)
    {
        CreateSharedResources();
        RefreshIntensities();
        return;
    }
    // The climate record and its timer are kept and stand still, because Update returns at once
    // while weather is off.
    for (WeatherSystem* system : mSystems)
    {
        system->SetIntensity(0.0f, true);
    }
    StopAllSystems(true);
    mWindStrength = 1.0f;
    if (AmbianceManager* ambiance = WeatherAmbiance())
    {
        // Neutral values are sent directly, since UpdateAmbience is not reached from Update while
        // weather is off and the last adjustments would otherwise stay on the ambiance.
        ambiance->SetWeatherAdjustments(0.0f, 0.0f, 0.0f, Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
    if (mWindSound != nullptr)
    {
        mWindSound->Stop();
    }
    DestroySharedResources();
}

void WeatherManager::Reset()
{
    // The wind sound is faded out over three seconds, unlike SetEnabled, which stops it outright.
    if (mWindSound != nullptr && mWindSound->IsPlaying())
    {
        SoundManager* sounds = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
        if (sounds != nullptr)
        {
            sounds->FadeSound(mWindSound->GetLastPlayedId(), kSoundFadeMs, 0, false);
        }
    }
    mWindStrength = 0.0f;
    StopAllSystems(true);
    mModifiers.clear();
    mGusts.clear();
    // Current and target values are set together, so nothing is left to fade; the ambiance manager
    // gets the new values with the next UpdateAmbience.
    mDarkness = mTargetDarkness = 0.0f;
    mFogDensity = mTargetFogDensity = 0.0f;
    mFogDistance = mTargetFogDistance = 0.0f;
    mFogColor = mTargetFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    // The climate name is unchanged, so ChangeClimate would not restart any systems while the
    // centre stays in it. The short timer makes Update draw a new choice after about five seconds.
    mClimate.timer = 5000;
}

void WeatherManager::DebugOutput(int ms)
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    // Template and climate names come from records: they go in as arguments only.
    engine->AddStatisticText("%i Weather Systems", int(mSystems.size()));
    engine->AddStatisticText("Weather Update: Elapsed time is %i ms", ms);
    for (size_t i = 0; i < mSystems.size(); ++i)
    {
        const WeatherSystem* system = mSystems[i];
        const WeatherTemplate& entry = mTemplates[size_t(system->GetTemplateIndex())];
        // Lightning is listed without particle counts.
        if (entry.type == "Lightning")
        {
            engine->AddStatisticText("-> %i: %s, Intensity = %.2f", int(i), entry.name.c_str(),
                                     double(system->GetCurrentIntensity()));
            continue;
        }
        // Both format strings take the same arguments in the same order; a change to one has to be
        // made in the other.
        engine->AddStatisticText(system->IsActive()
                                     ? "-> %i: %s, Intensity = %.2f, [%i/%i particles - RUNNING]"
                                     : "-> %i: %s, Intensity = %.2f, [%i/%i particles - NOT RUNNING]",
                                 int(i), entry.name.c_str(), double(system->GetCurrentIntensity()),
                                 system->GetParticleCount(), system->GetParticleCapacity());
    }
    engine->AddStatisticText("Current climate: %s (%i)", mClimate.name.c_str(), mClimate.current + 1);
    engine->AddStatisticText("Darkness: %.3f -> %.3f", double(mDarkness), double(mTargetDarkness));
    engine->AddStatisticText("Fog Density Adjustment: %.3f -> %.3f", double(mFogDensity),
                             double(mTargetFogDensity));
    engine->AddStatisticText("Fog Distance Adjustment: %.3f -> %.3f", double(mFogDistance),
                             double(mTargetFogDistance));
    engine->AddStatisticText("Fog Color Adjustment: %.3f, %.3f, %.3f -> %.3f, %.3f, %.3f",
                             double(mFogColor.r), double(mFogColor.g), double(mFogColor.b),
                             double(mTargetFogColor.r), double(mTargetFogColor.g), double(mTargetFogColor.b));
    for (int c = 0; c < ClimateRecord::kMaxChoices; ++c)
    {
        const ClimateChoice& choice = mClimate.choices[c];
        if (choice.chance <= 0)
        {
            continue;
        }
        engine->AddStatisticText("-- %i: <= %i", c + 1, choice.chance);
        engine->AddStatisticText("%s", TimeLabel(choice.time));
        for (const ClimateSystemSlot& slot : choice.slots)
        {
            if (!slot.name.empty())
            {
                engine->AddStatisticText("--    %s (%.1f - %.1f)", slot.name.c_str(),
                                         double(slot.minIntensity), double(slot.maxIntensity));
            }
        }
    }
    engine->AddStatisticText("Next rerandomization in %i ms", mClimate.timer);
    const ClimateChoice* current = mClimate.GetCurrentChoice();
    // The product before it is mapped to a strength: 0.4 here belongs to a target strength of 1.8.
    const float wind = current != nullptr ? current->windIntensity * current->GetAverageIntensity() : 0.0f;
    engine->AddStatisticText("Wind Intensity: %.2f", double(wind));
    engine->AddStatisticText("Wind Strength: %.2f (change in %i ms)", double(mWindStrength), mStrengthTimer);

    // The text above needs just the engine; the shapes below also need the debug renderer.
    if (!DebugRenderManager::HasInstantiated())
    {
        return;
    }
    DebugRenderManager& debug = *DebugRenderManager::Get();
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Vec3& at = mPosition.position;
    debug.RenderBox(mRegion, ABBox(at, Vec3(0.5f, 0.5f, 0.5f)), green);
    debug.RenderBox(mRegion, ABBox(at, Vec3(20.0f, 5.0f, 20.0f)), green);
    const Vec3 above = at + Vec3(0.0f, 3.0f, 0.0f);
    // Together with the cone at the tip this draws an arrow along the wind, three units above the
    // centre and reaching two direction lengths to either side.
    const Vec3 tip = above + mWindDirection * 2.0f;
    GraphicsEngine* graphics = GetEngineGraphics();
    debug.RenderLine(mRegion, above - mWindDirection * 2.0f, tip, white,
                     graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    debug.RenderCone(mRegion, tip, mWindDirection, 1.0f, 0.25f, white);
    for (const WindGust& gust : mGusts)
    {
        // A gust is drawn in its own region's frame, which need not be the region of the weather
        // centre.
        debug.RenderCircleXZ(gust.position.region, gust.position.position, gust.radius, white);
    }
    for (WeatherSystem* system : mSystems)
    {
        system->DebugRender();
    }
}

} // namespace GAME
