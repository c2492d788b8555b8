// The world's editable form: writing the world file and reading one back into regions.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "objects/eventmanager.h"
#include "platform/atomicreplace.h"
#include "platform/folderlock.h"
#include "world/instancegroupmanager.h"
#include "world/level.h"
#include "world/levelleftout.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/world.h"
#include "world/worldfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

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

// The weigh goes by which regions, records and chunks a file holds, not by what they hold: a
// file this world read or wrote that another changed since is not saved over, or that change (a
// region moved, a record's value) would be undone without a trace. True, for a refusal.
bool ReportChangedSince(const std::string& name)
{
    LogRelease(kLogError,
               "World: %s was changed by another writer since this world read or wrote it; saving over it "
               "would undo that change, and the files are left as they were.",
               name.c_str());
    return true;
}

// Reads the file at `path` that a save would replace without having read it: false (with a
// line) when something is there that cannot be read; `bytes` is empty when nothing is.
bool ReadFileToWeigh(const std::string& name, const std::string& path, ReplacedBytes& bytes)
{
    uint64_t size = 0;
    switch (ReadReplacedFile(path, bytes, size))
    {
    case ReplacedFile::kRead:
        return true;
    case ReplacedFile::kTooLong:
        LogRelease(kLogError,
                   "World: %s, which this world did not read, is %llu bytes, more than a file the engine "
                   "reads; the files are left as they were.",
                   name.c_str(), static_cast<unsigned long long>(size));
        return false;
    case ReplacedFile::kUnreadable:
        break;
    }
    LogRelease(kLogError,
               "World: %s, which this world did not read, cannot be read to tell what it holds; the "
               "files are left as they were.",
               name.c_str());
    return false;
}

// The extra blocks of a file of version 3 as their chunk keeps them (see WorldFile): each
// block's region name and its bytes from the name on. False when the chunk is not such a list.
bool ReadOldRegionBlocks(const CarriedChunk& chunk, mem::vector<std::pair<std::string, std::string>>& blocks)
{
    blocks.clear();
    BinaryReader reader(chunk.bytes.data(), uint32_t(chunk.bytes.size()));
    const uint32_t count = reader.ReadUInt32();
    // A block holds at least its name's length, its word and its length.
    if (reader.HasFailed() || count > reader.GetRemaining() / 12)
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* start = reader.GetCursor();
        std::string region;
        if (!reader.ReadString(region))
        {
            return false;
        }
        reader.ReadUInt32();
        const int32_t length = reader.ReadInt32();
        if (reader.HasFailed() || length < 0 || !reader.Skip(uint32_t(length)))
        {
            return false;
        }
        blocks.emplace_back(region, std::string(reinterpret_cast<const char*>(start),
                                                reinterpret_cast<const char*>(reader.GetCursor())));
    }
    return reader.GetRemaining() == 0;
}

// Whether each of `held` has one of `own` to stand for it, one each (both are sorted here, so
// that a file of millions of entries is weighed in n log n); else `missing` is the first that
// has none.
template <typename T, typename Less>
bool EachHasItsOwn(mem::vector<T>& held, mem::vector<T>& own, Less less, T& missing)
{
    std::sort(held.begin(), held.end(), less);
    std::sort(own.begin(), own.end(), less);
    size_t next = 0;
    for (const T& entry : held)
    {
        while (next < own.size() && less(own[next], entry))
        {
            ++next;
        }
        if (next == own.size() || less(entry, own[next]))
        {
            missing = entry;
            return false;
        }
        ++next;
    }
    return true;
}

// What of the names is not the world's: "its region r1" where the world has none of the name,
// else how many each has. Empty when each has its own.
std::string WhatNamesWouldLose(const char* what, mem::vector<std::string> held, mem::vector<std::string> own)
{
    std::string name;
    if (EachHasItsOwn(held, own, std::less<std::string>(), name))
    {
        return std::string();
    }
    const auto inFile = std::equal_range(held.begin(), held.end(), name);
    const auto inWorld = std::equal_range(own.begin(), own.end(), name);
    if (inWorld.first == inWorld.second)
    {
        return std::string("its ") + what + " " + name;
    }
    return "its " + std::to_string(inFile.second - inFile.first) + " " + what + "s named " + name +
           ", where this world has " + std::to_string(inWorld.second - inWorld.first);
}

