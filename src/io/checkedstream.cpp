/*
 * Writes and reads values XORed with a running key that moves on through a table lookup with each
 * stored byte. Both sides must step the key by the stored byte, not the plain one, and in the same
 * order, or the keys part and later values come out wrong. The reader checks each length against
 * the bytes left and stays failed after the first that does not fit.
 */
#include "io/checkedstream.h"

#include "engine/core/log.h"

namespace GAME
{

// A capacity of 0 becomes 1, because MakeRoom grows by doubling and would loop forever from 0.
CheckedWriter::CheckedWriter(const CheckedTable& table, uint32_t initialKey, uint32_t capacity)
    : mTable(table), mKey(initialKey), mBuffer(capacity == 0 ? 1 : capacity)
{
}

void CheckedWriter::MakeRoom(uint32_t bytes)
{
    const uint64_t needed = static_cast<uint64_t>(mUsed) + bytes;
    uint64_t capacity = mBuffer.size();
    while (needed > capacity)
    {
        capacity *= 2;
    }
    if (capacity != mBuffer.size())
    {
        mBuffer.resize(capacity);
    }
}

// Does not check for room, so MakeRoom must have covered the byte first.
void CheckedWriter::Store(uint8_t mixed)
{
    mBuffer[mUsed++] = mixed;
    mKey ^= mTable[mixed];
}

void CheckedWriter::WriteUInt32(uint32_t value)
{
    MakeRoom(4);
    const uint32_t mixed = value ^ mKey;
    // The whole word is mixed with the key before any of its bytes moves the key on.
    for (int i = 0; i < 4; ++i)
    {
        Store(static_cast<uint8_t>(mixed >> (8 * i)));
    }
}

void CheckedWriter::WriteString(const std::string& text)
{
    const uint32_t length = static_cast<uint32_t>(text.size());
    WriteUInt32(length);
    if (length == 0)
    {
        return;
    }
    MakeRoom(length);
    for (const char c : text)
    {
        // The key is read afresh for each character, since Store has just changed it.
        Store(static_cast<uint8_t>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(mKey)));
    }
}

CheckedReader::CheckedReader(const void* data, uint32_t size, const CheckedTable& table, uint32_t initialKey)
    : mTable(table), mKey(initialKey), mData(static_cast<const uint8_t*>(data)),
      mSize(data != nullptr ? size : 0)
{
}

void CheckedReader::Fail(const char* what)
{
    // Only the first failure is logged, with the position where it happened.
    if (!mFailed)
    {
        LogRelease(kLogError, "CheckedReader: %s at byte %u of %u", what, mPosition, mSize);
    }
    mFailed = true;
}

uint32_t CheckedReader::ReadUInt32()
{
    if (mFailed || GetRemaining() < 4)
    {
        Fail("a value runs past the end of the stream");
        return 0;
    }
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
    {
        stored |= static_cast<uint32_t>(mData[mPosition + i]) << (8 * i);
    }
    // Decoded before the loop below moves the key, as the writer mixed it.
    const uint32_t value = stored ^ mKey;
    for (int i = 0; i < 4; ++i)
    {
        mKey ^= mTable[mData[mPosition + i]];
    }
    mPosition += 4;
    return value;
}

bool CheckedReader::ReadString(std::string& out)
{
    out.clear();
    const uint32_t length = ReadUInt32();
    if (mFailed)
    {
        return false;
    }
    // Tested before the resize, so a damaged length cannot ask for a huge allocation.
    if (length > GetRemaining())
    {
        Fail("a string's length runs past the end of the stream");
        return false;
    }
    out.resize(length);
    for (uint32_t i = 0; i < length; ++i)
    {
        const uint8_t stored = mData[mPosition + i];
        out[i] = static_cast<char>(stored ^ static_cast<uint8_t>(mKey));
        mKey ^= mTable[stored];
    }
    mPosition += length;
    return true;
}

} // namespace GAME
