// A water layer record from outside bytes (the level's water data carries them) read into a
// 60 x 40 water with one registered type, then written back: the record it writes reads back
// into a layer that writes the same bytes.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "samebytes.h"
#include "terrain/waterlayer.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    static WaterType* type = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    (void)type;
    WaterElementSpace space(Vec2(30.0f, 20.0f), Vec2(30.0f, 30.0f));
    BinaryReader reader(data, uint32_t(size));
    WaterLayer layer(0, 7, 5, 9.0f, space, nullptr, nullptr);
    if (layer.Load(reader, 1))
    {
        BinaryWriter writer;
        layer.Save(writer);
        WaterLayer reread(0, 7, 5, 9.0f, space, nullptr, nullptr);
        if (!fuzz::ReadsBackTheSame(
                writer, [&reread](BinaryReader& r) { return reread.Load(r, 1); },
                [&reread](BinaryWriter& w) { reread.Save(w); }))
        {
            abort();
        }
        layer.MirrorXZ();
    }
    return 0;
}
