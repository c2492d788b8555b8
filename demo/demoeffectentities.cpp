/*
 * Plays three effect entities through their life under a clock that the code steps itself.
 * WriteArchive packs and mounts the effect and texture files first, because the records installed
 * next by the database name them. The entities are created from those records and placed in a new
 * region. Each frame moves the clock before it updates the entities, and finds them by id, since
 * an update may end with the entity gone. Leftovers are destroyed while the database is still
 * installed, and the clock is handed back last.
 */
#include "demoeffectentities.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fx/decal.h"
#include "fx/effectdata.h"
#include "fx/effectentity.h"
#include "fx/emitterdata.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/archivewriter.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "objects/camerashakeevent.h"
#include "objects/objectmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// 90 frames of 33 ms are 2970 ms of game time. The stop at frame 45 falls at 1485 ms, which leaves
// as long again for the torch's half-second particles to run out.
constexpr int kEffectEntityFrames = 90;
constexpr int kEffectEntityFrameMs = 33;
// The frame at which the torch is put out.
constexpr int kStopFrame = 45;

const DemoRecord kRecords[] = {
    {"records/effectentities/blast.dbr",
     "Class,EffectEntity,effectFile,effectentities/burst.fx,decal,records/effectentities/scorch.dbr,"
     "cameraShakeDuration,0.4,cameraShakeAmplitude,1.5,\n"},
    {"records/effectentities/puff.dbr", "Class,EffectEntity,effectFile,effectentities/burst.fx,\n"},
    {"records/effectentities/torch.dbr",
     "Class,EffectEntity,effectFile,effectentities/torch.fx,decal,records/effectentities/soot.dbr,\n"},
    {"records/effectentities/scorch.dbr",
     "Class,Decal,texture,effectentities/scorch.tex,width,3.0,height,3.0,life,2.0,fadeAfter,1.0,\n"},
    {"records/effectentities/soot.dbr", "Class,Decal,texture,effectentities/scorch.tex,life,0.5,\n"},
};
// The records spawned, by index into kRecords.
constexpr int kSpawned[] = {0, 1, 2};

