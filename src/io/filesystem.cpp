/*
 * Resolves game file names by asking a list of sources, directories and archives, until one
 * answers. Lookups by name go through VisitSources, which walks the partitions in order, so a file
 * in an earlier source hides one of the same name in a later source. Names are normalised before
 * the sources see them, except in GetFileTime. The sources belong to the FileSystem and are
 * deleted with their partition; since an open file or stream is closed through its source, it must
 * be closed before that source is removed. The file also holds the time conversion, name
 * normalising and checksum helpers.
 */
#include "io/filesystem.h"

#include "engine/engine.h"

#include "io/filesourcearchive.h"
#include "io/filesourcedirectory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <strings.h>

namespace GAME
{

// The result counts 100-nanosecond units from 1601, so the seconds are shifted to that epoch and
// scaled by ten million, and the nanoseconds divided by 100 with the rest dropped. One second and
// 250 nanoseconds after the 1970 epoch gives 116444736010000002.
FileTime FileTime::FromUnix(int64_t seconds, long nanoseconds)
{
    const int64_t kSecondsFrom1601To1970 = 11644473600LL;
    const int64_t units = (seconds + kSecondsFrom1601To1970) * 10000000LL + nanoseconds / 100;
    // A moment before 1601 comes out negative and is held at 0, as the unsigned cast would turn it
    // into a time far in the future.
    return FromUInt64(units < 0 ? 0 : uint64_t(units));
}

// Compares instead of subtracting, because the difference of two 64-bit times need not fit the int
// returned.
int CompareFileTime(const FileTime& a, const FileTime& b)
{
    const uint64_t x = a.ToUInt64();
    const uint64_t y = b.ToUInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The letter range is tested by hand, so the result does not depend on the locale and the bytes of
// a multi-byte UTF-8 character stay as they are. "Maps\World01.ARC" becomes "maps/world01.arc".
void NormalizeFileName(std::string& name)
{
    for (char& c : name)
    {
        if (c == '\\')
        {
            c = '/';
        }
        else if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
    }
}

namespace
{

// Entry i is what the byte i leaves after eight single-bit steps of the reflected polynomial, so
// that Crc32 can take a whole byte with one lookup. It is worked out at compile time, and is
// therefore ready before any static initialiser could ask for a checksum.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
        {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

} // namespace

uint32_t Crc32(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return 0;
    }
    uint32_t crc = 0;
    for (int i = 0; i < length; ++i)
    {
        // The low byte of the running value, mixed with the next data byte, picks the table entry.
        // Entry 0 is 0 and the start value is 0, so leading zero bytes leave the result unchanged:
        // { 0, 5 } and { 5 } have the same checksum.
        crc = (crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF];
    }
    return crc;
}

// Callers search by returning true at the first source that satisfies them, or collect from every
// source by returning false each time. The sources must not be added or removed from within
// `visit`, as that would invalidate the iteration.
template <class Visit> bool FileSystem::VisitSources(Visit visit) const
{
    for (const auto& partition : mPartitions)
    {
        for (FileSource* source : partition)
        {
            if (visit(source))
            {
                return true;
            }
        }
    }
    return false;
}

FileSystem::FileSystem() = default;

FileSystem::~FileSystem()
{
    for (int p = 0; p < kNumPartitions; ++p)
    {
        RemoveSourcesFromPartition(Partition(p));
    }
}

bool FileSystem::IsFileWriteable(const char* name)
{
    if (name == nullptr)
    {
        return false;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    return VisitSources([&](FileSource* source) { return source->IsFileWriteable(normalized); });
}

File* FileSystem::OpenFile(const char* name, FileMode mode)
{
    return OpenFileWithCheck(name, nullptr, mode);
}

File* FileSystem::OpenFileWithCheck(const char* name, const char* checkText, FileMode mode)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    File* file = nullptr;
    // The assignment inside the condition keeps the pointer of the source that succeeded and stops
    // the walk there. When none does, the last source's null remains and is returned.
    VisitSources([&](FileSource* source)
                 { return (file = source->OpenFile(normalized, mode, checkText)) != nullptr; });
    return file;
}

File* FileSystem::OpenFullFilePath(const char* fullPath, FileMode mode)
{
    if (fullPath == nullptr)
    {
        return nullptr;
    }
    std::string normalized = fullPath;
    NormalizeFileName(normalized);
    File* file = nullptr;
    VisitSources([&](FileSource* source)
                 { return (file = source->OpenFullFilePath(normalized, mode)) != nullptr; });
    return file;
}

void FileSystem::CloseFile(File*& file)
{
    if (file != nullptr)
    {
        // The source that opened the file is the one that closes it. The caller's pointer is
        // passed by reference, so the source works on that very variable.
        file->GetSource()->CloseFile(file);
    }
}

FileStream* FileSystem::OpenFileStream(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    FileStream* stream = nullptr;
    VisitSources([&](FileSource* source)
                 { return (stream = source->OpenFileStream(normalized)) != nullptr; });
    return stream;
}

void FileSystem::CloseFileStream(FileStream*& stream)
{
    if (stream != nullptr)
    {
        stream->GetSource()->CloseFileStream(stream);
    }
}

bool FileSystem::GetFileTime(const char* name, FileTime& time) const
{
    if (name == nullptr)
    {
        return false;
    }
    const std::string given = name;
    return VisitSources([&](FileSource* source) { return source->GetFileTime(given, time); });
}

// The two modes fail differently: with archives, a directory that cannot be opened or an archive
// that does not attach is passed over and the result is still true; without them, a failed attach
// gives false and adds nothing.
bool FileSystem::AddSource(Partition partition, const std::string& path, const char* subdirectory, bool,
                           bool useArchives, bool closeArchivesWhenIdle)
{
    if (partition < 0 || partition >= kNumPartitions)
    {
        return false;
    }
    if (useArchives)
    {
        std::string directory;
        // A relative path is anchored at the current directory, so "data" becomes "./data/"; this
        // also keeps an empty path from turning into "/", the root of the disk.
        if (path.empty() || path[0] != '/')
        {
            directory = "./";
        }
        directory += path;
        if (subdirectory != nullptr)
        {
            directory += "/";
            directory += subdirectory;
        }
        directory += "/";
        // Archives are added in name order so that precedence does not depend on the disk.
        mem::vector<std::string> names;
        if (DIR* dir = opendir(directory.c_str()))
        {
            while (const dirent* entry = readdir(dir))
            {
                const size_t length = strlen(entry->d_name);
                if (length >= 4 && strcasecmp(entry->d_name + length - 4, ".arc") == 0)
                {
                    // The name is copied because the entry belongs to the directory stream and may
                    // be overwritten by the next readdir.
                    names.emplace_back(entry->d_name);
                }
            }
            closedir(dir);
        }
        // The order is byte-wise, so upper case comes before lower: "B.arc" is added before
        // "a.arc" and wins over it.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
        {
            AddSourceArchive(partition, directory + name, subdirectory, closeArchivesWhenIdle);
        }
        return true;
    }

    std::string directory = path;
    if (subdirectory != nullptr)
    {
        directory += "/";
        directory += subdirectory;
    }
    auto* source = new FileSourceDirectory;
    // Set before Attach, so that the source already has the link policy when it is given its
    // folder.
    source->AllowLinksOutOfRoot(mLinksOutOfFolders);
    if (!path.empty() && !source->Attach(directory))
    {
        delete source;
        return false;
    }
    mPartitions[partition].push_back(source);
    return true;
}

// The flag is kept for the directory sources AddSource makes later, and passed on at once to those
// already there; the cast picks them out, as archives have no such setting.
void FileSystem::AllowLinksOutOfFolders(bool allow)
{
    mLinksOutOfFolders = allow;
    for (const mem::vector<FileSource*>& sources : mPartitions)
    {
        for (FileSource* source : sources)
        {
            if (auto* directory = dynamic_cast<FileSourceDirectory*>(source))
            {
                directory->AllowLinksOutOfRoot(allow);
            }
        }
    }
}

bool FileSystem::AddSourceArchive(Partition partition, const std::string& archivePath,
                                  const char* subdirectory, bool closeWhenIdle)
{
    if (partition < 0 || partition >= kNumPartitions)
    {
        return false;
    }
    auto* source = new FileSourceArchive(closeWhenIdle);
    // The source joins the partition only once attached; until then it is owned here, so a failure
    // must delete it.
    if (!source->Attach(archivePath, subdirectory))
    {
        delete source;
        return false;
    }
    mPartitions[partition].push_back(source);
    return true;
}

void FileSystem::RemoveSourcesFromPartition(Partition partition)
{
    if (partition < 0 || partition >= kNumPartitions)
    {
        return;
    }
    for (FileSource* source : mPartitions[partition])
    {
        delete source;
    }
    mPartitions[partition].clear();
}

// Opens the file to learn its length, so the answer is that of the source a read would use. A null
// name gives 0 through OpenFile.
int FileSystem::GetFileSize(const char* name)
{
    File* file = OpenFile(name, kFileModeRead);
    if (file == nullptr)
    {
        return 0;
    }
    const int length = int(file->GetLength());
    CloseFile(file);
    return length;
}

bool FileSystem::DoesFileExist(const char* name)
{
    if (name == nullptr)
    {
        return false;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    return VisitSources([&](FileSource* source) { return source->DoesFileExist(normalized); });
}

// The result of GetFileTime is ignored on purpose: an unknown file leaves the time at its default
// of 0, and so counts as older than any real time. Two unknown files compare equal.
int FileSystem::CompareFileTimes(const char* name, const FileTime& time) const
{
    FileTime fileTime;
    GetFileTime(name, fileTime);
    return CompareFileTime(fileTime, time);
}

int FileSystem::CompareFileTimes(const char* nameA, const char* nameB) const
{
    FileTime timeA;
    FileTime timeB;
    GetFileTime(nameA, timeA);
    GetFileTime(nameB, timeB);
    return CompareFileTime(timeA, timeB);
}

void FileSystem::GetFileList(mem::vector<std::string>& files)
{
    VisitSources(
        [&](FileSource* source)
        {
            source->GetMatchingFiles("*", false, files);
            return false;
        });
    // Sorting first brings equal names together, which std::unique needs as it drops only
    // neighbours. Entries the caller already had in the list are sorted and merged as well.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
}

void FileSystem::GetMatchingFiles(const std::string& sourceName, const std::string& pattern, bool normalize,
                                  mem::vector<std::string>& files, bool sort)
{
    VisitSources(
        [&](FileSource* source)
        {
            if (sourceName.empty() || strcasecmp(source->GetName(), sourceName.c_str()) == 0)
            {
                source->GetMatchingFiles(pattern, normalize, files);
            }
            return false;
        });
    if (sort)
    {
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        return;
    }
    // Rank by content (stable, so the earliest of equal texts comes first), mark later
    // duplicates, then compact in the original order.
    mem::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    // For "b", "a", "b" the ranking is 1, 0, 2. The neighbours 0 and 2 hold equal texts, so index
    // 2 is marked and "b", "a" remains. An unstable sort could put 2 before 0 and drop the first
    // occurrence instead.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a] < files[b]; });
    mem::vector<bool> keep(files.size(), true);
    for (size_t i = 1; i < order.size(); ++i)
    {
        if (files[order[i]] == files[order[i - 1]])
        {
            keep[order[i]] = false;
        }
    }
    size_t out = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (keep[i])
        {
            // Skips moving a string onto itself, which could lose its contents.
            if (out != i)
            {
                files[out] = std::move(files[i]);
            }
            ++out;
        }
    }
    files.resize(out);
}

bool FileSystem::FindFullFilePath(const char* name, std::string& fullPath)
{
    if (name == nullptr)
    {
        return false;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    if (!VisitSources([&](FileSource* source) { return source->FindFilePath(normalized, fullPath); }))
    {
        return false;
    }
    // The path found is normalised too, so it is lower case even where the disk spells it
    // otherwise, and may not open directly on a case-sensitive file system.
    NormalizeFileName(fullPath);
    return true;
}

bool FileSystem::GetWritePath(const char* name, std::string& path) const
{
    if (name == nullptr)
    {
        return false;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    // Two full passes: the first asks only for a source that already holds the file, the second
    // accepts one that could take it. Joined into one pass, an earlier writeable source would win
    // over a later one that has the file.
    return VisitSources([&](FileSource* source) { return source->GetWritePath(normalized, true, path); }) ||
           VisitSources([&](FileSource* source) { return source->GetWritePath(normalized, false, path); });
}

bool FileSystem::GetOpenFilePath(File* file, const char* name, std::string& path) const
{
    if (file == nullptr || name == nullptr || file->GetSource() == nullptr)
    {
        return false;
    }
    std::string normalized = name;
    NormalizeFileName(normalized);
    // Only the file's own source is asked, and only for a file it holds; another source with the
    // same name would lead to a file that was not the one read.
    return file->GetSource()->GetWritePath(normalized, true, path);
}

// Rejects exactly the characters NormalizeFileName would change, so a name that passes is one
// normalising leaves alone.
bool FileSystem::ValidateFileName(const std::string& name)
{
    for (char c : name)
    {
        if (c == '\\' || (c >= 'A' && c <= 'Z'))
        {
            return false;
        }
    }
    return true;
}

void FileSystem::DebugLog() const
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    // Indexed by partition number, so the order must follow the Partition enum.
    static const char* const kPartitionNames[kNumPartitions] = {"?", "mod", "main"};
    for (int partition = 0; partition < kNumPartitions; ++partition)
    {
        engine->AddStatisticText("Partition %i (%s)", partition, kPartitionNames[partition]);
        for (const FileSource* source : mPartitions[partition])
        {
            engine->AddStatisticText("    %s", source->GetFullPath().c_str());
        }
    }
}

} // namespace GAME
