#include "oldemitterwriter.h"

#include <cstring>

namespace GAME
{

namespace
{

template <class T> void Put(std::string& out, T value)
{
    static_assert(sizeof(T) == 4);
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

} // namespace

std::string WriteCurveRecord(const OldEmitterCurve& curve)
{
    std::string out;
    Put(out, curve.domain);
    Put(out, curve.range);
    Put(out, uint32_t(curve.points.size()));
    for (const auto& [x, y] : curve.points)
    {
        Put(out, x);
        Put(out, y);
    }
    return out;
}

std::string WriteOldEmitterBlock(const OldEmitterBlock& block)
{
    std::string out;
    Put(out, uint32_t(block.texture.size()));
    out += block.texture;
    Put(out, block.sourceBlend);
    Put(out, block.destinationBlend);
    Put(out, uint32_t(block.loop));
    for (int i = 0; i < 3; ++i)
    {
        Put(out, uint32_t(block.flags[size_t(i)]));
    }
    Put(out, block.spawnShape);
    Put(out, uint32_t(block.flags[3]));
    Put(out, block.frameRate);
    Put(out, uint32_t(block.flags[4]));
    for (float value : block.floats)
    {
        Put(out, value);
    }
    Put(out, block.curveCount >= 0 ? uint32_t(block.curveCount) : uint32_t(block.curves.size()));
    for (const OldEmitterCurve& curve : block.curves)
    {
        out += WriteCurveRecord(curve);
    }
    return out;
}

} // namespace GAME
