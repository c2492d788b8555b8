#include "render/graphicsshader2.h"

#include "fixtures/enginefixture.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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

namespace
{

// A shader with two sections: the DirectX11 one declares what the tests use, the other one
// declares a parameter only it has, so reading the wrong section shows.
std::vector<ShaderFileSection> TwoSections()
{
    ShaderFileSection other;
    other.name = "GeForce6";
    other.parameters = {{"onlyInOther", GraphicsShader2::kParameterFloat, 1, -1}};

    ShaderFileSection current;
    current.name = "DirectX11";
    current.parameters = {
        {"tint", GraphicsShader2::kParameterFloat3, 2, 1},
        {"count", GraphicsShader2::kParameterInt, 1, -1},
        {"weights", 13, 4, -1},
    };
    ShaderFileValue vertex;
    vertex.type = GraphicsShader2::kParameterVertexShader;
    vertex.constants = {{4, 0, 2, 0, 0}, {8, 0, 1, 1, 1}};
    vertex.code = "vertex code";
    ShaderFileValue tint;
    tint.type = GraphicsShader2::kParameterFloat3;
    tint.floats = {0.25f, 0.5f, 0.75f};
    ShaderFileValue blend;
    blend.type = GraphicsShader2::kParameterInt;
    blend.integer = 5;
    current.values = {vertex, tint, blend};
    current.styles = {
        {"Opaque", 3, {{{1, 0, 1, 0}, {3, 0, 1, 2}}}},
        {"Glow", -2, {{{1, 0, 1, 0}}, {{3, 0, 0, 1}}}},
    };
    return {other, current};
}

struct ShaderLoad : ::testing::Test
{
    // Over the headless device, so passes and shaders are really made and destroyed.
    ShaderLoad()
    {
        EXPECT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings()));
        graphics.SetGeneration(kRenderGenerationDirectX11);
    }

    Resource::InitResult Load(GraphicsShader2& shader, const std::string& bytes)
    {
        return shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size()));
    }

    test::CapturingEngine log;
    GraphicsEngine graphics;
};

} // namespace

TEST_F(ShaderLoad, ReadsOnlyTheCurrentGenerationsSection)
{
    GraphicsShader2 shader(nullptr, "Shaders/Two.ssh", &graphics);
    ASSERT_EQ(Load(shader, BuildShaderFile(TwoSections())), Resource::kInitOk);

    EXPECT_EQ(shader.FindParameterIndex(Name::Create("onlyInOther")), -1);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("tint")), 0);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("count")), 1);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("weights")), 2);
    EXPECT_EQ(shader.GetParameterCount(), 3u);
    EXPECT_EQ(shader.GetValueCount(), 3u);

    ASSERT_EQ(shader.GetStyleCount(), 2u);
    const unsigned glow = shader.FindStyleByName(Name::Create("Glow"));
    ASSERT_EQ(glow, 1u);
    EXPECT_EQ(shader.GetStyleName(glow), Name::Create("Glow"));
    EXPECT_EQ(shader.GetSortOrder(glow), -2);
    EXPECT_EQ(shader.GetPassCount(glow), 2u);
    EXPECT_EQ(shader.GetSortOrder(shader.FindStyleByName(Name::Create("Opaque"))), 3);
    EXPECT_EQ(shader.FindStyleByName(Name::Create("Missing")), GraphicsShader2::kNoStyle);
    EXPECT_FALSE(shader.Begin(GraphicsShader2::kNoStyle));
    EXPECT_EQ(shader.GetBeginLevel(), 0);

    // Type 13 is read as float4, so the float4 setter is the one it takes.
    const float four[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_TRUE(shader.SetFloat4(Name::Create("weights"), 3, four));
    EXPECT_FALSE(shader.SetFloat3(Name::Create("weights"), 0, four));

    // A second generation reads the other section.
    graphics.SetGeneration(kRenderGenerationGeForce6);
    ASSERT_EQ(Load(shader, BuildShaderFile(TwoSections())), Resource::kInitOk);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("onlyInOther")), 0);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("tint")), -1);
    EXPECT_EQ(shader.GetStyleCount(), 0u);
}

