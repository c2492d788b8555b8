// Seeds for the tile layers: the layers the tile builder makes of flat ground, stacked floors
// and ground with a crate carved out of it.
#include "engine/math/abbox.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navtilebuilder.h"
#include "seedfile.h"

#include <string>
#include <vector>

// Each of the three scenes goes to the tile builder as tile 0, 0 with the same bounds; the buffer
// it returns is split into layers, and each layer becomes a seed. Exit code 2 means no seed
// folder, 1 a failed build or no layer at all.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    GAME::NavGround flat;
    flat.AddQuad(0.0f, 0.0f, 32.0f, 32.0f, 0.0f);
    GAME::NavGround floors;
    GAME::AddStackedFloors(floors);
    const GAME::OBBox crate = GAME::MakeSeedCrate();
    const struct
    {
        GAME::NavGround* ground;
        // The third tile reuses the flat ground, so only its box sets it apart from the first.
        std::vector<GAME::OBBox> boxes;
    } tiles[] = {{&flat, {}}, {&floors, {}}, {&flat, {crate}}};

    GAME::NavTileBuilder builder;
    const GAME::ABBox bounds(GAME::Vec3(16.0f, 0.0f, 16.0f), GAME::Vec3(17.75f, 10.0f, 17.75f));
    // Runs on across tiles, so a later tile's layers never overwrite an earlier one's.
    int index = 0;
    for (const auto& tile : tiles)
    {
        uint8_t* data = nullptr;
        unsigned size = 0;
        if (builder.BuildTileLayers(0, 0, bounds, {tile.ground->GetMesh()}, tile.boxes, {}, data, size) !=
            GAME::NavTileBuilder::kSuccess)
        {
            return 1;
        }
        for (const auto& layer : GAME::SplitNavLayers(data, size))
        {
            GAME::fuzz::SaveSeed(dir / ("layer_" + std::to_string(index++)), layer);
        }
        delete[] data;
    }
    return index > 0 ? 0 : 1;
}
