#include "world/worldfile.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "platform/atomicreplace.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace GAME
{

namespace
{

constexpr int8_t kFirstChunkedVersion = 5;

// Bytes every region record holds at least: the name's length word, the box, the offset, and
// from version 5 the id and the optional records' length words.
uint32_t MinRegionRecord(int8_t version)
{
    if (version < kFirstChunkedVersion)
    {
        return 4 + 24 + 12 + (version == 3 ? 8u : 0u);
    }
    return 4 + 24 + 12 + 16 + 4 * uint32_t((version >= 6) + (version >= 8) + (version >= 9));
}

// How many records of `minSize` bytes still fit; a negative count or one beyond that is a
// truncated file, read as far as it goes.
uint32_t FittingCount(const BinaryReader& reader, int64_t count, uint32_t minSize, const std::string& file,
                      const char* what)
{
    const uint32_t fitting = reader.GetRemaining() / minSize;
    if (count < 0 || count > int64_t(fitting))
    {
        LogRelease(kLogError, "World file %s is truncated: %lld %s where at most %u fit.", file.c_str(),
                   static_cast<long long>(count), what, fitting);
        return count < 0 ? 0u : fitting;
    }
    return uint32_t(count);
}

// Old files kept offsets as floats; truncated toward zero, and held inside the integer range.
int32_t TruncateOffset(float value)
{
    if (!(std::fabs(value) < 2147483520.0f))
    {
        return std::isnan(value) ? 0 : (value < 0.0f ? INT32_MIN : INT32_MAX);
    }
    return int32_t(value);
}

std::string ChunkName(uint32_t id)
{
    switch (id)
    {
    case WorldFile::kChunkInstanceGroups:
        return "the instance groups";
    case WorldFile::kChunkRegions:
        return "the regions";
    case WorldFile::kChunkIcons:
        return "the region icons";
    case WorldFile::kChunkQuestFiles:
        return "the quest files";
    default:
        return "chunk " + std::to_string(id);
    }
}

// The editor's record of the last world loaded: one region name a line. Only where the engine
// keeps its logs; writing it is a courtesy whose failure changes nothing. Engines sharing the
// log folder each load worlds: renamed into place, the list is always one load's whole, and a
// reader with it open keeps the list it opened.
void WriteCompilationList(const std::string& names)
{
    if (gEngine == nullptr || gEngine->GetLogPath().empty())
    {
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(gEngine->GetLogPath()).parent_path();
    ReplaceFileAtomically((folder / "LevelCompilation.txt").string(), names.data(), names.size(), 0);
}

} // namespace

bool WorldFile::Read(BinaryReader& reader, const std::string& fileName, bool listRegions)
{
    char header[4] = {};
    if (reader.GetRemaining() < 4)
    {
        LogRelease(kLogError, "World file %s is too short to hold a header.", fileName.c_str());
        return false;
    }
    reader.ReadBytes(header, 4);
    if (std::memcmp(header, "WRL", 3) != 0)
    {
        LogRelease(kLogError, "World file %s does not start with WRL.", fileName.c_str());
        return false;
    }
    const int8_t version = int8_t(header[3]);
    std::string names;
    if (version < kFirstChunkedVersion)
    {
        ReadOldLayout(reader, version, fileName, names);
        if (listRegions)
        {
            WriteCompilationList(names);
        }
        return true;
    }
    bool readRegions = false;
    // Each known chunk is read into what an earlier one of its kind gave: a second replaces it.
    mem::vector<uint32_t> seen;
    while (reader.GetRemaining() > 0)
    {
        if (reader.GetRemaining() < 8)
        {
            LogRelease(kLogError, "World file %s is truncated inside a chunk header.", fileName.c_str());
            // The region chunk may have been the one cut.
            mLostRegions = mLostRegions || !readRegions;
            mLeftOut.push_back("what follows the last whole chunk of " + fileName);
            break;
        }
        const uint32_t id = reader.ReadUInt32();
        const int32_t length = reader.ReadInt32();
        const bool cut = length < 0 || uint32_t(length) > reader.GetRemaining();
        if (cut)
        {
            LogRelease(kLogError, "World file %s is truncated: chunk %u claims %d bytes, %u are left.",
                       fileName.c_str(), id, length, reader.GetRemaining());
            mLostRegions = mLostRegions || id == kChunkRegions;
        }
        if (length < 0)
        {
            mLeftOut.push_back("what follows the last whole chunk of " + fileName);
            break;
        }
        // Each chunk is read over its own bytes only, so a damaged one cannot spill into the next;
        // one the file cuts short is read over what it holds, as far as whole records go.
        const uint32_t present = cut ? reader.GetRemaining() : uint32_t(length);
        BinaryReader payload(reader.GetCursor(), present);
        const bool known =
            id == kChunkInstanceGroups || id == kChunkRegions || id == kChunkIcons || id == kChunkQuestFiles;
        if (known && std::find(seen.begin(), seen.end(), id) != seen.end())
        {
            LogRelease(kLogError, "World file %s holds a second chunk %u, which replaces the first.",
                       fileName.c_str(), id);
            mLeftOut.push_back(ChunkName(id) + " of an earlier such chunk of " + fileName +
                               ", which a later one replaces");
        }
        else if (known)
        {
            seen.push_back(id);
        }
        switch (id)
        {
        case kChunkInstanceGroups:
            mInstanceData.assign(payload.GetBuffer(), payload.GetBuffer() + present);
            break;
        case kChunkRegions:
            ReadRegions(payload, version, fileName, names);
            readRegions = true;
            LeaveOutPastRecords(payload, cut, ChunkName(id) + " of " + fileName);
            break;
        case kChunkIcons:
            mIconData.assign(payload.GetBuffer(), payload.GetBuffer() + present);
            break;
        case kChunkQuestFiles:
            ReadQuestFiles(payload, fileName, cut);
            LeaveOutPastRecords(payload, cut, ChunkName(id) + " of " + fileName);
            break;
        default:
            if (!cut)
            {
                mOtherChunks.push_back(
                    {id, std::vector<uint8_t>(payload.GetBuffer(), payload.GetBuffer() + present)});
            }
            break;
        }
        if (payload.HasFailed())
        {
            LogRelease(kLogError, "World file %s is truncated inside chunk %u.", fileName.c_str(), id);
        }
        if (cut)
        {
            mLeftOut.push_back("the rest of " + ChunkName(id) + " of " + fileName +
                               ", which the file cuts short");
            break;
        }
        reader.Skip(uint32_t(length));
    }
    if (listRegions)
    {
        WriteCompilationList(names);
    }
    return true;
}

void WorldFile::ReadOldLayout(BinaryReader& reader, int8_t version, const std::string& fileName,
                              std::string& names)
{
    if (version >= 2)
    {
        const uint8_t* start = reader.GetCursor();
        std::string comment;
        if (reader.ReadString(comment) && !comment.empty())
        {
            mOtherChunks.push_back({kChunkComment, std::vector<uint8_t>(start, reader.GetCursor())});
        }
    }
    ReadRegions(reader, version, fileName, names);
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "World file %s is truncated inside a region record.", fileName.c_str());
    }
    LeaveOutPastRecords(reader, false, "the regions of " + fileName);
    if (!mOldRegionBlocks.empty())
    {
        BinaryWriter chunk(1024);
        chunk.WriteUInt32(uint32_t(mOldRegionBlocks.size()));
        for (const OldRegionBlock& block : mOldRegionBlocks)
        {
            chunk.WriteString(block.region);
            chunk.WriteBytes(block.bytes.data(), int(block.bytes.size()));
        }
        mOtherChunks.push_back(
            {kChunkOldRegionBlocks,
             std::vector<uint8_t>(chunk.GetBuffer(), chunk.GetBuffer() + chunk.GetLength())});
    }
}

