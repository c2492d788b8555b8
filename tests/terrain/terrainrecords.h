#pragma once
// Terrain-type records for the terrain tests: a record archive the object manager reads while
// the holder lives, every object it made destroyed when it goes; and a started headless engine
// whose file system reads a scratch data folder, for what terrains make on the render device.
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/objectsweep.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/filesystem.h"
#include "lib/databasewriter.h"
#include "lib/mshwriter.h"
#include "objects/objectmanager.h"
#include "render/renderdevice.h"
#include "terrain/terrainrt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME::test
{

inline const char* const kGrassType = "records/terrain/grass.dbr";
inline const char* const kStoneType = "records/terrain/stone.dbr";
inline const char* const kSandType = "records/terrain/sand.dbr";
// A record of a class that is no terrain type.
inline const char* const kNotAType = "records/terrain/object.dbr";

using RecordTexts = std::vector<std::pair<std::string, std::string>>;

class TerrainRecordArchive
{
public:
    // The grass, stone, sand and wrongly classed records, and the extra ones (name, text).
    explicit TerrainRecordArchive(const RecordTexts& extra, bool destroyManager)
        : mDestroyManager(destroyManager)
    {
        DatabaseWriter writer;
        writer.AddTextRecord(kGrassType, "Class,TerrainType,surfaceType,Grass,");
        writer.AddTextRecord(kStoneType, "Class,TerrainType,surfaceType,Stone,");
        writer.AddTextRecord(kSandType, "Class,TerrainType,surfaceType,Sand,");
        writer.AddTextRecord(kNotAType, "Class,Object,");
        for (const auto& [name, text] : extra)
        {
            writer.AddTextRecord(name, text);
        }
        const std::string image = writer.Build();
        EXPECT_TRUE(mArchive.Load(image.data(), image.size(), "terrain.arz"));
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&mArchive);
    }
    ~TerrainRecordArchive()
    {
        ObjectManager* manager = ObjectManager::Get();
        test::DestroyEveryObject(*manager);
        manager->GetTableDepot().SetDatabaseArchive(nullptr);
        if (mDestroyManager)
        {
            ObjectManager::Destroy();
        }
    }
    TerrainRecordArchive(const TerrainRecordArchive&) = delete;
    TerrainRecordArchive& operator=(const TerrainRecordArchive&) = delete;

private:
    DatabaseArchive mArchive;
    bool mDestroyManager;
};

// A terrain-type record growing blades of textures/blade.dds: no spacing, one variation, 0.5
// wide, tall as given, with the extra fields.
inline std::string BladeType(const std::string& extra, const char* height = "2.0")
{
    return "Class,TerrainType,BladeTextureFileName,textures/blade.dds,BladeSpacing,0,BladeVariations,1,"
           "BladeWidth,0.5,BladeHeight," +
           std::string(height) + "," + extra;
}

// A clutter mesh of that many vertices and two faces; the vertices are 32-byte records
// (position, texture coordinates, normal), zero unless given.
inline std::string ClutterMesh(uint32_t vertexCount, const std::string& vertexBytes = "")
{
    MshVertices vertices;
    vertices.attributes = {0, 4, 1};
    vertices.stride = 32;
    vertices.count = vertexCount;
    vertices.data = vertexBytes;
    vertices.data.resize(size_t(vertexCount) * vertices.stride, '\0');
    return BuildMshFile({{kMshChunkVertices, MshVertexPayload(vertices)},
                         {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {2, 1, uint16_t(vertexCount - 1)}},
                                                         {{0, 0, 2, 0, {}, {}}})},
                         {kMshChunkMaterials, MshMaterialPayload({{"shaders/none.ssh", {}}})},
                         {kMshChunkSections, MshSectionPayload({"rocks"})}});
}

// The clutter index buffer holds that many copies of a ClutterMesh of that many vertices.
inline void ExpectClutterCopies(RenderIndexBuffer* buffer, unsigned copies, unsigned meshVertices)
{
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->GetSize(), copies * 6u * 2u);
    const uint16_t* indices = buffer->Lock();
    ASSERT_NE(indices, nullptr);
    // The last copy's last face: (2, 1, n - 1) moved by (copies - 1) meshes.
    const unsigned last = (copies - 1) * meshVertices;
    EXPECT_EQ(indices[copies * 6 - 3], last + 2);
    EXPECT_EQ(indices[copies * 6 - 1], last + meshVertices - 1);
    buffer->Unlock();
}

inline bool LoadForm(TerrainRT& terrain, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return terrain.Load(reader, 0);
}

// Records without an engine.
class TerrainRecords : public ::testing::Test
{
protected:
    explicit TerrainRecords(const RecordTexts& extra = {}) : mRecords(extra, true) {}

    TerrainRecordArchive mRecords;
};

// A started headless engine reading the data folder, and the records.
class TerrainEngine : public ::testing::Test
{
protected:
    explicit TerrainEngine(const RecordTexts& extra = {})
    {
        std::filesystem::create_directories(mData);
        mFiles.AddSource(FileSystem::kPartitionMain, mData.string(), "", false, false, false);
        mEngine = StartGameEngine(mFolder.Path(), mFiles);
        mRecords = std::make_unique<TerrainRecordArchive>(extra, false);
    }
    ~TerrainEngine() override
    {
        mRecords.reset();
        DestroyGameEngine(mEngine);
    }

    void WriteData(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = mData / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    ScratchFolder mFolder{"engine-terrain"};
    const std::filesystem::path mData = std::filesystem::path(mFolder.Path()) / "data";
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    std::unique_ptr<TerrainRecordArchive> mRecords;
};

} // namespace GAME::test