// One emitter that emits for `seconds` (looping or not) particles living half a second.
std::string EffectFile(float seconds, bool loop)
{
    GAME::EffectData effect;
    auto* data = new GAME::EmitterData();
    data->SetLoop(loop);
    data->SetFloat(int(GAME::EmitterFloatParam::Life), 0.5f);
    // Equal first and last values make the rate flat. Both curves get the emission time as their
    // domain: 0.5 for the burst, 1.0 for the torch.
    data->GetCurve(int(GAME::EmitterCurveParam::Rate))->SetFirstLastY(40.0f, 40.0f);
    data->GetCurve(int(GAME::EmitterCurveParam::Rate))->SetDomain(seconds);
    data->GetCurve(int(GAME::EmitterCurveParam::ShapeSize))->SetDomain(seconds);
    effect.AddEmitterData(data);
    GAME::BinaryWriter writer;
    effect.BinaryWrite(writer);
    // Built from pointer and length, since the binary data may hold zero bytes, at which a plain C
    // string copy would end.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Counts the camera shakes the game's camera would receive.
class ShakeCounter : public GAME::EventHandlerInterface
{
public:
    // Registered by address for as long as the object lives. A copy would not be registered yet
    // would unregister itself, hence the deleted copy operations.
    ShakeCounter() { GAME::EventManager::Get()->Register(GAME::CameraShakeEvent::kType, this); }
    ~ShakeCounter() override { GAME::EventManager::Get()->UnRegister(GAME::CameraShakeEvent::kType, this); }
    ShakeCounter(const ShakeCounter&) = delete;
    ShakeCounter& operator=(const ShakeCounter&) = delete;
    void HandleEvent(const GAME::GameEvent* event) override
    {
        // The unchecked cast relies on the handler being registered for CameraShakeEvent::kType
        // and no other type.
        const auto* shake = static_cast<const GAME::CameraShakeEvent*>(event);
        std::printf("demo: effect entities: the camera shakes for %.0f ms at strength %.1f\n",
                    double(shake->duration), double(shake->strength));
    }
    const char* GetTypeName() const override { return "ShakeCounter"; }
};

// Holds an id and not a pointer, because an entity can remove itself during its own update and a
// kept pointer would then dangle.
struct Spawned
{
    const char* record;
    unsigned id;
    bool gone;
};

bool WriteArchive(const std::string& dataDir, GAME::FileSystem& files)
{
    const std::string path = dataDir + "/effectentities/effectentities.arc";
    if (!MakeDemoFolder(dataDir + "/effectentities"))
    {
        return false;
    }
    GAME::ArchiveWriter writer;
    // Found under the archive's base name: "effectentities/burst.fx".
    writer.AddFile("burst.fx", EffectFile(0.5f, false));
    writer.AddFile("torch.fx", EffectFile(1.0f, true));
    writer.AddFile("scorch.tex", GAME::BuildTex(0, {GAME::BuildDds(GAME::DdsPixels::kBgra8, 8, 8)}));
    // The order of the test matters: the archive can be mounted only after it has been written.
    // Either failure ends in the same message.
    if (!writer.WriteFile(path) ||
        !files.AddSourceArchive(GAME::FileSystem::kPartitionMain, path, nullptr, false))
    {
        std::fprintf(stderr, "demo: cannot write or mount %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool RunDemoEffectEntities(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::World* world = engine != nullptr ? engine->GetWorld() : nullptr;
    GAME::FileSystem* files = engine != nullptr ? engine->GetFileSystem() : nullptr;
    if (world == nullptr || files == nullptr || !WriteArchive(dataDir, *files))
    {
        return false;
    }
    // Declared ahead of the shake handler and the spawned list, so it is destroyed after them on
    // return.
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/effectentities/effectentities.arz", kRecords))
    {
        return false;
    }
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo clearing", 5000);
    ShakeCounter shakes;

    // The emitters read the game clock: step it by whole frames and give it back afterwards.
    const bool wasPaused = GAME::IsGameTimePaused();
    GAME::SetGameClockPaused(false);
    int now = GAME::GetSystemTime();

    std::vector<Spawned> spawned;
    for (int index : kSpawned)
    {
        const char* record = kRecords[index].name;
        auto* entity = objects->CreateObjectFromFile<GAME::EffectEntity>(record);
        if (entity == nullptr)
        {
            continue;
        }
        // Spaced by the number already placed, not by record index: x is 8, 16 and 24, and a
        // record that fails to create leaves no gap.
        const GAME::Vec3 at(8.0f + 8.0f * float(spawned.size()), 0.0f, 8.0f);
        entity->AddToWorld(GAME::WorldCoords::Translation(GAME::WorldVec3(region, at)), true);
        std::printf("demo: effect entities: %s placed%s\n", record,
                    entity->GetDecal() != nullptr ? " with a decal" : "");
        spawned.push_back({record, entity->GetObjectId(), false});
    }

    for (int frame = 1; frame <= kEffectEntityFrames; ++frame)
    {
        now += kEffectEntityFrameMs;
        GAME::UpdateTimeTo(now);
        for (Spawned& s : spawned)
        {
            auto* entity = objects->GetObject<GAME::EffectEntity>(s.id);
            if (entity == nullptr)
            {
                continue;
            }
            // Goes to each entity that still exists, not to the torch alone.
            if (frame == kStopFrame)
            {
                entity->StopEmitting();
            }
            entity->Update(kEffectEntityFrameMs);
            // The pointer may be stale after Update, so the id is looked up again. An entity found
            // missing in frame 30 is reported at 30 * 33 = 990 ms.
            if (objects->GetObject<GAME::EffectEntity>(s.id) == nullptr)
            {
                s.gone = true;
                std::printf("demo: effect entities: %s removed itself after %d ms\n", s.record,
                            frame * kEffectEntityFrameMs);
            }
        }
    }
    for (Spawned& s : spawned)
    {
        if (auto* entity = objects->GetObject<GAME::EffectEntity>(s.id))
        {
            std::printf("demo: effect entities: %s still playing at the end, destroyed\n", s.record);
            world->RemoveEntity(entity, false);
            objects->DestroyObject(entity);
        }
    }
    // Carries out the pending destructions now, before the database goes out of scope and takes
    // its records with it.
    objects->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);

    // The stepped clock has drifted from machine time. Pausing first keeps the jump back out of
    // game time; the caller's pause state is restored after it.
    GAME::SetGameClockPaused(true);
    GAME::UpdateTimeTo(GAME::GetMachineTime());
    GAME::SetGameClockPaused(wasPaused);
    return !spawned.empty();
}
