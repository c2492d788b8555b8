// The editable ground's passability, its offset records and the rectangles its edits report.
#include "engine/core/log.h"
#include "engine/math/abbox.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// How far a cell corner may stand from the mean of the four before walkers cannot cross it.
constexpr float kMaxCornerRise = 0.6f;

// Of held heights and a finite weight the blend is never NaN, but a weight far outside [0, 1]
// takes it past the bound.
float BlendedHeight(const Terrain::Offset& offset)
{
    return TerrainBase::HoldHeight(offset.base + (offset.second - offset.base) * offset.weight);
}

bool RefuseNotANumber(unsigned x, unsigned z, bool refused)
{
    if (refused)
    {
        LogRelease(kLogError,
                   "Editable ground: sample (%u, %u) is given a height that is not a number or a weight "
                   "that is not finite; it keeps its own",
                   x, z);
    }
    return refused;
}

} // namespace

bool Terrain::SlopeImpassable(int x, int z) const
{
    // Beyond the cells there are no corners to read; such a cell is as blocked as IsImpassable
    // calls it.
    if (x < 0 || z < 0 || x + 1 >= int(GetNumXSamples()) || z + 1 >= int(GetNumYSamples()))
    {
        return true;
    }
    const unsigned ux = unsigned(x);
    const unsigned uz = unsigned(z);
    const float corners[4] = {GetHeight(ux, uz), GetHeight(ux + 1, uz), GetHeight(ux, uz + 1),
                              GetHeight(ux + 1, uz + 1)};
    // Kept in floats: a corner exactly 0.6 from the mean must stay walkable.
    const float mean = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0f;
    return std::any_of(std::begin(corners), std::end(corners),
                       [mean](float h) { return std::fabs(h - mean) > kMaxCornerRise; });
}

void Terrain::PathingFirstPass()
{
    const unsigned cellsX = GetNumXSamples() > 0 ? GetNumXSamples() - 1 : 0;
    const unsigned cellsZ = GetNumYSamples() > 0 ? GetNumYSamples() - 1 : 0;
    for (unsigned z = 0; z < cellsZ; ++z)
    {
        for (unsigned x = 0; x < cellsX; ++x)
        {
            // Invisible ground is a hole the level fills with something else to walk on.
            const bool impassable = !IsInvisible(int(x), int(z)) && SlopeImpassable(int(x), int(z));
            mCells[size_t(z) * cellsX + x] = impassable ? 1 : 0;
        }
    }
}

void Terrain::GetLayersInBox(mem::vector<unsigned>& out, const ABBox& box) const
{
    out.clear();
    if (GetNumXSamples() < 2 || GetNumYSamples() < 2)
    {
        return;
    }
    const Vec3& c = box.center;
    const Vec3& h = box.halfExtents;
    const int x0 = std::max(0, int(c.x - h.x));
    const int z0 = std::max(0, int(c.z - h.z));
    const int x1 = std::min(int(GetNumXSamples()) - 2, int(c.x + h.x + 0.5f));
    const int z1 = std::min(int(GetNumYSamples()) - 2, int(c.z + h.z + 0.5f));
    if (x0 > x1 || z0 > z1)
    {
        return;
    }
    const size_t cellsX = GetNumXSamples() - 1;
    for (size_t k = mLayers.size(); k-- > 0;)
    {
        const std::vector<int32_t>& coverage = mLayers[k].coverage;
        bool anyVisible = false;
        bool allOpaque = true;
        for (int z = z0; z <= z1; ++z)
        {
            for (int x = x0; x <= x1; ++x)
            {
                const int32_t state = coverage[size_t(x) + size_t(z) * cellsX];
                anyVisible = anyVisible || state == kCoveragePartial || state == kCoverageOpaque;
                allOpaque = allOpaque && state == kCoverageOpaque;
            }
        }
        if (anyVisible)
        {
            out.insert(out.begin(), unsigned(k));
        }
        if (allOpaque)
        {
            return;
        }
    }
}

void Terrain::SetBaseHeight(unsigned x, unsigned z, float height)
{
    if (RefuseNotANumber(x, z, std::isnan(height)))
    {
        return;
    }
    const size_t index = size_t(z) * GetNumXSamples() + x;
    mOffsets[index].base = HoldHeight(height);
    mHeights[index] = BlendedHeight(mOffsets[index]);
}

void Terrain::SetOffset(unsigned x, unsigned z, const Offset& offset)
{
    if (RefuseNotANumber(
            x, z, std::isnan(offset.base) || std::isnan(offset.second) || !std::isfinite(offset.weight)))
    {
        return;
    }
    const size_t index = size_t(z) * GetNumXSamples() + x;
    mOffsets[index] = Offset{HoldHeight(offset.base), HoldHeight(offset.second), offset.weight};
    mHeights[index] = BlendedHeight(mOffsets[index]);
}

void Terrain::UpdateHeightMap(const DirtyRect& rect)
{
    const int width = int(GetNumXSamples());
    const int depth = int(GetNumYSamples());
    for (int z = std::max(rect.y, 0); z < std::min(rect.y + rect.height, depth); ++z)
    {
        for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, width); ++x)
        {
            const size_t index = size_t(z) * size_t(width) + size_t(x);
            Offset& offset = mOffsets[index];
            offset.second = 0.0f;
            offset.weight = 0.0f;
            mHeights[index] = offset.base;
        }
    }
}

DirtyRect Terrain::GetRectForBox(const ABBox& box) const
{
    // One side of the rectangle: from a sample and a half before the box to two past it, so a
    // brush's normals and its blocks' bounds are rebuilt along its edge too.
    auto side = [](float centre, float half, unsigned samples, int32_t& start, int32_t& length)
    {
        const int first = int(centre - half - 1.5f);
        start = std::max(first, 0);
        length = int(centre + half + 0.5f - float(first) + 2.0f);
        if (unsigned(start + length) >= samples)
        {
            length = int(samples) - start - 1;
        }
    };
    DirtyRect rect;
    side(box.center.x, box.halfExtents.x, GetNumXSamples(), rect.x, rect.width);
    side(box.center.z, box.halfExtents.z, GetNumYSamples(), rect.y, rect.height);
    return rect;
}

ABBox Terrain::GetBoxForRect(const DirtyRect& rect)
{
    const float halfX = float(rect.width) * 0.5f;
    const float halfZ = float(rect.height) * 0.5f;
    return ABBox(Vec3(float(rect.x) + halfX, 0.0f, float(rect.y) + halfZ), Vec3(halfX, 5.0f, halfZ));
}

} // namespace GAME
