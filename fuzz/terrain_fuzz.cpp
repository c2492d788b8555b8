// The editable ground's editor form from any bytes: the load reads only bytes that are present,
// and a ground that loads answers its layers, coverage and cells, writes both of its forms, takes
// edits of its heights (near the float range too) and paint, finds its raised ground with a ray,
// answers from its corners when asked near the float range, and grows grass on a block whose
// springs stay finite however far off and strong the pushes. Its layers retyped to records in
// other spellings take exactly the types no other layer has. Resized to sides at and past the
// bounds of its stored forms, it refuses the sides they cannot hold. Whenever it is saved (as
// loaded, edited and retyped, resized), the editor form reads back into a ground that writes the
// same bytes, so nothing the save took is lost, and the run-time form reads back at its size.
#include "farground.h"
#include "grassrecords.h"
#include "groundray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "samebytes.h"
#include "terrain/terrain.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrt.h"
#include "terrain/terraintype.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

using namespace GAME;

namespace
{

// A few edits where the bytes say, each reported as its rectangle, then processed: the ground
// must keep answering inside its grid, and a ray straight down over an edit that hits must hit
// on the grid.
void Edit(Terrain& terrain, const uint8_t* data, size_t size)
{
    const unsigned width = terrain.GetNumXSamples();
    const unsigned height = terrain.GetNumYSamples();
    for (size_t k = 0; k < 4; ++k)
    {
        const uint8_t a = data[(k * 7) % size];
        const uint8_t b = data[(k * 13 + 1) % size];
        const unsigned x = (a * 31u + unsigned(k)) % width;
        const unsigned z = (b * 17u + unsigned(k)) % height;
        // One edit in four near the float range or nowhere: held to the world's bound or refused.
        terrain.SetBaseHeight(x, z,
                              (a & 3) == 0 ? fuzz::kFarCoordinates[b % std::size(fuzz::kFarCoordinates)]
                                           : float(a) - float(b));
        terrain.AddDirtyRect(DirtyRect(int(x) - 2, int(z) - 2, 5, 5));
        if (terrain.GetNumTextureLayers() > 0)
        {
            terrain.SetLayerOpacity(unsigned(a) % terrain.GetNumTextureLayers(), x, z, b);
        }
    }
    terrain.ProcessDirtyRects();
    const float w = float(width);
    const float h = float(height);
    for (const float x : {0.5f, 0.5f * w, w - 1.5f})
    {
        for (const float z : {0.5f, 0.5f * h, h - 1.5f})
        {
            fuzz::RayLandsOnGrid(terrain, x, z, Vec3(0.0f, -1.0f, 0.0f));
            for (unsigned layer = 0; layer < terrain.GetNumTextureLayers(); ++layer)
            {
                terrain.GetLayerOpacityInterpolated(layer, x * 3.0f, z - 2.0f);
            }
            terrain.GetNormalInterpolated(x * 5.0f, -z);
        }
    }
}

// The first block's grass, grown, pushed from near the grid and from anywhere, stepped, and
// given back to the ground: its springs stay finite.
void Grow(Terrain& terrain)
{
    TerrainBlock* block = terrain.GetBlock(0, 0);
    if (block == nullptr)
    {
        return;
    }
    const int w = int(block->GetSamplesX());
    const int h = int(block->GetSamplesZ());
    block->CreateGrass(&terrain, block->GetLayers(), 0, 0, w, h, nullptr);
    // As the world hands pushes to the ground: every block whose box the push's cube meets.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float far : {2.0f, 3e38f, -FLT_MAX, std::numeric_limits<float>::infinity(), nan})
    {
        terrain.CreateGrassDisturbance(far, 0.0f, 2.0f, 3.0f, 1.0f, true);
        terrain.CreateGrassDisturbance(2.0f, 0.0f, 2.0f, far, 1.0f, true);
        terrain.CreateGrassDisturbance(far, 0.0f, -far, std::fabs(far), 1.0f, true);
        terrain.CreateGrassWind(Vec3(2.0f, 0.0f, far), Vec3(1.0f, 0.0f, 0.0f), std::fabs(far), far, false);
        terrain.CreateGrassDisturbance(Vec3(2.0f, 0.0f, 2.0f), Vec3(far, 0.0f, 1.0f), 3.0f, far, false);
    }
    block->UpdateOffsetField(terrain, block->GetLayers(), 16, w, h);
    fuzz::SpringsStayFinite(*block);
    block->DestroyGrass(&terrain);
}

// The editor form the ground writes reads back into a ground that writes the same bytes.
void ReadsBackWhatItWrites(const Terrain& terrain)
{
    BinaryWriter written;
    terrain.Save(written);
    Terrain reread(nullptr);
    if (!fuzz::ReadsBackTheSame(
            written, [&reread](BinaryReader& r) { return reread.Load(r, 0); },
            [&reread](BinaryWriter& w) { reread.Save(w); }))
    {
        abort();
    }
}

// A record's name as an editor may spell it: the bytes choose backslashes and upper case.
std::string Spelled(const char* record, uint8_t how)
{
    std::string name = record;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if ((how & 1) != 0 && name[i] == '/')
        {
            name[i] = '\\';
        }
        if ((how & 2) != 0 && i % 3 == 0 && name[i] >= 'a' && name[i] <= 'z')
        {
            name[i] = char(name[i] - 'a' + 'A');
        }
    }
    return name;
}

