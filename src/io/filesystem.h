#pragma once
// The single door to the game's data: three partitions of sources searched in a fixed order.
#include "io/filesource.h"

#include <cstdint>
#include <string>

namespace GAME
{

// Every backslash becomes '/', every ASCII letter lower case; nothing else changes.
void NormalizeFileName(std::string& name);

// Reflected CRC-32 (polynomial 0xEDB88320) started from 0 and not complemented at the end;
// stored checksums depend on this exact form. A length of 0 or less gives 0.
uint32_t Crc32(const uint8_t* data, int length);

class FileSystem
{
public:
    // Searched in this order; inside a partition, sources in the order they were added.
    enum Partition
    {
        kPartitionUnnamed = 0,
        kPartitionMod = 1,
        kPartitionMain = 2,
        kNumPartitions = 3,
    };

    FileSystem();
    virtual ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // True as soon as a source says the file is writeable (archives never do).
    virtual bool IsFileWriteable(const char* name);
    virtual File* OpenFile(const char* name, FileMode mode);
    // A directory source opens the file only when its normalised full path equals the check text.
    virtual File* OpenFileWithCheck(const char* name, const char* checkText, FileMode mode);
    virtual File* OpenFullFilePath(const char* fullPath, FileMode mode);
    virtual void CloseFile(File*& file);
    virtual FileStream* OpenFileStream(const char* name);
    virtual void CloseFileStream(FileStream*& stream);
    // The name is passed on as it is; the output is left unchanged when no source knows it.
    virtual bool GetFileTime(const char* name, FileTime& time) const;

    // With useArchives, adds every ".arc" archive of the directory as a source; otherwise the
    // directory itself (unattached when the path is empty: names then open relative to the
    // current directory). False only when a directory source cannot attach.
    bool AddSource(Partition partition, const std::string& path, const char* subdirectory, bool unused,
                   bool useArchives, bool closeArchivesWhenIdle);
    bool AddSourceArchive(Partition partition, const std::string& archivePath, const char* subdirectory,
                          bool closeWhenIdle);
    void RemoveSourcesFromPartition(Partition partition);
    // Off by default: a directory source refuses names whose links lead out of its folder. For
    // players who link data folders on purpose; applies to every directory source, present
    // and to come.
    void AllowLinksOutOfFolders(bool allow);
    const mem::vector<FileSource*>& GetSources(Partition partition) const { return mPartitions[partition]; }

    // 0 when the file does not open.
    int GetFileSize(const char* name);
    bool DoesFileExist(const char* name);
    // -1 when the file is older than the time, 0 equal, +1 newer. A file no source knows has time 0.
    int CompareFileTimes(const char* name, const FileTime& time) const;
    int CompareFileTimes(const char* nameA, const char* nameB) const;
    // Every file of every source, sorted byte-wise without duplicates.
    void GetFileList(mem::vector<std::string>& files);
    // Sources whose name equals sourceName ignoring case (all when it is empty) append their
    // matches; duplicates are then dropped, sorting or keeping the first occurrence's order.
    void GetMatchingFiles(const std::string& sourceName, const std::string& pattern, bool normalize,
                          mem::vector<std::string>& files, bool sort);
    bool FindFullFilePath(const char* name, std::string& fullPath);
    // Where a writer replacing the file writes it: in the first source that holds it, else in
    // the first writeable source. False when no source takes the name.
    bool GetWritePath(const char* name, std::string& path) const;
    // The system path of the file an open file reads, when its source writes that very file (a
    // directory's); false for an archive's entry, which no writer replaces: a writer then
    // replaces another file, one that was not read.
    bool GetOpenFilePath(File* file, const char* name, std::string& path) const;
    // Lists each partition and the full path of each of its sources on the statistics display.
    void DebugLog() const;

    // No upper-case ASCII letter and no backslash.
    static bool ValidateFileName(const std::string& name);

private:
    // Visits every source, partition by partition in precedence order, until `visit` returns
    // true; true when one did.
    template <class Visit> bool VisitSources(Visit visit) const;

    mem::vector<FileSource*> mPartitions[kNumPartitions];
    bool mLinksOutOfFolders = false;
};

} // namespace GAME
