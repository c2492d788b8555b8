#pragma once
// Writes editor world files of any version the world reads, including those it no longer
// writes: "WRL", the version byte, then below version 5 an optional comment (2 on), the region
// count and plain region records (offsets as floats, version 3 with an extra block each), and
// from version 5 the chunks of quest files (27), regions (19), icons (21) and instance groups
// (17), each only when it has content or was asked for.
#include "engine/math/vec3.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME
{

class WorldFileWriter
{
public:
    struct Region
    {
        std::string name;
        Vec3 center;
        Vec3 halfExtents{8.0f, 8.0f, 8.0f};
        // Whole units; older versions store them as floats.
        std::array<int32_t, 3> offset{0, 0, 0};
        std::array<uint32_t, 4> id{0, 0, 0, 0};
        std::string zone;
        std::string shrine;
        std::string skybox;
        // The extra block of version 3.
        std::string extra;
    };

    explicit WorldFileWriter(int8_t version = 9) : mVersion(version) {}

    void AddRegion(const Region& region) { mRegions.push_back(region); }
    void AddQuestFile(const std::string& name) { mQuestFiles.push_back(name); }
    void SetComment(const std::string& comment) { mComment = comment; }
    // The raw payloads of the icon and instance-group chunks.
    void SetIcons(const std::string& payload) { mIcons = payload; }
    void SetInstanceGroups(const std::string& payload) { mGroups = payload; }
    // A chunk the reader does not know, written after the known ones.
    void AddUnknownChunk(uint32_t id, const std::string& payload) { mUnknown.push_back({id, payload}); }

    std::string Build() const;

    // One icon record as the region writes it.
    static std::string IconRecord(uint32_t header, uint32_t width, uint32_t height, const std::string& image);

private:
    struct Chunk
    {
        uint32_t id;
        std::string payload;
    };

    int8_t mVersion;
    std::string mComment;
    std::vector<Region> mRegions;
    std::vector<std::string> mQuestFiles;
    std::optional<std::string> mIcons;
    std::optional<std::string> mGroups;
    std::vector<Chunk> mUnknown;
};

} // namespace GAME
