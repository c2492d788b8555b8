// An effect entity's record from outside bytes (records in archives and mods), in the record store's
// text form: a chaos beam, a lightning strike and a decal each load it and are driven over lengths
// from none to past what a float step still shortens, through frames and weeks of updates. What
// each may hold is checked, not how long it took: strands within their cap and one ribbon of points
// each, tendrils within one draw, and a decal's opacity a number whenever its bounds are.
#include "engine/worldvec3.h"
#include "fx/chaosbeam.h"
#include "fx/decal.h"
#include "fx/lightning2.h"
#include "io/basictextparser.h"
#include "io/loadtable.h"
#include "world/region.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace GAME;

namespace
{

// The beams' and bolts' lengths: none, a few units, more than one draw holds, and lengths at which
// a step of a few units no longer lowers what remains of a float.
constexpr float kLengths[] = {0.0f, 10.0f, 2000.0f, 1.0e7f, 1.0e8f};
// A frame, then weeks of play in two steps.
constexpr int kSteps[] = {16, 1 << 30, 1 << 30};

Region* FuzzRegion()
{
    static Region* region = new Region(ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)));
    return region;
}

WorldVec3 At(float x, float z)
{
    return WorldVec3(FuzzRegion(), Vec3(x, 5.0f, z));
}

void RunChaosBeam(const LoadTable& table)
{
    ChaosBeam beam;
    beam.Load(table);
    if (beam.GetNumBeams() < 1 || beam.GetNumBeams() > ChaosBeam::kMaxBeams)
    {
        __builtin_trap();
    }
    for (const float length : kLengths)
    {
        beam.SetEndPoints(At(0.0f, 0.0f), At(length, 0.0f));
        for (const int ms : kSteps)
        {
            beam.UpdateSelf(ms);
        }
        const std::vector<LineEffect::Polyline>& strands = beam.GetPolylines();
        if (strands.size() != size_t(beam.GetNumBeams()) + 1 || !strands.back().empty())
        {
            __builtin_trap();
        }
        for (const LineEffect::Polyline& strand : strands)
        {
            if (strand.size() > size_t(ChaosBeam::kMaxStrandPoints))
            {
                __builtin_trap();
            }
        }
    }
}

void RequireOneDraw(const Lightning2& bolt)
{
    // Every tendril made but the last fits one draw together, and the last is no longer than one.
    size_t points = 0;
    for (const Lightning2::Tendril& tendril : bolt.GetTendrils())
    {
        if (tendril.points.size() > kRibbonMaxPoints)
        {
            __builtin_trap();
        }
        points += tendril.points.size();
    }
    if (points > 2 * size_t(kRibbonMaxPoints))
    {
        __builtin_trap();
    }
}

void RunLightning(const LoadTable& table)
{
    for (const float length : kLengths)
    {
        Lightning2 bolt;
        bolt.Load(table);
        bolt.SetStart(At(0.0f, 0.0f));
        bolt.SetEnd(At(length, length * 0.5f));
        // It regenerates every 50 to 100 ms until its life of 200 ms is over.
        for (int frame = 0; frame < 15 && !bolt.IsFinished(); ++frame)
        {
            bolt.UpdateSelf(16);
            RequireOneDraw(bolt);
        }
    }
}

// A decal whose own update the target drives.
class FuzzDecal : public Decal
{
public:
    using Decal::UpdateSelf;
};

void RunDecal(const LoadTable& table)
{
    FuzzDecal decal;
    decal.Load(table);
    const bool finiteBounds = std::isfinite(table.GetFloat("minOpacity", 1.0f)) &&
                              std::isfinite(table.GetFloat("maxOpacity", 1.0f));
    for (const int ms : kSteps)
    {
        decal.UpdateSelf(ms);
        if (finiteBounds && !std::isfinite(decal.GetOpacity()))
        {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
    {
        return 0;
    }
    BasicTextParser<char> parser(reinterpret_cast<const char*>(data), uint32_t(size));
    LoadTable table;
    table.Deserialize(parser);
    RunChaosBeam(table);
    RunLightning(table);
    RunDecal(table);
    return 0;
}
