// Seeds for the stored positions and frames, written with the engine's own writers.
#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "io/binarywriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

// Wraps one finished writer's bytes as one seed file. The length is taken from the writer, because
// its buffer alone doesn't tell how much was written.
void Save(const std::filesystem::path& file, const BinaryWriter& writer)
{
    fuzz::SaveSeed(file, writer.GetBuffer(), size_t(writer.GetLength()));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    BinaryWriter position;
    WorldVec3(nullptr, Vec3(1.5f, -2.0f, 1e6f)).Write(position);
    Save(dir / "position", position);

    BinaryWriter frames;
    WorldCoords(nullptr, Coords()).Write(frames);
    // Goes into the same buffer right behind the default frame, so this one seed holds two frames
    // back to back.
    WorldCoords(WorldVec3(nullptr, Vec3(3, 4, 5)), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0))
        .Write(frames);
    Save(dir / "frames", frames);
    return 0;
}
