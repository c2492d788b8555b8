// The primitive drawer: vertices given in one region's frame land in the camera region's frame.
#include "ui/graphicsprimitivedrawer.h"

#include "world/region.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

TEST(GraphicsPrimitiveDrawer, VerticesAreCarriedFromTheirRegionIntoTheCameras)
{
    Region camera(ABBox(Vec3(), Vec3(4, 4, 4)));
    camera.SetOffsetFromWorld(IntVec3(100, 0, 50));
    Region other(ABBox(Vec3(), Vec3(4, 4, 4)));
    other.SetOffsetFromWorld(IntVec3(90, 5, 70));
    struct Case
    {
        const char* what;
        Region* cameraRegion;
        Region* vertexRegion;
        Vec3 expected;
    };
    const Case cases[] = {
        {"the camera's own region", &camera, &camera, Vec3(1, 2, 3)},
        {"another region", &camera, &other, Vec3(-9, 7, 23)},
        {"no region counts as the origin", &camera, nullptr, Vec3(-99, 2, -47)},
        {"no camera region", nullptr, &other, Vec3(91, 7, 73)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsCanvas canvas(nullptr, nullptr);
        {
            GraphicsPrimitiveDrawer drawer(canvas);
            drawer.SetCamera(c.cameraRegion, Camera(), Viewport{0, 0, 8, 8});
            drawer.SetRegion(c.vertexRegion);
            drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
            drawer.SetVertex(Vec3(1, 2, 3));
            drawer.SetVertex(Vec3(1, 2, 3));
            // A new camera starts again from its own region.
            drawer.SetCamera(c.cameraRegion, Camera(), Viewport{0, 0, 8, 8});
            drawer.SetVertex(Vec3(1, 2, 3));
            drawer.SetVertex(Vec3(1, 2, 3));
        }
        const auto& batches = canvas.GetDrawnPrimitives();
        ASSERT_EQ(batches.size(), 2u);
        EXPECT_EQ(batches[0].type, int(GraphicsPrimitiveDrawer::kLineList));
        EXPECT_EQ(batches[0].vertices[0].position, c.expected);
        EXPECT_EQ(batches[1].vertices[0].position, Vec3(1, 2, 3));
    }
}

} // namespace
