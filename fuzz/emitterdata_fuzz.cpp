// An emitter block from outside bytes (effect files in archives and mods), in either form:
// whatever the counts claim, the read stays inside the bytes, the curves evaluate, what was read
// writes a block that reads back to the same bytes, and an emitter made from it updates in
// bounded time.
#include "effectrun.h"
#include "fx/effectdata.h"
#include "fx/emitterdata.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "samebytes.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

namespace
{

void Sample(const EmitterData& data)
{
    for (int i = 0; i < EmitterData::kCurveCount; ++i)
    {
        const CurveData* curve = data.GetCurve(i);
        const float domain = curve->GetDomain();
        for (float x : {-1.0f, 0.0f, 0.5f * domain, domain, domain * 2.5f + 1.0f})
        {
            curve->GetY(x);
            curve->GetYFast(x);
        }
        curve->GetMaxY();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    EmitterData first;
    BinaryReader reader(data, uint32_t(size));
    first.BinaryRead(reader);
    Sample(first);

    BinaryWriter writer;
    first.BinaryWrite(writer);
    EmitterData second;
    BinaryReader again(writer.GetBuffer(), writer.GetLength());
    if (!second.BinaryRead(again) || again.GetRemaining() != 0)
    {
        __builtin_trap();
    }
    BinaryWriter rewritten;
    second.BinaryWrite(rewritten);
    if (!fuzz::SameBytes(rewritten, writer))
    {
        __builtin_trap();
    }
    // The effect owns its definitions: it takes a third reading of the block.
    auto* owned = new EmitterData();
    BinaryReader third(writer.GetBuffer(), writer.GetLength());
    owned->BinaryRead(third);
    EffectData effect;
    effect.AddEmitterData(owned);
    fuzz::RunEffect(effect);
    CurveData* curve = second.GetCurve(int(EmitterCurveParam::Size));
    curve->Simplify(0.01f);
    curve->SetDomain(curve->GetDomain() * 2.0f);
    Sample(second);
    return 0;
}
