/*
 * Runs two terrain demonstrations in turn and prints what they do. RunDemoPatch opens the record
 * database first, since RunDisturbance creates its object from a record in it; that half places
 * the object in the world, reads the requests it leaves there and destroys it again. RunPatch
 * takes neither database nor world: it builds a rock mesh and a patch record in memory, lays the
 * patch on the rock over a terrain of its own and counts the faces kept. The result is true when
 * both halves succeed.
 */
#include "demopatch.h"

#include "demodatabase.h"

#include "engine/engine.h"
#include "engine/math/coords.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/objectmanager.h"
#include "terrain/pointdisturbance.h"
#include "terrain/terrain.h"
#include "terrain/terrainpatch.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// RunDisturbance loads entry 0 by its name, so a further record has to go after it.
const DemoRecord kPatchRecords[] = {
    {"records/fx/meadowdisturbance.dbr",
     "Class,PointDisturbance,mode,Circle,minPeriod,0.4,maxPeriod,0.9,minRadius,1.5,maxRadius,3.0,"
     "minStrength,0.5,maxStrength,1.0,fallOff,true,randomizeRadius,4.0,step,45.0,\n"},
};

constexpr int kPatchFrames = 30;
constexpr int kPatchFrameMs = 100;

// A rock: a flat top of two faces, 2 x 2 units at height 1, and four steep sides of two faces
// each sloping out to 3 x 3 at the ground.
constexpr unsigned kRockFaces = 10;

// Builds the mesh file in memory. The top and the sides share no corners, because each needs its
// own normal: 5 quads of 4 corners give 20 vertices, and 2 faces each give kRockFaces.
std::string RockMesh()
{
    std::string bytes;
    unsigned count = 0;
    // Appends one vertex of 12 + 8 + 12 = 32 bytes, the size passed to MshVertices below, and
    // returns its index; a change of layout has to change both.
    auto add = [&](const GAME::Vec3& p, const GAME::Vec3& n)
    {
        const float uv[2] = {0, 0};
        bytes.append(reinterpret_cast<const char*>(&p), 12);
        bytes.append(reinterpret_cast<const char*>(uv), 8);
        bytes.append(reinterpret_cast<const char*>(&n), 12);
        return uint16_t(count++);
    };
    std::vector<GAME::MshTriangle> faces;
    auto quad = [&](uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
    };
    const GAME::Vec3 top[4] = {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}};
    const GAME::Vec3 foot[4] = {{-1.5f, 0, -1.5f}, {1.5f, 0, -1.5f}, {1.5f, 0, 1.5f}, {-1.5f, 0, 1.5f}};
    const GAME::Vec3 up(0, 1, 0);
    // The compiler may run the four add calls in any order, so a corner's number can differ
    // between builds, but each index still stands for the corner it was returned for.
    quad(add(top[0], up), add(top[1], up), add(top[2], up), add(top[3], up));
    for (int i = 0; i < 4; ++i)
    {
        const int j = (i + 1) % 4;
        // The edge up the slope crossed with the edge along the foot points outward. For i = 0
        // that is (0.5, 1, 0.5) x (3, 0, 0) = (0, 1.5, -3), or about (0, 0.45, -0.89) once
        // normalised.
        const GAME::Vec3 out = GAME::Normalize(GAME::Cross(top[i] - foot[i], foot[j] - foot[i]));
        quad(add(foot[i], out), add(foot[j], out), add(top[j], out), add(top[i], out));
    }
    return GAME::BuildMshFile({
        {GAME::kMshChunkVertices, GAME::MshVertexPayload(GAME::MshVertices{{0, 4, 1}, 32, count, bytes})},
        {GAME::kMshChunkFaces,
         GAME::MshFacePayload(faces, {GAME::MshFaceSet{0, 0, int32_t(faces.size()), 0, {}, {}}})},
        {GAME::kMshChunkMaterials, GAME::MshMaterialPayload({GAME::MshMaterial{}})},
        {GAME::kMshChunkSections, GAME::MshSectionPayload({"Rock"})},
    });
}

