// A region's record and icon in the editor's world file.
#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/region.h"
#include "world/world.h"

namespace GAME
{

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

bool Region::LoadRegionIcon(BinaryReader& reader)
{
    const char* file = mWorld != nullptr ? mWorld->GetFileName().c_str() : "";
    mIconData.clear();
    if (reader.GetRemaining() < 16)
    {
        LogRelease(kLogError, "World file %s: the icon of region %s is cut short.", file, mName.c_str());
        reader.Skip(reader.GetRemaining());
        return false;
    }
    mIconHeader = reader.ReadUInt32();
    mIconWidth = reader.ReadUInt32();
    mIconHeight = reader.ReadUInt32();
    const int32_t size = reader.ReadInt32();
    if (size <= 0)
    {
        return true;
    }
    if (uint32_t(size) > reader.GetRemaining())
    {
        LogRelease(kLogError, "World file %s: the icon of region %s claims %d bytes, %u are left.", file,
                   mName.c_str(), size, reader.GetRemaining());
        reader.Skip(reader.GetRemaining());
        return false;
    }
    mIconData.assign(reader.GetCursor(), reader.GetCursor() + size);
    reader.Skip(uint32_t(size));
    MakeImageTexture(mIconData.data(), unsigned(mIconData.size()), mIcon);
    return true;
}

void Region::SetIcon(uint32_t header, uint32_t width, uint32_t height, const char* data, unsigned size)
{
    mIconHeader = header;
    mIconWidth = width;
    mIconHeight = height;
    mIconData.assign(data, data + (data != nullptr ? size : 0u));
    if (!mIconData.empty())
    {
        MakeImageTexture(mIconData.data(), unsigned(mIconData.size()), mIcon);
    }
}

} // namespace GAME
