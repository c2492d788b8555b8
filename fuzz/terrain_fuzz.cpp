// The editable ground's editor form from any bytes: the load reads only bytes that are present,
// and a ground that loads answers its layers, coverage and cells and writes both of its forms.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "terrain/terrain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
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
