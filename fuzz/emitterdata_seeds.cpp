// Seeds for emitter blocks: definitions written by the engine's own block writer (the
// defaults, a looping one with every parameter changed, one with long curves, a flood) and
// blocks of the older form from the tools' writer, with each blend pair and curve counts at the
// limits.
#include "seedfile.h"

#include "fx/emitterdata.h"
#include "io/binarywriter.h"
#include "lib/oldemitterwriter.h"

#include <string>

using namespace GAME;

namespace
{

void SaveDefinition(const std::filesystem::path& file, const EmitterData& data)
{
    BinaryWriter writer;
    data.BinaryWrite(writer);
    fuzz::SaveSeed(file, writer.GetBuffer(), writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    SaveDefinition(dir / "block_default", EmitterData());

    EmitterData changed;
    changed.SetLoop(true);
    changed.SetDropDecalName("decals/scorch");
    changed.SetShaderName("Shaders/Particle/ParticleCombine.ssh");
    for (int i = 1; i < EmitterData::kBoolCount; i += 2)
    {
        changed.SetBoolean(i, true);
    }
    changed.SetInteger(int(EmitterIntParam::SpawnShape), int32_t(SpawnShape::SphereSurface));
    changed.SetInteger(int(EmitterIntParam::FrameRate), 30);
    changed.SetFloat(int(EmitterFloatParam::Life), 1.5f);
    changed.GetCurve(int(EmitterCurveParam::Alpha))->SetDomain(1.5f);
    SaveDefinition(dir / "block_changed", changed);

    EmitterData longCurves;
    for (int i = 0; i < EmitterData::kCurveCount; ++i)
    {
        auto& points = *longCurves.GetCurve(i)->GetPointList();
        points.clear();
        for (int p = 0; p <= 16; ++p)
        {
            points.push_back(Vec2(float(p) * 0.625f, float((p * 7 + i) % 5) * 0.25f));
        }
        longCurves.GetCurve(i)->UpdateSegmentList();
    }
    SaveDefinition(dir / "block_long_curves", longCurves);

    // A looping flood: a rate and a life whose product is far past what an emitter holds.
    EmitterData flood;
    flood.SetLoop(true);
    flood.SetFloat(int(EmitterFloatParam::Life), 1.0e6f);
    flood.GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(1.0e11f, 1.0e11f);
    SaveDefinition(dir / "block_flood", flood);

    const int32_t blends[][2] = {{6, 0}, {6, 8}, {9, 0}, {1, 1}};
    const int64_t curveCounts[] = {0, 1, 26, 27};
    int index = 0;
    for (const auto& blend : blends)
    {
        for (int64_t count : curveCounts)
        {
            OldEmitterBlock old;
            old.sourceBlend = blend[0];
            old.destinationBlend = blend[1];
            old.loop = index % 2 == 0;
            old.flags = {true, false, index % 3 == 0, false, true};
            old.spawnShape = index % 6;
            old.curves.resize(size_t(count < 26 ? count : 26));
            old.curveCount = count;
            fuzz::SaveSeed(dir / ("old_" + std::to_string(index++)), WriteOldEmitterBlock(old));
        }
    }
    return 0;
}
