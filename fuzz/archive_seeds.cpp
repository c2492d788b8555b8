// Seeds for the archive reader, written with the tools' archive writer.
#include "lib/archivewriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

// Builds four archives in memory and saves each under its own name, covering whole storage, the
// default storage, a free slot and no entries at all. A failed save does not stop the others, but
// it makes the exit code 1.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // Returns 0 or 1 so that the results can be added up as a failure count.
    auto save = [&](const char* name, const GAME::ArchiveWriter& writer)
    { return writer.WriteFile((dir / name).string()) ? 0 : 1; };

    std::string text;
    for (int i = 0; i < 2000; ++i)
    {
        text += "line " + std::to_string(i) + " of a text file\n";
    }
    std::string large(0x40000 + 100, '\0');
    for (size_t i = 0; i < large.size(); ++i)
    {
        // Each value repeats seven times and the pattern restarts after 7 * 251 = 1757 bytes.
        large[i] = char((i / 7) % 251);
    }

    int failures = 0;
    GAME::ArchiveWriter whole;
    whole.AddFile("readme.txt", "hello", GAME::ArchiveWriter::kStoreWhole);
    failures += save("whole.arc", whole);

    GAME::ArchiveWriter blocks;
    blocks.AddFile("Text\\Lines.TXT", text);
    blocks.AddFile("levels/two_blocks.bin", large);
    blocks.AddFile("empty.bin", "");
    failures += save("blocks.arc", blocks);

    GAME::ArchiveWriter slots;
    // The same name comes twice with a free slot between, so a lookup by name meets a duplicate.
    slots.AddFile("a.txt", "first", GAME::ArchiveWriter::kStoreWhole);
    slots.AddFreeSlot();
    slots.AddFile("a.txt", "second");
    failures += save("slots.arc", slots);

    failures += save("empty.arc", GAME::ArchiveWriter());
    return failures == 0 ? 0 : 1;
}
