/*
 * Turns named values into a flat run of bytes and back, each value preceded by its name. Reading
 * first gets the whole input into memory, from an engine file, a loose file or the caller's
 * buffer, and then moves one cursor through it, so properties must be asked for in the order they
 * were written. Writing gathers everything in a BinaryWriter, and the destination is touched only
 * in Shutdown. A missing or damaged property leaves the caller's value alone while reading,
 * whereas an oversized name or text while writing spoils the whole output. The atomic variants
 * change only how the file is opened and replaced.
 */
#include "io/propertystream.h"

#include "engine/core/log.h"
#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "objects/uniqueid.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace GAME
{

namespace
{

// Reader and writer share these names, and EndBlock searches raw bytes for them, so changing
// either one makes stored blocks unreadable.
const std::string kBeginBlock = "begin_block";
const std::string kEndBlock = "end_block";

// The 32-bit word at `offset`, which must leave four bytes.
uint32_t WordAtOffset(const uint8_t* data, uint32_t offset)
{
    // Names have any length, so a word can start at any address; the copy avoids an unaligned
    // read.
    uint32_t word;
    std::memcpy(&word, data + offset, 4);
    return word;
}

// A marker's tag (count word and text) starts at `offset`.
bool TagAt(const uint8_t* data, uint32_t size, uint32_t offset, const std::string& tag)
{
    // The word is read before the size test, so the caller must already know that four bytes
    // remain. The sum is made in 64 bits because an offset near the 32-bit limit would wrap and
    // pass.
    return WordAtOffset(data, offset) == tag.size() && uint64_t(offset) + 4 + tag.size() <= size &&
           std::memcmp(data + offset + 4, tag.data(), tag.size()) == 0;
}

// x, y, z as the writer stores them.
void Vec3At(const uint8_t* bytes, Vec3& v)
{
    std::memcpy(&v.x, bytes, 4);
    std::memcpy(&v.y, bytes + 4, 4);
    std::memcpy(&v.z, bytes + 8, 4);
}

} // namespace

// ---- reading

IOStreamRead::IOStreamRead(const char* path, IOStreamType type, unsigned int length) : mType(type)
{
    Initialize(path, type, length);
}

IOStreamRead::IOStreamRead(const void* data, unsigned int size) : mType(kTypeMemory)
{
    // The address travels in the path parameter, and the memory case of Initialize casts it back.
    Initialize(static_cast<const char*>(data), kTypeMemory, size);
}

// Leaves an empty reader rather than none, so property calls on an unopened stream simply miss.
IOStreamRead::IOStreamRead() : IOStreamRead(kTypeEngineFile) {}

// Opens nothing, which lets a derived class work on the file before it calls Initialize itself, as
// IOAtomicRead does.
IOStreamRead::IOStreamRead(IOStreamType type)
    : mType(type), mReader(std::make_unique<BinaryReader>(nullptr, 0))
{
}

// Defined here because the header only declares BinaryReader, and unique_ptr needs the full type
// to delete it. Unlocking and closing an engine file is the job of Shutdown, which must be called
// first.
IOStreamRead::~IOStreamRead() = default;

void IOStreamRead::Initialize(const char* path, IOStreamType type, unsigned int length)
{
    mType = type;
    mValid = false;
    mData = nullptr;
    mLength = 0;
    switch (type)
    {
    case kTypeEngineFile:
    {
        FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
        mFile = files != nullptr && path != nullptr ? files->OpenFile(path, kFileModeRead) : nullptr;
        if (mFile != nullptr)
        {
            // An opened file counts as valid even when Lock yields no data; its length then drops
            // to 0 so that the reader never follows a null pointer.
            mLength = mFile->GetLength();
            mData = static_cast<const uint8_t*>(mFile->Lock());
            mLength = mData != nullptr ? mLength : 0;
            mValid = true;
        }
        break;
    }
    case kTypeLooseFile:
    {
        FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
        if (file == nullptr)
        {
            break;
        }
        // Stays -1 when the seek fails, and ftell also returns -1 on failure, so both cases skip
        // the read and leave the stream invalid.
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
        {
            size = std::ftell(file);
            std::rewind(file);
        }
        // Offsets and lengths are 32 bits wide throughout the stream. An empty file fails this
        // test too and leaves the stream invalid, without a log line.
        if (size > 0 && uint64_t(size) <= UINT32_MAX)
        {
            mOwnedData.resize(size_t(size));
            if (std::fread(mOwnedData.data(), 1, mOwnedData.size(), file) == mOwnedData.size())
            {
                // mData points into the vector, which must not be resized while the stream is in
                // use.
                mData = mOwnedData.data();
                mLength = uint32_t(size);
                mValid = true;
            }
            else
            {
                mOwnedData.clear();
            }
        }
        else if (size > 0)
        {
            LogRelease(kLogError, "Property stream %s: larger than 4 GB, not read", path);
        }
        std::fclose(file);
        break;
    }
    case kTypeMemory:
        mData = reinterpret_cast<const uint8_t*>(path);
        mLength = path != nullptr ? length : 0;
        mValid = true;
        break;
    }
    // Reached on failure as well, with null data and length 0, so mReader can be used without a
    // null check.
    mReader = std::make_unique<BinaryReader>(mData, mLength);
}

bool IOStreamRead::Shutdown()
{
    // Loose and memory streams hold nothing open, so they stay readable after this call.
    if (mType == kTypeEngineFile && mFile != nullptr)
    {
        mFile->Unlock();
        if (gEngine != nullptr && gEngine->GetFileSystem() != nullptr)
        {
            gEngine->GetFileSystem()->CloseFile(mFile);
        }
        mFile = nullptr;
        mData = nullptr;
        mLength = 0;
        // The old reader points into data that was just unlocked; an empty one makes later reads
        // miss instead.
        mReader = std::make_unique<BinaryReader>(nullptr, 0);
    }
    return true;
}

// An empty result can also mean a stored tag of length 0; HandlePropertyTag tells the two apart by
// the bytes remaining.
std::string IOStreamRead::PeekTag() const
{
    const uint32_t offset = mReader->GetOffset();
    if (mReader->GetRemaining() < 4)
    {
        return {};
    }
    const uint32_t count = WordAtOffset(mData, offset);
    // The count comes from the data and may be anything. Comparing it with the remainder less 4,
    // known not to underflow here, avoids a sum that could wrap.
    if (count > BinaryReader::kMaxStringLength || count > mReader->GetRemaining() - 4)
    {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(mData) + offset + 4, count);
}

// For an int named "hp", the count is 2 and the size 4, so 10 bytes must remain. The cursor moves
// by 10 and the result points 6 bytes past its old place, into the stream's own data.
inline const uint8_t* IOStreamRead::TakeProperty(const std::string& name, uint32_t size)
{
    const uint32_t remaining = mReader->GetRemaining();
    const size_t count = name.size();
    // The same bounds PeekTag puts on a tag, so both paths agree on what matches.
    if (remaining < 4 || count > BinaryReader::kMaxStringLength || count + size > remaining - 4)
    {
        return nullptr;
    }
    const uint8_t* at = mReader->GetCursor();
    if (WordAtOffset(at, 0) != count || std::memcmp(at + 4, name.data(), count) != 0)
    {
        return nullptr;
    }
    mReader->Skip(uint32_t(4 + count + size));
    return at + 4 + count;
}

bool IOStreamRead::HandlePropertyTag(const std::string& name)
{
    const std::string found = PeekTag();
    if (found != name)
    {
        // Only the first miss is kept, since later ones may merely follow from it.
        if (!mMissRecorded)
        {
            mMissRecorded = true;
            mExpectedTag = name;
            mFoundTag = found;
        }
        return false;
    }
    // An empty name matches the empty text of a stream read to its end; nothing to consume.
    return mReader->GetRemaining() >= 4 && mReader->Skip(uint32_t(4 + name.size()));
}

void IOStreamRead::SkipTo(uint32_t offset)
{
    // The target must not lie before the cursor, or the unsigned difference wraps to a huge skip.
    mReader->Skip(offset - mReader->GetOffset());
}

template <class T, class ReadFn> void IOStreamRead::ReadFixed(const std::string& name, T& value, ReadFn read)
{
    if (!HandlePropertyTag(name))
    {
        return;
    }
    // The read goes into a copy so that a value cut off halfway cannot leave the caller's object
    // half changed.
    T copy = value;
    read(copy);
    if (mReader->HasFailed())
    {
        // The data ends inside the value: nothing after it can be trusted.
        SkipTo(mLength);
        return;
    }
    value = copy;
}

// TakeProperty also returns null when the tag matches but the value is cut short. With "hp" and 8
// bytes left, the fallback consumes the 6-byte tag, fails on the 2 bytes remaining, moves to the
// end and keeps the old value.
template <class T> void IOStreamRead::ReadPlain(const std::string& name, T& value)
{
    if (const uint8_t* bytes = TakeProperty(name, sizeof(T)))
    {
        std::memcpy(&value, bytes, sizeof(T));
        return;
    }
    ReadFixed(name, value, [this](T& v) { v = mReader->Read<T>(); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, MD5Digest& value)
{
    if (const uint8_t* bytes = TakeProperty(name, sizeof value.bytes))
    {
        std::memcpy(value.bytes, bytes, sizeof value.bytes);
        return;
    }
    ReadFixed(name, value, [this](MD5Digest& v) { mReader->ReadBytes(v.bytes, sizeof v.bytes); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, UniqueId& value)
{
    // UniqueId decodes its own stored form, so there is no plain byte copy to take as a fast path.
    ReadFixed(name, value, [this](UniqueId& v) { v.Read(*mReader); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, WorldCoords& value)
{
    ReadFixed(name, value, [this](WorldCoords& v) { v.Read(*mReader); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, Vec3& value)
{
    if (const uint8_t* bytes = TakeProperty(name, 12))
    {
        Vec3At(bytes, value);
        return;
    }
    ReadFixed(name, value, [this](Vec3& v) { mReader->ReadVec3(v); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, Coords& value)
{
    // Four vectors of 12 bytes each, in the same order in which the writer fills its array.
    if (const uint8_t* bytes = TakeProperty(name, 48))
    {
        Vec3At(bytes, value.xAxis);
        Vec3At(bytes + 12, value.yAxis);
        Vec3At(bytes + 24, value.zAxis);
        Vec3At(bytes + 36, value.origin);
        return;
    }
    ReadFixed(name, value,
              [this](Coords& v)
              {
                  mReader->ReadVec3(v.xAxis);
                  mReader->ReadVec3(v.yAxis);
                  mReader->ReadVec3(v.zAxis);
                  mReader->ReadVec3(v.origin);
              });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, Name& value)
{
    if (const uint8_t* bytes = TakeProperty(name, 4))
    {
        value.SetDigest(WordAtOffset(bytes, 0));
        return;
    }
    ReadFixed(name, value, [this](Name& v) { v.SetDigest(mReader->ReadUInt32()); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, std::wstring& value)
{
    if (HandlePropertyTag(name))
    {
        // Text varies in length, so it bypasses ReadFixed and is read straight into the caller's
        // string.
        mReader->ReadWideString(value);
    }
}

void IOStreamRead::StreamPropertyEx(const std::string& name, std::string& value)
{
    if (HandlePropertyTag(name))
    {
        mReader->ReadString(value);
    }
}

void IOStreamRead::StreamPropertyEx(const std::string& name, bool& value)
{
    if (const uint8_t* bytes = TakeProperty(name, 4))
    {
        // Any non-zero word counts as true. The stored size is 4 bytes, unlike bool in memory,
        // which is why ReadPlain is not used.
        value = WordAtOffset(bytes, 0) != 0;
        return;
    }
    ReadFixed(name, value, [this](bool& v) { v = mReader->ReadBool(); });
}

void IOStreamRead::StreamPropertyEx(const std::string& name, float& value)
{
    // ReadPlain takes sizeof(T) bytes, which must equal the size given in the matching write
    // overload.
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, unsigned int& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, unsigned short& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, unsigned char& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, int& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, short& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::StreamPropertyEx(const std::string& name, char& value)
{
    ReadPlain(name, value);
}

void IOStreamRead::BeginBlock()
{
    // Looking first keeps data without a block from being recorded as a miss. The marker's value
    // is read but not checked.
    if (PeekTag() == kBeginBlock)
    {
        int marker = 0;
        StreamPropertyEx(kBeginBlock, marker);
    }
}

void IOStreamRead::EndBlock()
{
    int marker = 0;
    if (PeekTag() == kEndBlock)
    {
        StreamPropertyEx(kEndBlock, marker);
        return;
    }
    // The block holds what this reader did not ask for: find its own end marker, counting the
    // markers of nested blocks. Only the two marker patterns are recognised, wherever they stand.
    int depth = 1;
    uint32_t offset = mReader->GetOffset();
    // Stored properties carry no type or value size, so unread ones cannot be stepped over and the
    // search advances byte by byte. The loop bound also supplies the four bytes TagAt needs.
    for (; uint64_t(offset) + 4 <= mLength; ++offset)
    {
        if (TagAt(mData, mLength, offset, kEndBlock))
        {
            // With one nested block left unread, its begin marker raises depth to 2, its end
            // marker lowers it to 1, and the next end marker is the one wanted.
            if (depth == 1)
            {
                break;
            }
            --depth;
        }
        else if (TagAt(mData, mLength, offset, kBeginBlock))
        {
            ++depth;
        }
    }
    // The search ran out without an end marker, so the rest of the stream is given up.
    if (uint64_t(offset) + 4 > mLength)
    {
        SkipTo(mLength);
        return;
    }
    // The cursor now stands on the marker, which is then consumed like any other int property.
    SkipTo(offset);
    StreamPropertyEx(kEndBlock, marker);
}

void IOStreamRead::Rewind()
{
    // A fresh reader starts at offset 0 with no failure, but the recorded first miss is kept.
    mReader = std::make_unique<BinaryReader>(mData, mLength);
}

// ---- writing

IOStreamWrite::IOStreamWrite(const char* path, IOStreamType type, unsigned int size)
    : mType(type), mPath(type != kTypeMemory && path != nullptr ? path : ""),
      mWriter(type == kTypeMemory ? std::make_unique<BinaryWriter>(nullptr, size)
                                  : std::make_unique<BinaryWriter>(1024))
{
}

IOStreamWrite::~IOStreamWrite() = default;

bool IOStreamWrite::Refuse(const std::string& name, const char* what, size_t count)
{
    // A count exactly at the limit passes, matching the bound PeekTag applies.
    if (count <= BinaryReader::kMaxStringLength)
    {
        return false;
    }
    // A reader stops inside such a text and loses every property after it: nothing is written.
    if (!mRefused)
    {
        LogRelease(kLogError,
                   "Property stream %s: the %s of property \"%.64s\" is %zu units long, more than %u can be "
                   "read back; nothing will be written",
                   mPath.c_str(), what, name.c_str(), count, BinaryReader::kMaxStringLength);
    }
    // Nothing clears this flag, not even Rewind, so one refusal makes Shutdown write nothing.
    mRefused = true;
    return true;
}

bool IOStreamWrite::HandlePropertyTag(const std::string& name)
{
    if (Refuse(name, "name", name.size()))
    {
        return false;
    }
    mWriter->WriteString(name);
    return true;
}

inline void IOStreamWrite::WriteProperty(const std::string& name, const void* value, uint32_t size)
{
    const size_t count = name.size();
    if (Refuse(name, "name", count))
    {
        return;
    }
    // Both within a few MiB: no wrap.
    uint8_t* at = mWriter->Claim(uint32_t(4 + count + size));
    if (at == nullptr)
    {
        // No room could be had: the writer has failed and stores nothing more.
        return;
    }
    const uint32_t word = uint32_t(count);
    std::memcpy(at, &word, 4);
    std::memcpy(at + 4, name.data(), count);
    std::memcpy(at + 4 + count, value, size);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, MD5Digest& value)
{
    WriteProperty(name, value.bytes, sizeof value.bytes);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, UniqueId& value)
{
    if (HandlePropertyTag(name))
    {
        value.Write(*mWriter);
    }
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, WorldCoords& value)
{
    if (HandlePropertyTag(name))
    {
        value.Write(*mWriter);
    }
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, Vec3& value)
{
    // Gathered into an array so that the stored bytes do not depend on the layout of Vec3.
    const float xyz[3] = {value.x, value.y, value.z};
    WriteProperty(name, xyz, sizeof xyz);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, Coords& value)
{
    const float axes[12] = {value.xAxis.x, value.xAxis.y,  value.xAxis.z,  value.yAxis.x,
                            value.yAxis.y, value.yAxis.z,  value.zAxis.x,  value.zAxis.y,
                            value.zAxis.z, value.origin.x, value.origin.y, value.origin.z};
    WriteProperty(name, axes, sizeof axes);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, Name& value)
{
    // Only the digest is stored, never the text behind it.
    const uint32_t digest = value.GetDigest();
    WriteProperty(name, &digest, 4);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, std::wstring& value)
{
    // The text is checked before the tag is written; otherwise a refusal would leave a tag without
    // a value. The length is counted in UTF-16 units, the stored form, as a wchar_t can need two
    // of them where it is 32 bits wide.
    if (!Refuse(name, "text", Utf16Length(value)) && HandlePropertyTag(name))
    {
        mWriter->WriteWideString(value);
    }
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, std::string& value)
{
    if (!Refuse(name, "text", value.size()) && HandlePropertyTag(name))
    {
        mWriter->WriteString(value);
    }
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, bool& value)
{
    // Widened to a full word, so the stored size does not depend on sizeof(bool).
    const uint32_t word = value ? 1u : 0u;
    WriteProperty(name, &word, 4);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, float& value)
{
    WriteProperty(name, &value, 4);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, unsigned int& value)
{
    WriteProperty(name, &value, 4);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, unsigned short& value)
{
    WriteProperty(name, &value, 2);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, unsigned char& value)
{
    WriteProperty(name, &value, 1);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, int& value)
{
    WriteProperty(name, &value, 4);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, short& value)
{
    WriteProperty(name, &value, 2);
}

void IOStreamWrite::StreamPropertyEx(const std::string& name, char& value)
{
    WriteProperty(name, &value, 1);
}

void IOStreamWrite::BeginBlock()
{
    // A local copy is needed because StreamPropertyEx takes a non-const reference, and its int
    // type selects the 4-byte overload.
    int marker = kBeginBlockValue;
    StreamPropertyEx(kBeginBlock, marker);
}

void IOStreamWrite::EndBlock()
{
    int marker = kEndBlockValue;
    StreamPropertyEx(kEndBlock, marker);
}

void IOStreamWrite::Rewind()
{
    // If 100 bytes were collected and the second pass writes 60, the last 40 of the first pass
    // remain in the output.
    mWriter->Seek(0);
}

unsigned int IOStreamWrite::GetFileLength() const
{
    return mWriter->GetLength();
}

const void* IOStreamWrite::GetFileBuffer() const
{
    return mWriter->GetBuffer();
}

bool IOStreamWrite::HasFailed() const
{
    return mRefused || mWriter->HasFailed();
}

bool IOStreamWrite::Shutdown()
{
    // For a memory stream false is the normal result: the caller takes the bytes through
    // GetFileBuffer.
    if (mType == kTypeMemory)
    {
        return false;
    }
    // Tested before any file is opened, so incomplete data never replaces an existing file.
    if (HasFailed())
    {
        LogRelease(kLogError, "Property stream %s: the data could not be collected, nothing written",
                   mPath.c_str());
        return false;
    }
    std::string path = mPath;
    if (mType == kTypeEngineFile)
    {
        char directory[4096];
        if (getcwd(directory, sizeof directory) == nullptr)
        {
            LogRelease(kLogError, "Property stream %s: no current directory to write it in", mPath.c_str());
            return false;
        }
        // With "/data" as current directory and "save/a.dat" as path, the target is
        // "/data/save/a.dat". Writing goes to disk directly, while reading this type goes through
        // the engine's file system.
        path = std::string(directory) + "/" + mPath;
    }
    return WriteWholeFile(path, GetFileBuffer(), GetFileLength(), false);
}

// ---- atomic streams

IOAtomicRead::IOAtomicRead(const char* path, IOStreamType type, unsigned int) : IOStreamRead(type)
{
    // The memory type has no file to recover.
    if (type != kTypeMemory && path != nullptr)
    {
        // Must come before Initialize, which would otherwise open the file as the interrupted
        // write left it.
        AtomicRecoverFile(path);
    }
    Initialize(path, type, 0);
}

IOAtomicWrite::IOAtomicWrite(const char* path, IOStreamType type, unsigned int size)
    : IOStreamWrite(path, type, size)
{
}

bool IOAtomicWrite::Shutdown()
{
    if (GetType() != kTypeLooseFile)
    {
        return IOStreamWrite::Shutdown();
    }
    // Repeats the base class's check because this path never reaches the base Shutdown.
    if (HasFailed())
    {
        LogRelease(kLogError, "Property stream %s: the data could not be collected, nothing written",
                   GetPath().c_str());
        return false;
    }
    return AtomicWriteFile(GetPath(), GetFileBuffer(), GetFileLength(), true);
}

} // namespace GAME
