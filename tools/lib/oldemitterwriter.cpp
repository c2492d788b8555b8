/*
 * Writes an emitter block as one run of bytes in a fixed field order, with the curve records at
 * its end. No field carries a tag, so a reader depends on this exact order.
 */
#include "oldemitterwriter.h"

#include "lib/byteappend.h"

namespace GAME
{

std::string WriteCurveRecord(const OldEmitterCurve& curve)
{
    std::string out;
    AppendRaw(out, curve.domain);
    AppendRaw(out, curve.range);
    AppendRaw(out, uint32_t(curve.points.size()));
    for (const auto& [x, y] : curve.points)
    {
        AppendRaw(out, x);
        AppendRaw(out, y);
    }
    return out;
}

std::string WriteOldEmitterBlock(const OldEmitterBlock& block)
{
    std::string out;
    AppendRaw(out, uint32_t(block.texture.size()));
    out += block.texture;
    AppendRaw(out, block.sourceBlend);
    AppendRaw(out, block.destinationBlend);
    AppendRaw(out, uint32_t(block.loop));
    for (int i = 0; i < 3; ++i)
    {
        // Flags are widened to 32 bits. The fourth and fifth are written further down, on either
        // side of the frame rate.
        AppendRaw(out, uint32_t(block.flags[size_t(i)]));
    }
    AppendRaw(out, block.spawnShape);
    AppendRaw(out, uint32_t(block.flags[3]));
    AppendRaw(out, block.frameRate);
    AppendRaw(out, uint32_t(block.flags[4]));
    for (float value : block.floats)
    {
        AppendRaw(out, value);
    }
    // A negative curveCount means the real number of curves; zero or more is written as it stands,
    // while the loop still writes all the curves.
    AppendRaw(out, block.curveCount >= 0 ? uint32_t(block.curveCount) : uint32_t(block.curves.size()));
    for (const OldEmitterCurve& curve : block.curves)
    {
        out += WriteCurveRecord(curve);
    }
    return out;
}

} // namespace GAME
