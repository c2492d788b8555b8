// Creates, lists and extracts .arc archives.
//   arctool create <archive.arc> <folder> [--whole]   every file below the folder, by relative name
//   arctool list <archive.arc>
//   arctool extract <archive.arc> <folder>
#include "io/archive.h"
#include "lib/archivewriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Packs a folder into an archive, prints an archive's entries or unpacks them into a folder. The
// command name and argument count pick the path in main. Create gathers and sorts the paths, hands
// each file's bytes to an ArchiveWriter and writes the archive once at the end, while
// ListOrExtract walks the entries for both other commands. The exit code is 0 on success, 1 when
// the work failed and 2 for a command line that main does not accept.
int Usage()
{
    fprintf(stderr, "usage: arctool create <archive.arc> <folder> [--whole]\n"
                    "       arctool list <archive.arc>\n"
                    "       arctool extract <archive.arc> <folder>\n");
    return 2;
}

int Create(const std::string& archivePath, const std::string& folder, bool whole)
{
    GAME::ArchiveWriter writer;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // Stepping with an error code makes a failed directory read end the loop instead of throwing,
    // and the check after the loop reports it.
    for (std::filesystem::recursive_directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error))
    {
        if (item->is_regular_file(error))
        {
            files.push_back(item->path());
        }
    }
    if (error)
    {
        fprintf(stderr, "arctool: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    // Directory iteration has no specified order; sorting makes the order of the entries depend on
    // the paths alone.
    std::sort(files.begin(), files.end());
    for (const auto& path : files)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        struct stat info
        {
        };
        // Keeps its default value when stat fails; the file is added all the same.
        GAME::FileTime time;
        if (stat(path.c_str(), &info) == 0)
        {
            time = GAME::FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        }
        // With folder "data", the file "data/a/b.txt" is stored as "a/b.txt". The generic form
        // separates with '/', which is what IsSafeName splits on.
        const std::string name = std::filesystem::relative(path, folder, error).generic_string();
        if (error)
        {
            fprintf(stderr, "arctool: cannot name %s in %s: %s\n", path.c_str(), folder.c_str(),
                    error.message().c_str());
            return 1;
        }
        writer.AddFile(name, bytes,
                       whole ? GAME::ArchiveWriter::kStoreWhole : GAME::ArchiveWriter::kStoreBlocks, time);
    }
    if (!writer.WriteFile(archivePath))
    {
        fprintf(stderr, "arctool: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    printf("%s: %zu files\n", archivePath.c_str(), writer.GetNumEntries());
    return 0;
}

// Names come from the archive: only relative names without ".." may become paths.
bool IsSafeName(const std::string& name)
{
    // Joining a folder with a name that starts with '/' would drop the folder, and a null byte
    // would cut the name short in the system's file calls.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
    {
        return false;
    }
    size_t start = 0;
    // Compares whole components: "a/../b" is refused at the part from 2 to 4, while "a..b" passes.
    // The last part ends at the name's size, which moves start one past it and ends the loop.
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
        {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0)
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A null folder means list. When extracting, a bad entry is counted and the rest are still tried,
// so one failure makes the exit code 1 without stopping the work.
int ListOrExtract(const std::string& archivePath, const char* folder)
{
    GAME::Archive archive;
    if (!archive.OpenRead(archivePath))
    {
        fprintf(stderr, "arctool: %s is not a readable archive\n", archivePath.c_str());
        return 1;
    }
    int failures = 0;
    for (unsigned int i = 0; i < archive.GetNumFiles(); ++i)
    {
        const GAME::Archive::FileEntry& entry = archive.GetFileEntry(i);
        if ((entry.mFlags & GAME::Archive::kFlagFile) == 0)
        {
            continue;
        }
        // Built from the stored length, so a null byte inside the name is kept for IsSafeName to
        // find.
        const std::string name(entry.mName, entry.mNameLength);
        if (folder == nullptr)
        {
            printf("%10u %10u %s %s\n", entry.mRealSize, entry.mStoredSize,
                   (entry.mFlags & GAME::Archive::kFlagBlocks) ? "blocks" : "whole ", name.c_str());
            continue;
        }
        if (!IsSafeName(name))
        {
            fprintf(stderr, "arctool: skipped unsafe name '%s'\n", name.c_str());
            ++failures;
            continue;
        }
        std::string bytes(entry.mRealSize, '\0');
        // An empty entry has nothing to read, but its empty file is still created below.
        if (entry.mRealSize != 0 && !archive.ReadFileData(i, bytes.data(), 0, entry.mRealSize, nullptr))
        {
            fprintf(stderr, "arctool: cannot read '%s'\n", name.c_str());
            ++failures;
            continue;
        }
        const std::filesystem::path out = std::filesystem::path(folder) / name;
        std::error_code error;
        // The error is not looked at here: without the parent folder the open below fails, and the
        // stream check reports that.
        std::filesystem::create_directories(out.parent_path(), error);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file)
        {
            fprintf(stderr, "arctool: cannot write %s\n", out.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "create") == 0)
    {
        return Create(argv[2], argv[3], argc >= 5 && strcmp(argv[4], "--whole") == 0);
    }
    if (argc == 3 && strcmp(argv[1], "list") == 0)
    {
        return ListOrExtract(argv[2], nullptr);
    }
    if (argc == 4 && strcmp(argv[1], "extract") == 0)
    {
        return ListOrExtract(argv[2], argv[3]);
    }
    return Usage();
}
