/*
 * Provides two byte sinks behind one value encoding: a writer over memory or a FILE, and one that
 * appends into fixed-size blocks. Typed writes end in the sink's own WriteBytes, which finds room,
 * copies and moves the position on. Failure is a flag that stays set and stops WriteBytes from
 * storing more, so a caller can write a whole save and test HasFailed once at the end. A chunk
 * pushes the offset of a zero length word on a stack and patches that word when it ends, so
 * BeginChunk and EndChunk calls must pair and nest.
 */
#include "io/binarywriter.h"

#include "engine/core/log.h"
#include "engine/core/widetext.h"
#include "objects/uniqueid.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace GAME
{

// Asked before the count goes out, so a refused string leaves not even its length word in the
// output.
template <class Writer> bool BinaryValueWriter<Writer>::Holds(size_t count, const char* units)
{
    if (count <= kMaxBinaryStringLength)
    {
        return true;
    }
    // Written, it would read back as damage, and whatever follows it with it: the owner's save
    // fails instead and leaves the file it had.
    Writer& writer = *static_cast<Writer*>(this);
    // A writer that has already failed adds no further line to the log.
    if (!writer.HasFailed())
    {
        LogRelease(
            kLogError,
            "Binary writer: a string of %zu %s is longer than the %u a reader takes; it is not written",
            count, units, kMaxBinaryStringLength);
    }
    writer.Fail();
    return false;
}

template <class Writer> void BinaryValueWriter<Writer>::WriteString(const std::string& text)
{
    if (!Holds(text.size(), "bytes"))
    {
        return;
    }
    // Holds has bounded the size, so neither cast can lose bits.
    WriteUInt32(uint32_t(text.size()));
    Bytes(text.data(), int(text.size()));
}

template <class Writer> void BinaryValueWriter<Writer>::WriteWideString(const std::wstring& text)
{
    if (!Holds(Utf16Length(text), "UTF-16 units"))
    {
        return;
    }
    const std::string units = WideToUtf16LE(text);
    // Two bytes make one unit: a three-letter text converts to 6 bytes and is stored with a count
    // of 3.
    WriteUInt32(uint32_t(units.size() / 2));
    Bytes(units.data(), int(units.size()));
}

template <class Writer> void BinaryValueWriter<Writer>::WriteUniqueId(const UniqueId& id)
{
    for (int word = 0; word < 4; ++word)
    {
        WriteUInt32(id.mWords[word]);
    }
}

// The header declares these instantiations extern and the string members are defined only here, so
// a further writer type needs its own line here or its WriteString calls do not link.
template class BinaryValueWriter<BinaryWriter>;
template class BinaryValueWriter<ChunkedBinaryWriter>;

BinaryWriter::BinaryWriter(uint32_t capacity)
{
    // calloc may return null for a size of 0, so at least one byte is asked for and null means
    // failure alone. The capacity still reads 0 then, and the first write grows it.
    mBuffer = static_cast<uint8_t*>(calloc(capacity == 0 ? 1 : capacity, 1));
    mOwned = true;
    mCapacity = mBuffer != nullptr ? capacity : 0;
    mFailed = mBuffer == nullptr;
}

BinaryWriter::BinaryWriter(void* buffer, uint32_t size)
{
    if (buffer != nullptr)
    {
        // mOwned stays false, which keeps both the destructor's free and Reserve's realloc away
        // from the caller's memory.
        mBuffer = static_cast<uint8_t*>(buffer);
        mCapacity = size;
        return;
    }
    if (size == 0)
    {
        size = 1024;
    }
    mBuffer = static_cast<uint8_t*>(calloc(size, 1));
    mOwned = true;
    mCapacity = mBuffer != nullptr ? size : 0;
    mFailed = mBuffer == nullptr;
}

BinaryWriter::BinaryWriter(FILE* file) : mFile(file)
{
    mFailed = file == nullptr;
}

BinaryWriter::~BinaryWriter()
{
    if (mOwned)
    {
        free(mBuffer);
    }
    if (mFile != nullptr)
    {
        fclose(mFile);
    }
}

// The length is raised here and not at the copy. With position 10 and length 12, reserving 8 makes
// the length 18, while reserving 1 leaves it at 12.
bool BinaryWriter::Reserve(uint32_t n)
{
    if (mFile != nullptr)
    {
        return true;
    }
    if (mFailed || mBuffer == nullptr)
    {
        return false;
    }
    // Summed in 64 bits, because a position near 4 GiB plus n would wrap in 32 and pass the
    // capacity test.
    const uint64_t end = uint64_t(mPosition) + n;
    if (end > UINT32_MAX)
    {
        mFailed = true;
        return false;
    }
    if (end <= mCapacity)
    {
        if (end > mLength)
        {
            mLength = uint32_t(end);
        }
        return true;
    }
    if (!mOwned)
    {
        // The caller's memory is never reallocated.
        mFailed = true;
        return false;
    }
    // Doubling keeps a long run of small writes linear: a fixed step copied the whole buffer
    // again every few writes.
    uint64_t capacity = uint64_t(mCapacity) * 2;
    // One large write can outrun the doubling: capacity 1024, position 1000 and n 5000 need 6000
    // bytes, more than 2048, so exactly 6000 are taken.
    if (capacity < end)
    {
        capacity = end;
    }
    if (capacity > UINT32_MAX)
    {
        // The clamped capacity still holds the request, since end was checked against the same
        // limit above.
        capacity = UINT32_MAX;
    }
    auto* grown = static_cast<uint8_t*>(realloc(mBuffer, size_t(capacity)));
    if (grown == nullptr)
    {
        // The old buffer and what was written stay; later writes store nothing.
        LogRelease(kLogError, "Memory allocation of %dkb failed", int(capacity / 1024));
        mFailed = true;
        return false;
    }
    mBuffer = grown;
    mCapacity = uint32_t(capacity);
    mLength = uint32_t(end);
    return true;
}

inline uint8_t* BinaryWriter::ClaimRoom(uint32_t n)
{
    // Taken before Reserve, which raises mLength past the gap and would hide where the old content
    // ended.
    const uint32_t oldLength = mLength;
    if (mBuffer == nullptr || !Reserve(n))
    {
        return nullptr;
    }
    // With length 10, a Seek to 16 and a write of 4, bytes 10 to 15 are zeroed and the position
    // ends at 20.
    if (mPosition > oldLength)
    {
        // A seek past the end leaves a gap: it reads as zeros, not as old heap contents.
        memset(mBuffer + oldLength, 0, mPosition - oldLength);
    }
    uint8_t* at = mBuffer + mPosition;
    mPosition += n;
    return at;
}

uint8_t* BinaryWriter::Claim(uint32_t n)
{
    // A file writer has no memory to hand out. The pointer holds only until the buffer next grows,
    // as realloc may move it.
    return mFile != nullptr || mFailed ? nullptr : ClaimRoom(n);
}

void BinaryWriter::WriteBytes(const void* data, int length)
{
    // An empty or null write is ignored and does not fail the writer.
    if (length <= 0 || data == nullptr || mFailed)
    {
        return;
    }
    if (mFile != nullptr)
    {
        if (fwrite(data, 1, size_t(length), mFile) != size_t(length))
        {
            mFailed = true;
        }
        return;
    }
    if (uint8_t* at = ClaimRoom(uint32_t(length)))
    {
        memcpy(at, data, size_t(length));
    }
}

uint32_t BinaryWriter::CurrentOffset() const
{
    if (mFile != nullptr)
    {
        const long position = ftell(mFile);
        return position < 0 ? 0 : uint32_t(position);
    }
    return mPosition;
}

void BinaryWriter::BeginChunk(int identifier)
{
    WriteInt32(identifier);
    mChunkStarts.push_back(CurrentOffset());
    WriteUInt32(0);
}

void BinaryWriter::EndChunk()
{
    if (mChunkStarts.empty())
    {
        mFailed = true;
        return;
    }
    // The end must be noted before seeking back, both to compute the length and to resume there.
    // With the length word at 4 and 10 bytes of payload, end is 18 and 18 - 4 - 4 gives 10; the
    // last 4 is the length word itself, which is not counted.
    const uint32_t end = CurrentOffset();
    const uint32_t start = mChunkStarts.back();
    mChunkStarts.pop_back();
    Seek(int(start));
    WriteUInt32(end - start - 4);
    Seek(int(end));
}

void BinaryWriter::Seek(int offset)
{
    if (offset < 0)
    {
        mFailed = true;
        return;
    }
    if (mFile != nullptr)
    {
        if (fseek(mFile, offset, SEEK_SET) != 0)
        {
            mFailed = true;
        }
        return;
    }
    // Moving past the end is allowed and touches no bytes; the next write fills the gap.
    mPosition = uint32_t(offset);
}

// ---------------------------------------------------------------------------------------------

ChunkedBinaryWriter::ChunkedBinaryWriter(uint32_t blockSize) : mBlockSize(blockSize == 0 ? 1 : blockSize) {}

ChunkedBinaryWriter::~ChunkedBinaryWriter()
{
    for (uint8_t* block : mBlocks)
    {
        delete[] block;
    }
}

bool ChunkedBinaryWriter::Reserve(uint32_t n)
{
    const uint64_t end = uint64_t(mPosition) + n;
    if (end > UINT32_MAX)
    {
        mFailed = true;
        return false;
    }
    // Rounds up to whole blocks: with 100-byte blocks, position 250 and n 60, end is 310 and 4
    // blocks are needed. Blocks added before a failed allocation stay in mBlocks for the
    // destructor.
    const uint64_t needed = (end + mBlockSize - 1) / mBlockSize;
    while (mBlocks.size() < needed)
    {
        uint8_t* block = new (std::nothrow) uint8_t[mBlockSize];
        if (block == nullptr)
        {
            LogRelease(kLogError, "Memory allocation of %dkb failed", int(mBlockSize / 1024));
            mFailed = true;
            return false;
        }
        mBlocks.push_back(block);
    }
    return true;
}

void ChunkedBinaryWriter::WriteBytes(const void* data, int length)
{
    if (length <= 0 || data == nullptr || mFailed)
    {
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(data);
    uint32_t remaining = uint32_t(length);
    while (remaining > 0)
    {
        // The first pass makes all the blocks for the write, so later passes find them present.
        // With 100-byte blocks, 25 bytes at position 90 go 10 into block 0 and 15 into block 1.
        if (!Reserve(remaining))
        {
            return;
        }
        const uint32_t block = mPosition / mBlockSize;
        const uint32_t offset = mPosition % mBlockSize;
        const uint32_t room = mBlockSize - offset;
        const uint32_t n = remaining < room ? remaining : room;
        memcpy(mBlocks[block] + offset, source, n);
        mPosition += n;
        source += n;
        remaining -= n;
    }
}

void ChunkedBinaryWriter::BeginChunk(int identifier)
{
    WriteInt32(identifier);
    mChunkStarts.push_back(mPosition);
    WriteUInt32(0);
}

void ChunkedBinaryWriter::EndChunk()
{
    if (mChunkStarts.empty())
    {
        mFailed = true;
        return;
    }
    const uint32_t saved = mPosition;
    const uint32_t start = mChunkStarts.back();
    mChunkStarts.pop_back();
    // Going through WriteUInt32 lets the patched length word straddle two blocks, as any other
    // write may.
    mPosition = start;
    WriteUInt32(saved - start - 4);
    mPosition = saved;
}

} // namespace GAME