// A patch record of one meadow layer painted over the middle of a 6 x 6 grid.
std::string MeadowPatchRecord()
{
    GAME::BinaryWriter writer;
    for (uint32_t word : {2u, 6u, 6u, 1u, 1u})
    {
        writer.WriteUInt32(word);
    }
    for (int z = 0; z < 6; ++z)
    {
        for (int x = 0; x < 6; ++x)
        {
            // Leaves a border one sample wide at 0, so 16 of the 36 bytes are 255. x runs fastest.
            const uint8_t value = (x >= 1 && x <= 4 && z >= 1 && z <= 4) ? 255 : 0;
            writer.WriteBytes(&value, 1);
        }
    }
    // The length is passed along because the record holds zero bytes, which would end a plain C
    // string.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

bool RunDisturbance(GAME::Engine& engine, GAME::World& world)
{
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    auto* disturbance = objects->CreateObjectFromFile<GAME::PointDisturbance>(kPatchRecords[0].name);
    if (disturbance == nullptr)
    {
        std::fprintf(stderr, "demo: the meadow disturbance record did not load\n");
        return false;
    }
    GAME::Region* region = AddDemoSpaceRegion(world, "demo meadow", 3000);
    const GAME::Coords at(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                          GAME::Vec3(10, 0, 10));
    // Placing it runs its first update, which fires at once.
    world.ClearPendingRequests();
    const bool placed = world.AddEntity(disturbance, GAME::WorldCoords(region, at), false);
    int firings = 0;
    // Each pass reads the requests before it updates, so pass n shows the state after n * 100 ms
    // and pass 0 the firing from the placement. The last pass, at 3000 ms, still updates, but
    // nothing reads what that update leaves.
    for (int frame = 0; placed && frame <= kPatchFrames; ++frame)
    {
        for (const GAME::World::PointDisturbanceRequest& fired : world.GetPendingDisturbances())
        {
            ++firings;
            std::printf(
                "demo: disturbance: at %d ms fired at (%.2f, %.2f) radius %.2f strength %.2f; next in %d "
                "ms\n",
                frame * kPatchFrameMs, double(fired.position.position.x), double(fired.position.position.z),
                double(fired.radius), double(fired.strength), disturbance->GetTimer());
        }
        world.ClearPendingRequests();
        disturbance->Update(kPatchFrameMs);
    }
    if (placed)
    {
        world.RemoveEntity(disturbance, false);
    }
    objects->DestroyObject(disturbance);
    // Updates the engine until no deleted object is waiting, so that the disturbance is gone
    // before the caller's database goes out of scope.
    while (objects->GetNumDeletedObjects() > 0)
    {
        engine.Update(nullptr, nullptr, true, nullptr);
    }
    std::printf("demo: disturbance: %d firings in %d ms of the meadow\n", firings,
                kPatchFrames * kPatchFrameMs);
    // One firing comes from the placement itself, so it takes a second to show that the timer ran
    // out during the updates.
    return placed && firings > 1;
}

bool RunPatch()
{
    GAME::GraphicsMesh rock(nullptr, "meshes/demorock.msh", static_cast<GAME::GraphicsEngine*>(nullptr));
    const std::string file = RockMesh();
    if (rock.Initialize(rock.GetFileName(), file.data(), int(file.size())) != GAME::Resource::kInitOk)
    {
        std::fprintf(stderr, "demo: the rock mesh did not load\n");
        return false;
    }
    // The mesh was initialised straight from memory, with no resource loader involved, so its
    // state and result are set by hand.
    rock.SetLoadedState(GAME::Resource::kLoaded);
    rock.SetInitResult(GAME::Resource::kInitOk);
    GAME::GraphicsMeshInstance instance;
    instance.SetMesh(&rock);

    GAME::Terrain ground(nullptr);
    ground.New(32, 32);
    GAME::TerrainPatchRT patch(nullptr, 0.7853982f);
    // Kept in a variable because the reader is given a bare pointer into it.
    const std::string record = MeadowPatchRecord();
    GAME::BinaryReader reader(record.data(), uint32_t(record.size()));
    if (!patch.Read(reader))
    {
        return false;
    }
    patch.SetTerrain(&ground);
    const GAME::Coords at(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                          GAME::Vec3(16, 0, 16));
    patch.SetCoords(GAME::WorldCoords(nullptr, at));
    if (!patch.CreateGeometry(GAME::Vec3(3, 1, 3), &instance, GAME::Vec3(1, 1, 1), false))
    {
        return false;
    }
    patch.Update(kPatchFrameMs);
    std::printf(
        "demo: patch: a %d x %d grid over the rock kept %u of its %zu faces (the flat top), %d painted "
        "layer(s)\n",
        patch.GetWidth(), patch.GetDepth(), patch.GetNumFaces(), size_t(kRockFaces),
        int(patch.GetDataLayers().size()));
    for (unsigned i = 0; i < patch.GetNumFaces(); ++i)
    {
        const uint16_t* f = patch.GetFaces()[i].indices;
        std::printf("demo: patch: kept face %u: corners %u, %u, %u at height %.2f\n", i, f[0], f[1], f[2],
                    double(patch.GetVertices()[f[0]].position.y));
    }
    // The two faces of the flat top are the expected result; any other count fails the demo.
    const bool ran = patch.GetNumFaces() == 2;
    patch.DestroyGrass(&ground);
    return ran;
}

} // namespace

bool RunDemoPatch(GAME::Engine& engine, const std::string& dataDir)
{
    GAME::World* world = engine.GetWorld();
    if (world == nullptr)
    {
        return false;
    }
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/terrain/patch.arz", kPatchRecords))
    {
        return false;
    }
    const bool disturbed = RunDisturbance(engine, *world);
    // RunPatch stands first so that it runs and prints even when the disturbance failed.
    return RunPatch() && disturbed;
}
