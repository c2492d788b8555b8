// Seeds for effect files: effects saved by the engine (none, one, several emitters with long
// and empty names, a flood beside a plain one), files holding blocks of the older form from the
// tools' writer, and the cut-short and wrong-version files the reader refuses.
#include "seedfile.h"

#include "fx/effectdata.h"
#include "fx/emitterdata.h"
#include "io/binarywriter.h"
#include "lib/oldemitterwriter.h"

#include <cstdio>
#include <string>

using namespace GAME;

namespace
{

std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

std::string Saved(const EffectData& effect, const std::filesystem::path& file)
{
    if (!effect.Save(file.string().c_str(), nullptr))
    {
        std::fprintf(stderr, "effectdata_seeds: could not save %s\n", file.string().c_str());
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    EffectData none;
    Saved(none, dir / "effect_empty");

    EffectData several;
    const char* names[] = {"sparks", "", "a much longer name for the smoke that rises behind the sparks"};
    for (int i = 0; i < 3; ++i)
    {
        several.AddEmitterData(new EmitterData());
        several.SetName(i, names[i]);
        several.ImageLoad(i, ("fx/tex" + std::to_string(i) + ".tex").c_str());
        several.SetLoop(i, i != 1);
        several.SetInteger(i, int(EmitterIntParam::SpawnShape), i);
    }
    several.DropDecalLoad(2, "records/decals/scorch.dbr");
    const std::string saved = Saved(several, dir / "effect_three");

    // A looping flood beside a plain emitter: a rate and a life far past what an emitter holds.
    auto* flooding = new EmitterData();
    flooding->SetLoop(true);
    flooding->SetFloat(int(EmitterFloatParam::Life), 1.0e6f);
    flooding->GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(1.0e11f, 1.0e11f);
    EffectData flood;
    flood.AddEmitterData(new EmitterData());
    flood.AddEmitterData(flooding);
    Saved(flood, dir / "effect_flood");

    // The engine's framing around blocks of the older form, and both forms side by side.
    OldEmitterBlock old;
    old.curves.resize(26);
    old.loop = true;
    const std::string oldRecord = U32(3) + "old" + WriteOldEmitterBlock(old);
    fuzz::SaveSeed(dir / "effect_old", U32(EffectData::kVersion) + oldRecord);
    fuzz::SaveSeed(dir / "effect_mixed", saved + oldRecord);

    // What the reader refuses: a wrong version, a name past the data, a block cut short.
    fuzz::SaveSeed(dir / "effect_version_102", U32(102) + saved.substr(4));
    fuzz::SaveSeed(dir / "effect_long_name", U32(EffectData::kVersion) + U32(0x100001) + saved.substr(14));
    fuzz::SaveSeed(dir / "effect_cut", saved.substr(0, saved.size() - 7));
    return 0;
}
