#pragma once
// Writes the encoding BinaryReader reads, to memory or to a file, with nested chunks
// (identifier, payload length, payload) whose lengths are filled in when they end.
#include "engine/core/containers.h"

#include "engine/math/vec3.h"
#include "io/binarystring.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace GAME
{

class UniqueId;

// The encoding of values, the same for every writer: each write ends in the writer's own
// WriteBytes.
template <class Writer> class BinaryValueWriter
{
public:
    void WriteInt8(int8_t value) { Bytes(&value, 1); }
    void WriteInt16(int16_t value) { Bytes(&value, 2); }
    void WriteInt32(int32_t value) { Bytes(&value, 4); }
    void WriteUInt32(uint32_t value) { Bytes(&value, 4); }
    void WriteFloat(float value) { Bytes(&value, 4); }
    // A 32-bit word, 1 or 0.
    void WriteBool(bool value) { WriteUInt32(value ? 1u : 0u); }
    // x, y, z.
    void WriteVec3(const Vec3& v)
    {
        WriteFloat(v.x);
        WriteFloat(v.y);
        WriteFloat(v.z);
    }
    // A 32-bit byte count and the bytes. A string longer than kMaxBinaryStringLength, which no
    // reader takes back, is not written: the writer fails with a line.
    void WriteString(const std::string& text);
    // A 32-bit count of UTF-16 units and the units, low byte first; refused past
    // kMaxBinaryStringLength units as WriteString refuses.
    void WriteWideString(const std::wstring& text);
    // Word 0 first (UniqueId::Write stores word 3 first).
    void WriteUniqueId(const UniqueId& id);

private:
    void Bytes(const void* data, int length) { static_cast<Writer*>(this)->WriteBytes(data, length); }
    // False, the writer failed with a line, when a string of `count` bytes or units is past the bound.
    bool Holds(size_t count, const char* units);
};

class BinaryWriter : public BinaryValueWriter<BinaryWriter>
{
public:
    // A growable memory writer of the given initial capacity.
    explicit BinaryWriter(uint32_t capacity = 1024);
    // Over the caller's buffer (never reallocated: writes past its size fail), or, for a null
    // pointer, over `size` bytes of its own (1024 when 0).
    BinaryWriter(void* buffer, uint32_t size);
    // Writes to an open file, which the writer owns and closes.
    explicit BinaryWriter(FILE* file);
    virtual ~BinaryWriter();
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    void WriteBytes(const void* data, int length);

    void BeginChunk(int identifier);
    // Fills in the innermost open chunk's length. Without an open chunk the writer fails.
    void EndChunk();
    // Moves to an absolute offset; in memory the length stays what it was.
    void Seek(int offset);
    // Makes room for n more bytes at the position (memory only).
    bool Reserve(uint32_t n);
    // The n bytes at the position, which the caller fills, the position moved past them: a
    // value assembled in place costs one check of room. Null for a file writer, or when the
    // room cannot be had (the writer has then failed and stores nothing more).
    uint8_t* Claim(uint32_t n);

    uint8_t* GetBuffer() const { return mBuffer; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetCapacity() const { return mCapacity; }
    // A growth, a write past a caller's buffer, a file write, a chunk or a string failed; nothing
    // more is stored.
    bool HasFailed() const { return mFailed; }
    // Fails the writer as a failed write does.
    void Fail() { mFailed = true; }

private:
    uint32_t CurrentOffset() const;
    // Claim's work, shared with WriteBytes without a call between them.
    inline uint8_t* ClaimRoom(uint32_t n);

    FILE* mFile = nullptr;
    uint8_t* mBuffer = nullptr;
    bool mOwned = false;
    uint32_t mPosition = 0;
    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
    std::deque<uint32_t> mChunkStarts;
    bool mFailed = false;
};

// Appends into fixed-size blocks that never move, for large saves.
class ChunkedBinaryWriter : public BinaryValueWriter<ChunkedBinaryWriter>
{
public:
    explicit ChunkedBinaryWriter(uint32_t blockSize = 0x100000);
    virtual ~ChunkedBinaryWriter();
    ChunkedBinaryWriter(const ChunkedBinaryWriter&) = delete;
    ChunkedBinaryWriter& operator=(const ChunkedBinaryWriter&) = delete;

    void WriteBytes(const void* data, int length);

    void BeginChunk(int identifier);
    void EndChunk();
    // Makes sure blocks exist for n more bytes past the position.
    bool Reserve(uint32_t n);

    // Every block is whole but the last, of which GetPosition() % block size bytes belong to
    // the content (a whole block when that is 0).
    const mem::vector<uint8_t*>& GetBlocks() const { return mBlocks; }
    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetPosition() const { return mPosition; }
    bool HasFailed() const { return mFailed; }
    void Fail() { mFailed = true; }

private:
    mem::vector<uint8_t*> mBlocks;
    uint32_t mBlockSize;
    uint32_t mPosition = 0;
    std::deque<uint32_t> mChunkStarts;
    bool mFailed = false;
};

extern template class BinaryValueWriter<BinaryWriter>;
extern template class BinaryValueWriter<ChunkedBinaryWriter>;

} // namespace GAME
