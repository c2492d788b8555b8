#include "render/lightrig.h"

#include "fixtures/scenekit.h"

#include <gtest/gtest.h>

#include <utility>

using namespace GAME;

namespace
{

LightRig FilledRig(const GraphicsRenderable* renderable)
{
    LightRig rig;
    rig.AddLight(RiggedLight{Vec3(1.0f, 2.0f, 3.0f), 4.0f, Color(0.5f, 0.5f, 0.5f, 1.0f), true});
    rig.AddLight(RiggedLight{Vec3(-1.0f, 0.0f, 0.0f), 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f), false});
    rig.SetCameraRelative(true);
    rig.SetUseSpecular(true);
    rig.GetSceneRenderablesList().push_back(renderable);
    return rig;
}

void ExpectFilled(const LightRig& rig, const GraphicsRenderable* renderable)
{
    ASSERT_EQ(rig.GetLights().size(), 2u);
    EXPECT_EQ(rig.GetLights()[0].position, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(rig.GetLights()[0].radius, 4.0f);
    EXPECT_TRUE(rig.GetLights()[0].flag);
    EXPECT_EQ(rig.GetLights()[1].color, Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(rig.GetCameraRelative());
    EXPECT_TRUE(rig.GetUseSpecular());
    ASSERT_EQ(rig.GetSceneRenderablesList().size(), 1u);
    EXPECT_EQ(rig.GetSceneRenderablesList()[0], renderable);
    EXPECT_TRUE(rig.ShouldRender());
}

} // namespace

TEST(LightRig, StartsEmptyAndClearingRemovesTheLights)
{
    LightRig rig;
    EXPECT_FALSE(rig.ShouldRender());
    EXPECT_FALSE(rig.GetCameraRelative());
    EXPECT_FALSE(rig.GetUseSpecular());
    EXPECT_TRUE(rig.GetSceneRenderablesList().empty());
    EXPECT_EQ(rig.GetLightGroup(), 0u);
    rig.AddLight(RiggedLight{});
    EXPECT_TRUE(rig.ShouldRender());
    rig.Clear();
    EXPECT_FALSE(rig.ShouldRender());
}

TEST(LightRig, CopiesKeepBothListsAndMovesEmptyTheSource)
{
    const test::TestRenderable renderable;
    const LightRig original = FilledRig(&renderable);
    LightRig copied(original);
    ExpectFilled(copied, &renderable);
    LightRig assigned;
    assigned = original;
    ExpectFilled(assigned, &renderable);
    ExpectFilled(original, &renderable);

    LightRig& self = assigned;
    assigned = std::move(self);
    ExpectFilled(assigned, &renderable);

    LightRig moved(std::move(copied));
    ExpectFilled(moved, &renderable);
    EXPECT_TRUE(copied.GetLights().empty()); // NOLINT(bugprone-use-after-move): the state left is the point
    EXPECT_TRUE(copied.GetSceneRenderablesList().empty());

    LightRig moveAssigned = FilledRig(nullptr);
    moveAssigned = std::move(assigned);
    ExpectFilled(moveAssigned, &renderable);
    EXPECT_TRUE(assigned.GetLights().empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(assigned.GetSceneRenderablesList().empty());
}
