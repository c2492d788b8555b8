// The ZIP reader over any bytes: open the directory, then read every entry it lists.
#include "io/ziparchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader works on files: one scratch file per process, rewritten for each input.
    static const std::string path = "/tmp/zip_fuzz_" + std::to_string(getpid()) + ".zip";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GAME::ZipArchive zip;
    if (zip.Open(path, true))
    {
        std::vector<char> buffer(1u << 16);
        for (const GAME::ZipArchive::Entry& entry : zip.GetEntries())
        {
            zip.ReadFile(entry.mName, buffer.data(), static_cast<unsigned>(buffer.size()));
        }
        zip.ReadFile("language.def", buffer.data(), 16);
        zip.Close();
    }
    return 0;
}
