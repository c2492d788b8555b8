#pragma once
// Property streams: an object saves and restores its state through one routine that calls
// StreamPropertyEx (name, value) for each member, and the stream writes or reads the value.
//
// The stored form is a sequence of properties, each its name (a 32-bit byte count and the
// bytes) followed by its value: 1 byte for char, 2 for short, 4 for int, float, a Name's
// digest and bool (1 or 0); strings as a 32-bit count and the bytes (wide strings: UTF-16LE
// units); Vec3 as three floats, Coords as four Vec3s; WorldCoords in its own stored form;
// UniqueId word 3 first; MD5Digest as its 16 bytes. All integers little-endian. Blocks are the
// int properties "begin_block" (0xB01DFACE) and "end_block" (0xDEADC0DE) around a section, so
// that a reader can skip what a newer writer added.
#include "engine/core/md5.h"
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class File;
class UniqueId;
struct WorldCoords;

class IOStream
{
public:
    enum IOStreamType
    {
        kTypeEngineFile = 0, // a file of the engine's file system
        kTypeLooseFile = 1,  // a file on disk at the given path
        kTypeMemory = 2,
    };

    static constexpr int kBeginBlockValue = int(0xB01DFACE);
    static constexpr int kEndBlockValue = int(0xDEADC0DE);

    virtual void StreamPropertyEx(const std::string& name, MD5Digest& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, UniqueId& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, WorldCoords& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, Vec3& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, Coords& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, Name& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, std::wstring& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, std::string& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, bool& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, float& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, unsigned int& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, unsigned short& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, unsigned char& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, int& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, short& value) = 0;
    virtual void StreamPropertyEx(const std::string& name, char& value) = 0;
    virtual bool IsReading() = 0;
    // Ends the stream: a write stream writes its destination, a read stream releases its file.
    virtual bool Shutdown() = 0;
    virtual bool IsValid() = 0;
    virtual void BeginBlock() = 0;
    // A reader skips whatever the block still holds, nested blocks included.
    virtual void EndBlock() = 0;
    // Writing: stores the tag. Reading: consumes the tag and says true when it is the next one.
    virtual bool HandlePropertyTag(const std::string& name) = 0;
    virtual void Rewind() = 0;
    virtual ~IOStream() = default;
};

class IOStreamRead : public IOStream
{
public:
    // Type 0 opens `path` in the engine's file system, type 1 reads the file at `path` whole,
    // type 2 reads the `length` bytes at the address `path`.
    IOStreamRead(const char* path, IOStreamType type, unsigned int length);
    // The caller's memory, which must outlive the stream.
    IOStreamRead(const void* data, unsigned int size);
    // Nothing opened: not valid.
    IOStreamRead();
    ~IOStreamRead() override;
    IOStreamRead(const IOStreamRead&) = delete;
    IOStreamRead& operator=(const IOStreamRead&) = delete;

    // A value whose tag is not next, or that the data cannot hold, keeps what it had.
    void StreamPropertyEx(const std::string& name, MD5Digest& value) override;
    void StreamPropertyEx(const std::string& name, UniqueId& value) override;
    void StreamPropertyEx(const std::string& name, WorldCoords& value) override;
    void StreamPropertyEx(const std::string& name, Vec3& value) override;
    void StreamPropertyEx(const std::string& name, Coords& value) override;
    void StreamPropertyEx(const std::string& name, Name& value) override;
    void StreamPropertyEx(const std::string& name, std::wstring& value) override;
    void StreamPropertyEx(const std::string& name, std::string& value) override;
    void StreamPropertyEx(const std::string& name, bool& value) override;
    void StreamPropertyEx(const std::string& name, float& value) override;
    void StreamPropertyEx(const std::string& name, unsigned int& value) override;
    void StreamPropertyEx(const std::string& name, unsigned short& value) override;
    void StreamPropertyEx(const std::string& name, unsigned char& value) override;
    void StreamPropertyEx(const std::string& name, int& value) override;
    void StreamPropertyEx(const std::string& name, short& value) override;
    void StreamPropertyEx(const std::string& name, char& value) override;
    bool IsReading() override { return true; }
    // Closes the engine file of a type-0 stream; always true.
    bool Shutdown() override;
    bool IsValid() override { return mValid; }
    void BeginBlock() override;
    void EndBlock() override;
    // False, consuming nothing, when the next tag is another; the first such miss is recorded.
    bool HandlePropertyTag(const std::string& name) override;
    void Rewind() override;

