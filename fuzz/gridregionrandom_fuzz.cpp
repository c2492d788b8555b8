// Random grid blocks from any bytes: the load reads only what is present, refuses sizes over the
// grid's maxima, lays its rooms out inside the lattice and writes back the size it took.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "world/gridregionrandom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    {
        GridRegionRandom grid;
        BinaryReader reader(data, uint32_t(size));
        if (grid.Load(reader))
        {
            const int w = grid.GetWidthInCells();
            const int h = grid.GetHeightInCells();
            const int d = grid.GetDepthInCells();
            // The block written back holds the size read, without laying out a second grid.
            BinaryWriter writer;
            grid.Save(writer);
            BinaryReader again(writer.GetBuffer(), writer.GetLength());
            std::string name;
            const bool named = again.ReadInt32() == 1 && again.ReadString(name);
            if (!named || name != grid.GetSystemFileName() || again.ReadInt32() != w ||
                again.ReadInt32() != h || again.ReadInt32() != d || again.GetRemaining() != 0)
            {
                std::abort();
            }
            if (h > 0)
            {
                grid.IsRoomConnected(GridRegionRandom::Room{0, 0, w, d, 0}, h - 1);
            }
        }
    }
    fuzz::DestroyAllObjects(manager);
    return 0;
}
