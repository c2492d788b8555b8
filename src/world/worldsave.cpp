// The world's editable form: writing the world file and reading one back into regions.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "objects/eventmanager.h"
#include "world/instancegroupmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/world.h"
#include "world/worldfile.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

constexpr uint32_t kWorldFileHeader = 0x094C5257; // "WRL" and version 9
constexpr uint32_t kSaveBlockSize = 0x100000;

// The blocks of the writer, end to end.
mem::vector<uint8_t> Flatten(const ChunkedBinaryWriter& writer)
{
    mem::vector<uint8_t> bytes(writer.GetPosition());
    uint32_t done = 0;
    for (const uint8_t* block : writer.GetBlocks())
    {
        const uint32_t take = std::min(writer.GetBlockSize(), writer.GetPosition() - done);
        std::memcpy(bytes.data() + done, block, take);
        done += take;
    }
    return bytes;
}

} // namespace

bool World::GetWritePath(const std::string& name, std::string& path)
{
    FileSystem* fileSystem = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (fileSystem == nullptr)
    {
        path = name;
        return !name.empty();
    }
    return fileSystem->GetWritePath(name.c_str(), path);
}

std::string World::GetSectorDataFileName(const std::string& worldFileName)
{
    const size_t dot = worldFileName.rfind('.');
    return (dot == std::string::npos ? worldFileName : worldFileName.substr(0, dot)) + ".sd";
}

bool World::Save()
{
    // A region its reader would refuse would leave the world on the next load, and the regions
    // after it would lose their icons.
    for (const Region* region : mRegions)
    {
        if (!Region::IsValidBox(region->GetBoundingBox()))
        {
            const ABBox& box = region->GetBoundingBox();
            LogRelease(kLogError,
                       "World: region %s has the box (%g, %g, %g) +- (%g, %g, %g), which %s could not hold; "
                       "the file is left as it was.",
                       region->GetName().c_str(), double(box.center.x), double(box.center.y),
                       double(box.center.z), double(box.halfExtents.x), double(box.halfExtents.y),
                       double(box.halfExtents.z), mFileName.c_str());
            return false;
        }
    }
    ChunkedBinaryWriter writer(kSaveBlockSize);
    writer.WriteUInt32(kWorldFileHeader);

    writer.BeginChunk(WorldFile::kChunkQuestFiles);
    writer.WriteUInt32(uint32_t(mQuestFiles.size()));
    for (const std::string& name : mQuestFiles)
    {
        writer.WriteString(name);
    }
    writer.EndChunk();

    writer.BeginChunk(WorldFile::kChunkRegions);
    writer.WriteInt32(int32_t(mRegions.size()));
    for (const Region* region : mRegions)
    {
        region->Save(writer);
    }
    writer.EndChunk();

    writer.BeginChunk(WorldFile::kChunkIcons);
    for (const Region* region : mRegions)
    {
        region->SaveRegionIcon(writer);
    }
    writer.EndChunk();

    writer.BeginChunk(WorldFile::kChunkInstanceGroups);
    InstanceGroupManager::Get()->Save(writer);
    writer.EndChunk();

    if (writer.HasFailed())
    {
        LogRelease(kLogError, "World: could not build the image of %s; the file is left as it was.",
                   mFileName.c_str());
        return false;
    }
    std::string path;
    if (!GetWritePath(mFileName, path))
    {
        LogRelease(kLogError, "World: no source of the file system can write %s.", mFileName.c_str());
        return false;
    }
    const mem::vector<uint8_t> bytes = Flatten(writer);
    if (!AtomicWriteFile(path, bytes.data(), unsigned(bytes.size()), true))
    {
        LogRelease(kLogError, "World: could not write %s; the file is left as it was.", mFileName.c_str());
        return false;
    }
    if (gEngine == nullptr)
    {
        return true;
    }
    const std::string sectorName = GetSectorDataFileName(mFileName);
    std::string sectorPath;
    if (!GetWritePath(sectorName, sectorPath))
    {
        LogRelease(kLogError, "World: no source of the file system can write %s.", sectorName.c_str());
        return false;
    }
    return gEngine->GetSectorDataManager().Save(sectorPath.c_str());
}

