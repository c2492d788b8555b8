// A region's record and icon in the editor's world file.
#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/region.h"
#include "world/world.h"

namespace GAME
{

// No version or field tag goes in front of these fields, so their order alone is the format, and a
// reader must take them back in the same sequence.
void Region::Save(ChunkedBinaryWriter& writer) const
{
    writer.WriteString(mName);
    writer.WriteVec3(mBoundingBox.center);
    writer.WriteVec3(mBoundingBox.halfExtents);
    writer.WriteInt32(mOffsetFromWorld.x);
    writer.WriteInt32(mOffsetFromWorld.y);
    writer.WriteInt32(mOffsetFromWorld.z);
    mId.Write(writer);
    writer.WriteString(mZoneRecord);
    writer.WriteString(mShrineRecord);
    writer.WriteString(mSkyboxRecord);
}

// Four 32-bit fields, the 16 bytes ReadIconRecord asks for first, then as many bytes as the last
// of them says. An icon without data ends after its size of 0.
void Region::SaveRegionIcon(ChunkedBinaryWriter& writer) const
{
    writer.WriteUInt32(mIconHeader);
    writer.WriteUInt32(mIconWidth);
    writer.WriteUInt32(mIconHeight);
    writer.WriteInt32(int32_t(mIconData.size()));
    if (!mIconData.empty())
    {
        writer.WriteBytes(mIconData.data(), int(mIconData.size()));
    }
}

namespace
{

// The bytes point into the reader's buffer and are good only as long as it is. They stay null when
// the size is 0.
struct IconRecord
{
    uint32_t header = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

// One icon record, its bytes left in the reader; false, logged with the file and region names,
// for a record that runs past the reader's end (the reader is then at its end).
bool ReadIconRecord(BinaryReader& reader, IconRecord& icon, const char* file, const char* region)
{
    if (reader.GetRemaining() < 16)
    {
        LogRelease(kLogError, "World file %s: the icon of region %s is cut short.", file, region);
        reader.Skip(reader.GetRemaining());
        return false;
    }
    icon.header = reader.ReadUInt32();
    icon.width = reader.ReadUInt32();
    icon.height = reader.ReadUInt32();
    const int32_t size = reader.ReadInt32();
    // Zero or a negative size means an icon without bytes; the reader is left just after the
    // 16-byte header.
    if (size <= 0)
    {
        return true;
    }
    // The size is positive here, so the cast keeps its value. It is checked before the cursor is
    // handed out.
    if (uint32_t(size) > reader.GetRemaining())
    {
        LogRelease(kLogError, "World file %s: the icon of region %s claims %d bytes, %u are left.", file,
                   region, size, reader.GetRemaining());
        reader.Skip(reader.GetRemaining());
        return false;
    }
    icon.bytes = reader.GetCursor();
    icon.size = uint32_t(size);
    reader.Skip(icon.size);
    return true;
}

} // namespace

bool Region::LoadRegionIcon(BinaryReader& reader)
{
    // Cleared first, so a record that cannot be read leaves the region without icon bytes.
    mIconData.clear();
    IconRecord icon;
    if (!ReadIconRecord(reader, icon, mWorld != nullptr ? mWorld->GetFileName().c_str() : "", mName.c_str()))
    {
        return false;
    }
    mIconHeader = icon.header;
    mIconWidth = icon.width;
    mIconHeight = icon.height;
    if (icon.size > 0)
    {
        mIconData.assign(icon.bytes, icon.bytes + icon.size);
        MakeImageTexture(mIconData.data(), unsigned(mIconData.size()), mIcon);
    }
    return true;
}

// Moves the reader past one icon with the same checks as loading, so that it ends at the same
// place and the next record can be read.
bool Region::SkipRegionIcon(BinaryReader& reader, const char* fileName)
{
    IconRecord icon;
    return ReadIconRecord(reader, icon, fileName, "(refused)");
}

void Region::SetIcon(uint32_t header, uint32_t width, uint32_t height, const char* data, unsigned size)
{
    mIconHeader = header;
    mIconWidth = width;
    mIconHeight = height;
    // Null data makes an empty range whatever the size says, so no address is computed from a null
    // pointer.
    mIconData.assign(data, data + (data != nullptr ? size : 0u));
    if (!mIconData.empty())
    {
        MakeImageTexture(mIconData.data(), unsigned(mIconData.size()), mIcon);
    }
}

} // namespace GAME
