#pragma once
// The ground's collision shape: a grid of heights whose cells are split along the diagonal from
// sample (x, j) to (x + 1, j + 1), the same split the terrain draws and casts rays against.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <memory>

namespace GAME
{

class PhysicsHeightfieldShape : public btHeightfieldTerrainShape
{
public:
    // width x length heights, x varying fastest, y up, centred between minHeight and maxHeight
    // as the library centres height fields; the shape owns the heights from here on.
    PhysicsHeightfieldShape(int width, int length, std::unique_ptr<float[]> heights, float minHeight,
                            float maxHeight);

    // Every cell (x, j) the box reaches yields (x, j), (x, j + 1), (x + 1, j + 1) and then
    // (x, j), (x + 1, j + 1), (x + 1, j), both as part x, triangle j.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;

private:
    std::unique_ptr<float[]> mHeights;
};

} // namespace GAME
