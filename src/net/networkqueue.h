#pragma once
// A byte ring buffer for one producer and one consumer on different threads: only the free
// space is shared (under the lock); the producer alone moves the write position, the consumer
// alone the read position, and the bytes are copied outside the lock.
#include "engine/core/criticalsection.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class NetworkQueue
{
public:
    explicit NetworkQueue(uint32_t capacity);
    ~NetworkQueue();
    NetworkQueue(const NetworkQueue&) = delete;
    NetworkQueue& operator=(const NetworkQueue&) = delete;

    // Appends the bytes; false ("NetworkQueue: Buffer overrun.") when they do not fit, and for
    // a negative length.
    bool Insert(const void* data, int32_t length);
    // Takes the oldest bytes; false, nothing changed, unless that many are held.
    bool Remove(void* out, int32_t length);
    // As Remove, leaving the bytes in the queue.
    bool Peek(void* out, int32_t length) const;
    // The byte at the read position (whether or not anything is held).
    uint8_t PeekHead() const { return *mReadPosition; }
    int32_t GetDataSize() const;
    int32_t GetSpaceFree() const;

private:
    void IncrementFreeSpace(int32_t amount);
    void DecrementFreeSpace(int32_t amount);
    // Whether a read of the length is possible: within the capacity and held.
    bool CanRead(int32_t length) const;
    void CopyOut(const uint8_t* from, void* out, int32_t length) const;
    void Check(const char* message) const;

    std::unique_ptr<uint8_t[]> mBuffer;
    uint8_t* mStart;
    uint8_t* mLast;
    uint8_t* mReadPosition;
    uint8_t* mWritePosition;
    int32_t mFreeSpace;
    int32_t mCapacity;
    mutable CriticalSection mLock;
    bool mCheck = true;
};

} // namespace GAME
