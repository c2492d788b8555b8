/*
 * Takes all that is left in the reader as raw bytes, replacing those held before, and later writes
 * them out unparsed.
 */
#include "world/missingrecordbillboard.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"

namespace GAME
{

GAME_RTTI_DEFINE(MissingRecordBillboard, Billboard)

void MissingRecordBillboard::Read(BinaryReader& reader)
{
    const uint8_t* data = reader.GetCursor();
    mData.assign(data, data + reader.GetRemaining());
    // Copying through the cursor does not advance the reader; this does.
    reader.Skip(reader.GetRemaining());
}

void MissingRecordBillboard::Write(BinaryWriter& writer) const
{
    // An empty vector's data() may be null, so no write is made.
    if (!mData.empty())
    {
        writer.WriteBytes(mData.data(), int(mData.size()));
    }
}

} // namespace GAME
