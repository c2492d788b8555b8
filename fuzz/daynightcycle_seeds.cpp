// Seeds for day-night blocks, written by the cycle itself: the default day, one without setups,
// one with a single setup, and the older version 2 (the written block with its day and night
// times cut out).
#include "fx/daynightcycle.h"
#include "io/binarywriter.h"
#include "seedfile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Written(const DayNightCycle& cycle)
{
    BinaryWriter writer;
    cycle.Write(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    DayNightCycle cycle;
    cycle.SetDefault();
    const std::vector<uint8_t> day = Written(cycle);
    fuzz::SaveSeed(dir / "default", day);

    // Version 2 has no day and night times: bytes 12 to 19 of a version 3 block.
    std::vector<uint8_t> old = day;
    old[3] = 2;
    old.erase(old.begin() + 12, old.begin() + 20);
    fuzz::SaveSeed(dir / "version2", old);

    cycle.Clear();
    fuzz::SaveSeed(dir / "nosetups", Written(cycle));
    cycle.SetSunRise(20.0f);
    cycle.SetSunSet(4.0f);
    cycle.AddLightSetup(12.0f, Color(1, 0.5f, 0.25f, 1), Color(0.2f, 0.3f, 0.4f, 1),
                        Color(0.1f, 0.1f, 0.1f, 1));
    fuzz::SaveSeed(dir / "onesetup", Written(cycle));
    return 0;
}
