#pragma once
// Writes world map files as the world's map reader takes them: "MAP", a version byte, the
// chunk area's length and chunks (regions, spawn points, quest files, region image
// locations, game chunks), then the level images kept inside the map at the offsets that the
// region records name. Levels kept beside the map are written as their own files.
#include "engine/math/vec3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class MapWriter
{
public:
    struct Region
    {
        std::string name;
        // Centre and half extents in whole units, in the region's own frame.
        std::array<int32_t, 3> center{0, 0, 0};
        std::array<int32_t, 3> halfExtents{8, 8, 8};
        std::array<int32_t, 3> offset{0, 0, 0};
        std::array<uint32_t, 4> id{0, 0, 0, 0};
        std::string zone;
        std::string shrine;
        std::string skybox;
        // The level image; empty for a region that has no level to write.
        std::string level;
        // Inside the map (at an offset after the chunk area) or beside it, as a file named
        // after the region.
        bool levelInside = true;
        // The minimap image's file bytes (any format the engine decodes), kept in the map
        // after the levels; empty for none.
        std::string minimap;
    };

    // The version byte; the reader's optional strings follow it (zone from 5, shrine from 7,
    // sky from 8).
    explicit MapWriter(int8_t version = 8) : mVersion(version) {}

    void AddRegion(const Region& region) { mRegions.push_back(region); }
    void AddSpawnPoint(int32_t regionIndex, const Vec3& position)
    {
        mSpawns.push_back({regionIndex, position});
    }
    void AddQuestFile(const std::string& name) { mQuestFiles.push_back(name); }
    // A chunk the engine does not know, for a game's handler; written after the known ones,
    // in the order added.
    void AddGameChunk(uint32_t id, const std::string& payload) { mGameChunks.push_back({id, payload}); }
    // Writes a region image table with one entry per region, pointing at each region's
    // minimap image (an empty entry for a region without one). Written anyway when a region
    // has a minimap image.
    void SetWriteImageTable(bool write) { mImageTable = write; }

    // The map file's bytes.
    std::string Build() const;
    // Writes the map and every level kept beside it into the folder; false on a write failure.
    bool WriteFiles(const std::string& folder, const std::string& mapName) const;

private:
    struct Spawn
    {
        int32_t region;
        Vec3 position;
    };
    struct GameChunk
    {
        uint32_t id;
        std::string payload;
    };

    int8_t mVersion;
    bool mImageTable = false;
    std::vector<Region> mRegions;
    std::vector<Spawn> mSpawns;
    std::vector<std::string> mQuestFiles;
    std::vector<GameChunk> mGameChunks;
};

} // namespace GAME
