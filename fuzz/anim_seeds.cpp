// Seeds for the animation reader, written by our animation writer: both versions, one bone and
// many, a single frame, every text block, and text the reader refuses.
#include "lib/anmwriter.h"
#include "seedfile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using namespace GAME;

// Builds a handful of animations in memory and writes each as one seed file. Walk makes the tracks
// and keys from a bone count and a frame count, main picks the combinations, and BuildAnmFile
// turns each result into bytes for SaveSeed. A count of zero leaves its loop unentered, so no
// bones means a file with no tracks.
AnmFile Walk(int version, int bones, int frames, const std::string& text)
{
    AnmFile file;
    file.version = version;
    file.frameRate = 30;
    file.text = text;
    for (int b = 0; b < bones; ++b)
    {
        AnmTrack track{"Bone" + std::to_string(b), {}};
        for (int f = 0; f < frames; ++f)
        {
            // One angle feeds both sine and cosine, so each rotation has unit length; bone 2 at
            // frame 3 gets 0.5.
            const float angle = 0.1f * float(f + b);
            AnmKey key;
            key.translation = Vec3(float(f), 0.0f, float(b));
            key.rotation = Quat(0.0f, std::sin(angle), 0.0f, std::cos(angle));
            key.scale = Vec3(1.0f, 1.0f + 0.01f * float(f), 1.0f);
            track.keys.push_back(key);
        }
        file.tracks.push_back(track);
    }
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const std::string blocks = AnmCallbackPointText("Step", 3) +
                               AnmCreateEntityText(5, "Records\\FX\\Dust.dbr", "foot") +
                               AnmRagDollText("blood", "Pull", "Upward", "Left") + "// note\nunknown 12\n";
    // The last two texts are malformed: one never closes its brace, the other gives a frame
    // without an equals sign.
    const AnmFile files[] = {
        Walk(2, 0, 0, ""),
        Walk(2, 1, 1, ""),
        Walk(2, 3, 11, blocks),
        Walk(1, 2, 5, blocks),
        Walk(1, 20, 30, ""),
        Walk(2, 2, 4, "CallbackPoint { name = \"x\" frame = 2"),
        Walk(2, 1, 2, "CreateEntity { frame 4 }"),
    };
    int index = 0;
    for (const AnmFile& file : files)
    {
        // Names follow array order, anim_0 to anim_6, so an entry inserted in the middle renames
        // those after it.
        fuzz::SaveSeed(dir / ("anim_" + std::to_string(index++)), BuildAnmFile(file));
    }
    return 0;
}
