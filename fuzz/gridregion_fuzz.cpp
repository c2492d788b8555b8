// Grid blocks from any bytes: the load reads only bytes that are present, whatever the sizes,
// names and chunk lengths claim; a block that loads saves and loads again to the same bytes.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "level_records.h"
#include "world/gridregion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
    {
        return 0;
    }
    ObjectManager* manager = fuzz::LevelObjects();
    {
        GridRegion grid;
        BinaryReader reader(data, uint32_t(size));
        if (grid.Load(reader))
        {
            grid.PostLoad();
            BinaryWriter first;
            grid.Save(first);
            GridRegion again;
            BinaryReader back(first.GetBuffer(), first.GetLength());
            BinaryWriter second;
            if (!again.Load(back))
            {
                abort();
            }
            again.Save(second);
            if (first.GetLength() != second.GetLength() ||
                std::memcmp(first.GetBuffer(), second.GetBuffer(), first.GetLength()) != 0)
            {
                abort();
            }
            grid.Rotate();
        }
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
