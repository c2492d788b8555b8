/*
 * Serves the entries of one archive as read-only files. Attach opens the archive and derives the
 * base name that file names are matched against. OpenFile turns a name into an entry index and
 * hands out a FileArchive, which goes back through its source to the archive at each Lock. The
 * source must therefore outlive its files. A count of open files decides when a close-when-idle
 * archive gives up its handle, and the source's lock guards that count and the archive pointer
 * within the source's methods.
 */
#include "io/filesourcearchive.h"

#include "engine/core/log.h"
#include "io/filesystem.h"

#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace GAME
{

// ---------------------------------------------------------------------------------------------
// FileArchive

FileArchive::FileArchive(FileSourceArchive* source, unsigned int index)
    : mSource(source), mIndex(index), mRealSize(source->GetArchive()->GetFileEntry(index).mRealSize)
{
}

FileArchive::~FileArchive()
{
    free(mBuffer);
}

FileSource* FileArchive::GetSource()
{
    return mSource;
}

// Returns a pointer into either the block cache or mBuffer, both owned by this file, so it must
// not be used after the file is closed. A second Lock before Unlock returns null, because it could
// overwrite the bytes already handed out.
const void* FileArchive::Lock(unsigned int offset, unsigned int length)
{
    Archive* archive = mSource->GetArchive();
    // The sum is widened to 64 bits: offset 4294967295 with length 2 would wrap to 1 in 32 bits
    // and pass the check.
    if (length == 0 || mLocked || archive == nullptr || uint64_t(offset) + length > mRealSize)
    {
        return nullptr;
    }
    const Archive::FileEntry& entry = archive->GetFileEntry(mIndex);
    if ((entry.mFlags & Archive::kFlagBlocks) != 0 && mCache.mDataBuffer == nullptr)
    {
        // A file shorter than one block needs room only for its own bytes.
        const uint32_t size = mRealSize < Archive::kBlockSize ? mRealSize : Archive::kBlockSize;
        if (!mCache.Allocate(size, size))
        {
            return nullptr;
        }
    }
    if ((entry.mFlags & Archive::kFlagBlocks) != 0)
    {
        // A range inside one block is handed out where the block was decoded: a reader
        // walking a file in small steps then costs one decode per block and no copy.
        bool inBlock = false;
        const uint8_t* view = archive->ViewFileData(mIndex, offset, length, mCache, inBlock);
        // With inBlock set, a null view is the final answer: the copying path below is not tried,
        // and mLocked stays false so that a later Lock may try again.
        if (inBlock)
        {
            mLocked = view != nullptr;
            return view;
        }
    }
    // The buffer only grows: after a lock of 100 bytes, one of 40 reuses it. Capacity drops to 0
    // before the allocation, so a failed one cannot leave a size that no buffer backs.
    if (mCapacity < length)
    {
        free(mBuffer);
        mCapacity = 0;
        mBuffer = static_cast<uint8_t*>(malloc(length));
        if (mBuffer == nullptr)
        {
            return nullptr;
        }
        mCapacity = length;
    }
    if (!archive->ReadFileData(mIndex, mBuffer, offset, length, &mCache))
    {
        return nullptr;
    }
    mLocked = true;
    return mBuffer;
}

const void* FileArchive::Lock()
{
    // An empty file gives null here too, since its length is 0.
    return Lock(0, mRealSize);
}

// ---------------------------------------------------------------------------------------------
// FileSourceArchive

FileSourceArchive::FileSourceArchive(bool closeWhenIdle) : mCloseWhenIdle(closeWhenIdle) {}

FileSourceArchive::~FileSourceArchive()
{
    Detach();
}

// Files still open get null from Lock afterwards, as they ask the source for the archive each
// time.
void FileSourceArchive::Detach()
{
    CriticalSectionLock lock(mLock);
    delete mArchive;
    mArchive = nullptr;
}

bool FileSourceArchive::Attach(const std::string& archivePath, const char* subdirectory)
{
    CriticalSectionLock lock(mLock);
    delete mArchive;
    mArchive = new Archive;
    if (!mArchive->OpenRead(archivePath))
    {
        delete mArchive;
        mArchive = nullptr;
        LogRelease(kLogError, "Unable to open archive file %s", archivePath.c_str());
        return false;
    }
    // "data/levels.arc" gives the base name "levels"; only the last dot counts, so "a.b.arc" gives
    // "a.b".
    const size_t separator = archivePath.find_last_of("/\\");
    std::string fileName = separator == std::string::npos ? archivePath : archivePath.substr(separator + 1);
    const size_t dot = fileName.rfind('.');
    mBaseName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    mSubdirectory = subdirectory != nullptr ? subdirectory : "";
    std::filesystem::path full = archivePath;
    if (archivePath[0] != '/')
    {
        std::error_code error;
        full = std::filesystem::current_path(error) / archivePath;
    }
    mFullPath = full.lexically_normal().string();
    // Opening has proved the archive valid; the handle is then given up until OpenFile needs it.
    if (mCloseWhenIdle)
    {
        mArchive->Close(true);
    }
    return true;
}

// The result points into the given name and lives no longer than it. For base name "levels",
// "Levels/foo.lvl" gives "/foo.lvl", and "levels" alone gives an empty string, not null.
const char* FileSourceArchive::GetArchiveRelativePath(const char* name) const
{
    const size_t kMaxComponent = 64;
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    auto component = [&](const char* start, const char*& end) -> std::string
    {
        end = start;
        while (*end != '\0' && !isSeparator(*end))
        {
            ++end;
        }
        return std::string(start, end);
    };
    // Leading dots and separators are dropped together, so "./levels/x" and "../levels/x" mean the
    // same entry.
    while (*name == '.' || isSeparator(*name))
    {
        ++name;
    }
    const char* end = nullptr;
    const std::string first = component(name, end);
    if (first.size() > kMaxComponent)
    {
        return nullptr;
    }
    if (strcasecmp(first.c_str(), mBaseName.c_str()) == 0)
    {
        return end;
    }
    // The check that end is not the terminator keeps end + 1 inside the string.
    if (!mSubdirectory.empty() && *end != '\0' && strcasecmp(first.c_str(), mSubdirectory.c_str()) == 0)
    {
        const char* secondEnd = nullptr;
        const std::string second = component(end + 1, secondEnd);
        if (!second.empty() && second.size() <= kMaxComponent &&
            strcasecmp(second.c_str(), mBaseName.c_str()) == 0)
        {
            return secondEnd;
        }
    }
    return nullptr;
}

File* FileSourceArchive::OpenFile(const std::string& name, FileMode mode, const char*)
{
    CriticalSectionLock lock(mLock);
    if (mode != kFileModeRead || mArchive == nullptr)
    {
        return nullptr;
    }
    const char* relative = GetArchiveRelativePath(name.c_str());
    if (relative == nullptr)
    {
        return nullptr;
    }
    // Reopening may read the tables anew, so it comes before the lookup that points into them.
    if (mCloseWhenIdle && !mArchive->IsOpen() && !mArchive->Reopen())
    {
        return nullptr;
    }
    const int index = mArchive->FindFile(relative);
    if (index < 0)
    {
        // The archive may have been reopened just for this lookup; without this a miss would leave
        // its handle open with no file to close it later.
        if (mCloseWhenIdle && mOpenFiles == 0)
        {
            mArchive->Close(true);
        }
        return nullptr;
    }
    auto* file = new FileArchive(this, unsigned(index));
    ++mOpenFiles;
    return file;
}

void FileSourceArchive::CloseFile(File*& file)
{
    if (file == nullptr)
    {
        return;
    }
    CriticalSectionLock lock(mLock);
    delete file;
    file = nullptr;
    --mOpenFiles;
    // The archive can be gone already if Detach ran while the file was open.
    if (mCloseWhenIdle && mOpenFiles == 0 && mArchive != nullptr)
    {
        mArchive->Close(true);
    }
}

void FileSourceArchive::GetMatchingFiles(const std::string& pattern, bool normalize,
                                         mem::vector<std::string>& files)
{
    CriticalSectionLock lock(mLock);
    if (mArchive == nullptr)
    {
        return;
    }
    // "*.lvl" leaves the tail "lvl"; "*.*" leaves nothing, which lists every named file.
    const size_t skip = pattern.find_first_not_of("*.");
    const std::string tail = skip == std::string::npos ? std::string() : pattern.substr(skip);
    // The prefix makes each result a name that GetArchiveRelativePath accepts again.
    const std::string prefix =
        (mSubdirectory.empty() ? std::string() : mSubdirectory + "/") + mBaseName + "/";
    auto add = [&](const Archive::FileEntry& entry)
    {
        files.push_back(prefix + std::string(entry.mName, entry.mNameLength));
        if (normalize)
        {
            NormalizeFileName(files.back());
        }
    };
    if (!tail.empty())
    {
        mem::vector<int> indexes;
        mArchive->FindMatchingFiles(indexes, tail);
        for (int index : indexes)
        {
            add(mArchive->GetFileEntry(unsigned(index)));
        }
        return;
    }
    // Free slots hold no name and are left out.
    for (unsigned int i = 0; i < mArchive->GetNumFiles(); ++i)
    {
        const Archive::FileEntry& entry = mArchive->GetFileEntry(i);
        if ((entry.mFlags & Archive::kFlagFile) != 0 && entry.mName != nullptr)
        {
            add(entry);
        }
    }
}

bool FileSourceArchive::FindFilePath(const std::string& name, std::string& fullPath) const
{
    CriticalSectionLock lock(mLock);
    if (mArchive == nullptr)
    {
        return false;
    }
    const char* relative = GetArchiveRelativePath(name.c_str());
    if (relative == nullptr || mArchive->FindFile(relative) < 0)
    {
        return false;
    }
    // The relative part brings its own separator: "/game/levels.arc" and "/foo.lvl" join to
    // "/game/levels.arc/foo.lvl", which names an entry and is not a path the system can open.
    fullPath = mFullPath + relative;
    return true;
}

bool FileSourceArchive::GetFileTime(const std::string& name, FileTime& time) const
{
    CriticalSectionLock lock(mLock);
    if (mArchive == nullptr)
    {
        return false;
    }
    const char* relative = GetArchiveRelativePath(name.c_str());
    if (relative == nullptr)
    {
        return false;
    }
    // Looked up without reopening, so this relies on the entry tables staying usable after
    // Close(true).
    const int index = mArchive->FindFile(relative);
    if (index < 0)
    {
        return false;
    }
    time = mArchive->GetFileEntry(unsigned(index)).mFileTime;
    return true;
}

} // namespace GAME
