// A terrain patch record from outside bytes (level and record files bring them): whatever the
// grid and layer counts claim, the record is refused or every layer can be read, painted,
// resized and written back.
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/terrainpatch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    static Engine* const engine = []
    {
        static Engine made;
        gEngine = &made;
        return &made;
    }();
    // Both readings: the editor keeps arrays for layers without data, the game does not.
    for (const bool editor : {false, true})
    {
        engine->SetEditorMode(editor);
        TerrainPatch patch(nullptr, 0.7f);
        BinaryReader reader(data, uint32_t(size));
        if (!patch.Read(reader))
        {
            continue;
        }
        const int w = patch.GetWidth();
        const int d = patch.GetDepth();
        std::vector<unsigned char> grid(size_t(w) * size_t(d));
        for (int i = 0; i < patch.GetNumLayers(); ++i)
        {
            patch.GetOpacity(i, 0, 0, w, d, grid.data());
            patch.GetLayerOpacityInterpolated(i, float(w) * 0.5f, float(d) * 0.5f);
        }
        patch.HasData();
        BinaryWriter writer;
        patch.Write(writer);
        if (w * d <= 4096)
        {
            patch.RebuildLayers(w + 3, d + 1);
        }
    }
    return 0;
}
