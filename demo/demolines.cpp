/*
 * Places two actors in a region, fires a lightning bolt between them, then stretches a beam along
 * the same line, printing how much ribbon geometry each frame yields. The bolt runs first and its
 * strikes are counted by looking for effect entities in the region, so the beam's own effect
 * entity must not exist yet at that point. Both effects can vanish during an update or a flush, so
 * objects are looked up again by id before they are touched. At the end the region's entity list
 * drives the cleanup, which also catches what the bolt left behind.
 */
#include "demolines.h"

#include "demodatabase.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "fx/chaosbeam.h"
#include "fx/decal.h"
#include "fx/effectentity.h"
#include "fx/lightning2.h"
#include "objects/actor.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <vector>

namespace
{

// The bolt refers to the blast and char records by name, and the code below asks for the others by
// the same literal paths, so a renamed record has to be changed in each place.
const DemoRecord kLineRecords[] = {
    {"records/lines/mage.dbr", "Class,Actor,actorRadius,0.5,actorHeight,2.0,\n"},
    {"records/lines/golem.dbr", "Class,Actor,actorRadius,1.0,actorHeight,3.0,\n"},
    {"records/lines/bolt.dbr",
     "Class,Lightning2,lineWidth,0.8,textureLength,4.0,strikeEffect,records/lines/blast.dbr,"
     "strikeDecal,records/lines/char.dbr,\n"},
    {"records/lines/blast.dbr", "Class,EffectEntity,\n"},
    {"records/lines/char.dbr", "Class,Decal,width,2.0,height,2.0,rotate,false,\n"},
    {"records/lines/chaos.dbr",
     "Class,ChaosBeam,Red255,200,Green255,80,Blue255,255,BeamCount,3,TextureStretch,4.0,"
     "DynamicScale,true,\n"},
    {"records/lines/sparks.dbr", "Class,EffectEntity,\n"},
};

constexpr int kLineFrameMs = 16;
constexpr int kBeamFrames = 5;

GAME::WorldCoords Unrotated(GAME::Region* region, const GAME::Vec3& at)
{
    return GAME::WorldCoords(GAME::WorldVec3(region, at), GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                             GAME::Vec3(0, 0, 1));
}

// Chest height of an actor standing at the point.
GAME::WorldVec3 Chest(const GAME::Entity& actor)
{
    // A copy of the actor's position, so raising it by 1.2 does not move the actor.
    GAME::WorldVec3 at = actor.GetCoords().origin;
    at.position.y += 1.2f;
    return at;
}

// The strike effects standing in the region.
int CountStrikes(GAME::Region* region)
{
    mem::vector<GAME::Entity*> entities;
    region->GetLevelPtr()->GetEntities(entities, GAME::kEntityListAll);
    int strikes = 0;
    for (const GAME::Entity* entity : entities)
    {
        // Counts every effect entity, whatever made it. The number equals the strikes only while
        // nothing else has put one in the region, which is why the sparks are created later.
        strikes += GAME::IsA<GAME::EffectEntity>(entity) ? 1 : 0;
    }
    return strikes;
}

// Strikes from the mage to the golem until the strike ends itself, the first strike as it enters the
// world; returns the strikes it made.
int StrikeLightning(GAME::World& world, GAME::Region* region, const GAME::Actor& from, const GAME::Actor& to)
{
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    auto* bolt = objects->CreateObjectFromFile<GAME::Lightning2>("records/lines/bolt.dbr");
    if (bolt == nullptr)
    {
        return 0;
    }
    // Aimed before it enters the world, so that its first update strikes.
    bolt->SetStart(Chest(from));
    bolt->SetEnd(Chest(to));
    if (!world.AddEntity(bolt, Unrotated(region, Chest(from).position), false))
    {
        // A bolt that did not enter the world would not turn up in the region's entity list at
        // cleanup, so it is destroyed here.
        objects->DestroyObject(bolt);
        return 0;
    }
    // The bolt can destroy itself inside Update, which leaves the pointer dangling. The id stays
    // usable for asking whether the object still exists.
    const unsigned id = bolt->GetObjectId();
    std::vector<GAME::RibbonVertex> vertices(GAME::kRibbonMaxVertices);
    std::vector<unsigned> runs;
    for (int frame = 1; objects->GetObject(id) != nullptr; ++frame)
    {
        const int timer = bolt->GetRegenerationTimer();
        bolt->Update(kLineFrameMs);
        // The timer falls between regenerations, so a value higher than before the update means it
        // was refilled. The lookup comes first because a bolt that is gone must not be asked for
        // its timer.
        const bool regenerated = objects->GetObject(id) != nullptr && bolt->GetRegenerationTimer() > timer;
        if (objects->GetObject(id) == nullptr)
        {
            std::printf("demo: lines: frame %d: the lightning's life is over and it took itself out of the "
                        "world\n",
                        frame);
            break;
        }
        // Sized again in each frame, because WriteTendrils fills one point count per tendril and
        // the number of tendrils may change when the bolt regenerates.
        runs.assign(bolt->GetTendrils().size(), 0);
        const unsigned drawn =
            bolt->WriteTendrils(GAME::Vec3(), GAME::Vec3(0, 0, 1), vertices.data(), runs.data());
        unsigned points = 0;
        for (unsigned r = 0; r < drawn; ++r)
        {
            points += runs[r];
        }
        // Each point along a tendril widens into two ribbon vertices, so two tendrils of 5 and 7
        // points print as 24.
        std::printf("demo: lines: frame %d: lightning of %zu tendrils, %u ribbon vertices%s\n", frame,
                    bolt->GetTendrils().size(), 2 * points, regenerated ? " (regenerated)" : "");
    }
    return CountStrikes(region);
}

// Lets the engine run until the objects queued for destruction are gone.
void FlushDestroyed(GAME::Engine& engine)
{
    // Destruction is queued and worked off by engine updates, so the loop steps the engine until
    // the queue reads zero. Pointers to queued objects must not be used after this.
    while (GAME::ObjectManager::Get()->GetNumDeletedObjects() > 0)
    {
        engine.Update(nullptr, nullptr, true, nullptr);
    }
}

// Runs the chaos beam between the two actors, its strands feeding the sparks effect.
void RunChaosBeam(GAME::Engine& engine, GAME::World& world, GAME::Region* region, const GAME::Actor& from,
                  const GAME::Actor& to)
{
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    auto* beam = objects->CreateObjectFromFile<GAME::ChaosBeam>("records/lines/chaos.dbr");
    auto* sparks = objects->CreateObjectFromFile<GAME::EffectEntity>("records/lines/sparks.dbr");
    if (sparks != nullptr && world.AddEntity(sparks, Unrotated(region, Chest(from).position), false))
    {
        sparks->StartEmitting();
    }
    if (beam != nullptr)
    {
        // The effect and both ends are set before the beam enters the world, so its first update
        // already has them.
        beam->SetEffectEntity(sparks);
        beam->SetEndPoints(Chest(from), Chest(to));
    }
    if (beam == nullptr || !world.AddEntity(beam, Unrotated(region, Chest(from).position), false))
    {
        if (beam != nullptr)
        {
            objects->DestroyObject(beam);
        }
        return;
    }
    const GAME::Vec3 end = Chest(to).position;
    std::vector<GAME::RibbonVertex> vertices(GAME::kRibbonMaxVertices);
    for (int frame = 1; frame <= kBeamFrames; ++frame)
    {
        beam->Update(kLineFrameMs);
        int ribbonVertices = 0;
        for (int i = 0; i < int(beam->GetPolylines().size()); ++i)
        {
            const int drawn =
                beam->WritePolylineVertices(i, beam->GetStart().position, end, GAME::Vec3(1, 0, 0),
                                            GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1), vertices.data());
            // A strand that yields no points, or a negative result, adds nothing to the sum;
            // otherwise each point counts as two vertices, as for the lightning.
            ribbonVertices += 2 * (drawn > 0 ? drawn : 0);
        }
        std::printf(
            "demo: lines: frame %d: chaos beam of %d strands, %d ribbon vertices, %zu segments fed to "
            "its sparks\n",
            frame, beam->GetNumBeams(), ribbonVertices,
            sparks != nullptr ? sparks->GetDynamicLines().size() : size_t(0));
    }
    // Taken before the beam is released, because the flush that follows may also destroy the
    // sparks and their id could then no longer be read from them.
    const unsigned sparksId = sparks != nullptr ? sparks->GetObjectId() : 0;
    beam->Liberate();
    FlushDestroyed(engine);
    // The lookup by id goes first, so the sparks are questioned only if they outlived the flush.
    if (sparks != nullptr && objects->GetObject(sparksId) == sparks)
    {
        std::printf("demo: lines: the beam is gone; its sparks %s emitting and %s themselves\n",
                    sparks->IsEmitting() ? "are still" : "stopped",
                    sparks->IsSelfDeleting() ? "remove" : "keep");
    }
}

} // namespace

