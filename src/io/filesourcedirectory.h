#pragma once
// Loose files from a directory tree on disk. Names are relative to the root and never reach
// outside it, not even through a link, unless links out of it are allowed; a normalised
// (lower-case) name finds a file whatever its letter case on disk.
#include "engine/core/criticalsection.h"
#include "io/filesource.h"

#include <aio.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace GAME
{

class FileSourceDirectory;

// A file opened from a directory: mapped views for reading; for writing, the bytes written, which
// replace the file's whole only when it is closed, so that a write that fails part way, or a
// writer beside it, leaves the file as one writer's whole bytes.
class FileDirectory : public File
{
public:
    explicit FileDirectory(FileSourceDirectory* source);
    ~FileDirectory() override;
    FileDirectory(const FileDirectory&) = delete;
    FileDirectory& operator=(const FileDirectory&) = delete;

    bool Open(const std::string& path, FileMode mode);

    FileSource* GetSource() override;
    const void* Lock(unsigned int offset, unsigned int length) override;
    const void* Lock() override;
    void Unlock() override;
    bool Write(unsigned int offset, const void* data, unsigned int length) override;
    unsigned int GetLength() const override { return mLength; }

private:
    std::string mPath;
    FileSourceDirectory* mSource;
    FileMode mMode = kFileModeRead;
    // Write mode: the file, opened for the room checks and never written through, and the bytes
    // it is to hold.
    int mWriteHandle = -1;
    mem::vector<uint8_t> mWritten;
    bool mWriteFailed = false;
    bool mCreated = false; // the write open made the file
    unsigned int mLength = 0;
    int mHandle = -1;
    void* mView = nullptr;
    size_t mViewLength = 0;
};

// Reads a whole file in the background, piece by piece, into page-aligned memory. Reads bypass
// the system's cache where the file system allows it and fall back to buffered reads elsewhere.
class FileStreamDirectory : public FileStream
{
public:
    explicit FileStreamDirectory(FileSourceDirectory* source);
    ~FileStreamDirectory() override;
    FileStreamDirectory(const FileStreamDirectory&) = delete;
    FileStreamDirectory& operator=(const FileStreamDirectory&) = delete;

    bool Open(const std::string& path);

    FileSource* GetSource() override;
    unsigned int GetSize() override { return mSize; }
    int ReadNext(unsigned int byteCount) override;
    unsigned int GetBytesRead() override { return mCompleted; }
    const uint8_t* GetData() override { return mBuffer; }

private:
    bool StartRead(unsigned int byteCount);
    void WaitForPendingRead();

    FileSourceDirectory* mSource;
    std::string mPath;
    int mHandle = -1;
    bool mDirect = false;
    unsigned int mSize = 0;
    uint8_t* mBuffer = nullptr;
    size_t mBufferSize = 0;
    struct aiocb mRequest = {};
    unsigned int mCompleted = 0;
    unsigned int mLastRequest = 0;
    size_t mPageSize = 4096;
    bool mIdle = true;
};

class FileSourceDirectory : public FileSource
{
public:
    FileSourceDirectory();
    ~FileSourceDirectory() override;
    FileSourceDirectory(const FileSourceDirectory&) = delete;
    FileSourceDirectory& operator=(const FileSourceDirectory&) = delete;

    // Records every file below the directory; false when it is not an existing directory.
    bool Attach(const std::string& directoryPath);

    bool IsFileWriteable(const std::string& name) const override;
    File* OpenFile(const std::string& name, FileMode mode, const char* checkText) override;
    // Only a path under the root (by whole components), or any path for an unattached source.
    File* OpenFullFilePath(const std::string& fullPath, FileMode mode) override;
    void CloseFile(File*& file) override;
    // Answers from the index and one open beneath the root where it can; a name the quick
    // answer cannot settle (a link, a folder reached through one) takes the full check.
    bool DoesFileExist(const std::string& name) override;
    FileStream* OpenFileStream(const std::string& name) override;
    void CloseFileStream(FileStream*& stream) override;
    void GetMatchingFiles(const std::string& pattern, bool normalize,
                          mem::vector<std::string>& files) override;
    bool FindFilePath(const std::string& name, std::string& fullPath) const override;
    bool GetWritePath(const std::string& name, bool existing, std::string& path) const override;
    bool GetFileTime(const std::string& name, FileTime& time) const override;
    const char* GetName() const override { return mFullPath.c_str(); }
    const std::string& GetFullPath() const override { return mFullPath; }

    // The listing made at attach: relative names in their letter case on disk.
    const mem::vector<std::string>& GetFileList() const { return mFileList; }

    // Off by default: a name whose links lead out of the root is refused for reads, writes,
    // listings and existence checks alike. An attached source lists its files again.
    void AllowLinksOutOfRoot(bool allow);

private:
    struct DirectoryEntry
    {
        std::string mActual;                // relative path on disk, ending in '/' ("" for the root)
        mem::vector<std::string> mFileKeys; // keys of mIndex this directory's scan added
        int64_t mModified = -1;             // the directory's change time at its last scan, ns
        int64_t mScanned = -1;              // when it was scanned, ns (real time)
        bool mScannedOnce = false;
        bool mLinked = false; // it, or a folder above it, was a link when listed
        int mHandle = -1;     // the folder, opened beneath the root, for existence checks
    };

    // Refuses names that could leave the root; logs the refusal.
    bool IsSafeName(const std::string& name) const;
    // True when the system path, every link in it followed, stays under the root (or links out
    // of it are allowed); logs the refusal of the name otherwise.
    bool StaysInRoot(const std::string& name, const std::string& systemPath) const;
    // The system path of a relative name: its letter case on disk where a file or directory of
    // that name exists, else the name as given under the root. Called under the lock.
    std::string ResolvePath(const std::string& name) const;
    // True when the index holds the name. On a miss, `plainMiss` (when given) tells whether the
    // name's folder is known, up to date, and was not reached through a link.
    bool ResolveRelative(const std::string& name, std::string& actual, bool* plainMiss = nullptr) const;
    bool ResolveDirectory(const std::string& lowerDir, std::string& actualDir) const;
    void ScanDirectory(const std::string& lowerDir) const;
    void ScanTree(const std::string& relativeDir, mem::vector<std::string>& list);
    // A handle on the folder of a lower-case directory key, opened only if the way to it stays
    // beneath the root; -1 when it cannot be. Keeps at most kMaxFolderHandles open.
    int FolderHandle(const std::string& lowerDir) const;
    void DropFolderHandle(const std::string& lowerDir) const;
    void CloseFolderHandles() const;

    static constexpr size_t kMaxFolderHandles = 64;

    mutable CriticalSection mLock;
    std::string mFullPath;
    // The root with every link in it followed, ending in '/'.
    std::string mRealRoot;
    // The root itself, for lookups the kernel keeps beneath it; -1 when unattached.
    int mRootHandle = -1;
    std::atomic<bool> mLinksOutOfRoot{false};
    mem::vector<std::string> mFileList;
    // Lower-case relative name -> name on disk, and lower-case directory (ending in '/') -> entry.
    mutable std::unordered_map<std::string, std::string> mIndex;
    mutable std::unordered_map<std::string, DirectoryEntry> mDirectories;
    // The folders holding a handle, oldest first.
    mutable mem::vector<std::string> mHandleOrder;
};

} // namespace GAME