// The chunks the engine does not read, an old file's comment and the extra blocks of its
// regions are kept as bytes: only the same bytes of the world's are the same. The extra blocks
// are weighed one by one, so that a world holding more of them than the file still saves over
// it. Empty when the world holds each of `held`.
std::string WhatChunksWouldLose(const mem::vector<CarriedChunk>& held, const mem::vector<CarriedChunk>& own)
{
    using Block = std::pair<std::string, std::string>;
    const auto sortOut = [](const mem::vector<CarriedChunk>& from, mem::vector<const CarriedChunk*>& chunks,
                            mem::vector<Block>& blocks)
    {
        mem::vector<Block> read;
        for (const CarriedChunk& chunk : from)
        {
            if (chunk.id == WorldFile::kChunkOldRegionBlocks && ReadOldRegionBlocks(chunk, read))
            {
                blocks.insert(blocks.end(), read.begin(), read.end());
            }
            else
            {
                chunks.push_back(&chunk);
            }
        }
    };
    mem::vector<const CarriedChunk*> heldChunks;
    mem::vector<const CarriedChunk*> ownChunks;
    mem::vector<Block> heldBlocks;
    mem::vector<Block> ownBlocks;
    sortOut(held, heldChunks, heldBlocks);
    sortOut(own, ownChunks, ownBlocks);
    const auto chunkLess = [](const CarriedChunk* a, const CarriedChunk* b)
    { return a->id != b->id ? a->id < b->id : a->bytes < b->bytes; };
    const CarriedChunk* chunk = nullptr;
    if (!EachHasItsOwn(heldChunks, ownChunks, chunkLess, chunk))
    {
        if (chunk->id == WorldFile::kChunkComment)
        {
            return "its comment, which is not this world's";
        }
        return "a chunk of identifier " + std::to_string(chunk->id) +
               " this engine does not read, which this world does not hold as the file does";
    }
    Block block;
    if (!EachHasItsOwn(heldBlocks, ownBlocks, std::less<Block>(), block))
    {
        return "the extra block of its region " + block.first +
               ", which this world does not hold as the file does";
    }
    return std::string();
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
    // Only the file's own name has an extension: a dot in a folder's name ("./w", "old.maps/w")
    // cut there would give unrelated worlds one sector data file, written over by each's save.
    const size_t slash = worldFileName.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = worldFileName.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    return (hasExtension ? worldFileName.substr(0, dot) : worldFileName) + ".sd";
}

void World::LeaveOut(const std::string& what, const std::string& path)
{
    LogRelease(kLogError, "World %s: left out %s.", mFileName.c_str(), what.c_str());
    mLeftOut.push_back({what, path});
}

bool World::WouldLoseUnreadSectorData(const std::string& name, const std::string& path, bool held) const
{
    ReplacedBytes bytes;
    if (!ReadFileToWeigh(name, path, bytes))
    {
        return true;
    }
    if (bytes.empty())
    {
        return false;
    }
    // The manager holds what its load read there, and the editor may have saved it on its own:
    // a file that holds either, or what this world wrote, was only touched.
    const SectorDataManager& sectors = gEngine->GetSectorDataManager();
    if (held && (HoldsNotedContent(mSectorDataStamp, bytes.data(), bytes.size()) ||
                 sectors.HoldsAsReadOrWritten(path, bytes.data(), bytes.size())))
    {
        return false;
    }
    // As many records as the world's may be other records: it is the records themselves that
    // must be the world's.
    BinaryReader reader(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX)));
    SectorDataManager::Loss loss;
    if (bytes.size() <= UINT32_MAX && !sectors.WouldLose(reader, name.c_str(), loss))
    {
        return held && ReportChangedSince(name);
    }
    const bool whole = loss.whole && bytes.size() <= UINT32_MAX;
    std::string records;
    if (loss.notWritten > 0)
    {
        records = "; " + std::to_string(loss.notWritten) + " of them, the first " + loss.first +
                  ", are records the world does not hold";
    }
    LogRelease(kLogError,
               "World: saving over %s, which this world did not read, would lose what it holds (%llu sector "
               "records%s, where the world has %llu)%s; the files are left as they were.",
               name.c_str(), static_cast<unsigned long long>(loss.held),
               whole ? "" : " and bytes that do not read",
               static_cast<unsigned long long>(sectors.GetNumRecords()), records.c_str());
    return true;
}

