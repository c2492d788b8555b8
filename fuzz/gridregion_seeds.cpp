// Seeds for grid blocks, written by the grid's own Save: an empty grid, a walled grid of two
// floors with features and variations, the same block in the older versions 1 and 2, and one
// with portal records.
#include "io/binarywriter.h"
#include "level_records.h"
#include "objects/uniqueid.h"
#include "seedfile.h"
#include "world/gridregion.h"
#include "world/regionid.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

std::string Saved(const GridRegion& grid)
{
    BinaryWriter writer;
    grid.Save(writer);
    return Bytes(writer);
}

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    fuzz::SaveSeed(path, bytes);
}

// The lattice body of an older version: the saved body without its variations.
std::string OldBlock(const GridRegion& grid, int version)
{
    const std::string saved = Saved(grid);
    // Version word, chunk id and length, then the body; the variations end it.
    const size_t cells =
        size_t(grid.GetWidthInCells()) * size_t(grid.GetHeightInCells()) * size_t(grid.GetDepthInCells());
    int32_t bodyLength = 0;
    std::memcpy(&bodyLength, saved.data() + 8, 4);
    const std::string body = saved.substr(12, size_t(bodyLength) - cells * 4);
    BinaryWriter writer;
    writer.WriteInt32(version);
    if (version >= 2)
    {
        writer.BeginChunk(1);
    }
    writer.WriteBytes(body.data(), int(body.size()));
    if (version >= 2)
    {
        writer.EndChunk();
    }
    return Bytes(writer);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    fuzz::LevelObjects();

    GridRegion grid;
    Write(dir / "empty", Saved(grid));

    grid.SetSystem(fuzz::kGridSystemRecord);
    grid.Resize(4, 2, 3);
    for (int y = 0; y < 2; ++y)
    {
        for (int i = 0; i <= 8; ++i)
        {
            grid.SetLatticeValue(i, y, 0, 1);
            grid.SetLatticeValue(i, y, 6, 1);
        }
        for (int k = 0; k <= 6; ++k)
        {
            grid.SetLatticeValue(0, y, k, 1);
            grid.SetLatticeValue(8, y, k, 2);
        }
        for (int x = 0; x < 4; ++x)
        {
            for (int z = 0; z < 3; ++z)
            {
                grid.SetCellFloor(x, y, z, int8_t(1 + (x + z) % 2));
            }
        }
    }
    grid.SetCellFeature(1, 1, 1, 1, 3);
    grid.SetCellFeature(2, 0, 2, 4, -1);
    grid.SetCellVariation(3, 0, 0, 2);
    grid.SetCellVariation(0, 1, 2, 7);
    Write(dir / "walled", Saved(grid));
    Write(dir / "walled-v1", OldBlock(grid, 1));
    Write(dir / "walled-v2", OldBlock(grid, 2));

    // Portal records follow the lattice in a chunk of their own.
    BinaryWriter portals;
    portals.BeginChunk(2);
    portals.WriteUInt32(2);
    for (int32_t n = 0; n < 2; ++n)
    {
        portals.WriteUniqueId(UniqueId(1, 2, 3, uint32_t(n)));
        portals.WriteUniqueId(UniqueId(5, 6, 7, uint32_t(n)));
        RegionId(9, 10, 11, 12).Write(portals);
        portals.WriteInt32(n);
        portals.WriteInt32(0);
        portals.WriteInt32(n + 1);
    }
    portals.EndChunk();
    Write(dir / "portals", Saved(grid) + Bytes(portals));
    return 0;
}