TEST_F(ShaderLoad, RefusesInvalidFilesWithOneLineNamingTheFile)
{
    struct Case
    {
        const char* what;
        std::function<void(std::vector<ShaderFileSection>&)> damage;
    };
    const Case cases[] = {
        // Limits.
        {"1001 parameters",
         [](auto& s) {
             s[1].parameters.assign(1001, {"p", GraphicsShader2::kParameterFloat, 1, -1});
         }},
        {"1001 values", [](auto& s) { s[1].values.assign(1001, ShaderFileValue()); }},
        {"1001 styles",
         [](auto& s) {
             s[1].styles.assign(1001, {"s", 0, {}});
         }},
        {"an element count past the limit",
         [](auto& s) { s[1].parameters[0].elements = GraphicsShader2::kMaxElements + 1; }},
        // Indexes into the tables.
        {"a default index past the values", [](auto& s) { s[1].parameters[0].defaultIndex = 3; }},
        {"a literal binding past the values", [](auto& s) { s[1].styles[0].passes[0][1].index = 3; }},
        {"a parameter binding past the parameters", [](auto& s) { s[1].styles[1].passes[1][0].index = 3; }},
        {"a literal constant past the values", [](auto& s) { s[1].values[0].constants[1].index = 3; }},
        {"a parameter constant past the parameters", [](auto& s) { s[1].values[0].constants[0].index = 3; }},
        // Lengths.
        {"a code size past the data", [](auto& s) { s[1].values[0].codeSizeOverride = 1 << 20; }},
        {"a code size of all ones", [](auto& s) { s[1].values[0].codeSizeOverride = 0xFFFFFFFF; }},
        {"no section for the generation", [](auto& s) { s[1].name = "directx11"; }},
    };
    for (const Case& c : cases)
    {
        std::vector<ShaderFileSection> sections = TwoSections();
        c.damage(sections);
        log.Clear();
        GraphicsShader2 shader(nullptr, "Shaders/Bad.ssh", &graphics);
        EXPECT_EQ(Load(shader, BuildShaderFile(sections)), Resource::kInitNotInitialized) << c.what;
        EXPECT_EQ(shader.GetParameterCount() + shader.GetValueCount() + shader.GetStyleCount(), 0u) << c.what;
        int lines = 0;
        for (const auto& record : log.Records())
        {
            lines += record.mText.find("Shaders/Bad.ssh") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 1) << c.what;
    }

    // 1000 entries are still a valid chunk.
    std::vector<ShaderFileSection> full = TwoSections();
    full[1].values.resize(1000);
    GraphicsShader2 shader(nullptr, "Shaders/Full.ssh", &graphics);
    EXPECT_EQ(Load(shader, BuildShaderFile(full)), Resource::kInitOk);
    EXPECT_EQ(shader.GetValueCount(), 1000u);
}

TEST_F(ShaderLoad, EveryCutOrWrongHeaderIsRefused)
{
    const std::string whole = BuildShaderFile(TwoSections());
    GraphicsShader2 shader(nullptr, "Shaders/Cut.ssh", &graphics);
    for (size_t length = 0; length < whole.size(); ++length)
    {
        // A copy of its own length, so a read past the cut is an overrun the sanitizers see.
        const std::string cut = whole.substr(0, length);
        EXPECT_EQ(shader.Initialize("Shaders/Cut.ssh", cut.empty() ? nullptr : cut.data(), int(cut.size())),
                  Resource::kInitNotInitialized)
            << length;
    }
    for (size_t at = 0; at < 4; ++at)
    {
        std::string header = whole;
        header[at] = char(header[at] + 1);
        EXPECT_EQ(Load(shader, header), Resource::kInitNotInitialized) << at;
    }
    EXPECT_EQ(Load(shader, whole), Resource::kInitOk);
}

TEST(GraphicsShader2, ParametersSetAtALevelAreUnsetWhenItEndsAndLockedFromOthers)
{
    GraphicsShader2 shader(nullptr, "shaders/levels.ssh", nullptr);
    const Name colour = Name::Create("colour");
    const Name count = Name::Create("count");
    shader.AddParameter(colour, GraphicsShader2::kParameterFloat3, 1);
    shader.AddParameter(count, GraphicsShader2::kParameterInt, 1);

    shader.Begin();
    ASSERT_TRUE(shader.SetFloat3(colour, 0, Vec3(1.0f, 2.0f, 3.0f)));
    shader.Begin();
    EXPECT_FALSE(shader.SetFloat3(colour, 0, Vec3())) << "set at the outer level";
    EXPECT_TRUE(shader.SetInt(count, 0, 7));
    shader.End();
    EXPECT_TRUE(shader.SetInt(count, 0, 8)) << "the inner level's value was unset";
    ASSERT_NE(shader.GetParameterElement(colour, 0), nullptr) << "the outer level's value stays";
    EXPECT_EQ(shader.GetParameterElement(colour, 0)[2], 3.0f);
    shader.End();
    EXPECT_EQ(shader.GetParameterElement(colour, 0), nullptr);
    EXPECT_EQ(shader.GetBeginLevel(), 0);
    EXPECT_TRUE(shader.SetFloat3(colour, 0, Vec3()));
}

