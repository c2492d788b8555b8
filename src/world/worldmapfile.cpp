// The world's map file: its header checks, its reader and the lock over the open file.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/filesystem.h"
#include "objects/eventmanager.h"
#include "platform/atomicreplace.h"
#include "ui/mapchunkcallback.h"
#include "world/instancegroupmanager.h"
#include "world/levelleftout.h"
#include "world/region.h"
#include "world/world.h"
#include "world/worldregiongrid.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace GAME
{

namespace
{

constexpr uint32_t kChunkRegions = 1;
constexpr uint32_t kChunkSpawnPoints = 16;
constexpr uint32_t kChunkInstanceGroups = 17;
constexpr uint32_t kChunkOldMinimap = 22;
constexpr uint32_t kChunkSectorData = 24;
constexpr uint32_t kChunkImageLocations = 25;
constexpr uint32_t kChunkQuestFiles = 27;

void SendWorldLoaded()
{
    GameEvent event;
    EventManager::Get()->Send(&event, World::kEventWorldLoaded);
}

// How many records of at least `minSize` bytes the reader can still hold; a count beyond it
// (or negative) is a truncated file, read as far as it goes.
uint32_t FittingMapCount(const BinaryReader& reader, int64_t count, uint32_t minSize, const std::string& file,
                         const char* what)
{
    const uint32_t fitting = reader.GetRemaining() / minSize;
    if (count < 0 || count > int64_t(fitting))
    {
        LogRelease(kLogError, "Map file %s is truncated: %lld %s where at most %u fit.", file.c_str(),
                   static_cast<long long>(count), what, fitting);
        return count < 0 ? 0u : fitting;
    }
    return uint32_t(count);
}

MapChunkCallback* FindChunkHandler(uint32_t id)
{
    if (gEngine == nullptr)
    {
        return nullptr;
    }
    const auto& handlers = gEngine->GetChunkCallbackMap();
    const auto found = handlers.find(id);
    return found != handlers.end() ? found->second : nullptr;
}

} // namespace

bool World::IsValidMapFile(const char* header, bool requireNewMap)
{
    const int8_t version = int8_t(header[3]);
    return std::memcmp(header, "MAP", 3) == 0 &&
           version > (requireNewMap ? GetOldMapFileVersionNumber() : int8_t(4));
}

bool World::IsValidWorldFile(const char* header)
{
    return std::memcmp(header, "WRL", 3) == 0;
}

bool World::InstallMapChunkCallback(MapChunkCallback* callback)
{
    return gEngine != nullptr && gEngine->InstallMapChunkCallback(callback);
}

File* World::LockMapFile()
{
    mMapFileLock.Enter();
    if (mMapFileInUse || mMapFile == nullptr)
    {
        // Null is never held: a holder asking again must free the lock with its one
        // UnlockMapFile, and a world without a map file has nothing to hold.
        mMapFileLock.Exit();
        return nullptr;
    }
    mMapFileInUse = true;
    return mMapFile;
}

void World::UnlockMapFile()
{
    mMapFileInUse = false;
    mMapFileLock.Exit();
}

bool World::Load(const char* name, bool buildConnectivity, bool requireNewMap)
{
    mFileName = name != nullptr ? name : "";
    mLeftOut.clear();
    mSectorDataPath.clear();
    mWorldFilePath.clear();
    mWorldFileRead = FileStamp();
    mSectorDataLeftOut = false;
    mSectorDataMissing = false;
    mCarriedChunks.clear();
    FileSystem* fileSystem = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (fileSystem == nullptr)
    {
        return false;
    }
    // Where a save under any spelling of the name would write it: what the load leaves out is
    // kept against this file, not against the name.
    std::string path;
    if (!GetWritePath(mFileName, path))
    {
        path.clear();
    }
    // A save killed between replacing the world file and its sector data left a new one beside
    // an old one: the pair is made whole, old or new, before either is read.
    if (!path.empty())
    {
        SettleInterruptedReplacements(path);
    }
    // Taken before the read: a write between the two leaves a stamp the save finds changed.
    const FileStamp stamp = GetFileStamp(path);
    File* file = fileSystem->OpenFile(mFileName.c_str(), kFileModeRead);
    // A source ahead of the one a save writes to (an archive) may serve the name: the file at
    // the write path is then another copy, weighed before a save replaces it.
    std::string read;
    if (file != nullptr && fileSystem->GetOpenFilePath(file, mFileName.c_str(), read) &&
        IsSameFilePath(read, path))
    {
        mWorldFilePath = path;
        mWorldFileStamp = stamp;
    }
    if (file == nullptr)
    {
        if (fileSystem->DoesFileExist(mFileName.c_str()))
        {
            LeaveOut("all of " + mFileName + ", which did not open", path);
        }
        return false;
    }
    char header[4] = {};
    const unsigned length = file->GetLength();
    const void* bytes = length >= 4 ? file->Lock(0, 4) : nullptr;
    if (bytes == nullptr)
    {
        LogRelease(kLogError, "World file %s is too short to hold a header.", mFileName.c_str());
        if (length > 0)
        {
            LeaveOut("all of " + mFileName + ", which did not read", path);
        }
        fileSystem->CloseFile(file);
        return false;
    }
    std::memcpy(header, bytes, 4);
    file->Unlock();

    if (IsValidMapFile(header, requireNewMap))
    {
        // Not read into the world, and not written by its Save: a world file written over the
        // map would take its levels and images with it. No line: the load itself lost nothing.
        mLeftOut.push_back({"the levels, images and game chunks of map file " + mFileName +
                                ", which a world file does not hold",
                            path});
        mMapFile = file;
        ClaimSharedData(true);
        if (!LoadMap())
        {
            return false;
        }
        if (buildConnectivity)
        {
            BuildConnectivity();
            CreateWorldGrid();
        }
        return true;
    }
    if (IsValidWorldFile(header))
    {
        // What the shared managers hold from here on is this world's, not the one's before.
        ClaimSharedData(true);
        return LoadWorldFile(file, path);
    }
    LeaveOut("all of " + mFileName + ", which is neither a map nor a world file this engine reads", path);
    fileSystem->CloseFile(file);
    return false;
}

bool World::LoadMap()
{
    if (mMapFile == nullptr)
    {
        return false;
    }
    const void* head = mMapFile->GetLength() >= 8 ? mMapFile->Lock(0, 8) : nullptr;
    if (head == nullptr)
    {
        LogRelease(kLogError, "Map file %s is too short to hold a header.", mFileName.c_str());
        return false;
    }
    char header[8];
    std::memcpy(header, head, 8);
    mMapFile->Unlock();
    const int8_t version = int8_t(header[3]);
    if (std::memcmp(header, "MAP", 3) != 0 || version < 4)
    {
        return false;
    }
    uint32_t areaLength = 0;
    std::memcpy(&areaLength, header + 4, 4);
    const uint32_t present = mMapFile->GetLength() - 8;
    if (areaLength > present)
    {
        LogRelease(kLogError, "Map file %s is truncated: its chunks claim %u bytes, %u are present.",
                   mFileName.c_str(), areaLength, present);
        areaLength = present;
    }

    struct SpawnPoint
    {
        int32_t region;
        Vec3 position;
    };
    mem::vector<SpawnPoint> spawns;
    // Offset and size of each region's minimap image, in table order.
    mem::vector<std::pair<uint32_t, uint32_t>> imageLocations;
    // The table index of the region made of each region record, -1 for a refused record: spawn
    // points and images name regions by their record.
    mem::vector<int> recordRegions;
    const void* area = areaLength != 0 ? mMapFile->Lock(8, areaLength) : nullptr;
    if (area != nullptr)
    {
        BinaryReader reader(area, areaLength);
        while (reader.GetOffset() < areaLength)
        {
            if (reader.GetRemaining() < 8)
            {
                LogRelease(kLogError, "Map file %s is truncated inside a chunk header.", mFileName.c_str());
                break;
            }
            const uint32_t id = reader.ReadUInt32();
            const int32_t length = reader.ReadInt32();
            if (length < 0 || uint32_t(length) > reader.GetRemaining())
            {
                LogRelease(kLogError, "Map file %s is truncated: chunk %u claims %d bytes, %u are left.",
                           mFileName.c_str(), id, length, reader.GetRemaining());
                break;
            }
            const uint32_t end = reader.GetOffset() + uint32_t(length);
            switch (id)
            {
            case kChunkRegions:
                ReadMapRegions(reader, version, recordRegions);
                break;
            case kChunkSpawnPoints:
            {
                const uint32_t count =
                    FittingMapCount(reader, reader.ReadInt32(), 16, mFileName, "spawn points");
                for (uint32_t i = 0; i < count; ++i)
                {
                    SpawnPoint point;
                    point.region = reader.ReadInt32();
                    reader.ReadVec3(point.position);
                    spawns.push_back(point);
                }
                break;
            }
            case kChunkOldMinimap:
                LogUncategorised(kLogWarning,
                                 "Map file is using old mini-map data format. Mini-map will not be "
                                 "loaded, please rebuild the .wrl file.");
                reader.Skip(uint32_t(length));
                break;
            case kChunkInstanceGroups:
                if (length > 0)
                {
                    // Over the chunk's own bytes: a damaged block cannot spill into the next chunk.
                    BinaryReader groups(reader.GetCursor(), uint32_t(length));
                    InstanceGroupManager::Get()->Load(groups, false, mFileName);
                }
                reader.Skip(uint32_t(length));
                break;
            case kChunkSectorData:
            {
                // Bounded to the chunk, so a damaged block cannot read into the next one.
                BinaryReader block(reader.GetCursor(), uint32_t(length));
                SectorDataManager* sectors = gEngine != nullptr ? &gEngine->GetSectorDataManager() : nullptr;
                if (sectors != nullptr &&
                    (!sectors->Load(block, mFileName.c_str()) || sectors->GetBytesPastBlocks() > 0))
                {
                    LogRelease(kLogError, "Map file %s: its sector data did not read in full.",
                               mFileName.c_str());
                    mSectorDataLeftOut = true;
                }
                reader.Skip(uint32_t(length));
                break;
            }
            case kChunkImageLocations:
            {
                reader.Skip(4);
                const uint32_t count =
                    FittingMapCount(reader, reader.ReadInt32(), 8, mFileName, "region images");
                imageLocations.clear();
                for (uint32_t i = 0; i < count; ++i)
                {
                    const uint32_t offset = reader.ReadUInt32();
                    imageLocations.push_back({offset, reader.ReadUInt32()});
                }
                break;
            }
            case kChunkQuestFiles:
                ReadMapQuestFiles(reader);
                break;
            default:
            {
                MapChunkCallback* handler = FindChunkHandler(id);
                if (handler == nullptr)
                {
                    reader.Skip(uint32_t(length));
                    break;
                }
                // The handler reads from a reader of its own over the whole area, so that
                // whatever it reads, the chunks after it are read from where they start.
                BinaryReader payload(area, areaLength);
                payload.SetOffset(reader.GetOffset());
                handler->HandleChunk(payload);
                if (payload.GetOffset() != end)
                {
                    LogRelease(kLogError,
                               "Map file %s: the handler of chunk %u stopped at %d bytes of its %d; "
                               "reading goes on after the chunk.",
                               mFileName.c_str(), id, int(payload.GetOffset()) - int(end - uint32_t(length)),
                               length);
                }
                reader.SetOffset(end);
                break;
            }
            }
            if (reader.HasFailed())
            {
                LogRelease(kLogError, "Map file %s is truncated inside chunk %u.", mFileName.c_str(), id);
                break;
            }
        }
        mMapFile->Unlock();
    }

    ComputeWorldBounds();
    if (!imageLocations.empty() && imageLocations.size() != recordRegions.size())
    {
        LogRelease(kLogError, "Map file %s: %u region images for %u regions; no region gets its image.",
                   mFileName.c_str(), unsigned(imageLocations.size()), unsigned(recordRegions.size()));
    }
    else
    {
        // Whether each range lies inside the file is checked when the image is read.
        for (size_t i = 0; i < imageLocations.size(); ++i)
        {
            if (Region* region = GetRegion(recordRegions[i]))
            {
                region->SetMinimapData(imageLocations[i].first, imageLocations[i].second);
            }
        }
    }
    for (const SpawnPoint& point : spawns)
    {
        const bool named = point.region >= 0 && size_t(point.region) < recordRegions.size();
        Region* region = named ? GetRegion(recordRegions[size_t(point.region)]) : nullptr;
        if (region == nullptr)
        {
            LogRelease(kLogError, "Map file %s: a spawn point names region %d, which does not exist.",
                       mFileName.c_str(), point.region);
            continue;
        }
        if (!Region::IsValidPosition(point.position))
        {
            LogRelease(
                kLogError,
                "Map file %s: a spawn point of region %d lies at (%g, %g, %g), not finite or beyond %g; "
                "it is refused.",
                mFileName.c_str(), point.region, double(point.position.x), double(point.position.y),
                double(point.position.z), double(Region::kMaxCoordinate));
            continue;
        }
        WorldCoords coords(region);
        coords.origin.position = point.position;
        mPlayerSpawnPoints.push_back(coords);
    }
    SendWorldLoaded();
    return true;
}

void World::ReadMapRegions(BinaryReader& reader, int8_t version, mem::vector<int>& recordRegions)
{
    // Box, offset and id, the name and the level's offset and size, and the optional strings'
    // length words.
    const uint32_t minRecord =
        24 + 12 + 16 + 4 + 8 + 4 * uint32_t((version >= 5) + (version >= 7) + (version >= 8));
    const uint32_t count = FittingMapCount(reader, reader.ReadInt32(), minRecord, mFileName, "regions");

    // A second region chunk replaces the regions of the first; no grid may keep them.
    mRegionGrid.reset();
    for (Region* region : mRegions)
    {
        delete region;
    }
    mRegions.clear();
    mRegionIndexById.clear();
    mRegions.reserve(count);
    recordRegions.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        int32_t box[6];
        for (int32_t& value : box)
        {
            value = reader.ReadInt32();
        }
        IntVec3 offset;
        offset.x = reader.ReadInt32();
        offset.y = reader.ReadInt32();
        offset.z = reader.ReadInt32();
        RegionId id;
        id.Read(reader);
        std::string zone;
        std::string shrine;
        std::string skybox;
        std::string name;
        if (version >= 5)
        {
            reader.ReadString(zone);
        }
        if (version >= 7)
        {
            reader.ReadString(shrine);
        }
        if (version >= 8)
        {
            reader.ReadString(skybox);
        }
        reader.ReadString(name);
        const uint32_t levelOffset = reader.ReadUInt32();
        const uint32_t levelSize = reader.ReadUInt32();
        if (reader.HasFailed())
        {
            break;
        }
        const ABBox regionBox{Vec3(float(box[0]), float(box[1]), float(box[2])),
                              Vec3(float(box[3]), float(box[4]), float(box[5]))};
        if (!Region::IsValidBox(regionBox))
        {
            LogRelease(kLogError,
                       "Map file %s: region %s has the box (%d, %d, %d) +- (%d, %d, %d); the region is "
                       "refused.",
                       mFileName.c_str(), name.c_str(), box[0], box[1], box[2], box[3], box[4], box[5]);
            recordRegions.push_back(-1);
            continue;
        }
        recordRegions.push_back(int(mRegions.size()));
        Region* region =
            new Region(this, int(mRegions.size()), name, regionBox, offset, id, levelOffset, levelSize);
        mRegions.push_back(region);
        region->SetZoneRecord(zone);
        region->SetShrineRecord(shrine);
        region->SetSkyboxRecord(skybox);
    }
    mRegionsLoaded = true;
}

