#include "io/atomicfile.h"

#include "engine/core/log.h"
#include "platform/atomicreplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace GAME
{

namespace fs = std::filesystem;

bool AtomicWriteFile(const std::string& path, const void* data, unsigned int length, bool commit)
{
    std::string error;
    const unsigned flags = kAtomicReplaceKeepBackup | (commit ? kAtomicReplaceCommit : 0u);
    if (!ReplaceFileAtomically(path, data, length, flags, &error))
    {
        LogRelease(kLogError, "AtomicWriteFile: %s", error.c_str());
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, unsigned int length, bool commit)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        LogRelease(kLogError, "Cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bool written = (length == 0 || std::fwrite(data, 1, length, file) == length) && std::fflush(file) == 0;
    if (written && commit)
    {
        written = fsync(fileno(file)) == 0;
    }
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        LogRelease(kLogError, "Cannot write %s: %s", path.c_str(),
                   std::strerror(written ? errno : writeErrno));
        return false;
    }
    return true;
}

bool AtomicRecoverFile(const std::string& path)
{
    RemoveStaleTemporaries(path);
    std::error_code error;
    if (!fs::is_regular_file(path, error) && !fs::is_directory(path, error) &&
        fs::is_regular_file(path + ".bak", error))
    {
        // Copied, not renamed, so the backup survives until a later write replaces it; copied
        // through a temporary file, so a crash during the copy cannot leave half a file at `path`
        // that the next recovery would take for a complete one; and made only where no file is,
        // so a writer that put a new version there meanwhile keeps it.
        std::ifstream backup(path + ".bak", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(backup)), std::istreambuf_iterator<char>());
        if (!backup.bad())
        {
            ReplaceFileAtomically(path, bytes.data(), bytes.size(), kAtomicReplaceCreateOnly);
        }
    }
    return fs::is_regular_file(path, error);
}

} // namespace GAME
