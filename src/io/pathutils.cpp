/*
 * Helpers that turn path strings into other strings, plus a few that touch the disk to open,
 * checksum or create things. They share no state and can be called in any order. The disk helpers
 * report failure through the return value (-1, 0 or false), without logging.
 */
#include "io/pathutils.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace GAME
{

int OpenRegularFileForRead(const std::string& path, struct stat& info)
{
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
    {
        return -1;
    }
    // The check runs on the open descriptor, so it describes the very file the caller will read,
    // even if the path is renamed meanwhile.
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(handle);
        return -1;
    }
    return handle;
}

std::string GetTempDirectory()
{
    const char* dir = getenv("TMPDIR");
    std::string result = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
    if (result.back() != '/')
    {
        result += '/';
    }
    return result;
}

uint32_t GetFileChecksum(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return 0;
    }
    // The starting value is 1, so an empty file gives 1 and stays distinct from the 0 of a failed
    // open.
    uLong checksum = adler32(0L, Z_NULL, 0);
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    {
        checksum = adler32(checksum, buffer, uInt(got));
    }
    fclose(file);
    return uint32_t(checksum);
}

std::string ToLongPath(const char* path)
{
    if (path == nullptr)
    {
        return std::string();
    }
    const std::string text = path;
    if (text.size() > 2 && text[0] == '\\' && text[1] == '\\')
    {
        return "\\\\?\\UNC\\" + text.substr(2);
    }
    return text;
}

bool CreateDirectories(const char* path)
{
    if (path == nullptr || path[0] == '\0')
    {
        return false;
    }
    const std::string text = path;
    // Starting at 1 skips a leading '/'. "a/b/c" makes "a/" and "a/b/" but not "c".
    for (size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == '/')
        {
            mkdir(text.substr(0, i + 1).c_str(), 0777); // an existing directory is fine
        }
    }
    std::string whole = text;
    // The size test keeps the root "/" from becoming an empty path.
    if (whole.size() > 1 && whole.back() == '/')
    {
        whole.pop_back();
    }
    struct stat info
    {
    };
    return stat(whole.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string NormalizeSystemFileName(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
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
    return result;
}

std::string GetFileBaseName(const std::string& path)
{
    std::string name = path;
    // '/' is cut first, then '\': "maps/sub\level.v2.map" becomes "sub\level.v2.map", then
    // "level.v2.map".
    for (const char separator : {'/', '\\'})
    {
        const size_t slash = name.rfind(separator);
        if (slash != std::string::npos)
        {
            name.erase(0, slash + 1);
        }
    }
    // Searched only once the folders are gone, so a dot in a folder name cuts nothing.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
    {
        name.erase(dot);
    }
    return name;
}

std::string FormatByteSize(unsigned int bytes)
{
    const float size = float(bytes);
    char text[64];
    if (size < 1024.0f)
    {
        snprintf(text, sizeof text, "%ub", bytes);
    }
    else if (size < 1048576.0f)
    {
        // The unit is chosen before rounding, so 1048575 bytes print as "1024.0kb".
        snprintf(text, sizeof text, "%.1fkb", double(size / 1024.0f));
    }
    else
    {
        snprintf(text, sizeof text, "%.1fmb", double(size / 1048576.0f));
    }
    return text;
}

} // namespace GAME
