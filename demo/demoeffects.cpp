/*
 * Builds a campfire effect in memory, sends it through an archive and the engine's resource
 * manager, and plays the loaded result for a fixed number of frames. Emitter makes one looping
 * emitter, CampfireFile joins three of them into the bytes of an effect file, and RunDemoEffects
 * does the rest. The loaded resource must stay referenced while the effect plays, because the
 * effect is made from and updated with its data. The game clock is stepped by hand meanwhile and
 * put back before the reference is released.
 */
#include "demoeffects.h"

#include "demofiles.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fx/effect.h"
#include "fx/effectdata.h"
#include "fx/effectresource.h"
#include "fx/emitterdata.h"
#include "io/baseresourcemanager.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "render/graphicsengine.h"
#include "world/region.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

// 90 frames of 33 ms make 2970 ms of game time, with nine reports, at frames 10, 20 and so on to
// 90.
constexpr int kEffectFrames = 90;
constexpr int kEffectFrameMs = 33;
constexpr int kEffectReportEvery = 10;
// Differs in case and slash from the archive's "effects/campfire.fx", so the load depends on the
// lookup treating both spellings as one name.
constexpr const char* kEffectName = "Effects\\Campfire.fx";

// Rate and speed are constant: each curve gets the same value at both ends.
GAME::EmitterData* Emitter(float rate, float life, float speed, const char* texture)
{
    using GAME::EmitterCurveParam;
    auto* data = new GAME::EmitterData();
    data->SetLoop(true);
    data->SetInteger(int(GAME::EmitterIntParam::SpawnShape), int(GAME::SpawnShape::Disc));
    data->SetFloat(int(GAME::EmitterFloatParam::Life), life);
    data->GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(rate, rate);
    data->GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(speed, speed);
    data->SetTextureName(texture);
    return data;
}

// Flames, embers and smoke; the flames and the embers share one texture.
std::string CampfireFile()
{
    GAME::EffectData effect;
    const struct
    {
        const char* name;
        float rate, life, speed;
        const char* texture;
    } emitters[] = {
        {"flames", 90.0f, 0.6f, 1.5f, "effects/textures/fire.tex"},
        {"embers", 25.0f, 1.5f, 3.0f, "effects/textures/fire.tex"},
        {"smoke", 15.0f, 3.0f, 0.8f, "effects/textures/smoke.tex"},
    };
    for (const auto& e : emitters)
    {
        effect.AddEmitterData(Emitter(e.rate, e.life, e.speed, e.texture));
        // The emitter just added is the last one, so its index is the count less one: with the
        // embers added the count is 2 and the name goes to index 1.
        effect.SetName(effect.GetNumEmitters() - 1, e.name);
    }
    GAME::BinaryWriter writer;
    effect.BinaryWrite(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace

bool RunDemoEffects(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::FileSystem* fileSystem = engine != nullptr ? engine->GetFileSystem() : nullptr;
    GAME::BaseResourceManager* effects = engine != nullptr ? engine->GetEffectResourceManager() : nullptr;
    if (fileSystem == nullptr || effects == nullptr)
    {
        return false;
    }
    const std::string path = dataDir + "/effects/effects.arc";
    if (!MakeDemoFolder(dataDir + "/effects"))
    {
        return false;
    }
    GAME::ArchiveWriter writer;
    // Kept in a variable because its size is printed after loading, next to the memory the
    // resource uses.
    const std::string file = CampfireFile();
    // An archive's files are found under its base name: "effects/campfire.fx".
    writer.AddFile("campfire.fx", file);
    // The emitters age their particles by their texture's frames.
    const std::string frame = GAME::BuildDds(GAME::DdsPixels::kBgra8, 8, 8);
    // The fire texture gets two frames and the smoke one, all from the same 8 x 8 image.
    writer.AddFile("textures/fire.tex", GAME::BuildTex(0, {frame, frame}));
    writer.AddFile("textures/smoke.tex", GAME::BuildTex(0, {frame}));
    if (!writer.WriteFile(path) ||
        !fileSystem->AddSourceArchive(GAME::FileSystem::kPartitionMain, path, nullptr, false))
    {
        std::fprintf(stderr, "demo: cannot write or mount %s\n", path.c_str());
        return false;
    }

    // The record's way: a reference from the manager, the file read on the loader's thread.
    auto* resource = static_cast<GAME::EffectResource*>(effects->LoadResource(kEffectName));
    effects->PreLoadResource(resource);
    const GAME::EffectData* data = resource->GetEffectData();
    // No data and data without emitters both count as a failed load. The reference from
    // LoadResource has to be given back on this path too.
    if (data == nullptr || data->GetNumEmitters() == 0)
    {
        effects->UnloadResource(resource);
        return false;
    }
    // Two emitters share the fire texture: the resource holds two references to it.
    GAME::GraphicsEngine* graphics = engine->GetGraphicsEngine();
    // Without a graphics engine there is no texture manager, and the reference count is printed as
    // 0.
    GAME::BaseResourceManager* textures = graphics != nullptr ? graphics->GetTextureManager() : nullptr;
    std::printf("demo: effects: %s (%zu bytes in the archive) loaded with %d emitters, %u bytes of effect "
                "data, %d references to the fire texture\n",
                resource->GetFileName().c_str(), file.size(), data->GetNumEmitters(),
                resource->GetSystemMemoryUsage(),
                textures != nullptr ? textures->GetReferenceCount("effects/textures/fire.tex") : 0);

    // The emitters read the game clock: step it by whole frames here and give the engine its own
    // clock back afterwards.
    const bool wasPaused = GAME::IsGameTimePaused();
    GAME::SetGameClockPaused(false);
    int now = GAME::GetSystemTime();
    {
        // This inner scope ends the effect, and the region its coordinates point to, before the
        // resource they were played from is unloaded.
        GAME::Region region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(64.0f, 64.0f, 64.0f)));
        GAME::Effect effect(data);
        const GAME::WorldCoords coords(GAME::WorldVec3(&region, GAME::Vec3(2.0f, 0.0f, 3.0f)),
                                       GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1));
        GAME::ABBox box;
        for (int frame = 1; frame <= kEffectFrames; ++frame)
        {
            now += kEffectFrameMs;
            GAME::UpdateTimeTo(now);
            // Frame 60 is 1980 ms in, with 990 ms left to play. That outlasts the flames' life of
            // 0.6 s but not the embers' 1.5 s or the smoke's 3.0 s, so particles can remain at the
            // last report.
            if (frame == kEffectFrames - 30)
            {
                effect.StopEmitting();
            }
            // Runs after the clock has moved, since the emitters take their time step from it; the
            // box is read for the report only after this call.
            effect.Update(coords, data, box);
            if (frame % kEffectReportEvery == 0)
            {
                std::printf(
                    "demo: effects: frame %d, %d particles to draw, box half extents %.1f x %.1f x %.1f%s\n",
                    frame, effect.GetNumParticles(), box.halfExtents.x, box.halfExtents.y, box.halfExtents.z,
                    effect.IsComplete() ? ", complete" : "");
            }
        }
    }
    // Paused while the clock jumps from its stepped time back to machine time, so that the jump
    // does not count as game time.
    GAME::SetGameClockPaused(true);
    GAME::UpdateTimeTo(GAME::GetMachineTime());
    GAME::SetGameClockPaused(wasPaused);

    effects->UnloadResource(resource);
    return true;
}