std::string World::WhatIconsAndGroupsWouldLose(const WorldFile& held) const
{
    // The icon records follow the file's regions one by one; a region of the world that has
    // no icon writes none in place of the file's, and each of the world's icons stands for one
    // of the file's regions of its name.
    if (held.GetIconDataSize() > 0)
    {
        BinaryReader icons(held.GetIconData(), held.GetIconDataSize());
        mem::vector<std::string> heldIcons;
        for (unsigned i = 0; i < held.GetNumRegions(); ++i)
        {
            const uint32_t before = icons.GetRemaining();
            if (!Region::SkipRegionIcon(icons, mFileName.c_str()))
            {
                return "its region icons, which do not read";
            }
            // A record of no icon is its four words alone.
            if (before - icons.GetRemaining() > 16)
            {
                heldIcons.push_back(held.GetRegion(i).name);
            }
        }
        if (icons.GetRemaining() > 0)
        {
            return "the bytes of its region icons past the last region's";
        }
        mem::vector<std::string> ownIcons;
        for (const Region* region : mRegions)
        {
            if (region->GetIconDataSize() > 0)
            {
                ownIcons.push_back(region->GetName());
            }
        }
        std::string name;
        if (!EachHasItsOwn(heldIcons, ownIcons, std::less<std::string>(), name))
        {
            return "the icon of its region " + name;
        }
    }
    // The save writes the manager's groups, each standing for one of the file's: the one of the
    // record's id, or where its record (before version 2) has none, one of its name. Another
    // group of a name the world's has, or of no name, is another group.
    if (held.GetInstanceDataSize() > 0)
    {
        BinaryReader groups(held.GetInstanceData(), held.GetInstanceDataSize());
        groups.ReadInt32();
        const int32_t count = groups.ReadInt32();
        if (groups.HasFailed() || count < 0 || uint32_t(count) > groups.GetRemaining() / 4)
        {
            return "its instance groups, which do not read";
        }
        struct Record
        {
            std::string name;
            UniqueId id;
            bool hasId;
        };
        mem::vector<Record> records;
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t version = 0;
            if (groups.GetRemaining() >= 4)
            {
                std::memcpy(&version, groups.GetCursor(), 4);
            }
            InstanceGroup group("Temporary");
            if (!group.Load(groups, mFileName))
            {
                return "its instance groups from the first that does not read";
            }
            // A record of version 0 or less holds nothing to lose.
            if (version >= 1)
            {
                records.push_back({group.GetName(), group.GetGroupID(), version >= 2});
            }
        }
        if (groups.GetRemaining() > 0)
        {
            return "the bytes of its instance groups past the last group";
        }
        const InstanceGroupManager* manager = InstanceGroupManager::Get();
        // The records of an id take their groups first: a record of a name alone must not take
        // the group one of them is.
        mem::vector<UniqueId> heldIds;
        mem::vector<std::string> heldNames;
        for (const Record& record : records)
        {
            if (record.hasId)
            {
                heldIds.push_back(record.id);
            }
            else if (record.name.empty())
            {
                return "an instance group of no name";
            }
            else
            {
                heldNames.push_back(record.name);
            }
        }
        mem::vector<std::pair<UniqueId, int>> ownIds;
        for (int i = 0; i < manager->GetNumGroups(); ++i)
        {
            ownIds.emplace_back(manager->GetGroup(i)->GetGroupID(), i);
        }
        std::sort(heldIds.begin(), heldIds.end());
        std::sort(ownIds.begin(), ownIds.end());
        mem::vector<bool> taken(ownIds.size(), false);
        size_t next = 0;
        for (const UniqueId& id : heldIds)
        {
            while (next < ownIds.size() && ownIds[next].first < id)
            {
                ++next;
            }
            if (next == ownIds.size() || ownIds[next].first != id)
            {
                const auto record = std::find_if(records.begin(), records.end(),
                                                 [&](const Record& r) { return r.hasId && r.id == id; });
                const bool ownsId = next > 0 && ownIds[next - 1].first == id;
                return (record->name.empty() ? std::string("an instance group of no name")
                                             : "its instance group " + record->name) +
                       (ownsId ? ", one more of its id than this world has"
                               : ", of an id no group of this world has");
            }
            taken[size_t(ownIds[next++].second)] = true;
        }
        mem::vector<std::string> ownNames;
        for (int i = 0; i < manager->GetNumGroups(); ++i)
        {
            if (!taken[size_t(i)])
            {
                ownNames.push_back(manager->GetGroup(i)->GetName());
            }
        }
        std::string name;
        if (!EachHasItsOwn(heldNames, ownNames, std::less<std::string>(), name))
        {
            return "its instance group " + name;
        }
    }
    return std::string();
}