void WorldFile::LeaveOutPastRecords(const BinaryReader& reader, bool cut, const std::string& what)
{
    if (!cut && !reader.HasFailed() && reader.GetRemaining() > 0)
    {
        LogRelease(kLogError, "World file: %s hold %u bytes past their last record.", what.c_str(),
                   reader.GetRemaining());
        mLeftOut.push_back("the bytes of " + what + " past their last record");
    }
}

void WorldFile::ReadRegions(BinaryReader& reader, int8_t version, const std::string& fileName,
                            std::string& names)
{
    const int32_t stored = reader.ReadInt32();
    const uint32_t count = FittingCount(reader, stored, MinRegionRecord(version), fileName, "regions");
    mLostRegions = mLostRegions || int64_t(count) != int64_t(stored) || reader.HasFailed();
    mRegions.assign(count, Region());
    for (uint32_t i = 0; i < count; ++i)
    {
        Region& region = mRegions[i];
        reader.ReadString(region.name);
        names += region.name + "\n";
        reader.ReadVec3(region.box.center);
        reader.ReadVec3(region.box.halfExtents);
        if (version < kFirstChunkedVersion)
        {
            region.offset.x = TruncateOffset(reader.ReadFloat());
            region.offset.y = TruncateOffset(reader.ReadFloat());
            region.offset.z = TruncateOffset(reader.ReadFloat());
        }
        else
        {
            region.offset.x = reader.ReadInt32();
            region.offset.y = reader.ReadInt32();
            region.offset.z = reader.ReadInt32();
            region.id.Read(reader);
        }
        // Judged here, before a cut-short block below can end the table with this region kept.
        if (!reader.HasFailed() && !GAME::Region::IsValidBox(region.box))
        {
            LogRelease(kLogError,
                       "World file %s: region %s has the box (%g, %g, %g) +- (%g, %g, %g); the region is "
                       "refused.",
                       fileName.c_str(), region.name.c_str(), region.box.center.x, region.box.center.y,
                       region.box.center.z, region.box.halfExtents.x, region.box.halfExtents.y,
                       region.box.halfExtents.z);
            region.refused = true;
            mLostRegions = true;
        }
        if (version == 3)
        {
            const uint8_t* blockStart = reader.GetCursor();
            const uint32_t word = reader.ReadUInt32();
            const int32_t extra = reader.ReadInt32();
            if (extra < 0 || uint32_t(extra) > reader.GetRemaining())
            {
                LogRelease(kLogError, "World file %s is truncated: a region's extra block claims %d bytes.",
                           fileName.c_str(), extra);
                mRegions.resize(i + 1);
                mLostRegions = mLostRegions || i + 1 < count;
                return;
            }
            reader.Skip(uint32_t(extra));
            // No later version has a field for it: kept, by its region's name, for a save to
            // write back.
            if (word != 0 || extra > 0)
            {
                mOldRegionBlocks.push_back(
                    {region.name, std::vector<uint8_t>(blockStart, reader.GetCursor())});
            }
        }
        if (version >= 6)
        {
            reader.ReadString(region.zoneRecord);
        }
        if (version >= 8)
        {
            reader.ReadString(region.shrineRecord);
        }
        if (version >= 9)
        {
            reader.ReadString(region.skyboxRecord);
        }
        if (reader.HasFailed())
        {
            mRegions.resize(i);
            mLostRegions = true;
            return;
        }
    }
}

void WorldFile::ReadQuestFiles(BinaryReader& reader, const std::string& fileName, bool cut)
{
    const uint32_t count = FittingCount(reader, int64_t(reader.ReadUInt32()), 4, fileName, "quest files");
    mQuestFiles.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i)
    {
        // In a chunk the file cuts short, the name that runs past its end and those after it
        // were never whole.
        if (!reader.ReadString(mQuestFiles[i]) && cut)
        {
            mQuestFiles.resize(i);
            break;
        }
    }
}

} // namespace GAME