TEST(GraphicsShader2, EachSetterTakesOnlyItsOwnType)
{
    GraphicsShader2 shader(nullptr, "shaders/types.ssh", nullptr);
    const GraphicsShader2::ParameterType types[] = {
        GraphicsShader2::kParameterInt,      GraphicsShader2::kParameterFloat,
        GraphicsShader2::kParameterFloat2,   GraphicsShader2::kParameterFloat3,
        GraphicsShader2::kParameterFloat4,   GraphicsShader2::kParameterFloat4x3,
        GraphicsShader2::kParameterFloat4x4, GraphicsShader2::kParameterTexture,
    };
    const float floats[16] = {};
    const std::function<bool(const Name&)> setters[] = {
        [&](const Name& n) { return shader.SetInt(n, 0, 1); },
        [&](const Name& n) { return shader.SetFloat(n, 0, 1.0f); },
        [&](const Name& n) { return shader.SetFloat2(n, 0, floats); },
        [&](const Name& n) { return shader.SetFloat3(n, 0, floats); },
        [&](const Name& n) { return shader.SetFloat4(n, 0, floats); },
        [&](const Name& n) { return shader.SetFloat4x3(n, 0, floats); },
        [&](const Name& n) { return shader.SetFloat4x4(n, 0, floats); },
        [&](const Name& n) { return shader.SetTexture(n, 0, nullptr); },
    };
    for (size_t t = 0; t < std::size(types); ++t)
    {
        const Name name = Name::Create(("p" + std::to_string(t)).c_str());
        shader.AddParameter(name, types[t], 1);
    }
    for (size_t t = 0; t < std::size(types); ++t)
    {
        const Name name = Name::Create(("p" + std::to_string(t)).c_str());
        for (size_t s = 0; s < std::size(setters); ++s)
        {
            EXPECT_EQ(setters[s](name), s == t) << "parameter type " << types[t] << ", setter " << s;
        }
        EXPECT_TRUE(setters[t](Name::Create("undeclared")));
    }
}

namespace
{

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
    {
        out.append(reinterpret_cast<const char*>(&w), 4);
    }
    return out;
}

} // namespace

TEST_F(ShaderLoad, WriterAndReaderAgreeWithBytesTypedFromTheFormat)
{
    // Parameters: "a", float, 2 elements, no default. Values: float 1.0. Styles: "s", order 7,
    // one pass binding literal value 0 to kind 3.
    const std::string parameters = Words({1, 1}) + "a" + Words({10, 2, 0, 0, 0, 0});
    const std::string values = Words({1, 10, 0x3F800000});
    const std::string styles = Words({1, 1}) + "s" + Words({7, 1, 1, 3, 0, 1, 0});
    const std::string chunks = Words({0, uint32_t(parameters.size())}) + parameters +
                               Words({1, uint32_t(values.size())}) + values +
                               Words({2, uint32_t(styles.size())}) + styles;
    const std::string file =
        std::string("SSH\x04", 4) + Words({9}) + "DirectX11" + Words({uint32_t(chunks.size())}) + chunks;

    ShaderFileSection section;
    section.name = "DirectX11";
    section.parameters = {{"a", GraphicsShader2::kParameterFloat, 2, -1}};
    ShaderFileValue one;
    one.floats = {1.0f};
    section.values = {one};
    section.styles = {{"s", 7, {{{3, 0, 1, 0}}}}};
    EXPECT_EQ(BuildShaderFile({section}), file);

    // A chunk of a type the reader does not know is skipped by its size.
    const std::string unknown = Words({9, 3}) + "xyz";
    const std::string withUnknown = std::string("SSH\x04", 4) + Words({9}) + "DirectX11" +
                                    Words({uint32_t(chunks.size() + unknown.size())}) + unknown + chunks;
    GraphicsShader2 shader(nullptr, "Shaders/Typed.ssh", &graphics);
    ASSERT_EQ(Load(shader, withUnknown), Resource::kInitOk);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("a")), 0);
    EXPECT_EQ(shader.GetValueCount(), 1u);
    EXPECT_EQ(shader.GetSortOrder(shader.FindStyleByName(Name::Create("s"))), 7);
}
