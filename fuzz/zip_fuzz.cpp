// The ZIP reader over any bytes: open the directory, then read every entry it lists.
#include "io/ziparchive.h"
#include "scratchfile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader works on files.
    static const GAME::fuzz::ScratchFile file("zip_fuzz", ".zip");
    if (!file.Write(data, size))
    {
        return 0;
    }

    GAME::ZipArchive zip;
    if (zip.Open(file.Path(), true))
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
