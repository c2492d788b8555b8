#include "nav/navtilebuilder.h"

namespace GAME
{

int NavTileBuilder::BuildPathingData(const Vec3&, const Vec3&, const std::vector<NavMesh*>&,
                                     const std::vector<OBBox>&, const std::vector<NavArea>&,
                                     const std::vector<NavPortal>&, void*&, unsigned&)
{
    // The tiles are rasterised and packed with the navigation tile cache; until then no blob
    // is built and callers keep the data they had.
    return kNothingBuilt;
}

} // namespace GAME