void World::ReadMapQuestFiles(BinaryReader& reader)
{
    const uint32_t count = FittingMapCount(reader, int64_t(reader.ReadUInt32()), 4, mFileName, "quest files");
    mQuestFiles.resize(count);
    for (std::string& name : mQuestFiles)
    {
        reader.ReadString(name);
    }
}

const std::string& World::GetQuestFile(unsigned index) const
{
    static const std::string kNone;
    return index < mQuestFiles.size() ? mQuestFiles[index] : kNone;
}

void World::SetQuestFile(unsigned index, const std::string& name)
{
    if (index < mQuestFiles.size())
    {
        mQuestFiles[index] = name;
    }
}

void World::ComputeWorldBounds()
{
    bool first = true;
    for (const Region* region : mRegions)
    {
        mWorldBounds = first ? region->GetWorldBox() : mWorldBounds.Merge(region->GetWorldBox());
        first = false;
    }
}

void World::SetPlayerSpawnPoint(const WorldCoords& coords)
{
    if (coords.GetRegion() != nullptr)
    {
        mPlayerSpawnPoints.assign(1, coords);
    }
}

WorldCoords World::GetPlayerSpawnPoint(unsigned n) const
{
    if (mPlayerSpawnPoints.empty())
    {
        return WorldCoords();
    }
    return mPlayerSpawnPoints[n % mPlayerSpawnPoints.size()];
}

} // namespace GAME
