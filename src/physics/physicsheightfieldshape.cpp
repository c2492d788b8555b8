/*
 * Replaces Bullet's triangle walk over a height field so that each cell is cut along one fixed
 * diagonal. A query box becomes a range of cells, and the callback gets two triangles for each.
 */
#include "physics/physicsheightfieldshape.h"

#include <algorithm>

namespace GAME
{

// Bullet keeps the raw pointer instead of copying the samples; moving the unique_ptr afterwards
// leaves that address unchanged.
PhysicsHeightfieldShape::PhysicsHeightfieldShape(int width, int length, std::unique_ptr<float[]> heights,
                                                 float minHeight, float maxHeight)
    : btHeightfieldTerrainShape(width, length, heights.get(), 1.0f, minHeight, maxHeight, 1, PHY_FLOAT,
                                false),
      mHeights(std::move(heights))
{
}

void PhysicsHeightfieldShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                                  const btVector3& aabbMax) const
{
    // The query box in grid units, widened by a sample so boxes between samples still find
    // their cells.
    const btVector3 inverseScaling(1.0f / m_localScaling.x(), 1.0f / m_localScaling.y(),
                                   1.0f / m_localScaling.z());
    int lo[3];
    int hi[3];
    // Quantizing rounds to the nearest sample: at grid x 2.2 to 2.3 both ends give 2, an empty
    // range, which the widening turns into cells 1 and 2. Height is not compared.
    quantizeWithClamp(lo, aabbMin * inverseScaling + m_localOrigin, 0);
    quantizeWithClamp(hi, aabbMax * inverseScaling + m_localOrigin, 1);
    const int startX = std::max(lo[0] - 1, 0);
    const int endX = std::min(hi[0] + 1, m_heightStickWidth - 1);
    const int startJ = std::max(lo[2] - 1, 0);
    const int endJ = std::min(hi[2] + 1, m_heightStickLength - 1);

    btVector3 corner[4];
    for (int j = startJ; j < endJ; ++j)
    {
        for (int x = startX; x < endX; ++x)
        {
            getVertex(x, j, corner[0]);
            getVertex(x, j + 1, corner[1]);
            getVertex(x + 1, j + 1, corner[2]);
            getVertex(x + 1, j, corner[3]);
            btVector3 triangle[3] = {corner[0], corner[1], corner[2]};
            callback->processTriangle(triangle, x, j);
            // Corner 0 stays, so both triangles share the diagonal and wind the same way.
            triangle[1] = corner[2];
            triangle[2] = corner[3];
            callback->processTriangle(triangle, x, j);
        }
    }
}

} // namespace GAME
