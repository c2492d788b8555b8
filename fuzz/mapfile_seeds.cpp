// Seeds for world map files, written with the tools' map writer: empty maps of each version
// rule, regions with levels inside and beside the map, spawn points, quest files and game
// chunks (one for the fuzz target's handler), and places and boxes near the float range.
#include "engine/math/abbox.h"
#include "level_records.h"
#include "lib/mapwriter.h"
#include "seedfile.h"
#include "world/level.h"
#include "world/region.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace GAME;

namespace
{

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t word : words)
    {
        out.append(reinterpret_cast<const char*>(&word), 4);
    }
    return out;
}

// An empty space's level image, as the level writer stores it.
std::string EmptyLevel(const std::filesystem::path& dir)
{
    GAME::Region space(ABBox(Vec3(), Vec3(32.0f, 32.0f, 32.0f)));
    const std::filesystem::path path = dir / "space.lvl.tmp";
    if (!space.GetLevelPtr()->Save(path.string().c_str(), false))
    {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// A level image with entities on both sides near the float range between two near the origin
// (the level places and saves none there: markers stand in and are replaced).
std::string FarLevel(const std::filesystem::path& dir)
{
    constexpr float kMarker = 7001.0f;
    ObjectManager* manager = fuzz::LevelObjects();
    GAME::Region space(ABBox(Vec3(), Vec3(32.0f, 32.0f, 32.0f)));
    for (const float x : {1.0f, kMarker, -kMarker, 2.0f})
    {
        if (auto* entity = manager->CreateObjectFromFile<Entity>(fuzz::kLevelRecords[1]))
        {
            space.GetLevelPtr()->AddEntity(
                entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, 0, 1)));
        }
    }
    const std::filesystem::path path = dir / "far.lvl.tmp";
    const bool saved = space.GetLevelPtr()->Save(path.string().c_str(), false);
    space.GetLevelPtr()->Unload(false);
    fuzz::DestroyAllObjects(manager);
    if (!saved)
    {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    fuzz::ReplaceFloat(bytes, kMarker, 3e38f);
    fuzz::ReplaceFloat(bytes, -kMarker, -3e38f);
    return bytes;
}

MapWriter::Region MapRegion(const std::string& name, int x, const std::string& level, bool inside)
{
    MapWriter::Region region;
    region.name = name;
    region.offset = {x, 0, 0};
    region.id = {uint32_t(x) + 1, 0, 0, 7};
    region.zone = "records/zone.dbr";
    region.shrine = "records/shrine.dbr";
    region.level = level;
    region.levelInside = inside;
    return region;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    int index = 0;
    const auto save = [&dir, &index](const MapWriter& writer)
    {
        const std::string bytes = writer.Build();
        std::ofstream(dir / ("map" + std::to_string(index++)), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    };

    for (int8_t version : {4, 5, 7, 8})
    {
        save(MapWriter(version));
    }

    MapWriter full(8);
    full.AddRegion(MapRegion("inside.lvl", 0, EmptyLevel(dir), true));
    full.AddRegion(MapRegion("beside.lvl", 64, "LVL", false));
    full.AddSpawnPoint(0, Vec3(1.0f, 2.0f, 3.0f));
    full.AddSpawnPoint(5, Vec3());
    full.AddQuestFile("quests/main.qst");
    full.AddGameChunk(0x500, Words({2, 10, 20}));
    full.AddGameChunk(0x777, "unhandled");
    full.SetWriteImageTable(true);
    save(full);

    MapWriter older(5);
    older.AddRegion(MapRegion("a", -32, "", true));
    older.AddRegion(MapRegion("b", 32, "", true));
    older.AddGameChunk(22, "old minimap");
    older.AddGameChunk(17, Words({0, 0}));
    save(older);

    // Regions with minimap images kept after the levels, one of them without.
    MapWriter images(8);
    MapWriter::Region pictured = MapRegion("pictured.lvl", 0, EmptyLevel(dir), true);
    pictured.minimap = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20\x08", 18) + std::string(8, '\x7f');
    images.AddRegion(pictured);
    images.AddRegion(MapRegion("plain.lvl", 64, "", true));
    save(images);

    // A level naming places near the float range, a region centred far outside any region's
    // frame, and a spawn point near the float range.
    MapWriter far(8);
    far.AddRegion(MapRegion("far.lvl", 0, FarLevel(dir), true));
    MapWriter::Region distant = MapRegion("distant.lvl", 64, "", true);
    distant.center = {2000000000, 0, -2000000000};
    far.AddRegion(distant);
    far.AddSpawnPoint(0, Vec3(3e38f, 0.0f, -3e38f));
    far.AddSpawnPoint(0, Vec3(1.0f, 0.0f, 1.0f));
    save(far);
    return 0;
}
