/*
 * Turns the collected regions, quest files and raw payloads into the bytes of a world file. Build
 * branches once on the version: below 5 it writes a flat list of regions and returns, and from 5
 * on it writes a sequence of chunks. Each chunk's payload is finished in a writer of its own or
 * handed in ready-made, because its byte count goes out ahead of it.
 */
#include "worldfilewriter.h"

#include "io/binarywriter.h"
#include "lib/byteappend.h"

namespace GAME
{

namespace
{

void WriteChunk(BinaryWriter& out, uint32_t id, const std::string& payload)
{
    out.WriteUInt32(id);
    out.WriteInt32(int32_t(payload.size()));
    out.WriteBytes(payload.data(), int(payload.size()));
}

} // namespace

std::string WorldFileWriter::IconRecord(uint32_t header, uint32_t width, uint32_t height,
                                        const std::string& image)
{
    BinaryWriter out;
    out.WriteUInt32(header);
    out.WriteUInt32(width);
    out.WriteUInt32(height);
    out.WriteInt32(int32_t(image.size()));
    out.WriteBytes(image.data(), int(image.size()));
    return BytesOf(out);
}

std::string WorldFileWriter::Build() const
{
    BinaryWriter out;
    out.WriteBytes("WRL", 3);
    out.WriteInt8(mVersion);
    // The old layout has no place for quest files, icons, groups, unknown chunks, or the regions'
    // id, zone, shrine and skybox; whatever was set there is left out silently.
    if (mVersion < 5)
    {
        if (mVersion >= 2)
        {
            out.WriteString(mComment);
        }
        out.WriteInt32(int32_t(mRegions.size()));
        for (const Region& region : mRegions)
        {
            out.WriteString(region.name);
            out.WriteVec3(region.center);
            out.WriteVec3(region.halfExtents);
            for (int32_t value : region.offset)
            {
                out.WriteFloat(float(value));
            }
            if (mVersion == 3)
            {
                // The block is a zero word, a byte count and the bytes. It is written even when
                // extra is empty, with a count of 0.
                out.WriteUInt32(0);
                out.WriteInt32(int32_t(region.extra.size()));
                out.WriteBytes(region.extra.data(), int(region.extra.size()));
            }
        }
        return BytesOf(out);
    }

    BinaryWriter quests;
    quests.WriteUInt32(uint32_t(mQuestFiles.size()));
    for (const std::string& name : mQuestFiles)
    {
        quests.WriteString(name);
    }
    // This chunk and the region chunk are written even when their lists are empty, holding just a
    // count of 0.
    WriteChunk(out, 27, BytesOf(quests));

    BinaryWriter regions;
    regions.WriteInt32(int32_t(mRegions.size()));
    for (const Region& region : mRegions)
    {
        regions.WriteString(region.name);
        regions.WriteVec3(region.center);
        regions.WriteVec3(region.halfExtents);
        for (int32_t value : region.offset)
        {
            regions.WriteInt32(value);
        }
        for (uint32_t word : region.id)
        {
            regions.WriteUInt32(word);
        }
        // The strings add up with the version: 6 and 7 have the zone, 8 also the shrine, 9 all
        // three. Nothing in the record marks which are present, so only the version byte tells.
        if (mVersion >= 6)
        {
            regions.WriteString(region.zone);
        }
        if (mVersion >= 8)
        {
            regions.WriteString(region.shrine);
        }
        if (mVersion >= 9)
        {
            regions.WriteString(region.skybox);
        }
    }
    WriteChunk(out, 19, BytesOf(regions));
    // Tests whether a payload was set, not whether it has bytes: an empty one still gives a chunk
    // of length 0.
    if (mIcons)
    {
        WriteChunk(out, 21, *mIcons);
    }
    if (mGroups)
    {
        WriteChunk(out, 17, *mGroups);
    }
    for (const Chunk& chunk : mUnknown)
    {
        WriteChunk(out, chunk.id, chunk.payload);
    }
    return BytesOf(out);
}

} // namespace GAME