bool World::WouldLoseUnreadWorldFile(const std::string& path, bool held) const
{
    ReplacedBytes bytes;
    if (!ReadFileToWeigh(mFileName, path, bytes))
    {
        return true;
    }
    if (bytes.empty())
    {
        return false;
    }
    if (held && (HoldsNotedContent(mWorldFileStamp, bytes.data(), bytes.size()) ||
                 HoldsNotedContent(mWorldFileRead, bytes.data(), bytes.size())))
    {
        return false;
    }
    std::string lost;
    if (bytes.size() >= 4 && IsValidMapFile(bytes.data(), false))
    {
        lost = "a map's levels and images, which a world file does not hold";
    }
    else
    {
        // Only weighed: the editor's list of regions stays that of the world loaded.
        WorldFile held;
        BinaryReader reader(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX)));
        if (bytes.size() > UINT32_MAX || bytes.size() < 4 || !IsValidWorldFile(bytes.data()) ||
            !held.Read(reader, mFileName, false) || !held.GetLeftOut().empty() || held.HasLostRegions())
        {
            lost = "bytes that do not read as a world file";
        }
        else
        {
            // What the save writes is this world's, each region, quest file and chunk of it
            // standing for one of the file's: a second of a name the world has once would be gone
            // as surely as one it lacks.
            mem::vector<std::string> heldRegions;
            mem::vector<std::string> ownRegions;
            for (unsigned i = 0; i < held.GetNumRegions(); ++i)
            {
                heldRegions.push_back(held.GetRegion(i).name);
            }
            for (const Region* region : mRegions)
            {
                ownRegions.push_back(region->GetName());
            }
            mem::vector<std::string> heldQuestFiles;
            for (unsigned i = 0; i < held.GetNumQuestFiles(); ++i)
            {
                heldQuestFiles.push_back(held.GetQuestFile(i));
            }
            lost = WhatNamesWouldLose("region", std::move(heldRegions), std::move(ownRegions));
            if (lost.empty())
            {
                lost = WhatNamesWouldLose("quest file", std::move(heldQuestFiles), mQuestFiles);
            }
            if (lost.empty())
            {
                lost = WhatIconsAndGroupsWouldLose(held);
            }
            if (lost.empty())
            {
                lost = WhatChunksWouldLose(held.GetOtherChunks(), mCarriedChunks);
            }
        }
    }
    if (lost.empty())
    {
        return held && ReportChangedSince(mFileName);
    }
    LogRelease(kLogError,
               "World: saving over %s, which this world did not read or write, would lose %s; the files are "
               "left as they were.",
               mFileName.c_str(), lost.c_str());
    return true;
}

