/*
 * Serialises regions, spawn points, quest file names and extra chunks into one byte string, and
 * saves it along with the levels that live outside it. Build lays out an 8-byte header, the chunk
 * area, the inside levels and then the minimaps, the last two in region order. The running offsets
 * stored in the chunks and the loops that append the images must walk the regions in the same
 * order, or the records point at the wrong bytes.
 */
#include "mapwriter.h"

#include "io/atomicfile.h"
#include "io/binarywriter.h"
#include "lib/byteappend.h"

#include <algorithm>
#include <filesystem>

namespace GAME
{

namespace
{

// The folder error is dropped on purpose of the return value: a folder that could not be made
// shows up as a failed file write.
bool WriteInFolder(const std::string& path, const std::string& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return WriteWholeFile(path, bytes.data(), unsigned(bytes.size()), false);
}

} // namespace

std::string MapWriter::Build() const
{
    // The chunk area's size fixes where the level images start, and the region records name
    // their offsets: write the area once with placeholder offsets to learn its size, then again.
    std::string area;
    uint32_t levelsStart = 0;
    // Offsets are fixed-width words, so the second pass gives an area of the same size and the
    // start learned from the first still holds. Anything written here must have a length that does
    // not depend on the offsets.
    for (int pass = 0; pass < 2; ++pass)
    {
        BinaryWriter chunks;
        uint32_t nextLevel = levelsStart;

        chunks.BeginChunk(1);
        chunks.WriteInt32(int32_t(mRegions.size()));
        for (const Region& region : mRegions)
        {
            for (int32_t value : region.center)
            {
                chunks.WriteInt32(value);
            }
            for (int32_t value : region.halfExtents)
            {
                chunks.WriteInt32(value);
            }
            for (int32_t value : region.offset)
            {
                chunks.WriteInt32(value);
            }
            for (uint32_t word : region.id)
            {
                chunks.WriteUInt32(word);
            }
            if (mVersion >= 5)
            {
                chunks.WriteString(region.zone);
            }
            if (mVersion >= 7)
            {
                chunks.WriteString(region.shrine);
            }
            if (mVersion >= 8)
            {
                chunks.WriteString(region.skybox);
            }
            chunks.WriteString(region.name);
            // A region without an inside level gets offset 0 and size 0, even when its level is
            // written beside the map.
            const bool inside = region.levelInside && !region.level.empty();
            chunks.WriteUInt32(inside ? nextLevel : 0u);
            chunks.WriteUInt32(inside ? uint32_t(region.level.size()) : 0u);
            if (inside)
            {
                nextLevel += uint32_t(region.level.size());
            }
        }
        chunks.EndChunk();

        chunks.BeginChunk(16);
        chunks.WriteInt32(int32_t(mSpawns.size()));
        for (const Spawn& spawn : mSpawns)
        {
            chunks.WriteInt32(spawn.region);
            chunks.WriteVec3(spawn.position);
        }
        chunks.EndChunk();

        chunks.BeginChunk(27);
        chunks.WriteUInt32(uint32_t(mQuestFiles.size()));
        for (const std::string& name : mQuestFiles)
        {
            chunks.WriteString(name);
        }
        chunks.EndChunk();

        const bool anyMinimap =
            std::any_of(mRegions.begin(), mRegions.end(), [](const Region& r) { return !r.minimap.empty(); });
        if (mImageTable || anyMinimap)
        {
            // The images follow the levels kept inside the map.
            uint32_t nextImage = nextLevel;
            // The table has one entry per region, in the order of the region chunk, so entries
            // match regions by position.
            chunks.BeginChunk(25);
            chunks.WriteUInt32(0);
            chunks.WriteInt32(int32_t(mRegions.size()));
            for (const Region& region : mRegions)
            {
                chunks.WriteUInt32(region.minimap.empty() ? 0u : nextImage);
                chunks.WriteUInt32(uint32_t(region.minimap.size()));
                nextImage += uint32_t(region.minimap.size());
            }
            chunks.EndChunk();
        }

        for (const GameChunk& chunk : mGameChunks)
        {
            chunks.BeginChunk(int(chunk.id));
            chunks.WriteBytes(chunk.payload.data(), int(chunk.payload.size()));
            chunks.EndChunk();
        }

        area = BytesOf(chunks);
        // The 8 is the header: three magic bytes, the version byte and the length word. With a
        // 100-byte area and levels of 50 and 30 bytes, the levels start at 108 and 158 and the
        // first minimap at 188.
        levelsStart = 8 + uint32_t(area.size());
    }

    BinaryWriter header;
    header.WriteBytes("MAP", 3);
    header.WriteInt8(mVersion);
    header.WriteUInt32(uint32_t(area.size()));
    std::string file = BytesOf(header) + area;
    for (const Region& region : mRegions)
    {
        if (region.levelInside)
        {
            file += region.level;
        }
    }
    for (const Region& region : mRegions)
    {
        file += region.minimap;
    }
    return file;
}

bool MapWriter::WriteFiles(const std::string& folder, const std::string& mapName) const
{
    bool ok = WriteInFolder(folder + "/" + mapName, Build());
    for (const Region& region : mRegions)
    {
        if (!region.levelInside && !region.level.empty())
        {
            // The write stands before ok so that an earlier failure does not short-circuit it; the
            // remaining levels are still written.
            ok = WriteInFolder(folder + "/" + region.name, region.level) && ok;
        }
    }
    return ok;
}

} // namespace GAME
