// The editable ground's editor form from any bytes: the load reads only bytes that are present,
// and a ground that loads answers its layers, coverage and cells, writes both of its forms, takes
// edits of its heights and paint, finds its raised ground with a ray and grows grass on a block.
#include "grassrecords.h"
#include "groundray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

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
        terrain.SetBaseHeight(x, z, float(a) - float(b));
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

// The first block's grass, grown and given back to the ground.
void Grow(Terrain& terrain)
{
    TerrainBlock* block = terrain.GetBlock(0, 0);
    if (block == nullptr)
    {
        return;
    }
    block->CreateGrass(&terrain, block->GetLayers(), 0, 0, int(block->GetSamplesX()),
                       int(block->GetSamplesZ()), nullptr);
    block->UpdateOffsetField(terrain, block->GetLayers(), 16, int(block->GetSamplesX()),
                             int(block->GetSamplesZ()));
    block->DestroyGrass(&terrain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    // The engine first: its start leaves the object manager's records to the target.
    static fuzz::HeadlessEngine setup("terrain-fuzz");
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
            BinaryWriter editor;
            terrain.Save(editor);
            BinaryWriter runTime;
            terrain.SaveRunTimeFormat(runTime);
            Edit(terrain, data, size);
            Grow(terrain);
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