bool RunDemoLines(const std::string& dataDir)
{
    DemoSceneDatabase database;
    GAME::World* world = OpenDemoScene(database, dataDir + "/lines/lines.arz", kLineRecords);
    if (world == nullptr)
    {
        return false;
    }
    GAME::Engine* engine = GAME::gEngine;
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    GAME::Region* region = AddDemoSpaceRegion(*world, "demo storm", 5000);
    auto* mage = objects->CreateObjectFromFile<GAME::Actor>("records/lines/mage.dbr");
    auto* golem = objects->CreateObjectFromFile<GAME::Actor>("records/lines/golem.dbr");
    // Evaluated left to right, so nothing is placed unless both actors exist. They stand 12 apart
    // in x and 5 in z, which makes the line between them 13 units long.
    const bool placed = mage != nullptr && golem != nullptr &&
                        world->AddEntity(mage, Unrotated(region, GAME::Vec3(20, 0, 30)), false) &&
                        world->AddEntity(golem, Unrotated(region, GAME::Vec3(32, 0, 35)), false);
    if (placed)
    {
        // A fixed seed, so the engine's random sequence starts from the same state in every run.
        GAME::SRand(49);
        const int strikes = StrikeLightning(*world, region, *mage, *golem);
        std::printf(
            "demo: lines: the lightning struck %d times, each leaving a strike effect and a scorch mark\n",
            strikes);
        RunChaosBeam(*engine, *world, region, *mage, *golem);
    }
    else
    {
        std::fprintf(stderr, "demo: lines: the two actors could not be placed\n");
    }

    // Everything the scene left in its region: actors, strike effects, decals, sparks.
    mem::vector<GAME::Entity*> left;
    region->GetLevelPtr()->GetEntities(left, GAME::kEntityListAll);
    for (GAME::Entity* entity : left)
    {
        world->RemoveEntity(entity, false);
        objects->DestroyObject(entity);
    }
    // An actor that was created but never placed is in no region's list. If the golem could not be
    // made, for example, the mage was not added either and is destroyed here.
    for (GAME::Actor* actor : {mage, golem})
    {
        if (actor != nullptr && actor->GetRegion() == nullptr &&
            objects->GetObject(actor->GetObjectId()) != nullptr)
        {
            objects->DestroyObject(actor);
        }
    }
    FlushDestroyed(*engine);
    // Reports only that the actors were placed. A bolt that could not be created shows as zero
    // strikes and still returns true.
    return placed;
}
