#include "render/graphicsshader2.h"

#include <gtest/gtest.h>

using namespace GAME;

TEST(GraphicsShader2, SettersStoreOnlyElementsOfTheirOwnTypeAndRange)
{
    GraphicsShader2 shader(nullptr, "shaders/test.ssh");
    const Name weights = Name::Create("weights");
    const Name points = Name::Create("points");
    shader.AddParameter(weights, GraphicsShader2::kParameterFloat, 2);
    shader.AddParameter(points, GraphicsShader2::kParameterFloat3, 3);

    EXPECT_TRUE(shader.SetFloat(weights, 1, 0.75f));
    EXPECT_TRUE(shader.SetFloat3(points, 2, Vec3(1.0f, 2.0f, 3.0f)));
    ASSERT_NE(shader.GetParameterElement(weights, 1), nullptr);
    EXPECT_EQ(*shader.GetParameterElement(weights, 1), 0.75f);
    const float* point = shader.GetParameterElement(points, 2);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point[0], 1.0f);
    EXPECT_EQ(point[1], 2.0f);
    EXPECT_EQ(point[2], 3.0f);

    struct Refusal
    {
        const char* what;
        bool result;
    };
    const Refusal refusals[] = {
        {"element past the count", shader.SetFloat(weights, 2, 1.0f)},
        {"vector setter on a float", shader.SetFloat3(weights, 0, Vec3())},
        {"float setter on a vector", shader.SetFloat(points, 0, 1.0f)},
    };
    for (const Refusal& r : refusals)
    {
        EXPECT_FALSE(r.result) << r.what;
    }
    EXPECT_EQ(*shader.GetParameterElement(weights, 1), 0.75f);
    EXPECT_EQ(shader.GetParameterElement(weights, 2), nullptr);

    // A name the shader does not have changes nothing.
    const Name missing = Name::Create("missing");
    EXPECT_TRUE(shader.SetFloat(missing, 0, 1.0f));
    EXPECT_FALSE(shader.HasParameter(missing));
    EXPECT_EQ(shader.GetParameterElement(missing, 0), nullptr);
}
