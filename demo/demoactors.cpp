/*
 * Builds a small scene of actors from an in-source record table, runs the engine over it, checks
 * that actor state survives a trip through a save file, then takes everything down again. The
 * actors and the carried crow come from the object manager by record name, so the database is
 * opened before them. The state check runs while the scene is still whole, and teardown follows
 * it. The troll's mesh is a local of the run, so the deleted objects are flushed before the
 * function returns.
 */
#include "demoactors.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/sphere.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/savemanager.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/objectmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Each text is a flat run of name,value pairs. The order of the entries matters: the carried crow
// is taken from index 1, and the first placed actor is treated as the troll.
const DemoRecord kActorRecords[] = {
    {"records/creatures/troll.dbr",
     "Class,Actor,description,tagTroll,mesh,meshes/troll.msh,scale,1.5,actorRadius,0.8,actorHeight,2.4,"
     "collisionShape,Capsule,mapNuggetType,Boss,\n"},
    {"records/creatures/crow.dbr", "Class,Actor,description,tagCrow,mesh,meshes/crow.msh,scale,0.5,\n"},
    {"records/props/barrel.dbr",
     "Class,Actor,mesh,meshes/barrel.msh,collisionShape,Cylinder,physicsMass,20.0,\n"},
};

constexpr int kActorFrames = 60;

// The state records of the actors, one after another, as a level writes them into its save.
std::string SaveActorStates(const std::vector<GAME::Actor*>& actors)
{
    GAME::BinaryWriter writer;
    // Nothing is written between the records, neither a name nor a count, so a reader has to walk
    // actors of the same kinds in the same order.
    for (const GAME::Actor* actor : actors)
    {
        actor->SaveState(writer);
    }
    // The length is passed explicitly because the state is binary, and a zero byte would otherwise
    // end the string early.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Saves the placed actors' state through the engine's save writer (a file job on its thread,
// into the save path), reads the file back, restores it into fresh actors of the same records
// in both passes, and prints whether saving those gives the same bytes.
void SaveAndRestoreDemoActors(GAME::Engine& engine, const std::vector<GAME::Actor*>& placed)
{
    // Needs at least one placed actor, because front() on an empty vector is undefined; the caller
    // checks this.
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    for (size_t i = 0; i < placed.size(); ++i)
    {
        placed[i]->SetSaveState(true);
        // Alternating the flag puts both values into the save once there are two actors: true for
        // index 0, false for 1, true for 2.
        placed[i]->SetShouldServerSpawn(i % 2 == 0);
    }
    placed.front()->SetVisibility(GAME::Visibility(0x103));

    // Taken after the setters above, so these bytes include their effect; they serve both as the
    // file's content and as the reference for the final comparison.
    const std::string saved = SaveActorStates(placed);
    MakeDemoFolder(engine.GetSavePath());
    const std::string file = engine.GetSavePath() + "/actors.sav";
    GAME::SaveManager& saves = engine.GetSaveManager();
    saves.AddJob(file, saved.data(), uint32_t(saved.size()), false, true);
    // The read below must not start before the job has finished writing the file.
    saves.WaitForCompletion();

    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!saves.DirectRead(file, data, size, true, false))
    {
        std::printf("demo: actors: the save %s could not be read back\n", file.c_str());
        return;
    }
    // DirectRead's array is the caller's to delete[]; the reader only walks it.
    const std::unique_ptr<uint8_t[]> owned(data);
    GAME::BinaryReader reader(data, size);
    std::vector<GAME::Actor*> restored;
    for (const GAME::Actor* original : placed)
    {
        GAME::Actor* actor = objects->CreateObjectFromFile<GAME::Actor>(original->GetObjectName());
        if (actor == nullptr)
        {
            // Stops instead of skipping: the reader would still stand at this actor's record, and
            // the next actor would read the wrong bytes. The shorter list then fails the size
            // comparison below.
            break;
        }
        actor->RestoreState(reader, GAME::Entity::kRestoreBeforeLoad);
        actor->RestoreState(reader, GAME::Entity::kRestoreAfterLoad);
        restored.push_back(actor);
    }
    const bool matched = restored.size() == placed.size() && SaveActorStates(restored) == saved;
    std::printf("demo: actors: %zu state records (%zu bytes) saved to %s by the save writer and "
                "restored into fresh actors: %s\n",
                placed.size(), saved.size(), file.c_str(), matched ? "the round trip matched" : "MISMATCH");
    for (GAME::Actor* actor : restored)
    {
        // These actors were never added to the world, so they need no RemoveEntity first.
        objects->DestroyObject(actor);
    }
}

} // namespace

