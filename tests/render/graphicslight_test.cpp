/*
 * Checks GraphicsLight through its setters and getters: what a new light holds, how shadow casting
 * follows from a priority and the shadow quality option, how a colour is turned into linear space,
 * and how the target list behaves when replaced, copied and moved. The tests share no state. The
 * shadow test keeps an engine alive around its lights, because a light is handed no options and
 * has to reach the engine's own. The copy and move test keeps one filled light as the reference
 * for the others.
 */
#include "render/graphicslight.h"

#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "io/options.h"

#include <gtest/gtest.h>

#include <utility>

using namespace GAME;

TEST(GraphicsLight, DefaultIsAWhitePointLightWithSpecularAndNoShadowsOrTargets)
{
    const GraphicsLight light;
    EXPECT_EQ(light.GetType(), GraphicsLight::kPoint);
    EXPECT_EQ(light.GetObjectToWorldCoords().GetRegion(), nullptr);
    EXPECT_EQ(light.GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(light.GetLinearColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(light.GetRadius(), 10.0f);
    EXPECT_EQ(light.GetShadowIntensity(), 1.0f);
    EXPECT_FALSE(light.GetCastsShadows());
    EXPECT_TRUE(light.GetCastsSpecular());
    EXPECT_FALSE(light.IsTargeted());
    EXPECT_EQ(light.GetTargetBounds().radius, 0.0f);
    EXPECT_EQ(light.GetGroup(), 0u);
}

TEST(GraphicsLight, ShadowPriorityIsWeighedAgainstTheShadowQualityOption)
{
    struct Case
    {
        int quality;
        int priority;
        bool casts;
    };
    // For levels 0 to 4 the highest priority that still casts is quality + 1, capped at 4: quality
    // 2 admits 3 and refuses 4, while quality 4 admits 4 and refuses 5. Zero and negative
    // priorities are refused.
    const Case cases[] = {
        {0, 1, true},   {0, 2, false}, {1, 2, true}, {1, 3, false}, {2, 3, true},
        {2, 4, false},  {3, 4, true},  {4, 4, true}, {4, 5, false}, {4, 0, false},
        {0, -3, false}, {7, 1, false}, // a level outside the known ones allows nothing
    };
    test::CapturingEngine engine;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "quality " << c.quality << " priority " << c.priority);
        engine.GetOptions()->SetQuality(Options::kShadowQuality, static_cast<Options::Quality>(c.quality));
        GraphicsLight light;
        // Start from the opposite answer so a setter that does nothing shows.
        light.SetCastsShadows(!c.casts);
        light.SetShadowPriority(c.priority);
        EXPECT_EQ(light.GetCastsShadows(), c.casts);
    }
}

TEST(GraphicsLight, ColourIsKeptAsSetAndInLinearSpace)
{
    struct Case
    {
        Color color;
        Color linear;
    };
    // The linear value is the channel raised to the power 2.2: 0.5 gives 0.2176 and 0.25 gives
    // 0.0474, while 0 and 1 map to themselves. Alpha is carried over unconverted, so it is
    // compared exactly.
    const Case cases[] = {
        {Color(0.5f, 0.5f, 0.5f, 0.7f), Color(0.2176f, 0.2176f, 0.2176f, 0.7f)},
        {Color(1.0f, 0.0f, 0.25f, 0.3f), Color(1.0f, 0.0f, 0.0474f, 0.3f)},
    };
    for (const Case& c : cases)
    {
        GraphicsLight light;
        light.SetColor(c.color);
        EXPECT_EQ(light.GetColor(), c.color);
        EXPECT_NEAR(light.GetLinearColor().r, c.linear.r, 1e-4f);
        EXPECT_NEAR(light.GetLinearColor().g, c.linear.g, 1e-4f);
        EXPECT_NEAR(light.GetLinearColor().b, c.linear.b, 1e-4f);
        EXPECT_EQ(light.GetLinearColor().a, c.linear.a);
    }
}

TEST(GraphicsLight, TargetsReplaceEachOtherAndAnEmptyListStillStoresTheBounds)
{
    const test::TestRenderable a, b, c;
    GraphicsLight light;
    light.SetTargets({&a, &b}, Sphere(Vec3(1.0f, 2.0f, 3.0f), 4.0f));
    EXPECT_TRUE(light.IsTargeted());
    EXPECT_TRUE(light.HasTargetRenderable(&a));
    EXPECT_TRUE(light.HasTargetRenderable(&b));
    EXPECT_FALSE(light.HasTargetRenderable(&c));
    EXPECT_EQ(light.GetTargetBounds().center, Vec3(1.0f, 2.0f, 3.0f));

    light.SetTargets({&c}, Sphere(Vec3(), 2.0f));
    EXPECT_FALSE(light.HasTargetRenderable(&a));
    EXPECT_TRUE(light.HasTargetRenderable(&c));

    // An empty list ends targeting, yet its sphere still replaces the old one: the radius reads 6,
    // not 2. The bounds alone therefore don't tell whether a light is targeted.
    light.SetTargets({}, Sphere(Vec3(5.0f, 0.0f, 0.0f), 6.0f));
    EXPECT_FALSE(light.IsTargeted());
    EXPECT_FALSE(light.HasTargetRenderable(&c));
    EXPECT_EQ(light.GetTargetBounds().radius, 6.0f);
}

TEST(GraphicsLight, CopiesShareTargetsAndMovesLeaveTheSourceUntargeted)
{
    const test::TestRenderable target;
    GraphicsLight light;
    light.SetType(GraphicsLight::kDirectional);
    light.SetColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    light.SetRadius(3.0f);
    light.SetId(17);
    light.SetGroup(4);
    light.SetTargets({&target}, Sphere(Vec3(), 2.0f));

    auto expectSame = [&](const GraphicsLight& copy)
    {
        EXPECT_EQ(copy.GetType(), GraphicsLight::kDirectional);
        EXPECT_EQ(copy.GetLinearColor(), light.GetLinearColor());
        EXPECT_EQ(copy.GetRadius(), 3.0f);
        EXPECT_EQ(copy.GetId(), 17u);
        EXPECT_EQ(copy.GetGroup(), 4u);
        EXPECT_TRUE(copy.HasTargetRenderable(&target));
        EXPECT_EQ(copy.GetTargetBounds().radius, 2.0f);
    };
    const GraphicsLight copied(light);
    expectSame(copied);
    GraphicsLight assigned;
    assigned = light;
    expectSame(assigned);
    EXPECT_TRUE(light.IsTargeted());

    // Source and destination are the same object here. A move assignment that emptied its source
    // without checking for this would lose the targets that expectSame looks for.
    GraphicsLight& self = assigned;
    assigned = self;
    expectSame(assigned);
    assigned = std::move(self);
    expectSame(assigned);

    // The moves start from fresh copies, so light stays intact for expectSame, which reads its
    // linear colour.
    GraphicsLight source(light);
    const GraphicsLight moved(std::move(source));
    expectSame(moved);
    EXPECT_FALSE(source.IsTargeted()); // NOLINT(bugprone-use-after-move): the state left is the point
    GraphicsLight source2(light);
    GraphicsLight moveAssigned;
    moveAssigned = std::move(source2);
    expectSame(moveAssigned);
    EXPECT_FALSE(source2.IsTargeted()); // NOLINT(bugprone-use-after-move)
}
