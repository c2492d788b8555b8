/*
 * Reads from a memory block through a cursor that stays within it. Fixed-size reads go through
 * ReadBytes; a failed one moves the cursor to the end and sets a flag that nothing here clears, so
 * a caller can check once after a run of reads. String reads check their count before touching the
 * output.
 */
#include "io/binaryreader.h"

#include "engine/core/widetext.h"
#include "objects/uniqueid.h"

#include <cstdlib>

namespace GAME
{

BinaryReader::BinaryReader(const void* data, uint32_t size, bool owned)
    : mBase(static_cast<const uint8_t*>(data)), mCursor(mBase), mSize(data != nullptr ? size : 0),
      mOwned(owned)
{
}

BinaryReader::~BinaryReader()
{
    if (mOwned)
    {
        free(const_cast<uint8_t*>(mBase));
    }
}

bool BinaryReader::ReadBytes(void* out, uint32_t count)
{
    if (count > GetRemaining())
    {
        memset(out, 0, count);
        mCursor = mBase + mSize;
        mFailed = true;
        return false;
    }
    // With null data the cursor is null, and memcpy must not get a null pointer even for zero
    // bytes.
    if (count != 0)
    {
        memcpy(out, mCursor, count);
    }
    mCursor += count;
    return true;
}

bool BinaryReader::SetOffset(uint32_t offset)
{
    if (offset > mSize)
    {
        mCursor = mBase + mSize;
        mFailed = true;
        return false;
    }
    mCursor = mBase + offset;
    return true;
}

void BinaryReader::ReadUniqueId(UniqueId& id)
{
    for (int word = 0; word < 4; ++word)
    {
        id.mWords[word] = ReadUInt32();
    }
}

bool BinaryReader::ReadString(std::string& out)
{
    const uint32_t count = ReadUInt32();
    // Refusing a count does not set the failed flag, so callers must check the return value.
    if (mFailed || count > kMaxStringLength || count > GetRemaining())
    {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(mCursor), count);
    mCursor += count;
    return true;
}

bool BinaryReader::ReadWideString(std::wstring& out)
{
    const uint32_t count = ReadUInt32();
    // Doubled in 64 bits because a 32-bit product could wrap: 0x80000000 would become 0.
    if (mFailed || count > kMaxStringLength || uint64_t(count) * 2 > GetRemaining())
    {
        return false;
    }
    out = Utf16LEToWide(mCursor, size_t(count) * 2);
    mCursor += size_t(count) * 2;
    return true;
}

} // namespace GAME
