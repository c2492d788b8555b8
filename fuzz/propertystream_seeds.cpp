// Seeds for the property-stream reader, written with the engine's own IOStreamWrite.
#include "propertystream_record.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

// Streams three StreamRecords into memory and saves each buffer as a seed file: the older layout,
// the newer one, and the newer one with long strings. It returns 2 without a seed folder and 1
// when a write is seen to fail.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    int failures = 0;
    // The record is a copy because Stream takes its fields by reference; {} gives the default
    // values.
    const auto save = [&](const char* name, bool newer, GAME::fuzz::StreamRecord record)
    {
        GAME::IOStreamWrite stream(nullptr, GAME::IOStream::kTypeMemory, 0);
        record.Stream(stream, newer);
        std::ofstream out(dir / name, std::ios::binary);
        out.write(static_cast<const char*>(stream.GetFileBuffer()), stream.GetFileLength());
        failures += out ? 0 : 1;
    };
    save("current", false, {});
    save("newer", true, {});
    GAME::fuzz::StreamRecord long_strings;
    long_strings.text = std::string(300, 'x');
    long_strings.wide = std::wstring(100, L'\u00e9');
    save("long_strings", true, long_strings);
    return failures == 0 ? 0 : 1;
}
