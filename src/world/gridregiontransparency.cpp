// The visible side of a grid region: which cells reach a scene, wall fading and lattice drawing.
// First version: draws and fades nothing; the transparency work replaces these bodies.
#include "world/gridregion.h"

namespace GAME
{

void GridRegion::GetMeshesInFrustum(mem::vector<GraphicsMeshInstance*>&, const Frustum*, unsigned) const {}

void GridRegion::AddToScene(GraphicsScene&, const Frustum&, const Frustum*) {}

void GridRegion::Update(const Frustum*, unsigned, int) {}

void GridRegion::UpdateTransparency(const Frustum&) {}

void GridRegion::UpdateTransparency(const WorldVec3&, const WorldVec3&, float) {}

void GridRegion::SpreadTransparency(const Vec3&, const Vec3&, int, int, int, float) {}

void GridRegion::ClearTransparency()
{
    mWallOpacity.Fill(1.0f);
}

void GridRegion::RenderLattice() const {}

void GridRegion::RenderLattice(int, int, int) const {}

} // namespace GAME
