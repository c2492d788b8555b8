// A settings file from outside bytes: whatever it holds, the values it loads are saved and read
// back the same, value for value, and as a defaults file it resets every group.
#include "fixtures/optionvalues.h"
#include "io/options.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace GAME;

namespace
{

struct Folder
{
    Folder() : path(std::filesystem::temp_directory_path() / ("options-fuzz-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }

    // The scratch folder goes with the process's normal end.
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::filesystem::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    if (size > (1u << 20))
    {
        return 0;
    }
    const std::string input = (folder.path / "input.txt").string();
    const std::string saved = (folder.path / "saved.txt").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    Options loaded;
    if (!loaded.Load(input))
    {
        std::abort();
    }
    // The text Save writes, without the disk flush of its atomic replace.
    const std::string text = loaded.SaveText();
    std::ofstream(saved, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
    // The reader raises a resolution to its least (a file without one leaves 0 by 0), as it
    // does for any file.
    const Options::Int2 resolution = loaded.GetInt2(Options::kResolution);
    loaded.SetInt2(Options::kResolution, {std::max(resolution.x, 1024), std::max(resolution.y, 720)});
    Options again;
    if (!again.Load(saved) || !test::FirstDifferentOption(loaded, again).empty())
    {
        std::abort();
    }

    Options defaults;
    defaults.LoadDefaults(input);
    for (const Options::GroupName group :
         {Options::kGroupPlay, Options::kGroupInterface, Options::kGroupGraphics, Options::kGroupSound,
          Options::kGroupNetwork, Options::kGroupSystem})
    {
        defaults.SetToDefaults(group);
    }
    volatile size_t length = defaults.SaveText().size();
    (void)length;
    return 0;
}