void World::ValidateSectorLayers()
{
    for (Region* region : mRegions)
    {
        if (!region->IsLevelLoaded())
        {
            continue;
        }
        // Taken as a use of the region, under its lock; null while a load holds it.
        if (Level* level = region->GetLevel(false))
        {
            level->GetSectorLayers().ValidateMapping();
        }
    }
}

bool World::LoadWorldFile(File* file)
{
    FileSystem* fileSystem = gEngine->GetFileSystem();
    // A world may have no sector data yet; but one whose sector data does not read is not
    // loaded, nor any part of that data: the next save would store only what was read of it.
    const std::string sectorName = GetSectorDataFileName(mFileName);
    SectorDataManager& sectors = gEngine->GetSectorDataManager();
    if (fileSystem->DoesFileExist(sectorName.c_str()) && !sectors.Load(sectorName.c_str()))
    {
        LogRelease(kLogError, "World: its sector data %s did not read; %s is not loaded.", sectorName.c_str(),
                   mFileName.c_str());
        sectors.Unload();
        fileSystem->CloseFile(file);
        return false;
    }
    WorldFile worldFile;
    bool read = false;
    const unsigned length = file->GetLength();
    const void* bytes = file->Lock(0, length);
    if (bytes != nullptr)
    {
        BinaryReader reader(bytes, length);
        read = worldFile.Read(reader, mFileName);
        file->Unlock();
    }
    fileSystem->CloseFile(file);
    if (!read)
    {
        return false;
    }

    mQuestFiles.assign(worldFile.GetNumQuestFiles(), std::string());
    for (unsigned i = 0; i < worldFile.GetNumQuestFiles(); ++i)
    {
        mQuestFiles[i] = worldFile.GetQuestFile(i);
    }
    mRegions.reserve(worldFile.GetNumRegions());
    // The region made of each record, null for a refused one.
    mem::vector<Region*> byRecord;
    for (unsigned i = 0; i < worldFile.GetNumRegions(); ++i)
    {
        const WorldFile::Region& record = worldFile.GetRegion(i);
        if (record.refused)
        {
            byRecord.push_back(nullptr);
            continue;
        }
        Region* region = new Region(this, GetNumRegions(), record.name, record.box, record.offset, record.id);
        mRegions.push_back(region);
        byRecord.push_back(region);
        region->SetZoneRecord(record.zoneRecord);
        region->SetShrineRecord(record.shrineRecord);
        region->SetSkyboxRecord(record.skyboxRecord);
    }
    if (worldFile.GetIconDataSize() > 0)
    {
        BinaryReader icons(worldFile.GetIconData(), worldFile.GetIconDataSize());
        for (Region* region : byRecord)
        {
            const bool read = region != nullptr ? region->LoadRegionIcon(icons)
                                                : Region::SkipRegionIcon(icons, mFileName.c_str());
            if (!read)
            {
                break;
            }
        }
    }
    if (worldFile.GetInstanceDataSize() > 0)
    {
        BinaryReader groups(worldFile.GetInstanceData(), worldFile.GetInstanceDataSize());
        InstanceGroupManager::Get()->Load(groups, false, mFileName);
    }
    ComputeWorldBounds();
    GameEvent event;
    EventManager::Get()->Send(&event, kEventWorldLoaded);
    // The regions that were read are in place, but a world short of regions must not pass for
    // the file: an editor saving it would drop them for good.
    if (worldFile.HasLostRegions())
    {
        LogRelease(kLogError, "World file %s: regions were refused or cut short; the world is not whole.",
                   mFileName.c_str());
        return false;
    }
    return true;
}

} // namespace GAME
