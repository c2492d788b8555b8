#include "world/gridregion.h"

#include <algorithm>

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(GridBase)
GAME_RTTI_DEFINE(GridRegion, GridBase)

GridBase::~GridBase() = default;

bool GridBase::Load(BinaryReader&)
{
    return true;
}

void GridBase::Save(BinaryWriter&) const {}

void GridBase::AddToScene(GraphicsScene&, const Frustum&, const Frustum*) {}

void GridBase::PreLoadFrustums(const Frustum*, unsigned) {}

void GridBase::PreLoad(bool) {}

void GridBase::PostLoad() {}

void GridBase::Update(const Frustum*, unsigned, int) {}

void GridBase::Resize(int, int, int) {}

ABBox GridBase::GetBoundingBox() const
{
    if (!mBoxValid)
    {
        // The cache is not part of the grid's visible state.
        const_cast<GridBase*>(this)->UpdateBoundingBox();
    }
    return mBoundingBox;
}

void GridBase::UpdateBoundingBox()
{
    const Vec3 half(GetWidth() * 0.5f, GetHeight() * 0.5f, GetDepth() * 0.5f);
    mBoundingBox = ABBox(half, half);
    mBoxValid = true;
}

void GridBase::GetIntersection(const Ray&, Intersection&, PhysicsSurface, float) const {}

GridRegion::GridRegion() = default;
GridRegion::~GridRegion() = default;

void GridRegion::Resize(int width, int height, int depth)
{
    if (width == mWidth && height == mHeight && depth == mDepth)
    {
        return;
    }
    mWidth = std::max(width, 0);
    mHeight = std::max(height, 0);
    mDepth = std::max(depth, 0);
    InvalidateBoundingBox();
}

} // namespace GAME
