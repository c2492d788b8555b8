// The debug render queue: requests are copied as they are made and ignored while disabled.
#include "ui/debugrendermanager.h"

#include "engine/core/singleton.h"
#include "world/region.h"

#include <gtest/gtest.h>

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

} // namespace
