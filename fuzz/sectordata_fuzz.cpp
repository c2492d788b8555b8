// A sector data file from outside bytes (a ".sd" beside a world file, or a map's chunk 24): it
// is read or refused, and whatever was read writes back, reads back whole (as many records of
// every kind, the same bytes written again) and is let go. The bytes after it are a
// level's sector-layer block painting those records, whatever sizes it claims (a side up to the
// longest a grid may have, with no cells, or past it): a block that is read answers every cell,
// the far ones included, with the record its table maps there, draws its overlay, keeps only the
// mappings of records that exist, and reads back as it writes.
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

namespace
{

constexpr uint64_t kMostCells = uint64_t(1) << 26;
// A grid as large as a region may be is legal, and only slow to write (fourteen bytes a cell,
// whatever the block carried) and to draw (a walk of every cell for each value of the layer):
// written and drawn while that stays small.
constexpr uint64_t kMostWalkedCells = uint64_t(1) << 20;

// Fourteen grids of this many cells take a gigabyte: a block claiming more cells than here is
// legal, but costs a run the memory of a whole level's worth of them.
constexpr uint64_t kMostFilledCells = uint64_t(1) << 22;

// The cells the block ahead claims, read past its tables; 0 for bytes that are no block.
uint64_t ClaimedCells(const BinaryReader& ahead)
{
    BinaryReader block(ahead.GetCursor(), ahead.GetRemaining());
    if (block.GetRemaining() < 8)
    {
        return 0;
    }
    block.ReadUInt32();
    const int32_t layers = block.ReadInt32();
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        if (block.GetRemaining() < 4 ||
            !block.Skip(uint32_t(std::min<uint64_t>(uint64_t(block.ReadUInt32()) * 17, UINT32_MAX))))
        {
            return 0;
        }
    }
    if (block.GetRemaining() < 8)
    {
        return 0;
    }
    const uint64_t width = block.ReadUInt32();
    return width * block.ReadUInt32();
}

template <class Saved> std::string Bytes(const Saved& saved)
{
    BinaryWriter writer;
    saved.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// What a save of the records accepted reads back whole.
void RequireReadBack(const SectorDataManager& manager)
{
    const std::string saved = Bytes(manager);
    SectorDataManager reread;
    BinaryReader back(saved.data(), uint32_t(saved.size()));
    bool whole = reread.Load(back, "fuzz.sd") && back.GetRemaining() == 0;
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        whole = whole && reread.GetNumSectorData(kind) == manager.GetNumSectorData(kind);
    }
    if (!whole || Bytes(reread) != saved)
    {
        abort();
    }
    reread.Unload();
}

void Query(const SectorLayers& layers)
{
    const unsigned w = layers.GetWidth();
    const unsigned h = layers.GetHeight();
    if (w > kMostCells || h > kMostCells || uint64_t(w) * h > kMostCells)
    {
        abort();
    }
    const int lastX = int(w) - 1;
    const int lastZ = int(h) - 1;
    for (int layer = -1; layer <= SectorLayers::kNumLayers; ++layer)
    {
        const uint8_t* cells = layers.GetLayerCells(layer);
        for (const int x : {INT_MIN, -1, 0, lastX, int(w), INT_MAX})
        {
            for (const int z : {INT_MIN, -1, 0, lastZ, int(h), INT_MAX})
            {
                UniqueId expected;
                if (cells != nullptr && w > 0 && h > 0)
                {
                    const size_t cell = size_t(std::clamp(x, 0, lastX)) + size_t(std::clamp(z, 0, lastZ)) * w;
                    expected = layers.GetUniqueIdForValue(unsigned(layer), cells[cell]);
                }
                if (!(layers.GetTargetId(layer, x, z) == expected))
                {
                    abort();
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    // The mappings are checked against the engine's records, as the world checks them.
    static Engine engine;
    gEngine = &engine;
    SectorDataManager& manager = engine.GetSectorDataManager();
    BinaryReader reader(data, uint32_t(size));
    manager.Load(reader, "fuzz.sd");
    RequireReadBack(manager);

    SectorLayers layers;
    if (ClaimedCells(reader) <= kMostFilledCells && layers.Load(reader))
    {
        Query(layers);
        const uint64_t cells = uint64_t(layers.GetWidth()) * layers.GetHeight();
        if (cells * SectorLayers::kNumLayers <= kMostWalkedCells)
        {
            const std::string saved = Bytes(layers);
            SectorLayers reread;
            BinaryReader again(saved.data(), uint32_t(saved.size()));
            if (!reread.Load(again) || again.GetRemaining() != 0 || Bytes(reread) != saved)
            {
                abort();
            }
        }

        // A canvas costs more to make than most overlays to draw.
        static GraphicsCanvas canvas(nullptr, nullptr);
        static GraphicsPrimitiveDrawer drawer(canvas);
        for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer)
        {
            if (cells * (layers.GetValueTable(layer).size() + 1) > kMostWalkedCells)
            {
                continue;
            }
            manager.SetCurrentLayer(layer);
            layers.Render(drawer);
        }
        layers.ValidateMapping();
        for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer)
        {
            for (const SectorLayers::ValueEntry& entry : layers.GetValueTable(layer))
            {
                if (!manager.IsValidSectorValue(unsigned(layer), entry.id))
                {
                    abort();
                }
            }
        }
        Query(layers);
    }
    manager.Unload();
    return 0;
}