// Returns false only when there is no world or the database does not open. A record that yields no
// actor is skipped, and a failed round trip is only printed.
bool RunDemoActors(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::World* world = engine != nullptr ? engine->GetWorld() : nullptr;
    if (world == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no world\n");
        return false;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/actors/actors.arz", kActorRecords))
    {
        return false;
    }
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();

    // A region of the world with an empty loaded level, 2000 units east of the origin.
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo camp", 2000);

    // The troll's skeleton: a hand bone raised and turned, with a grip a little along it.
    GAME::GraphicsMesh trollMesh(nullptr, "meshes/troll.msh", static_cast<GAME::GraphicsEngine*>(nullptr));
    const std::string trollFile = GAME::BuildMshFile({
        {GAME::kMshChunkBones,
         GAME::MshBonePayload({{"Root", 1, 1, GAME::Coords::Identity()},
                               {"Hand", 0, 0,
                                GAME::Coords(GAME::Vec3(0, 0, 1), GAME::Vec3(0, 1, 0), GAME::Vec3(-1, 0, 0),
                                             GAME::Vec3(0.6f, 1.8f, 0.0f))}})},
        {GAME::kMshChunkBoundingBox,
         GAME::MshBoundingBoxPayload(GAME::Vec3(-0.8f, 0, -0.8f), GAME::Vec3(0.8f, 2.4f, 0.8f))},
    });
    // The mesh is parsed from the bytes built above, not from a file of that name, and is then
    // marked loaded by hand.
    trollMesh.Initialize(trollMesh.GetFileName(), trollFile.data(), int(trollFile.size()));
    trollMesh.SetLoadedState(GAME::Resource::kLoaded);
    // The grip's offset is in the hand's frame. The hand's third axis is (-1, 0, 0), so 0.3 along
    // it from (0.6, 1.8, 0) puts the grip at (0.3, 1.8, 0) in the mesh, before any scale.
    trollMesh.GetMIFDataForWriting().AddAttachPoint(
        GAME::Name::Create("Grip"),
        {GAME::Name::Create("Hand"), GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                                                  GAME::Vec3(0, 0, 1), GAME::Vec3(0.0f, 0.0f, 0.3f))});

    std::vector<GAME::Actor*> placed;
    int index = 0;
    for (const DemoRecord& record : kActorRecords)
    {
        GAME::Actor* actor = objects->CreateObjectFromFile<GAME::Actor>(record.name);
        if (actor == nullptr)
        {
            continue;
        }
        // Actors stand 4 units apart in the region's own coordinates: x is 0, 4, 8 at z 10. The
        // index advances before AddEntity is tried, so a refused actor leaves a gap in the row.
        const GAME::Coords frame(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                 GAME::Vec3(float(index++) * 4.0f, 0.0f, 10.0f));
        if (!world->AddEntity(actor, GAME::WorldCoords(region, frame), false))
        {
            // Only actors the world accepted go into the list, since teardown removes each listed
            // one from the world; a refused actor is destroyed here instead.
            objects->DestroyObject(actor);
            continue;
        }
        placed.push_back(actor);
    }
    GAME::Actor* troll = placed.size() > 0 ? placed[0] : nullptr;
    // A second crow, separate from the placed one. It is never added to the world directly, only
    // attached to the troll, so it is not in the list and has its own teardown.
    GAME::Actor* crow = objects->CreateObjectFromFile<GAME::Actor>(kActorRecords[1].name);
    if (troll != nullptr && crow != nullptr)
    {
        // The mesh goes in before the attach, because the grip named there is defined by this
        // mesh.
        troll->GetMeshInstance()->SetMesh(&trollMesh);
        troll->Attach(crow, GAME::Coords::Identity(), "Grip", false, false);
    }

    const GAME::Frustum frustum = []
    {
        GAME::Frustum f;
        f.AddPlane(GAME::Plane(GAME::Vec3(0.0f, 1.0f, 0.0f), 30.0f));
        return f;
    }();
    const GAME::WorldFrustum view(region, frustum);
    // The sphere is in world coordinates, centred on the region's offset of 2000, while the
    // frustum is relative to the region. An actor at local (8, 0, 10) is about 13 units from the
    // centre, well inside the radius of 80.
    const GAME::Sphere interest(GAME::Vec3(2000.0f, 0.0f, 0.0f), 80.0f);
    for (int frame = 0; frame < kActorFrames; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        engine->Update(&interest, &view, true, nullptr);
    }
    std::printf("demo: actors: %zu placed from %zu records, %s carried\n", placed.size(),
                sizeof kActorRecords / sizeof kActorRecords[0], crow != nullptr ? "one" : "none");
    if (troll != nullptr && crow != nullptr && crow->GetParent() == troll)
    {
        const GAME::WorldCoords carrier = troll->GetCoords();
        // Positions are relative to a region, so this plain difference holds only while both
        // actors are in the same one. Its dot product with the troll's y axis gives the height
        // along the troll's own up direction.
        const GAME::Vec3 offset = crow->GetCoords().origin.position - carrier.origin.position;
        std::printf("demo: actors: the crow on the troll's grip sits at (%.2f, %.2f, %.2f) from it, "
                    "%.2f above its feet; the troll's scale is %.1f, the crow's %.1f\n",
                    double(offset.x), double(offset.y), double(offset.z),
                    double(GAME::Dot(offset, carrier.yAxis)), double(troll->GetCurrentScale().x),
                    double(crow->GetCurrentScale().x));
    }

    if (!placed.empty())
    {
        SaveAndRestoreDemoActors(*engine, placed);
    }

    if (troll != nullptr && crow != nullptr)
    {
        // The crow is detached and destroyed before its carrier, so the troll is not destroyed
        // with a child still attached.
        troll->Detach(crow);
        objects->DestroyObject(crow);
    }
    for (GAME::Actor* actor : placed)
    {
        world->RemoveEntity(actor, false);
        objects->DestroyObject(actor);
    }
    // Destroyed objects stay counted as deleted until engine updates clear them. Running updates
    // until the count is zero finishes this while the database and the troll's mesh, both locals,
    // still exist.
    while (objects->GetNumDeletedObjects() > 0)
    {
        engine->Update(nullptr, nullptr, true, nullptr);
    }
    return true;
}
