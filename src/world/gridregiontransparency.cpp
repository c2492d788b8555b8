// The visible side of a grid region: which cells reach a scene, the fading of their sections,
// the wall-transparency lattice that opens a view from a viewer to a target through the walls in
// between, and the lattice's debug drawing.
#include "engine/core/singleton.h"
#include "engine/math/color.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/worldvec3.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/graphicsscene.h"
#include "ui/debugrendermanager.h"
#include "world/gridregion.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace GAME
{

namespace
{

// Scenes draw grid cells only while this render flag is set.
constexpr uint32_t kGridRenderFlag = 4;
// Opacity regained per elapsed millisecond of a transparency step; a wall the spread reaches
// loses twice this, so it fades by the same amount per step as it recovers.
constexpr float kRecoveryPerMillisecond = 0.0025f;

struct LatticePoint
{
    int i;
    int k;
};

} // namespace

void GridRegion::GetMeshesInFrustum(mem::vector<GraphicsMeshInstance*>& out, const Frustum* frustums,
                                    unsigned count) const
{
    const int floors = mHighestVisibleFloor >= mHeight ? mHeight : mHighestVisibleFloor + 1;
    for (int y = 0; y < floors; ++y)
    {
        for (int x = 0; x < mWidth; ++x)
        {
            for (int z = 0; z < mDepth; ++z)
            {
                GraphicsMeshInstance* instance = mCells(x, y, z)->meshInstance;
                if (instance == nullptr)
                {
                    continue;
                }
                const ABBox& box = instance->GetRegionSpaceABBox();
                const OBBox& oriented = instance->GetRegionSpaceOBBox();
                for (unsigned f = 0; f < count; ++f)
                {
                    if (box.IntersectsFrustum(frustums[f]) && oriented.IntersectsFrustum(frustums[f]))
                    {
                        out.push_back(instance);
                        break;
                    }
                }
            }
        }
    }
}

void GridRegion::AddToScene(GraphicsScene& scene, const Frustum& view, const Frustum*)
{
    if (!scene.IsRenderFlagSet(kGridRenderFlag))
    {
        return;
    }
    mVisible.clear();
    GetMeshesInFrustum(mVisible, &view, 1);
    for (GraphicsMeshInstance* instance : mVisible)
    {
        if (!instance->IsPoseSetUp())
        {
            instance->UpdatePose(nullptr, true);
        }
        scene.AddRenderable(instance, GetRegion());
    }
    mVisible.clear();
}

void GridRegion::Update(const Frustum* frustums, unsigned count, int elapsed)
{
    mVisible.clear();
    GetMeshesInFrustum(mVisible, frustums, count);
    for (GraphicsMeshInstance* instance : mVisible)
    {
        instance->UpdateSectionOpacities(elapsed, mMinWallOpacity);
    }
    mVisible.clear();
}

void GridRegion::UpdateTransparency(const Frustum& frustum)
{
    mVisible.clear();
    GetMeshesInFrustum(mVisible, &frustum, 1);
    mVisible.clear();
}

void GridRegion::UpdateTransparency(const WorldVec3& viewer, const WorldVec3& target, float elapsed)
{
    Region* region = GetRegion();
    if (region == nullptr)
    {
        return;
    }
    const Vec3 from = region->GetRelativePosition(viewer);
    const Vec3 to = region->GetRelativePosition(target);
    const float amount = elapsed * kRecoveryPerMillisecond;
    const int latticeX = mLattice.GetDimX();
    const int latticeZ = mLattice.GetDimZ();

    for (int i = 0; i < latticeX; ++i)
    {
        for (int y = 0; y < mHeight; ++y)
        {
            for (int k = 0; k < latticeZ; ++k)
            {
                if ((i & 1) != 0 || (k & 1) != 0)
                {
                    float& opacity = mWallOpacity(i, y, k);
                    opacity = std::min(opacity + amount, 1.0f);
                }
            }
        }
    }
    mSpreadMarks.Fill(0);

    // Only a target standing in a cell of the grid opens a view; the floor division keeps a
    // target just below or left of the grid out of the first cell.
    const Vec3 cell = GetCellSize();
    const double tx = std::floor(double(to.x) / double(cell.x));
    const double ty = std::floor(double(to.y) / double(cell.y));
    const double tz = std::floor(double(to.z) / double(cell.z));
    if (tx >= 0.0 && tx < double(mWidth) && ty >= 0.0 && ty < double(mHeight) && tz >= 0.0 &&
        tz < double(mDepth))
    {
        const int ci = 2 * int(tx) + 1;
        const int ck = 2 * int(tz) + 1;
        const Vec3 toViewer = from - to;
        SpreadTransparency(from, to, toViewer.x > 0.0f ? ci + 1 : ci - 1, int(ty), ck, amount * 2.0f);
        SpreadTransparency(from, to, ci, int(ty), toViewer.z > 0.0f ? ck + 1 : ck - 1, amount * 2.0f);
    }

    // Corners follow the edges that meet at them.
    for (int i = 0; i < latticeX; i += 2)
    {
        for (int y = 0; y < mHeight; ++y)
        {
            for (int k = 0; k < latticeZ; k += 2)
            {
                float opacity = 1.0f;
                if (i > 0)
                {
                    opacity = std::min(opacity, mWallOpacity(i - 1, y, k));
                }
                if (k > 0)
                {
                    opacity = std::min(opacity, mWallOpacity(i, y, k - 1));
                }
                if (i + 1 < latticeX)
                {
                    opacity = std::min(opacity, mWallOpacity(i + 1, y, k));
                }
                if (k + 1 < latticeZ)
                {
                    opacity = std::min(opacity, mWallOpacity(i, y, k + 1));
                }
                mWallOpacity(i, y, k) = opacity;
            }
        }
    }
}

void GridRegion::SpreadTransparency(const Vec3& viewer, const Vec3& target, int startI, int y, int startK,
                                    float amount)
{
    // A worklist instead of recursion: a spread along a long wall would otherwise nest once per
    // edge. Points are pushed in reverse so that they are visited in depth-first order, and
    // marked when taken, as a recursive spread would.
    const int lastI = 2 * mWidth;
    const int lastK = 2 * mDepth;
    const Vec3 cell = GetCellSize();
    auto wall = [&](int i, int k) { return mLattice(i, y, k) != 0; };

    mem::vector<LatticePoint> pending;
    pending.push_back({startI, startK});
    while (!pending.empty())
    {
        const LatticePoint point = pending.back();
        pending.pop_back();
        const int i = point.i;
        const int k = point.k;
        // Only edges carry walls to spread along.
        if (i < 0 || i > lastI || y < 0 || y >= mHeight || k < 0 || k > lastK || ((i ^ k) & 1) == 0 ||
            mSpreadMarks(i, y, k) != 0)
        {
            continue;
        }
        mSpreadMarks(i, y, k) = 1;

        // An edge along z joins corners (i, k - 1) and (i, k + 1) and has its sides in -x and +x;
        // an edge along x joins (i - 1, k) and (i + 1, k) with sides in -z and +z. `along` steps
        // to the next point of the line, `across` to the next point on the plus side.
        const bool alongZ = (k & 1) != 0;
        const int alongI = alongZ ? 0 : 1;
        const int alongK = alongZ ? 1 : 0;
        const int acrossI = alongK;
        const int acrossK = alongI;
        if (!wall(i, k) || !wall(i - alongI, k - alongK) || !wall(i + alongI, k + alongK))
        {
            continue;
        }
        float& opacity = mWallOpacity(i, y, k);
        opacity = std::max(opacity - amount, mMinWallOpacity);

        const int across = alongZ ? i : k;
        const int acrossLast = alongZ ? lastI : lastK;
        const bool minusInside = across > 1;
        const bool plusInside = across < acrossLast - 1;
        // A wall leaving the corner `end` (-1 low, +1 high) toward `side` (-1 minus, +1 plus):
        // the edge next to the corner and the corner after it.
        auto leaves = [&](int end, int side)
        {
            const int ci = i + end * alongI;
            const int ck = k + end * alongK;
            return wall(ci + side * acrossI, ck + side * acrossK) &&
                   wall(ci + 2 * side * acrossI, ck + 2 * side * acrossK);
        };
        const bool lowMinus = minusInside && leaves(-1, -1);
        const bool lowPlus = plusInside && leaves(-1, 1);
        const bool highMinus = minusInside && leaves(1, -1);
        const bool highPlus = plusInside && leaves(1, 1);
        const bool parallelMinus = minusInside && wall(i - 2 * acrossI, k - 2 * acrossK);
        const bool parallelPlus = plusInside && wall(i + 2 * acrossI, k + 2 * acrossK);
        const bool goHigh =
            (!highMinus || (parallelMinus && lowMinus)) && (!highPlus || (parallelPlus && lowPlus));
        const bool goLow = (!lowMinus || parallelMinus) && (!lowPlus || (parallelPlus && highPlus));
        const bool highOnly = lowMinus && parallelMinus && !highMinus;

        // The order a recursive spread would take them in: low, high, then the cross walls.
        LatticePoint next[6];
        int count = 0;
        if (!highOnly && goLow)
        {
            next[count++] = {i - 2 * alongI, k - 2 * alongK};
        }
        if (goHigh)
        {
            next[count++] = {i + 2 * alongI, k + 2 * alongK};
        }
        // A wall that leaves an end corner across the line fades too when the line through that
        // corner separates the viewer from the target.
        for (const int side : {-1, 1})
        {
            if (side < 0 ? across == 0 : across == acrossLast)
            {
                continue;
            }
            for (const int end : {-1, 1})
            {
                const int ci = i + end * alongI + side * acrossI;
                const int ck = k + end * alongK + side * acrossK;
                const int corner = alongZ ? k + end : i + end;
                const float line = float(corner) * (alongZ ? cell.z : cell.x) * 0.5f;
                const float viewerAt = alongZ ? viewer.z : viewer.x;
                const float targetAt = alongZ ? target.z : target.x;
                if (wall(ci, ck) && (viewerAt <= line) != (targetAt <= line))
                {
                    next[count++] = {ci, ck};
                }
            }
        }
        for (int n = count - 1; n >= 0; --n)
        {
            pending.push_back(next[n]);
        }
    }
}

void GridRegion::ClearTransparency()
{
    mWallOpacity.Fill(1.0f);
}

void GridRegion::RenderLattice() const
{
    for (int i = 0; i < mLattice.GetDimX(); ++i)
    {
        for (int y = 0; y < mHeight; ++y)
        {
            for (int k = 0; k < mLattice.GetDimZ(); ++k)
            {
                RenderLattice(i, y, k);
            }
        }
    }
}

void GridRegion::RenderLattice(int i, int y, int k) const
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    const Vec3 cell = GetCellSize();
    const Vec3 centre(float(i) * 0.5f * cell.x, (float(y) + 0.5f) * cell.y, float(k) * 0.5f * cell.z);
    debug->RenderBox(GetRegion(), ABBox(centre, Vec3(1.0f, 1.0f, 1.0f)), Color(1.0f, 1.0f, 0.0f, 1.0f));
    if (debug->IsEnabled())
    {
        // A cell centre's value is its floor, not a wall: its label shows 0.
        const int value = (i & 1) != 0 && (k & 1) != 0 ? 0 : mLattice(i, y, k);
        char text[48];
        std::snprintf(text, sizeof text, "(%d, %d) - %d", i, k, value);
        debug->RenderText(text, GetRegion(), centre + Vec3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

} // namespace GAME
