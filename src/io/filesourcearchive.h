#pragma once
// One .arc archive as a source of the file system: "levels/foo.lvl" reaches the entry
// "foo.lvl" of the archive whose base name is "levels" (also under its subdirectory).
#include "engine/core/criticalsection.h"
#include "io/archive.h"
#include "io/filesource.h"

#include <string>

namespace GAME
{

class FileSourceArchive;

class FileArchive : public File
{
public:
    FileArchive(FileSourceArchive* source, unsigned int index);
    ~FileArchive() override;
    FileArchive(const FileArchive&) = delete;
    FileArchive& operator=(const FileArchive&) = delete;

    FileSource* GetSource() override;
    // Null for an empty range, a range past the end, or data that cannot be read or decoded.
    const void* Lock(unsigned int offset, unsigned int length) override;
    const void* Lock() override;
    void Unlock() override { mLocked = false; }
    // Archives are read-only.
    bool Write(unsigned int, const void*, unsigned int) override { return false; }
    unsigned int GetLength() const override { return mRealSize; }

private:
    FileSourceArchive* mSource;
    unsigned int mIndex;
    unsigned int mRealSize;
    bool mLocked = false;
    uint8_t* mBuffer = nullptr;
    unsigned int mCapacity = 0;
    Archive::BlockCache mCache;
};

class FileSourceArchive : public FileSource
{
public:
    explicit FileSourceArchive(bool closeWhenIdle);
    ~FileSourceArchive() override;
    FileSourceArchive(const FileSourceArchive&) = delete;
    FileSourceArchive& operator=(const FileSourceArchive&) = delete;

    // Logs "Unable to open archive file %s" and returns false for anything but a valid archive.
    bool Attach(const std::string& archivePath, const char* subdirectory);
    void Detach();
    Archive* GetArchive() { return mArchive; }

    bool IsFileWriteable(const std::string&) const override { return false; }
    File* OpenFile(const std::string& name, FileMode mode, const char* checkText) override;
    File* OpenFullFilePath(const std::string&, FileMode) override { return nullptr; }
    // With close-when-idle, closing the last open file closes the archive's handle.
    void CloseFile(File*& file) override;
    FileStream* OpenFileStream(const std::string&) override { return nullptr; }
    void CloseFileStream(FileStream*&) override {}
    void GetMatchingFiles(const std::string& pattern, bool normalize,
                          mem::vector<std::string>& files) override;
    bool FindFilePath(const std::string& name, std::string& fullPath) const override;
    bool GetFileTime(const std::string& name, FileTime& time) const override;
    const char* GetName() const override { return mBaseName.c_str(); }
    const std::string& GetFullPath() const override { return mFullPath; }

    int GetOpenFileCount() const { return mOpenFiles; }

private:
    // The part of a file-system name inside this archive (from its separator on), or null.
    const char* GetArchiveRelativePath(const char* name) const;

    bool mCloseWhenIdle;
    int mOpenFiles = 0;
    Archive* mArchive = nullptr;
    std::string mBaseName;
    std::string mSubdirectory;
    std::string mFullPath;
    mutable CriticalSection mLock;
};

} // namespace GAME
