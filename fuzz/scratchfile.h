#pragma once
// A scratch file for a target whose reader works on files: one per process, in the system's
// temporary folder (TMPDIR when it is set), rewritten for each input and removed when the
// process ends normally.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace GAME::fuzz
{

class ScratchFile
{
public:
    // `name` and the process id make the file's name: "<name>_<pid><extension>".
    ScratchFile(const std::string& name, const std::string& extension)
    {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
        {
            folder = "/tmp";
        }
        mPath = (folder / (name + "_" + std::to_string(getpid()) + extension)).string();
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(mPath, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's bytes; false when it cannot be written.
    bool Write(const void* data, size_t size) const
    {
        FILE* file = std::fopen(mPath.c_str(), "wb");
        if (file == nullptr)
        {
            return false;
        }
        const bool written = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

} // namespace GAME::fuzz
