// Seeds for the pathing blobs: what the tile builder writes for flat ground, stacked floors and
// ground with a crate carved out of it, one and two tiles wide, the flat blob's header with tile
// ranges that are out of order, reach the largest int or span more tiles than the mesh holds, and
// the flat blob with its layers' stored bounds narrower than their cells in x and in z.
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navtilebuilder.h"
#include "seedfile.h"

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The blob with every layer's stored top along `axis` moved down to a quarter of its extent: after
// the blob's header, tile records of a 32-bit length each, holding layer records of the same kind.
std::vector<uint8_t> Narrowed(std::vector<uint8_t> blob, int axis)
{
    for (size_t tile = GAME::NavTileBuilder::kHeaderSize; tile + 4 <= blob.size();)
    {
        const size_t end = tile + 4 + Word(blob, tile);
        for (size_t layer = tile + 4; layer + 4 + sizeof(dtTileCacheLayerHeader) <= end;)
        {
            dtTileCacheLayerHeader header;
            std::memcpy(&header, blob.data() + layer + 4, sizeof header);
            header.bmax[axis] = header.bmin[axis] + (header.bmax[axis] - header.bmin[axis]) * 0.25f;
            std::memcpy(blob.data() + layer + 4, &header, sizeof header);
            layer += 4 + Word(blob, layer);
        }
        tile = end;
    }
    return blob;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    GAME::NavGround flat;
    flat.AddQuad(-8.0f, -8.0f, 72.0f, 40.0f, 0.0f);
    GAME::NavGround floors;
    GAME::AddStackedFloors(floors);
    const GAME::OBBox crate = GAME::MakeSeedCrate();
    const struct
    {
        GAME::NavGround* ground;
        std::vector<GAME::OBBox> boxes;
        float width;
    } regions[] = {{&flat, {}, 32.0f}, {&floors, {}, 32.0f}, {&flat, {crate}, 32.0f}, {&flat, {}, 64.0f}};

    GAME::NavTileBuilder builder;
    int index = 0;
    for (const auto& region : regions)
    {
        void* data = nullptr;
        unsigned size = 0;
        if (builder.BuildPathingData(GAME::Vec3(0.0f, -1.0f, 0.0f), GAME::Vec3(region.width, 10.0f, 32.0f),
                                     {region.ground->GetMesh()}, region.boxes, {}, {}, data,
                                     size) != GAME::NavTileBuilder::kSuccess ||
            data == nullptr)
        {
            return 1;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        const std::vector<uint8_t> blob(bytes, bytes + size);
        delete[] static_cast<uint8_t*>(data);
        GAME::fuzz::SaveSeed(dir / ("blob_" + std::to_string(index)), blob);
        if (index++ != 0)
        {
            continue;
        }
        GAME::fuzz::SaveSeed(dir / "narrow_x", Narrowed(blob, 0));
        GAME::fuzz::SaveSeed(dir / "narrow_z", Narrowed(blob, 2));
        // First tile x, first tile y, last tile x, last tile y, as the header stores them.
        const int32_t ranges[][4] = {
            {0, 0, 0x7fffffff, 0},
            {0, 0, 0, 0x7fffffff},
            {0, 0, -1, 0},
            {0, 0, 0, -1},
            {0, 0, 4096, 0},
            {0, 0, 64, 64},
            {-2, 0, 0x7fffffff, 0},
            {-67108864, -67108864, 67108863, 67108863},
            {67108863, 0, 67108863, 0},
        };
        int range = 0;
        for (const auto& tiles : ranges)
        {
            std::vector<uint8_t> header = blob;
            std::memcpy(header.data() + 8, tiles, sizeof tiles);
            GAME::fuzz::SaveSeed(dir / ("range_" + std::to_string(range++)), header);
        }
    }
    return 0;
}