    unsigned int GetFileLength() const { return mLength; }
    const void* GetFileBuffer() const { return mData; }
    // The first property asked for and not found, and the tag that stood there instead.
    const std::string& GetExpectedTag() const { return mExpectedTag; }
    const std::string& GetFoundTag() const { return mFoundTag; }

protected:
    explicit IOStreamRead(IOStreamType type);
    void Initialize(const char* path, IOStreamType type, unsigned int length);

private:
    // The tag at the cursor without consuming it; empty when none can be read there.
    std::string PeekTag() const;
    // The `size` value bytes of property `name` when its tag stands next and the value follows
    // whole, the cursor moved past them; null, nothing consumed, otherwise (the slow path then
    // records the miss or ends damaged data). Saves read this for nearly every property, so it
    // compares the tag in place instead of building it as PeekTag does.
    const uint8_t* TakeProperty(const std::string& name, uint32_t size);
    // Reads a fixed-size value through `read` into a copy, assigned only when the data held it
    // whole; damaged data ends the stream there.
    template <class T, class ReadFn> void ReadFixed(const std::string& name, T& value, ReadFn read);
    template <class T> void ReadPlain(const std::string& name, T& value);
    void SkipTo(uint32_t offset);

    IOStreamType mType;
    File* mFile = nullptr;
    unsigned int mLength = 0;
    bool mValid = false;
    const uint8_t* mData = nullptr;
    std::vector<uint8_t> mOwnedData;
    std::unique_ptr<BinaryReader> mReader;
    bool mMissRecorded = false;
    std::string mExpectedTag;
    std::string mFoundTag;
};

class IOStreamWrite : public IOStream
{
public:
    // Type 2 collects at most `size` bytes (1024 when 0) for GetFileBuffer; types 0 and 1
    // collect any amount and write it to `path` at Shutdown.
    IOStreamWrite(const char* path, IOStreamType type, unsigned int size);
    ~IOStreamWrite() override;
    IOStreamWrite(const IOStreamWrite&) = delete;
    IOStreamWrite& operator=(const IOStreamWrite&) = delete;

    void StreamPropertyEx(const std::string& name, MD5Digest& value) override;
    void StreamPropertyEx(const std::string& name, UniqueId& value) override;
    void StreamPropertyEx(const std::string& name, WorldCoords& value) override;
    void StreamPropertyEx(const std::string& name, Vec3& value) override;
    void StreamPropertyEx(const std::string& name, Coords& value) override;
    void StreamPropertyEx(const std::string& name, Name& value) override;
    void StreamPropertyEx(const std::string& name, std::wstring& value) override;
    void StreamPropertyEx(const std::string& name, std::string& value) override;
    void StreamPropertyEx(const std::string& name, bool& value) override;
    void StreamPropertyEx(const std::string& name, float& value) override;
    void StreamPropertyEx(const std::string& name, unsigned int& value) override;
    void StreamPropertyEx(const std::string& name, unsigned short& value) override;
    void StreamPropertyEx(const std::string& name, unsigned char& value) override;
    void StreamPropertyEx(const std::string& name, int& value) override;
    void StreamPropertyEx(const std::string& name, short& value) override;
    void StreamPropertyEx(const std::string& name, char& value) override;
    bool IsReading() override { return false; }
    // Writes the collected bytes: type 1 to `path`, type 0 to `path` under the current
    // directory. True only when every byte reached the file; type 2 writes nothing: false.
    bool Shutdown() override;
    // False once a property has been refused (a name or text past what a reader takes, which
    // is logged and left out) or the bytes could not all be collected; Shutdown then writes nothing.
    bool IsValid() override { return !HasFailed(); }
    void BeginBlock() override;
    void EndBlock() override;
    bool HandlePropertyTag(const std::string& name) override;
    // Writes from the start again; the length already collected is kept.
    void Rewind() override;

    unsigned int GetFileLength() const;
    const void* GetFileBuffer() const;

protected:
    IOStreamType GetType() const { return mType; }
    const std::string& GetPath() const { return mPath; }
    // The bytes could not all be collected (a full memory buffer), or a property was refused.
    bool HasFailed() const;

private:
    // True, the stream failed with a line, when `count` (bytes or UTF-16 units) is past what a
    // reader takes for a name or text.
    bool Refuse(const std::string& name, const char* what, size_t count);
    // The tag and the `size` value bytes in one write: a property is one call into the writer
    // rather than three.
    void WriteProperty(const std::string& name, const void* value, uint32_t size);

    IOStreamType mType;
    std::string mPath;
    std::unique_ptr<BinaryWriter> mWriter;
    bool mRefused = false;
};

// Recovers an interrupted atomic write of the file first (AtomicRecoverFile), then reads it.
class IOAtomicRead : public IOStreamRead
{
public:
    IOAtomicRead(const char* path, IOStreamType type, unsigned int length);
};

// Replaces a loose file (type 1) atomically at Shutdown, keeping the previous version as ".bak".
class IOAtomicWrite : public IOStreamWrite
{
public:
    IOAtomicWrite(const char* path, IOStreamType type, unsigned int size);
    bool Shutdown() override;
};

} // namespace GAME