bool World::Save()
{
    // Every spelling of the name that the file system takes to the same files is the same
    // save: the files are compared as it resolves them, the world file and the sector data
    // file beside it alike (names of one stem share that one).
    std::string path;
    if (!GetWritePath(mFileName, path))
    {
        LogRelease(kLogError, "World: no source of the file system can write %s.", mFileName.c_str());
        return false;
    }
    const std::string sectorName = GetSectorDataFileName(mFileName);
    std::string sectorPath;
    if (gEngine != nullptr && !GetWritePath(sectorName, sectorPath))
    {
        LogRelease(kLogError, "World: no source of the file system can write %s.", sectorName.c_str());
        return false;
    }
    // The look at what the files hold and the replacement of both are one step for every other
    // save of the pair, in this process or another: two saves that interleave would leave one's
    // world file beside the other's sector data, or replace a file written after their look at
    // it. The next save waits, then weighs what this one left, its stamps taken under the lock.
    const FolderLock folders({path, sectorPath});
    // A world file named as its own sector data file would ("w.sd") is written and then
    // replaced by the sector data: the regions would be gone.
    if (gEngine != nullptr && IsSameFilePath(path, sectorPath))
    {
        LogRelease(kLogError,
                   "World: %s names the file its sector data is written to; the files are left as they were. "
                   "Save the world under a name with another extension.",
                   mFileName.c_str());
        return false;
    }
    // The files of a load that left something out hold more than this world: written over,
    // they would lose it for good.
    mem::vector<std::string> lost;
    for (const LeftOut& entry : mLeftOut)
    {
        if (IsSameFilePath(entry.path, path) || IsSameFilePath(entry.path, sectorPath))
        {
            lost.push_back(entry.what);
        }
    }
    if (!lost.empty())
    {
        LogRelease(kLogError,
                   "World: saving over %s would lose what its load left out (%s); the files are left as "
                   "they were. Save the world under a name that writes neither file.",
                   mFileName.c_str(), JoinLeftOut(lost).c_str());
        return false;
    }
    // One sector data manager and one group list serve every world: another world's load or
    // unload leaves them holding what is not this world's, which would replace its own.
    if (!HoldsItsSectorData() || !HoldsItsInstanceGroups())
    {
        LogRelease(kLogError,
                   "World: the %s not what %s loaded or saved, but what another world's load or unload "
                   "left; the files are left as they were.",
                   HoldsItsSectorData() ? "instance groups held now are" : "sector data held now is",
                   mFileName.c_str());
        return false;
    }
    // A file written since the load or the last save (another tool, another process) may hold
    // what this world does not, or other values of what it does: unless it still holds what was
    // read or written, it is refused, with the weigh's line where it lacks something.
    const bool heldWorldFile = IsSameFilePath(path, mWorldFilePath);
    const bool ownWorldFile = heldWorldFile && IsFileAsStamped(path, mWorldFileStamp);
    if (!ownWorldFile && WouldLoseUnreadWorldFile(path, heldWorldFile))
    {
        return false;
    }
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

    for (const CarriedChunk& chunk : mCarriedChunks)
    {
        writer.BeginChunk(int(chunk.id));
        writer.WriteBytes(chunk.bytes.data(), int(chunk.bytes.size()));
        writer.EndChunk();
    }

    if (writer.HasFailed())
    {
        LogRelease(kLogError, "World: could not build the image of %s; the file is left as it was.",
                   mFileName.c_str());
        return false;
    }
    // Both images are built and checked before either file is replaced: a sector data file
    // that cannot be written must not leave a new world file beside the old sector data.
    BinaryWriter sectorImage(1024);
    SectorDataManager* sectors = gEngine != nullptr ? &gEngine->GetSectorDataManager() : nullptr;
    if (sectors != nullptr)
    {
        if (!sectors->BuildFile(sectorImage, sectorName.c_str()))
        {
            LogRelease(kLogError,
                       "World: the sector data of %s could not be built; the files are left as they were.",
                       mFileName.c_str());
            return false;
        }
        // The manager's own write refuses it too, before either file is replaced; refused here
        // first, the save says so in the world's words.
        if (sectors->WasReadInPart(sectorPath))
        {
            LogRelease(kLogError,
                       "World: %s was read only in part; saving over it would lose what was not read, and "
                       "the files are left as they were.",
                       sectorName.c_str());
            return false;
        }
        const bool heldSectorData = IsSameFilePath(sectorPath, mSectorDataPath);
        const bool ownSectorData = heldSectorData && IsFileAsStamped(sectorPath, mSectorDataStamp);
        if (!ownSectorData && WouldLoseUnreadSectorData(sectorName, sectorPath, heldSectorData))
        {
            return false;
        }
    }
    const mem::vector<uint8_t> bytes = Flatten(writer);
    if (sectors == nullptr)
    {
        FileStamp written;
        if (!AtomicWriteFile(path, bytes.data(), unsigned(bytes.size()), true, &written))
        {
            LogRelease(kLogError, "World: could not write %s; the file is left as it was.",
                       mFileName.c_str());
            return false;
        }
        if (!heldWorldFile)
        {
            mWorldFileRead = FileStamp();
        }
        mWorldFilePath = path;
        ClaimSharedData(false);
        mWorldFileStamp = written;
        return true;
    }
    // Replaced together: a sector data file that cannot be written (no room, a folder in its
    // place) leaves the world file as it was, not a new one beside the old sector data.
    // The stamps are those of the files written, not of what the paths name once the write
    // returns: a file another writer renames over either straight after is weighed at the next
    // save.
    struct stat worldStatus = {};
    FileStamp sectorStamp;
    const FileReplacement worldFile{path, bytes.data(), bytes.size(),
                                    kAtomicReplaceKeepBackup | kAtomicReplaceCommit, &worldStatus};
    if (!sectors->WriteFile(sectorImage, sectorPath.c_str(), &worldFile, &sectorStamp))
    {
        LogRelease(kLogError,
                   "World: could not write %s with its sector data %s; both are left as they were.",
                   mFileName.c_str(), sectorName.c_str());
        return false;
    }
    mSectorDataPath = sectorPath;
    if (!heldWorldFile)
    {
        mWorldFileRead = FileStamp();
    }
    mWorldFilePath = path;
    ClaimSharedData(false);
    mSectorDataStamp = sectorStamp;
    mWorldFileStamp = GetFileStamp(worldStatus, bytes.data(), bytes.size());
    return true;
}

