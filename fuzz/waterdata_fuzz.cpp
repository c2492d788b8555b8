// A level's water data (chunk 9) from outside bytes, read into a fresh 90 x 90 water on the
// headless device in editor mode, then saved again when it was read whole.
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/water.h"
#include "terrain/watertypemanager.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    static fuzz::HeadlessEngine* headless = []
    {
        auto* engine = new fuzz::HeadlessEngine("waterdata-fuzz");
        engine->engine.SetEditorMode(true);
        return engine;
    }();
    (void)headless;
    {
        Water water(nullptr);
        water.Initialize(90, 90, nullptr, nullptr);
        BinaryReader reader(data, uint32_t(size));
        if (water.Load(reader))
        {
            water.UpdateWaveSets(16);
            BinaryWriter writer;
            water.Save(writer);
        }
    }
    return 0;
}