// Retypes and adds layers by the bytes, in other spellings: a record is taken exactly when no
// other layer has it by any spelling (worked out here, not asked of the ground).
void Retype(Terrain& terrain, const uint8_t* data, size_t size)
{
    const auto held = [&terrain](const std::string& name, unsigned except)
    {
        std::string wanted = name;
        NormalizeFileName(wanted);
        for (unsigned other = 0; other < terrain.GetNumTextureLayers(); ++other)
        {
            const Terrain::TerrainLayer& layer = terrain.GetTerrainLayer(int(other));
            std::string have = layer.type != nullptr ? std::string(layer.type->GetObjectName()) : layer.name;
            NormalizeFileName(have);
            if (other != except && have == wanted)
            {
                return true;
            }
        }
        return false;
    };
    for (size_t k = 0; k < 3; ++k)
    {
        const uint8_t a = data[(k * 5 + 3) % size];
        const std::string name = Spelled(fuzz::kTerrainTypeRecords[(a >> 2) & 1], uint8_t(a >> 3));
        const unsigned layers = terrain.GetNumTextureLayers();
        if ((a & 3) == 0 || layers == 0)
        {
            const bool free = !held(name, layers);
            if (terrain.AddLayer(name) != free || terrain.GetNumTextureLayers() != layers + (free ? 1 : 0))
            {
                abort();
            }
            continue;
        }
        const unsigned layer = a % layers;
        if (terrain.SetLayerTerrainType(layer, name.c_str()) == held(name, layer))
        {
            abort();
        }
    }
}

// Sides at the bounds of what the stored forms hold, and just past them.
constexpr int kSides[] = {0, 1, 2, 3, 5, 17, 19, 33, 16384, 16385, 16386, -1, INT_MIN, INT_MAX};
// A resized ground stays this small, so that a wide side comes with one row.
constexpr uint64_t kMostResizedSamples = 1u << 16;

// 1 or 2^n + 1 samples, up to 16,385: worked out here, not asked of the ground.
bool Storable(int side)
{
    if (side == 1)
    {
        return true;
    }
    for (int n = 1; n <= 16384; n *= 2)
    {
        if (side == n + 1)
        {
            return true;
        }
    }
    return false;
}

// Sets one side and checks the ground took exactly the sides the forms hold.
void SetSide(Terrain& terrain, bool rows, int side)
{
    unsigned width = terrain.GetNumXSamples();
    unsigned height = terrain.GetNumYSamples();
    if (Storable(side))
    {
        (rows ? height : width) = unsigned(side);
    }
    if (rows)
    {
        terrain.SetNumYSamples(side);
    }
    else
    {
        terrain.SetNumXSamples(side);
    }
    if (terrain.GetNumXSamples() != width || terrain.GetNumYSamples() != height)
    {
        abort();
    }
}

// Each side set to one the bytes choose; then both forms read back what the ground writes, at its
// size, and answer from its corners.
void Resize(Terrain& terrain, const uint8_t* data, size_t size)
{
    for (const bool rows : {false, true})
    {
        const int side = kSides[data[rows ? size - 1 : size / 2] % (sizeof(kSides) / sizeof(kSides[0]))];
        const uint64_t other = rows ? terrain.GetNumXSamples() : terrain.GetNumYSamples();
        if (Storable(side) && uint64_t(side) * other > kMostResizedSamples)
        {
            SetSide(terrain, !rows, 1);
        }
        SetSide(terrain, rows, side);
    }
    ReadsBackWhatItWrites(terrain);
    BinaryWriter runTime;
    terrain.SaveRunTimeFormat(runTime);
    TerrainRT shipped(nullptr);
    BinaryReader runTimeReader(runTime.GetBuffer(), runTime.GetLength());
    if (!shipped.Load(runTimeReader, 0) || shipped.GetNumXSamples() != terrain.GetNumXSamples() ||
        shipped.GetNumYSamples() != terrain.GetNumYSamples())
    {
        abort();
    }
    fuzz::FarQueriesAnswerFromTheCorners(terrain);
    fuzz::FarQueriesAnswerFromTheCorners(shipped);
}

} // namespace

// The engine first: its start leaves the object manager's records to the target.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started();
    fuzz::GrassObjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    fuzz::Started();
    ObjectManager* manager = fuzz::GrassObjects();
    {
        Terrain terrain(nullptr);
        BinaryReader reader(data, uint32_t(size));
        if (terrain.Load(reader, 0))
        {
            if (reader.GetOffset() > size)
            {
                abort();
            }
            const unsigned width = terrain.GetNumXSamples();
            const unsigned height = terrain.GetNumYSamples();
            for (unsigned layer = 0; layer <= terrain.GetNumTextureLayers(); ++layer)
            {
                terrain.GetLayerOpacity(layer, width, 0);
                terrain.GetLayerOpacity(layer, width > 1 ? width - 2 : 0, height > 1 ? height - 2 : 0);
            }
            terrain.IsImpassable(width, height);
            terrain.IsInvisible(int(width) - 1, int(height) - 1);
            ReadsBackWhatItWrites(terrain);
            BinaryWriter runTime;
            terrain.SaveRunTimeFormat(runTime);
            fuzz::FarQueriesAnswerFromTheCorners(terrain);
            Edit(terrain, data, size);
            Retype(terrain, data, size);
            ReadsBackWhatItWrites(terrain);
            Grow(terrain);
            Resize(terrain, data, size);
            if (terrain.GetNumTextureLayers() > 1)
            {
                terrain.DeleteLayer(0);
                terrain.MoveUpLayer(terrain.GetNumTextureLayers() - 1);
            }
        }
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