void World::ValidateSectorLayers()
{
    // Values naming records the load did not read would be dropped with their painted cells.
    if (mSectorDataLeftOut)
    {
        LogRelease(kLogError,
                   "World %s: its sector data was not read whole; the sector layers keep every value, "
                   "as they may name records left out.",
                   mFileName.c_str());
        return;
    }
    if (mSectorDataMissing)
    {
        LogRelease(kLogError,
                   "World %s: its sector data file %s was not there to read; the sector layers keep "
                   "every value, as they may name its records.",
                   mFileName.c_str(), GetSectorDataFileName(mFileName).c_str());
        return;
    }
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

bool World::LoadWorldFile(File* file, const std::string& path)
{
    FileSystem* fileSystem = gEngine->GetFileSystem();
    // Whether the sector data reads does not decide the world's load: the records read before a
    // block that does not read stay (an older climate block stops after the kinds before it),
    // and what was not read is remembered, so that no save writes the part over the whole. A
    // world may have no sector data yet, and an empty file held none to lose.
    const std::string sectorName = GetSectorDataFileName(mFileName);
    std::string sectorPath;
    if (!GetWritePath(sectorName, sectorPath))
    {
        sectorPath.clear();
    }
    const FileStamp sectorStamp = GetFileStamp(sectorPath);
    // The sector data is read through the name, which a source ahead of the one a save writes to
    // (an archive) may serve: the file at the write path is then another copy, weighed before a
    // save replaces it, and what the load leaves out holds against it all the same.
    if (File* sectorFile = fileSystem->OpenFile(sectorName.c_str(), kFileModeRead))
    {
        std::string read;
        if (fileSystem->GetOpenFilePath(sectorFile, sectorName.c_str(), read) &&
            IsSameFilePath(read, sectorPath))
        {
            mSectorDataPath = sectorPath;
            mSectorDataStamp = sectorStamp;
        }
        fileSystem->CloseFile(sectorFile);
    }
    SectorDataManager& sectors = gEngine->GetSectorDataManager();
    if (!fileSystem->DoesFileExist(sectorName.c_str()))
    {
        // The levels' painted cells may name the records of a file not there now (not copied
        // beside the world, or moved): validating them against none would wipe every cell.
        mSectorDataMissing = true;
        // Nor was it read: put back before a save, it is weighed like any file the world did not
        // read, not replaced by none of its records.
        mSectorDataPath.clear();
    }
    else if (!sectors.Load(sectorName.c_str()) || sectors.GetBytesPastBlocks() > 0)
    {
        // Empty only when it opens and holds nothing: one that does not open (past a file's
        // length, unreadable) holds what was not read.
        File* sectorFile = fileSystem->OpenFile(sectorName.c_str(), kFileModeRead);
        const bool empty = sectorFile != nullptr && sectorFile->GetLength() == 0;
        if (sectorFile != nullptr)
        {
            fileSystem->CloseFile(sectorFile);
        }
        if (!empty)
        {
            LeaveOut("the sector data of " + sectorName + " after what read", sectorPath);
            mSectorDataLeftOut = true;
        }
        else
        {
            LogRelease(kLogWarning, "World %s: its sector data %s is empty; the world has no sector data.",
                       mFileName.c_str(), sectorName.c_str());
        }
    }
    WorldFile worldFile;
    bool read = false;
    const unsigned length = file->GetLength();
    const void* bytes = file->Lock(0, length);
    if (bytes != nullptr)
    {
        BinaryReader reader(bytes, length);
        read = worldFile.Read(reader, mFileName);
        if (!mWorldFilePath.empty())
        {
            NoteContent(mWorldFileStamp, bytes, length);
            mWorldFileRead = mWorldFileStamp;
        }
        file->Unlock();
    }
    fileSystem->CloseFile(file);
    if (!read)
    {
        LeaveOut("all of " + mFileName + ", which did not read", path);
        return false;
    }

    for (const std::string& what : worldFile.GetLeftOut())
    {
        LeaveOut(what, path);
    }
    mCarriedChunks = worldFile.GetOtherChunks();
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
        bool whole = true;
        for (Region* region : byRecord)
        {
            const bool read = region != nullptr ? region->LoadRegionIcon(icons)
                                                : Region::SkipRegionIcon(icons, mFileName.c_str());
            if (!read)
            {
                LeaveOut("the region icons of " + mFileName + " from the first that did not read", path);
                whole = false;
                break;
            }
        }
        // Icons past the last region's have no region to go with.
        if (whole && icons.GetRemaining() > 0)
        {
            LeaveOut("the bytes of the region icons of " + mFileName + " past the last region's", path);
        }
    }
    if (worldFile.GetInstanceDataSize() > 0)
    {
        BinaryReader groups(worldFile.GetInstanceData(), worldFile.GetInstanceDataSize());
        if (!InstanceGroupManager::Get()->Load(groups, false, mFileName))
        {
            LeaveOut("the instance groups of " + mFileName + " from the first that did not read", path);
        }
        else if (groups.GetRemaining() > 0)
        {
            LeaveOut("the bytes of the instance groups of " + mFileName + " past the last group", path);
        }
    }
    ComputeWorldBounds();
    GameEvent event;
    EventManager::Get()->Send(&event, kEventWorldLoaded);
    // The regions that were read are in place, but a world short of regions must not pass for
    // the file: an editor saving it would drop them for good.
    if (worldFile.HasLostRegions())
    {
        LeaveOut("the regions of " + mFileName + " that were refused or cut short", path);
        return false;
    }
    return true;
}

} // namespace GAME
