#pragma once
// The interfaces every source of the virtual file system implements: a source (a directory
// or one archive), a file it opened and, for directories, a whole-file background stream.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

enum FileMode
{
    kFileModeRead = 0,
    kFileModeWrite = 1,
};

// Last-write time: 100-ns intervals since 1601-01-01 UTC, low word first.
struct FileTime
{
    uint32_t mLowDateTime = 0;
    uint32_t mHighDateTime = 0;

    uint64_t ToUInt64() const { return (uint64_t(mHighDateTime) << 32) | mLowDateTime; }
    static FileTime FromUInt64(uint64_t value) { return {uint32_t(value), uint32_t(value >> 32)}; }
    // From POSIX seconds and nanoseconds since 1970.
    static FileTime FromUnix(int64_t seconds, long nanoseconds);
};

// -1 when a is earlier than b, 0 when equal, +1 when later.
int CompareFileTime(const FileTime& a, const FileTime& b);

class FileSource;

// An open file. Each Lock is followed by exactly one Unlock before the next Lock and before closing.
class File
{
public:
    virtual ~File() = default;
    virtual FileSource* GetSource() = 0;
    // Read-only view of `length` bytes from `offset`, valid until Unlock; null when out of range.
    virtual const void* Lock(unsigned int offset, unsigned int length) = 0;
    // The whole file.
    virtual const void* Lock() = 0;
    virtual void Unlock() = 0;
    // Writes at an absolute offset (write mode only); true when every byte reached the file.
    virtual bool Write(unsigned int offset, const void* data, unsigned int length) = 0;
    virtual unsigned int GetLength() const = 0;
};

// Sequential background read of one whole file into one buffer.
class FileStream
{
public:
    enum ReadResult
    {
        kReadStarted = 0,
        kReadPending = 1,
        kReadEndOfFile = 2,
        kReadError = 3,
    };

    virtual ~FileStream() = default;
    virtual FileSource* GetSource() = 0;
    virtual unsigned int GetSize() = 0;
    // Collects the piece started by the previous call and starts the next of about `byteCount` bytes.
    virtual int ReadNext(unsigned int byteCount) = 0;
    virtual unsigned int GetBytesRead() = 0;
    // The buffer that receives the whole file.
    virtual const uint8_t* GetData() = 0;
};

class FileSource
{
public:
    virtual ~FileSource() = default;
    virtual bool IsFileWriteable(const std::string& name) const = 0;
    // With a check text, a source may refuse a file whose full path differs from it.
    virtual File* OpenFile(const std::string& name, FileMode mode, const char* checkText) = 0;
    virtual File* OpenFullFilePath(const std::string& fullPath, FileMode mode) = 0;
    // Deletes the file and sets the pointer to null.
    virtual void CloseFile(File*& file) = 0;
    // Whether OpenFile would open the name for reading. Sources with a cheaper answer than an
    // open and a close give it.
    virtual bool DoesFileExist(const std::string& name)
    {
        File* file = OpenFile(name, kFileModeRead, nullptr);
        if (file == nullptr)
        {
            return false;
        }
        CloseFile(file);
        return true;
    }
    virtual FileStream* OpenFileStream(const std::string& name) = 0;
    virtual void CloseFileStream(FileStream*& stream) = 0;
    // Appends the names this source holds that end with the pattern (leading '*' and '.' ignored).
    virtual void GetMatchingFiles(const std::string& pattern, bool normalize,
                                  mem::vector<std::string>& files) = 0;
    virtual bool FindFilePath(const std::string& name, std::string& fullPath) const = 0;
    // The system path a writer replacing the file should write (its letter case on disk where
    // it exists); with `existing`, only for a file the source holds. False for sources that
    // cannot be written and for names the source refuses.
    virtual bool GetWritePath(const std::string&, bool, std::string&) const { return false; }
    virtual bool GetFileTime(const std::string& name, FileTime& time) const = 0;
    // An archive's base name, or a directory's full path.
    virtual const char* GetName() const = 0;
    virtual const std::string& GetFullPath() const = 0;
};

} // namespace GAME
