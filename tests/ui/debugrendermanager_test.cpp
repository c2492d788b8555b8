// The debug render queue: requests are copied as they are made and ignored while disabled.
#include "ui/debugrendermanager.h"

#include "engine/core/singleton.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace GAME;

namespace
{

TEST(DebugRenderManager, RequestsAreCopiedWhileEnabledAndLostWhileDisabled)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 2.0f));
    debug->SetTextSize(24);

    debug->SetEnabled(false);
    debug->RenderCircleXZ(&region, Vec3(1.0f, 2.0f, 3.0f), 4.0f, red);
    debug->RenderFrustum(&region, frustum, red);
    debug->RenderText("lost", &region, Vec3(), red);
    EXPECT_TRUE(debug->GetQueuedCircles().empty());
    EXPECT_TRUE(debug->GetQueuedFrusta().empty());
    EXPECT_TRUE(debug->GetQueuedTexts().empty());

    debug->SetEnabled(true);
    std::string label = "label";
    debug->RenderCircleXZ(&region, Vec3(1.0f, 2.0f, 3.0f), 4.0f, red);
    debug->RenderFrustum(&region, frustum, red);
    debug->RenderText(label.c_str(), &region, Vec3(5.0f, 6.0f, 7.0f), red);
    label = "changed";
    frustum.planes[0].d = 9.0f;

    ASSERT_EQ(debug->GetQueuedCircles().size(), 1u);
    EXPECT_EQ(debug->GetQueuedCircles()[0].region, &region);
    EXPECT_EQ(debug->GetQueuedCircles()[0].centre, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(debug->GetQueuedCircles()[0].radius, 4.0f);
    ASSERT_EQ(debug->GetQueuedFrusta().size(), 1u);
    EXPECT_EQ(debug->GetQueuedFrusta()[0].frustum.numPlanes, 1u);
    EXPECT_EQ(debug->GetQueuedFrusta()[0].frustum.planes[0].d, 2.0f);
    ASSERT_EQ(debug->GetQueuedTexts().size(), 1u);
    EXPECT_EQ(debug->GetQueuedTexts()[0].text, "label");
    EXPECT_EQ(debug->GetQueuedTexts()[0].size, 24);
    EXPECT_EQ(debug->GetQueuedTexts()[0].position, Vec3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(debug->GetQueuedTexts()[0].color, red);

    debug->ClearQueue();
    EXPECT_TRUE(debug->GetQueuedCircles().empty());
    EXPECT_TRUE(debug->GetQueuedFrusta().empty());
    EXPECT_TRUE(debug->GetQueuedTexts().empty());
    Singleton<DebugRenderManager>::Destroy();
}

TEST(DebugRenderManager, EveryBoxRequestIsKeptAsAnOrientedBox)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    OBBox turned;
    turned.center = Vec3(1.0f, 2.0f, 3.0f);
    turned.halfExtents = Vec3(0.5f, 1.0f, 1.5f);
    turned.xAxis = Vec3(0.0f, 1.0f, 0.0f);
    turned.yAxis = Vec3(-1.0f, 0.0f, 0.0f);

    debug->SetEnabled(false);
    debug->RenderBox(&region, turned, green);
    EXPECT_TRUE(debug->GetQueuedBoxes().empty());
    debug->SetEnabled(true);
    debug->RenderBox(&region, turned, green);
    debug->RenderBox(nullptr, ABBox(Vec3(4.0f, 5.0f, 6.0f), Vec3(1.0f, 2.0f, 3.0f)), green);
    debug->RenderBox(&region, Vec3(2.0f, 2.0f, 2.0f), Vec3(0.0f, 4.0f, 2.0f), green);

    struct Expected
    {
        Region* region;
        Vec3 center;
        Vec3 halfExtents;
        Vec3 xAxis;
        Vec3 yAxis;
    };
    const Expected expected[] = {
        {&region, Vec3(1, 2, 3), Vec3(0.5f, 1, 1.5f), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
        {nullptr, Vec3(4, 5, 6), Vec3(1, 2, 3), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        // Corners in any order: the half extents keep the sign of b - a.
        {&region, Vec3(1, 3, 2), Vec3(-1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
    };
    const auto& boxes = debug->GetQueuedBoxes();
    ASSERT_EQ(boxes.size(), std::size(expected));
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i].region, expected[i].region);
        EXPECT_EQ(boxes[i].box.center, expected[i].center);
        EXPECT_EQ(boxes[i].box.halfExtents, expected[i].halfExtents);
        EXPECT_EQ(boxes[i].box.xAxis, expected[i].xAxis);
        EXPECT_EQ(boxes[i].box.yAxis, expected[i].yAxis);
        EXPECT_EQ(boxes[i].box.zAxis, Vec3(0, 0, 1));
        EXPECT_EQ(boxes[i].color, green);
    }
    Singleton<DebugRenderManager>::Destroy();
}

} // namespace
