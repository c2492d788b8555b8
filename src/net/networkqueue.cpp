/*
 * Holds a byte stream in a fixed buffer that wraps at its end. Insert copies bytes in and then
 * lowers the shared free count; Remove copies bytes out and then raises it, so either side learns
 * of a change only once the copy behind it is finished. Equal read and write positions can mean
 * empty or full, and mFreeSpace alone tells which.
 */
#include "net/networkqueue.h"

#include "engine/uncategorisedlog.h"

#include <cstring>

namespace GAME
{

// A capacity of 0 still gets one byte, so that the pointers have something to point at, while the
// free space of 0 refuses any insert but an empty one.
NetworkQueue::NetworkQueue(uint32_t capacity)
    : mBuffer(std::make_unique<uint8_t[]>(capacity > 0 ? capacity : 1)), mStart(mBuffer.get()),
      mLast(mStart + (capacity > 0 ? capacity - 1 : 0)), mReadPosition(mStart), mWritePosition(mStart),
      mFreeSpace(int32_t(capacity)), mCapacity(int32_t(capacity))
{
}

NetworkQueue::~NetworkQueue() = default;

bool NetworkQueue::Insert(const void* data, int32_t length)
{
    // The consumer can only raise the free count, so a length that fits this reading still fits
    // when the bytes are copied.
    const int32_t free = GetSpaceFree();
    if (length < 0 || free < length || free < 0)
    {
        LogUncategorised(kLogNormal, "NetworkQueue: Buffer overrun.");
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // With capacity 8 and the write position at offset 6, toEnd is 2: five bytes go to offsets 6,
    // 7, 0, 1 and 2, and the next write starts at 3. A length of exactly 2 takes the second branch
    // too, which returns the position to the start instead of leaving it past mLast.
    const int32_t toEnd = int32_t(mLast - mWritePosition) + 1;
    if (length < toEnd)
    {
        memcpy(mWritePosition, bytes, size_t(length));
        mWritePosition += length;
    }
    else
    {
        memcpy(mWritePosition, bytes, size_t(toEnd));
        memcpy(mStart, bytes + toEnd, size_t(length - toEnd));
        mWritePosition = mStart + (length - toEnd);
    }
    DecrementFreeSpace(length);
    Check("Queue Error in QueueInsert()\n");
    return true;
}

bool NetworkQueue::CanRead(int32_t length) const
{
    return length >= 0 && length <= mCapacity && GetSpaceFree() <= mCapacity && GetDataSize() >= length;
}

void NetworkQueue::CopyOut(const uint8_t* from, void* out, int32_t length) const
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    const int32_t toEnd = int32_t(mLast - from) + 1;
    if (length <= toEnd)
    {
        memcpy(bytes, from, size_t(length));
    }
    else
    {
        memcpy(bytes, from, size_t(toEnd));
        memcpy(bytes + toEnd, mStart, size_t(length - toEnd));
    }
}

bool NetworkQueue::Remove(void* out, int32_t length)
{
    if (!CanRead(length))
    {
        return false;
    }
    CopyOut(mReadPosition, out, length);
    const int32_t toEnd = int32_t(mLast - mReadPosition) + 1;
    // Here a read ending exactly at mLast must wrap, hence <, while CopyOut moves no position and
    // can use <=.
    mReadPosition = length < toEnd ? mReadPosition + length : mStart + (length - toEnd);
    IncrementFreeSpace(length);
    Check("Queue Error in QueueRemove()\n");
    return true;
}

bool NetworkQueue::Peek(void* out, int32_t length) const
{
    if (!CanRead(length))
    {
        return false;
    }
    CopyOut(mReadPosition, out, length);
    return true;
}

int32_t NetworkQueue::GetDataSize() const
{
    CriticalSectionLock lock(mLock);
    return mCapacity - mFreeSpace;
}

int32_t NetworkQueue::GetSpaceFree() const
{
    CriticalSectionLock lock(mLock);
    return mFreeSpace;
}

void NetworkQueue::IncrementFreeSpace(int32_t amount)
{
    CriticalSectionLock lock(mLock);
    mFreeSpace += amount;
}

void NetworkQueue::DecrementFreeSpace(int32_t amount)
{
    CriticalSectionLock lock(mLock);
    mFreeSpace -= amount;
}

void NetworkQueue::Check(const char* message) const
{
    if (!mCheck)
    {
        return;
    }
    const bool inside = mReadPosition >= mStart && mReadPosition <= mLast && mWritePosition >= mStart &&
                        mWritePosition <= mLast;
    const int32_t free = GetSpaceFree();
    if (!inside || mCapacity - free < 0 || free > mCapacity)
    {
        LogUncategorised(kLogNormal, "%s", message);
    }
}

} // namespace GAME
