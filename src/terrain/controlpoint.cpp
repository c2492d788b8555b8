/*
 * Reads and writes control points as fixed 64-byte records, seven floats in the same order both
 * ways and then padding, and derives a point's side from its tangent.
 */
#include "terrain/controlpoint.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"

namespace GAME
{

namespace
{

constexpr unsigned kFloats = 7;
// Comes to 64 - 7 * 4 = 36 bytes.
constexpr unsigned kPadding = ControlPoint::kRecordBytes - kFloats * 4;

} // namespace

bool ControlPoint::Read(BinaryReader& reader)
{
    // Checked for the whole record first, so a short one leaves no field half read.
    if (reader.HasFailed() || reader.GetRemaining() < kRecordBytes)
    {
        return false;
    }
    position.x = reader.ReadFloat();
    position.y = reader.ReadFloat();
    tangent.x = reader.ReadFloat();
    tangent.y = reader.ReadFloat();
    side.x = reader.ReadFloat();
    side.y = reader.ReadFloat();
    width = reader.ReadFloat();
    return reader.Skip(kPadding);
}

void ControlPoint::Write(BinaryWriter& writer) const
{
    for (float value : {position.x, position.y, tangent.x, tangent.y, side.x, side.y, width})
    {
        writer.WriteFloat(value);
    }
    const uint8_t zeros[kPadding] = {};
    writer.WriteBytes(zeros, int(kPadding));
}

void ControlPoint::UpdateSide()
{
    side = Unit(Vec2(-tangent.y, tangent.x));
}

} // namespace GAME
