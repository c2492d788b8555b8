/*
 * Checks how a shader reads its binary file, stores parameter values and turns them into device
 * calls. Tests describe a file as sections of parameters, values and styles, have BuildShaderFile
 * turn that into bytes and hand those to Initialize; the text form is compared with the same
 * bytes. ShaderLoad loads over a headless device, while ShaderDraw records device calls so whole
 * call lists can be compared. A draw needs a loaded shader, Begin with a style, then setters and
 * Render; the matching End unsets the values of its level, and the outermost one also restores
 * device states.
 */
#include "render/graphicsshader2.h"

#include "fixtures/enginefixture.h"
#include "fixtures/fileengine.h"
#include "fixtures/recordingdevice.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

// Parameters are declared by hand here, so no file or engine is needed. A setter has to match both
// the declared type and the element range, and a refused call must leave earlier values as they
// were.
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
    // The setters run while this array is being filled, so all three refusals have happened before
    // the loop reports them. The check after the loop then shows that the 0.75 stored earlier
    // survived them.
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
    // The four fields are name, type, element count and the index of the default value, where -1
    // means no default.
    other.parameters = {{"onlyInOther", GraphicsShader2::kParameterFloat, 1, -1}};

    ShaderFileSection current;
    current.name = "DirectX11";
    // Table positions matter, because values, constants and bindings refer to these entries by
    // index: tint is 0, count is 1 and weights is 2. Tint's default index 1 points at the tint
    // value added below.
    current.parameters = {
        {"tint", GraphicsShader2::kParameterFloat3, 2, 1},
        {"count", GraphicsShader2::kParameterInt, 1, -1},
        {"weights", 13, 4, -1},
    };
    ShaderFileValue vertex;
    vertex.type = GraphicsShader2::kParameterVertexShader;
    // The fourth number of a constant picks its source, 0 for a parameter and 1 for a literal
    // value, and the fifth is the index in that table. So the first entry feeds register 4 from
    // parameter 0, and the second feeds register 8 from value 1.
    vertex.constants = {{4, 0, 2, 0, 0}, {8, 0, 1, 1, 1}};
    vertex.code = "vertex code";
    ShaderFileValue tint;
    tint.type = GraphicsShader2::kParameterFloat3;
    tint.floats = {0.25f, 0.5f, 0.75f};
    ShaderFileValue blend;
    blend.type = GraphicsShader2::kParameterInt;
    blend.integer = 5;
    current.values = {vertex, tint, blend};
    // A style is a name, a sort order and a list of passes, and a pass is a list of bindings of
    // kind, argument, source and index. Opaque has one pass with two bindings; Glow has two passes
    // with one binding each, the last taking parameter 1.
    current.styles = {
        {"Opaque", 3, {{{1, 0, 1, 0}, {3, 0, 1, 2}}}},
        {"Glow", -2, {{{1, 0, 1, 0}}, {{3, 0, 0, 1}}}},
    };
    // The section for the tests comes second, so a reader has to step over the other one by its
    // size to reach it. The damage cases rely on this order when they edit element 1.
    return {other, current};
}

struct ShaderLoad : ::testing::Test
{
    // Over the headless device, so passes and shaders are really made and destroyed.
    ShaderLoad()
    {
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(graphics.CreateDevice(nullptr, test::HeadlessSettings()));
        // The generation decides which section a load picks, by comparing names. A test can change
        // it between two loads of the same shader.
        graphics.SetGeneration(kRenderGenerationDirectX11);
    }

    // Loads from memory under the shader's own file name. Tests pass temporaries as bytes, so
    // nothing in the shader may point into them once Initialize has returned.
    Resource::InitResult Load(GraphicsShader2& shader, const std::string& bytes)
    {
        return shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size()));
    }

    // Members are destroyed in reverse order, so the log, declared first, is there before the
    // graphics engine starts and until it is gone.
    test::CapturingEngine log;
    GraphicsEngine graphics;
};

} // namespace

TEST_F(ShaderLoad, ReadsOnlyTheCurrentGenerationsSection)
{
    GraphicsShader2 shader(nullptr, "Shaders/Two.ssh", &graphics);
    ASSERT_EQ(Load(shader, BuildShaderFile(TwoSections())), Resource::kInitOk);

    // A name that is not in the section that was read gives -1. The other names give their
    // position in the file's table, which bindings and constants depend on.
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("onlyInOther")), -1);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("tint")), 0);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("count")), 1);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("weights")), 2);
    EXPECT_EQ(shader.GetParameterCount(), 3u);
    EXPECT_EQ(shader.GetValueCount(), 3u);

    ASSERT_EQ(shader.GetStyleCount(), 2u);
    const unsigned glow = shader.FindStyleByName(Name::Create("Glow"));
    // Styles keep their file order, so Glow, the second one, has index 1. The lookups below use
    // that index, so a wrong one has to stop the test here.
    ASSERT_EQ(glow, 1u);
    EXPECT_EQ(shader.GetStyleName(glow), Name::Create("Glow"));
    EXPECT_EQ(shader.GetSortOrder(glow), -2);
    EXPECT_EQ(shader.GetPassCount(glow), 2u);
    EXPECT_EQ(shader.GetSortOrder(shader.FindStyleByName(Name::Create("Opaque"))), 3);
    EXPECT_EQ(shader.FindStyleByName(Name::Create("Missing")), GraphicsShader2::kNoStyle);
    // A Begin with no style is refused and must not open a level, otherwise the caller would owe
    // an End for a call that failed.
    EXPECT_FALSE(shader.Begin(GraphicsShader2::kNoStyle));
    EXPECT_EQ(shader.GetBeginLevel(), 0);

    // Type 13 is read as float4, so the float4 setter is the one it takes.
    const float four[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Element 3 is the last of the four that the section declares for weights, so this also shows
    // that the element count was read.
    EXPECT_TRUE(shader.SetFloat4(Name::Create("weights"), 3, four));
    EXPECT_FALSE(shader.SetFloat3(Name::Create("weights"), 0, four));

    // A second generation reads the other section.
    graphics.SetGeneration(kRenderGenerationGeForce6);
    // Loading into a shader that is already filled replaces its tables. The names from the first
    // load must be gone, and the style count falls from 2 to 0.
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
        // Edits a fresh copy of the two sections in one place. Element 1 is the section that gets
        // read, and since its parameter and value tables hold three entries each, index 3 is the
        // first one out of range.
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
        // Built anew for each case, so that one case's damage cannot be the reason why the next
        // file is refused.
        std::vector<ShaderFileSection> sections = TwoSections();
        c.damage(sections);
        // Cleared before the load so that the line count further down belongs to this case alone.
        log.Clear();
        GraphicsShader2 shader(nullptr, "Shaders/Bad.ssh", &graphics);
        EXPECT_EQ(Load(shader, BuildShaderFile(sections)), Resource::kInitNotInitialized) << c.what;
        // A refused load must leave nothing half read. The counts are unsigned, so a sum of 0
        // stands for three empty tables.
        EXPECT_EQ(shader.GetParameterCount() + shader.GetValueCount() + shader.GetStyleCount(), 0u) << c.what;
        // Counts the log records that mention the file. Zero would hide a refusal from the user,
        // and two would mean that one mistake is reported at two levels.
        int lines = 0;
        for (const auto& record : log.Records())
        {
            lines += record.mText.find("Shaders/Bad.ssh") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 1) << c.what;
    }

    // 1000 entries are still a valid chunk.
    std::vector<ShaderFileSection> full = TwoSections();
    // Growing the list keeps the first three values in place, so the indexes used by the styles
    // and constants still fit. The added entries are default values, which must load too.
    full[1].values.resize(1000);
    GraphicsShader2 shader(nullptr, "Shaders/Full.ssh", &graphics);
    EXPECT_EQ(Load(shader, BuildShaderFile(full)), Resource::kInitOk);
    EXPECT_EQ(shader.GetValueCount(), 1000u);
}

TEST_F(ShaderLoad, EveryCutOrWrongHeaderIsRefused)
{
    const std::string whole = BuildShaderFile(TwoSections());
    GraphicsShader2 shader(nullptr, "Shaders/Cut.ssh", &graphics);
    // Tries each length from 0 up to one byte short of the whole file, so the cut falls at some
    // point inside every field of the format.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        // A copy of its own length, so a read past the cut is an overrun the sanitizers see.
        const std::string cut = whole.substr(0, length);
        // The empty cut is passed as a null pointer with size 0, which has to be refused without
        // reading anything.
        EXPECT_EQ(shader.Initialize("Shaders/Cut.ssh", cut.empty() ? nullptr : cut.data(), int(cut.size())),
                  Resource::kInitNotInitialized)
            << length;
    }
    // Changes one of the four leading bytes at a time, for instance the first S to T, and leaves
    // the rest of the file valid. A refusal can then only come from the header check.
    for (size_t at = 0; at < 4; ++at)
    {
        std::string header = whole;
        header[at] = char(header[at] + 1);
        EXPECT_EQ(Load(shader, header), Resource::kInitNotInitialized) << at;
    }
    // The same shader object took all the refusals above, so this shows that they left it able to
    // load a whole file.
    EXPECT_EQ(Load(shader, whole), Resource::kInitOk);
}

TEST(GraphicsShader2, ParametersSetAtALevelAreUnsetWhenItEndsAndLockedFromOthers)
{
    GraphicsShader2 shader(nullptr, "shaders/levels.ssh", nullptr);
    const Name colour = Name::Create("colour");
    const Name count = Name::Create("count");
    shader.AddParameter(colour, GraphicsShader2::kParameterFloat3, 1);
    shader.AddParameter(count, GraphicsShader2::kParameterInt, 1);

    // Begin without a style opens a level for parameters only, which is why this test can do
    // without a file or a device.
    shader.Begin();
    ASSERT_TRUE(shader.SetFloat3(colour, 0, Vec3(1.0f, 2.0f, 3.0f)));
    shader.Begin();
    // A value belongs to the level that set it. While that level is open, a deeper one can read
    // the value but cannot replace it.
    EXPECT_FALSE(shader.SetFloat3(colour, 0, Vec3())) << "set at the outer level";
    EXPECT_TRUE(shader.SetInt(count, 0, 7));
    shader.End();
    EXPECT_TRUE(shader.SetInt(count, 0, 8)) << "the inner level's value was unset";
    ASSERT_NE(shader.GetParameterElement(colour, 0), nullptr) << "the outer level's value stays";
    EXPECT_EQ(shader.GetParameterElement(colour, 0)[2], 3.0f);
    shader.End();
    EXPECT_EQ(shader.GetParameterElement(colour, 0), nullptr);
    EXPECT_EQ(shader.GetBeginLevel(), 0);
    // With no level open and colour unset again, no owner is left to refuse the write.
    EXPECT_TRUE(shader.SetFloat3(colour, 0, Vec3()));
}

// Levels work as a stack: a parameter is owned by the level that first set it, and End unsets what
// the closing level owns. The test mixes the order of sets and closes so that bookkeeping which
// assumed a simple order would fail.
TEST(GraphicsShader2, EachEndUnsetsExactlyWhatItsLevelSet)
{
    GraphicsShader2 shader(nullptr, "shaders/levels.ssh", nullptr);
    const Name names[] = {Name::Create("a"), Name::Create("b"), Name::Create("c"), Name::Create("d"),
                          Name::Create("e")};
    for (const Name& name : names)
    {
        shader.AddParameter(name, GraphicsShader2::kParameterFloat, 2);
    }
    // Which parameters hold a value, as letters.
    const auto held = [&]
    {
        std::string letters;
        for (size_t i = 0; i < std::size(names); ++i)
        {
            // Only element 0 is looked at, so the first set of a parameter in this test uses that
            // element. A result such as -b-d- means that parameters 1 and 3 hold values.
            letters += shader.GetParameterElement(names[i], 0) != nullptr ? char('a' + i) : '-';
        }
        return letters;
    };
    const auto set = [&](size_t i, unsigned element = 0) { return shader.SetFloat(names[i], element, 1.0f); };

    shader.Begin();
    ASSERT_TRUE(set(3));
    shader.Begin();
    ASSERT_TRUE(set(1));
    // Owning a parameter covers all its elements, so a second element can be set at the same
    // level. It must not make End handle the parameter wrongly by listing it twice.
    ASSERT_TRUE(set(1, 1)) << "a second element of a parameter this level set";
    shader.Begin();
    ASSERT_TRUE(set(4));
    shader.End();
    // The third level owned only e, so closing it leaves d from the outer level and b from the
    // middle one.
    EXPECT_EQ(held(), "-b-d-");
    ASSERT_TRUE(set(0)) << "set at the middle level after a deeper one closed";
    EXPECT_EQ(held(), "ab-d-");
    shader.End();
    // The middle level set b before the deeper level was opened and a after it was closed. Both
    // have to go now, while d stays with the outer level.
    EXPECT_EQ(held(), "---d-");
    ASSERT_TRUE(set(2)) << "set at the outer level after two inner ones";
    // The outer level set d before the inner ones came and went, and it must still count as the
    // owner afterwards.
    ASSERT_TRUE(set(3, 1));
    shader.Begin();
    ASSERT_TRUE(set(1));
    shader.End();
    // Setting b was allowed because the earlier level that owned it has ended. It disappears again
    // here, and c and d stay because the outer level set them.
    EXPECT_EQ(held(), "--cd-");
    shader.End();
    EXPECT_EQ(held(), "-----");
    EXPECT_EQ(shader.GetBeginLevel(), 0);

    // Values set with no level open stay until an End with none open.
    ASSERT_TRUE(set(4));
    shader.Begin();
    ASSERT_TRUE(set(0));
    shader.End();
    // The level opened here owned only a. The value of e was set before it, with no level open, so
    // this End passes over it.
    EXPECT_EQ(held(), "----e");
    // No level is open now, so this End unsets the value that was set outside any level. The begin
    // level must stay at 0 instead of dropping below it.
    shader.End();
    EXPECT_EQ(held(), "-----");
    EXPECT_EQ(shader.GetBeginLevel(), 0);
}

TEST(GraphicsShader2, EachSetterTakesOnlyItsOwnType)
{
    GraphicsShader2 shader(nullptr, "shaders/types.ssh", nullptr);
    // The order of this list has to match the order of the setters below, since the test pairs
    // them by position. A new type needs an entry at the same place in both.
    const GraphicsShader2::ParameterType types[] = {
        GraphicsShader2::kParameterInt,      GraphicsShader2::kParameterFloat,
        GraphicsShader2::kParameterFloat2,   GraphicsShader2::kParameterFloat3,
        GraphicsShader2::kParameterFloat4,   GraphicsShader2::kParameterFloat4x3,
        GraphicsShader2::kParameterFloat4x4, GraphicsShader2::kParameterTexture,
    };
    // Sixteen floats are enough for the widest setter, float4x4, so the narrower ones can share
    // the array.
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
            // Each setter is tried on each type, and only the pair at the same position may
            // succeed. That gives 64 checks for the 8 types, of which 8 expect true.
            EXPECT_EQ(setters[s](name), s == t) << "parameter type " << types[t] << ", setter " << s;
        }
        // An undeclared name is accepted and ignored whatever the setter, so callers can set a
        // parameter that a shader happens not to use without treating it as an error.
        EXPECT_TRUE(setters[t](Name::Create("undeclared")));
    }
}

namespace
{

// Appends each number as its four bytes in memory order, so on a little-endian machine a 1 becomes
// 01 00 00 00.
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
    // The last word is the bit pattern of 1.0f. The chunk is 12 bytes long: the value count, the
    // type and the one float.
    const std::string values = Words({1, 10, 0x3F800000});
    // The first two words are the style count and the length of the name. After the name come
    // order 7, one pass, one binding, and then the binding's own four numbers, which makes 37
    // bytes.
    const std::string styles = Words({1, 1}) + "s" + Words({7, 1, 1, 3, 0, 1, 0});
    // Each chunk begins with its type and the size of its body, not counting those 8 bytes. The
    // bodies take 33, 12 and 37 bytes, so the three chunks add up to 106.
    const std::string chunks = Words({0, uint32_t(parameters.size())}) + parameters +
                               Words({1, uint32_t(values.size())}) + values +
                               Words({2, uint32_t(styles.size())}) + styles;
    const std::string file =
        std::string("SSH\x04", 4) + Words({9}) + "DirectX11" + Words({uint32_t(chunks.size())}) + chunks;

    ShaderFileSection section;
    section.name = "DirectX11";
    section.parameters = {{"a", GraphicsShader2::kParameterFloat, 2, -1}};
    ShaderFileValue one;
    // The type is left at its default, which has to be float for the bytes to match the 10 typed
    // above.
    one.floats = {1.0f};
    section.values = {one};
    section.styles = {{"s", 7, {{{3, 0, 1, 0}}}}};
    // Comparing with bytes typed by hand matters because the other tests use the writer to feed
    // the reader, so an error shared by both would go unseen there.
    EXPECT_EQ(BuildShaderFile({section}), file);

    // A chunk of a type the reader does not know is skipped by its size.
    const std::string unknown = Words({9, 3}) + "xyz";
    // The unknown chunk goes in front of the known ones, so a reader that skipped a wrong number
    // of bytes would lose all that follows. It adds 8 header bytes and 3 of body, and the section
    // size has to grow by the same 11.
    const std::string withUnknown = std::string("SSH\x04", 4) + Words({9}) + "DirectX11" +
                                    Words({uint32_t(chunks.size() + unknown.size())}) + unknown + chunks;
    GraphicsShader2 shader(nullptr, "Shaders/Typed.ssh", &graphics);
    ASSERT_EQ(Load(shader, withUnknown), Resource::kInitOk);
    EXPECT_EQ(shader.FindParameterIndex(Name::Create("a")), 0);
    EXPECT_EQ(shader.GetValueCount(), 1u);
    EXPECT_EQ(shader.GetSortOrder(shader.FindStyleByName(Name::Create("s"))), 7);
}

namespace
{

// A shader drawn on the recording device: the graphics engine only names the generation.
struct ShaderDraw : ::testing::Test
{
    ShaderDraw() { graphics.SetGeneration(kRenderGenerationDirectX11); }

    // The ASSERT below returns only from this helper, so after a failed load the calling test
    // carries on and fails again on its own checks.
    void Load(const ShaderFileSection& section)
    {
        const std::string bytes = BuildShaderFile({section});
        ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())),
                  Resource::kInitOk);
        // Drops whatever the load itself recorded, so that the next look starts with the calls
        // made by drawing.
        device.ClearCalls();
    }

    // The calls since the last look, without the queries the device answers.
    std::vector<std::string> Take()
    {
        std::vector<std::string> calls;
        for (const std::string& call : device.Calls())
        {
            // Searching backwards from position 0 can only match at the very start, so this tests
            // for the prefix Get and keeps calls that have those letters further in.
            if (call.rfind("Get", 0) != 0)
            {
                calls.push_back(call);
            }
        }
        // Clearing here is what makes each look show only new calls. A test can also call this
        // just to throw away calls it does not care about.
        device.ClearCalls();
        return calls;
    }

    // Draws with the style of the current Begin. The device records one Draw 0 0 3 1 0 0 for each
    // pass, so a style with two passes gives two of them and one without passes gives none.
    void Draw() { shader.Render("test", &device, kRenderTriangleList, 0, 3, 1, 0, 0); }

    // The shader is declared last because it takes the addresses of the graphics engine and the
    // device. It is therefore also destroyed first, while both still exist.
    test::CapturingEngine log;
    GraphicsEngine graphics;
    test::RecordingDevice device;
    GraphicsShader2 shader{nullptr, "Shaders/Draw.ssh", &graphics, &device};
};

ShaderFileValue IntValue(int32_t v)
{
    ShaderFileValue value;
    value.type = GraphicsShader2::kParameterInt;
    value.integer = v;
    return value;
}

// Picks the value type from the number of floats, so the list may hold one to four of them: {0.5f}
// becomes a float and a list of four a float4.
ShaderFileValue FloatValue(std::vector<float> floats)
{
    static const uint32_t kTypes[] = {0, GraphicsShader2::kParameterFloat, GraphicsShader2::kParameterFloat2,
                                      GraphicsShader2::kParameterFloat3, GraphicsShader2::kParameterFloat4};
    ShaderFileValue value;
    // The type has to be looked up before the move on the next line, after which the size of the
    // list can no longer be relied on.
    value.type = kTypes[floats.size()];
    value.floats = std::move(floats);
    return value;
}

// Parameters: colour (float4), blend (int, default value 2), bones (8 float4x3), diffuse (texture).
// Values: a vertex shader fed by colour, bones as an array and a literal; a pixel shader fed by
// the literal; int 6; float 0.5. Style "Solid": pass 0 binds both shaders, literal source blend,
// the blend parameter as destination blend, diffuse on stage 2 and a literal stencil reference;
// pass 1 a literal depth test.
ShaderFileSection DrawSection()
{
    ShaderFileSection section;
    section.name = "DirectX11";
    section.parameters = {
        {"colour", GraphicsShader2::kParameterFloat4, 1, -1},
        {"blend", GraphicsShader2::kParameterInt, 1, 2},
        {"bones", GraphicsShader2::kParameterFloat4x3, 8, -1},
        {"diffuse", GraphicsShader2::kParameterTexture, 1, -1},
    };
    ShaderFileValue vertex;
    vertex.type = GraphicsShader2::kParameterVertexShader;
    // The first number is the register, except that 4294967295 marks an array, which is uploaded
    // by its set elements instead of to a fixed place. The last entry sends value 3, the literal
    // 0.5, to register 10.
    vertex.constants = {{0, 0, 1, 0, 0}, {4294967295u, 0, 8, 0, 2}, {10, 0, 1, 1, 3}};
    vertex.code = "vs";
    ShaderFileValue pixel;
    pixel.type = GraphicsShader2::kParameterPixelShader;
    pixel.constants = {{0, 0, 1, 1, 3}};
    pixel.code = "ps";
    section.values = {vertex, pixel, IntValue(6), FloatValue({0.5f})};
    // Bindings are kind, argument, source and index. For example, {0, 2, 0, 3} binds a texture on
    // stage 2 from parameter 3, and {4, 0, 0, 1} takes the destination blend from parameter 1.
    section.styles = {
        {"Solid",
         0,
         {{{1, 0, 1, 0}, {2, 0, 1, 1}, {3, 0, 1, 2}, {4, 0, 0, 1}, {0, 2, 0, 3}, {25, 0, 1, 3}},
          {{8, 0, 1, 2}}}},
        {"Empty", 0, {}},
    };
    return section;
}

using Calls = std::vector<std::string>;

} // namespace

TEST_F(ShaderDraw, FirstDrawSendsEverythingLaterDrawsOnlyWhatChangedAndTheOutermostEndRestores)
{
    Load(DrawSection());
    const Name colour = Name::Create("colour");
    const Name bones = Name::Create("bones");
    const float four[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float rows[12] = {};

    ASSERT_TRUE(shader.Begin(shader.FindStyleByName(Name::Create("Solid"))));
    ASSERT_TRUE(shader.SetFloat4(colour, 0, four));
    Draw();
    // Nothing has set blend, so its default, value 2, supplies the 6 for the destination blend.
    // The stencil reference is bound to the float 0.5 and arrives as the whole number 0.
    EXPECT_EQ(Take(), (Calls{
                          "SetPass ptr 0",
                          "SetVertexShader ptr",
                          "SetVertexShaderConstants ptr 0 0 ptr 1",
                          // bones: an array with nothing set and no default uploads nothing.
                          "SetVertexShaderConstants ptr 10 0 ptr 1",
                          "SetPixelShader ptr",
                          "SetPixelShaderConstants ptr 0 0 ptr 1",
                          "SetSrcBlend 6",
                          "SetDstBlend 6",
                          "SetTexture ptr 2 null",
                          "SetStencilRef 0",
                          "Draw 0 0 3 1 0 0",
                          "SetPass ptr 1",
                          "SetDepthTest 6",
                          "Draw 0 0 3 1 0 0",
                      }));

    // Two of eight bones set: the array uploads their three registers each.
    ASSERT_TRUE(shader.SetFloat4x3(bones, 1, rows));
    Draw();
    // Only element 1 was set, but the array upload runs from element 0 up to the highest one set,
    // and 2 elements of 3 registers make 6. The shaders, literals, colour and blend went out with
    // the first draw and have not been set since, so they are missing here.
    EXPECT_EQ(Take(), (Calls{
                          "SetPass ptr 0",
                          "SetVertexShaderConstants ptr 4294967295 0 ptr 6",
                          // A parameter with neither a value nor a default is always unbound.
                          "SetTexture ptr 2 null",
                          "Draw 0 0 3 1 0 0",
                          "SetPass ptr 1",
                          "Draw 0 0 3 1 0 0",
                      }));

    // Colour gets the same four numbers as before and is still uploaded again, because setting a
    // parameter counts as a change without any comparison of contents.
    ASSERT_TRUE(shader.SetFloat4(colour, 0, four));
    ASSERT_TRUE(shader.SetInt(Name::Create("blend"), 0, 8));
    Draw();
    EXPECT_EQ(Take(), (Calls{
                          "SetPass ptr 0",
                          "SetVertexShaderConstants ptr 0 0 ptr 1",
                          "SetDstBlend 8",
                          "SetTexture ptr 2 null",
                          "Draw 0 0 3 1 0 0",
                          "SetPass ptr 1",
                          "Draw 0 0 3 1 0 0",
                      }));

    // One restore goes out for each of the six bindings of pass 0, in their order, with null for
    // shaders and textures. The depth test bound in pass 1 adds no call.
    shader.End();
    EXPECT_EQ(Take(), (Calls{
                          "SetVertexShader null",
                          "SetPixelShader null",
                          "SetSrcBlend 0",
                          "SetDstBlend 1",
                          "SetTexture ptr 2 null",
                          "SetStencilRef 0",
                      }));
    EXPECT_EQ(shader.GetParameterElement(colour, 0), nullptr);

    // Begin again: literals go out once more.
    ASSERT_TRUE(shader.Begin(0));
    Draw();
    const Calls again = Take();
    // The two literals were skipped in later draws of the earlier Begin. Finding them here shows
    // that the memory of what was already sent is dropped when the outermost level ends.
    EXPECT_NE(std::find(again.begin(), again.end(), "SetSrcBlend 6"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "SetDepthTest 6"), again.end());
    shader.End();
}

TEST_F(ShaderDraw, NestedLevelsRestoreOnlyAtTheOutermostEnd)
{
    Load(DrawSection());
    const Name colour = Name::Create("colour");
    const float four[4] = {};

    ASSERT_TRUE(shader.Begin(0));
    Draw();
    shader.Begin();
    ASSERT_TRUE(shader.SetFloat4(colour, 0, four));
    Draw();
    // Throws away the calls of both draws, so the next look shows only what the inner End does.
    Take();
    shader.End();
    EXPECT_EQ(Take(), Calls{}) << "an inner End restores nothing";
    EXPECT_EQ(shader.GetParameterElement(colour, 0), nullptr) << "the inner level's value is unset";
    EXPECT_EQ(shader.GetBeginLevel(), 1);
    shader.End();
    // The same six restores as for a single level, held back until the last open level closed.
    EXPECT_EQ(Take().size(), 6u);
    EXPECT_EQ(shader.GetBeginLevel(), 0);

    // An End without a Begin changes nothing.
    shader.End();
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(shader.GetBeginLevel(), 0);
}

TEST_F(ShaderDraw, PassesAppliedWithoutDrawingDoNotCountAsDraws)
{
    Load(DrawSection());
    ASSERT_TRUE(shader.Begin(0));
    // The arguments are the style and the pass. Applying pass 1 directly sends just its own
    // binding, without going through pass 0 first.
    shader.ApplyPass(0, 1);
    EXPECT_EQ(Take(), (Calls{"SetPass ptr 1", "SetDepthTest 6"}));
    // Called with only a name, Render sets up the first pass and issues no draw, which leaves the
    // drawing itself to the caller.
    shader.Render("first pass");
    const Calls first = Take();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "SetPass ptr 0");
    EXPECT_EQ(std::count(first.begin(), first.end(), "Draw 0 0 3 1 0 0"), 0);
    // Still the first draw: the literals are sent again.
    Draw();
    const Calls drawn = Take();
    // If applying a pass had counted as a draw, the literals would be taken as already sent and
    // would be missing from this list.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "SetSrcBlend 6"), drawn.end());

    // No such style or pass, and a style without passes: nothing.
    shader.ApplyPass(0, 2);
    // Solid has passes 0 and 1, so pass 2 is the first that does not exist. The section has two
    // styles, which puts style 7 out of range as well.
    shader.ApplyPass(7, 0);
    EXPECT_EQ(Take(), Calls{});
    shader.End();
    Take();
    ASSERT_TRUE(shader.Begin(1));
    Draw();
    shader.End();
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(ShaderDraw, EachBindingKindSendsItsValueAndRestoresItsDefault)
{
    // Each case becomes a style with a single literal binding, which is drawn once and then ended.
    // The first call text is expected from the draw, the second from End.
    struct Case
    {
        uint32_t kind;
        // The sampler number for the kinds that set sampler states, where it comes first in the
        // recorded call. Kinds without a sampler leave it at 0.
        uint32_t argument;
        // Index into the list of values built below the table, not the value itself.
        uint32_t value;
        // Null means that the binding sends nothing, so the pass is set and drawn with no call in
        // between.
        const char* sent;
        // Null means that End sends nothing for the binding. That can happen even for a kind that
        // does send something when drawn, as kind 29 shows.
        const char* restored;
    };
    // Values: 0 int 2, 1 float 2.5, 2 float4, 3 float 5e9, 4 float -3, 5 float NaN.
    const Case cases[] = {
        {3, 0, 0, "SetSrcBlend 2", "SetSrcBlend 0"},
        {4, 0, 0, "SetDstBlend 2", "SetDstBlend 1"},
        {5, 0, 0, "SetDepthFunction 2", "SetDepthFunction 3"},
        {6, 0, 0, "SetAlphaFunction 2", "SetAlphaFunction 7"},
        {7, 0, 1, "SetAlphaReference 2.5", "SetAlphaReference 0"},
        {8, 0, 0, "SetDepthTest 2", "SetDepthTest 1"},
        {9, 0, 0, "SetCullMode 2", "SetCullMode 1"},
        {10, 3, 0, "SetSamplerState 3 0 2", "SetSamplerState 3 0 0"},
        {11, 3, 0, "SetSamplerState 3 1 2", "SetSamplerState 3 1 0"},
        {12, 0, 0, nullptr, nullptr},
        {14, 0, 0, nullptr, nullptr},
        {15, 1, 0, "SetSamplerState 1 3 2", "SetSamplerState 1 3 5"},
        {16, 1, 0, "SetSamplerState 1 4 2", "SetSamplerState 1 4 5"},
        {17, 1, 0, "SetSamplerState 1 5 2", "SetSamplerState 1 5 5"},
        {18, 0, 0, "SetStencilEnable 2", "SetStencilEnable 0"},
        {19, 0, 0, "SetDepthWrite 2", "SetDepthWrite 1"},
        {20, 0, 1, "SetDepthBias 2.5", "SetDepthBias 0"},
        {21, 0, 1, "SetSlopeScaledDepthBias 2.5", "SetSlopeScaledDepthBias 0"},
        {22, 0, 2, "SetBlendFactor 0.5 0.25 0.125 1", "SetBlendFactor 1 1 1 1"},
        {23, 0, 0, "SetAlphaBlend 2", "SetAlphaBlend 0"},
        {24, 0, 0, "SetStencilFunction 2", "SetStencilFunction 7"},
        {25, 0, 1, "SetStencilRef 2", "SetStencilRef 0"},
        // Floats past the unsigned range saturate instead of converting undefined.
        {26, 0, 3, "SetStencilMask 4294967295", "SetStencilMask 4294967295"},
        {26, 0, 4, "SetStencilMask 0", "SetStencilMask 4294967295"},
        {27, 0, 0, "SetStencilOp 2 1", "SetStencilOp 0 1"},
        {28, 0, 0, "SetStencilOp 2 0", "SetStencilOp 0 0"},
        {29, 2, 0, "SetSamplerState 2 6 7", nullptr},
        {30, 0, 0, "SetAlphaToCoverage true", "SetAlphaToCoverage false"},
        // A file's NaN reaches the device as it is; the device must take it.
        {7, 0, 5, "SetAlphaReference nan", "SetAlphaReference 0"},
        {22, 0, 5, "SetBlendFactor nan 0 0 0", "SetBlendFactor 1 1 1 1"},
        {31, 0, 0, nullptr, nullptr},
    };
    ShaderFileSection section;
    section.name = "DirectX11";
    // The order has to match the indexes in the table. 5e9 lies above 4294967295, the largest
    // 32-bit unsigned number, and -3 lies below zero, so they test both ends of the conversion. A
    // value with one float bound as blend factor fills the other three components with 0.
    section.values = {
        IntValue(2),        FloatValue({2.5f}),  FloatValue({0.5f, 0.25f, 0.125f, 1.0f}),
        FloatValue({5e9f}), FloatValue({-3.0f}), FloatValue({std::numeric_limits<float>::quiet_NaN()})};
    for (const Case& c : cases)
    {
        section.styles = {{"One", 0, {{{c.kind, c.argument, 1, c.value}}}}};
        // The same shader is loaded again for each case, so the state left by one kind must not
        // show up in the calls of the next.
        Load(section);
        ASSERT_TRUE(shader.Begin(0));
        Draw();
        Calls sent = {"SetPass ptr 0"};
        if (c.sent != nullptr)
        {
            sent.push_back(c.sent);
        }
        sent.push_back("Draw 0 0 3 1 0 0");
        EXPECT_EQ(Take(), sent) << "kind " << c.kind;
        shader.End();
        // Comparing the whole list also catches a stray restore, for example for a kind that
        // should send none.
        EXPECT_EQ(Take(), c.restored != nullptr ? Calls{c.restored} : Calls{}) << "kind " << c.kind;
    }
}

TEST(GraphicsShader2, MathOverloadsStoreTheLayoutShadersRead)
{
    GraphicsShader2 shader(nullptr, "shaders/math.ssh", nullptr);
    const Name world = Name::Create("world");
    const Name projection = Name::Create("projection");
    const Name tint = Name::Create("tint");
    shader.AddParameter(world, GraphicsShader2::kParameterFloat4x3, 1);
    shader.AddParameter(projection, GraphicsShader2::kParameterFloat4x4, 1);
    shader.AddParameter(tint, GraphicsShader2::kParameterFloat3, 1);

    const Coords coords(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12));
    ASSERT_TRUE(shader.SetFloat4x3(world, 0, coords));
    // Each row of four takes the same component from all four vectors, in the order they were
    // given. The first row is therefore 1, 4, 7, 10, the four x components, and not the first
    // vector followed by the next.
    const float rows[12] = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
    EXPECT_EQ(
        std::vector<float>(shader.GetParameterElement(world, 0), shader.GetParameterElement(world, 0) + 12),
        std::vector<float>(rows, rows + 12));

    Mat4 matrix;
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen different numbers that a float holds exactly, so a swapped or transposed entry
        // shows up in a plain comparison.
        matrix.m[i] = float(i) * 0.5f;
    }
    ASSERT_TRUE(shader.SetFloat4x4(projection, 0, matrix));
    EXPECT_EQ(std::vector<float>(shader.GetParameterElement(projection, 0),
                                 shader.GetParameterElement(projection, 0) + 16),
              std::vector<float>(matrix.m, matrix.m + 16))
        << "the row-vector form as stored";

    // Four floats are read back from a float3 on purpose: the fourth has to stay 0 and not pick up
    // the alpha of 0.1.
    ASSERT_TRUE(shader.SetFloat3(tint, 0, Color(0.25f, 0.5f, 0.75f, 0.1f)));
    EXPECT_EQ(
        std::vector<float>(shader.GetParameterElement(tint, 0), shader.GetParameterElement(tint, 0) + 4),
        (std::vector<float>{0.25f, 0.5f, 0.75f, 0.0f}))
        << "alpha is not stored";
    // The overloads for maths types go through the same type check as the plain float ones, so a
    // matrix cannot land in a float4x3 parameter or the other way round.
    EXPECT_FALSE(shader.SetFloat4x4(world, 0, matrix));
    EXPECT_FALSE(shader.SetFloat4x3(projection, 0, coords));
}

TEST(GraphicsShader2, AStampedPaletteHoldsItsRowsWhateverCameBetween)
{
    GraphicsShader2 shader(nullptr, "shaders/palette.ssh", nullptr);
    const Name bones = Name::Create("bones");
    shader.AddParameter(bones, GraphicsShader2::kParameterFloat4x3, 3);
    // Three frames of rows each, every float telling its set, frame and place apart.
    const auto rowsOf = [](float set)
    {
        // Three frames of 12 floats each, a float4x3 being three rows of four.
        std::vector<float> rows(36);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The first float of a frame tells where it came from: frame 2 of set 1 starts at
            // index 24 and so holds 100 + 24 = 124.
            rows[i] = set * 100.0f + float(i);
        }
        return rows;
    };
    const std::vector<float> a = rowsOf(1);
    const std::vector<float> b = rowsOf(2);
    // A stamp stands for one set of rows, so two sets must never share one. It must not be 0
    // either, the number that one of the writers below passes in place of a real stamp.
    const uint64_t stampA = GraphicsShader2::NewRowsStamp();
    const uint64_t stampB = GraphicsShader2::NewRowsStamp();
    ASSERT_NE(stampA, stampB);
    ASSERT_NE(stampA, 0u);
    // The elements set by one level's palette, as the frames they came from (-1 for one that is
    // set but matches no frame, and nothing past those set).
    const auto drawn = [&](const std::vector<float>& rows, uint64_t stamp, std::vector<uint32_t> asked)
    {
        // Each palette gets a level of its own, so its elements are unset between two calls.
        // Setting the same stamp again must bring all of them back.
        shader.Begin();
        EXPECT_TRUE(shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), rows.data(), stamp, 3,
                                              asked.data(), uint32_t(asked.size())));
        std::vector<float> firsts;
        // Stops at the first element without a value, which includes the one past the parameter's
        // count. The length of the result therefore tells how many elements in a row are set.
        for (unsigned element = 0; const float* value = shader.GetParameterElement(bones, element); ++element)
        {
            firsts.push_back(value[0]);
        }
        shader.End();
        EXPECT_EQ(shader.GetParameterElement(bones, 0), nullptr) << "unset when the level ends";
        return firsts;
    };
    const std::vector<uint32_t> backwards = {2, 1, 0};
    using Firsts = std::vector<float>;
    // Element i takes the frame asked for at position i, so asking for 2, 1, 0 gives 124, 112,
    // 100.
    EXPECT_EQ(drawn(a, stampA, backwards), (Firsts{124, 112, 100}));
    EXPECT_EQ(drawn(a, stampA, backwards), (Firsts{124, 112, 100})) << "set again";
    EXPECT_EQ(drawn(a, stampA, {0, 1, 2}), (Firsts{100, 112, 124})) << "other bones, same rows";
    // Element 2 was set by the previous palette from the same rows. With only two bones asked for,
    // it must not come back along with the other two.
    EXPECT_EQ(drawn(a, stampA, {0, 1}), (Firsts{100, 112})) << "fewer bones";
    EXPECT_EQ(drawn(b, stampB, {0, 1}), (Firsts{200, 212})) << "other rows";
    EXPECT_EQ(drawn(a, stampA, {0, 1}), (Firsts{100, 112})) << "back to the first rows";

    // Whatever else writes the elements between two palettes of the same stamp.
    const std::vector<uint32_t> all = {0, 1, 2};
    // Four ways to overwrite the elements behind a stamped palette: the setter for one element,
    // plain rows without a stamp, frames given as Coords, and rows with stamp 0. A new way of
    // writing float4x3 elements belongs in this list.
    const std::function<void()> writers[] = {
        [&] { shader.SetFloat4x3(bones, 1, Coords(Vec3(7, 0, 0), Vec3(), Vec3(), Vec3())); },
        [&] { shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), b.data(), 3, all.data(), 3); },
        [&]
        {
            const Coords frames[3] = {};
            shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), frames, 3, all.data(), 3);
        },
        [&] { shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), b.data(), 0, 3, all.data(), 3); },
    };
    for (size_t w = 0; w < std::size(writers); ++w)
    {
        SCOPED_TRACE(w);
        // Sets the palette first, so that the shader has a reason to think the rows are already in
        // place. The writer then overwrites them in a level of its own, and the same stamp must
        // store them afresh.
        EXPECT_EQ(drawn(a, stampA, all), (Firsts{100, 112, 124}));
        shader.Begin();
        writers[w]();
        shader.End();
        EXPECT_EQ(drawn(a, stampA, all), (Firsts{100, 112, 124}));
    }

    // A level that does not own the elements still cannot take them.
    shader.Begin();
    ASSERT_TRUE(
        shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), b.data(), stampB, 3, all.data(), 3));
    shader.Begin();
    // The stamp and the rows are fine here; the refusal comes from the outer level owning bones.
    // Element 0 keeps the 200 it got from the second set.
    EXPECT_FALSE(
        shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), a.data(), stampA, 3, all.data(), 3));
    EXPECT_EQ(*shader.GetParameterElement(bones, 0), 200.0f);
    shader.End();
    shader.End();
    // A bone past the frames leaves its element alone; one past the parameter is refused.
    shader.Begin();
    const uint32_t pastFrames[] = {0, 5};
    EXPECT_TRUE(
        shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), a.data(), stampA, 3, pastFrames, 2));
    // The second bone asks for frame 5 of 3, so element 1 stays unset, yet the call as a whole
    // still succeeds.
    EXPECT_EQ(shader.GetParameterElement(bones, 1), nullptr);
    // Four bones for a parameter with three elements.
    const uint32_t tooMany[] = {0, 1, 2, 0};
    EXPECT_FALSE(
        shader.SetFloat4x3Palette(shader.FindParameterIndex(bones), a.data(), stampA, 3, tooMany, 4));
    // The refused call still stored the bones that fit. The palette before it set only element 0,
    // so the 124 in element 2 can only come from this one.
    EXPECT_EQ(shader.GetParameterElement(bones, 2)[0], 124.0f);
    shader.End();
}

TEST_F(ShaderDraw, MemoryReportsFollowWhatTheFileDeclares)
{
    Load(DrawSection());
    // The code strings are vs and ps, two bytes each.
    EXPECT_EQ(shader.GetVideoMemoryUsage(), 4u) << "the two compiled shaders' code";
    const unsigned eightBones = shader.GetSystemMemoryUsage();

    ShaderFileSection more = DrawSection();
    more.parameters[2].elements = 108;
    Load(more);
    // Going from 8 to 108 bones adds 100 elements of 48 bytes, 12 floats of 4 bytes each. The
    // check is a lower bound, so other storage kept for each element does not break it.
    EXPECT_GE(shader.GetSystemMemoryUsage(), eightBones + 100 * 48);

    shader.Destroy();
    EXPECT_EQ(shader.GetVideoMemoryUsage(), 0u);
    // Destroy has to give back the tables and parameter storage too, not just the compiled code.
    EXPECT_LT(shader.GetSystemMemoryUsage(), eightBones);
}

TEST(GraphicsShader2, TexturesNamedByValuesLoadWithTheShaderAndAreReleasedWithIt)
{
    test::CapturingEngine log;
    ResourceLoader loader{1};
    GraphicsEngine graphics;
    const GraphicsEngineSettings settings = test::HeadlessSettings();
    ASSERT_TRUE(graphics.CreateDevice(nullptr, settings));
    ASSERT_TRUE(graphics.Initialize(nullptr, settings, &loader));
    graphics.SetGeneration(kRenderGenerationDirectX11);

    ShaderFileSection section;
    section.name = "DirectX11";
    ShaderFileValue rock;
    rock.type = GraphicsShader2::kParameterTextureResource;
    rock.text = "Textures/Rock.dds";
    ShaderFileValue sand = rock;
    // The value was copied from rock, so only its type and file name differ. Both types must lead
    // to the same loading of a texture by name.
    sand.type = GraphicsShader2::kParameterTexture; // an older spelling of a texture by file
    sand.text = "Textures/Sand.dds";
    section.values = {rock, sand};
    const std::string bytes = BuildShaderFile({section});

    BaseResourceManager* textures = graphics.GetTextureManager();
    {
        // The shader lives in an inner block so that its destructor has run before the reference
        // counts are checked at the end.
        GraphicsShader2 shader(nullptr, "Shaders/Textured.ssh", &graphics);
        ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())),
                  Resource::kInitOk);
        // Reading the file already takes one reference to each texture, before anything is queued
        // for loading.
        EXPECT_EQ(textures->GetReferenceCount("Textures/Rock.dds"), 1);
        EXPECT_EQ(textures->GetReferenceCount("Textures/Sand.dds"), 1);

        shader.PreLoadDependentResources();
        for (const char* name : {"Textures/Rock.dds", "Textures/Sand.dds"})
        {
            // Asking for the texture by name takes a reference of its own. It is given back at the
            // end of the loop, or the counts after the block could not reach 0.
            const GraphicsTexture* texture = graphics.LoadTexture(name);
            ASSERT_NE(texture, nullptr);
            EXPECT_TRUE(texture->GetInLoadingQueue()) << name;
            graphics.UnloadTexture(texture);
        }

        EXPECT_FALSE(shader.GetIsReadyToUse()) << "read, but not through a manager";
        shader.SetLoadedState(Resource::kLoaded);
        EXPECT_TRUE(shader.GetIsReadyToUse());
    }
    EXPECT_EQ(textures->GetReferenceCount("Textures/Rock.dds"), 0);
    EXPECT_EQ(textures->GetReferenceCount("Textures/Sand.dds"), 0);
    // The textures were queued and never waited for. The graphics engine is declared after the
    // loader and so destroyed before it, which is why the queue is emptied while both still exist.
    loader.PurgeAllResources();
}

using ShaderOnTheLoader = test::FileEngineTest;

TEST_F(ShaderOnTheLoader, AnUnloadOnAnotherThreadEmptiesTheTextureListTheWorkerQueuesFromOnlyAroundIt)
{
    ShaderFileSection section;
    section.name = "DirectX11";
    ShaderFileValue rock;
    rock.type = GraphicsShader2::kParameterTextureResource;
    rock.text = "textures/rock.dds";
    section.values = {rock};
    Write("shaders/textured.ssh", BuildShaderFile({section}));
    // Shared with other shaders, as textures are: the unload does not release its last reference.
    const GraphicsTexture* shared = Graphics()->LoadTexture("textures/rock.dds");
    BaseResourceManager* shaders = Graphics()->GetShaderManager();
    Resource* shader = shaders->LoadResource("shaders/textured.ssh");
    ASSERT_NE(shader, nullptr);

    // The worker loads the shader, then queues its textures from its list; as soon as the load
    // has ended this thread unloads the shader, as an eviction or a device reset does.
    mFiles.Watch("shaders/textured.ssh");
    // The watch has to be set before the load is queued, otherwise the worker could open the file
    // before anyone is looking and the wait below would run out.
    shaders->PreLoadResource(shader);
    ASSERT_TRUE(mFiles.opened.Wait(10000));
    ASSERT_TRUE(shader->GetIsLoaded(true));
    // Runs while the worker may still be going through the shader's texture list, which this call
    // empties. That overlap is what the test is about, so nothing should wait for the worker
    // before this line.
    mLog.GetResourceLoader()->UnloadResource(shader, 0);
    // The worker has to be finished before the state and the reference count are read, or the
    // checks would race with it.
    mLog.GetResourceLoader()->WaitForIdle();

    EXPECT_EQ(shader->GetLoadedState(), Resource::kNotLoaded);
    // Only the reference taken at the start of the test is left, so the unload gave back the one
    // that the shader held.
    EXPECT_EQ(Graphics()->GetTextureManager()->GetReferenceCount("textures/rock.dds"), 1) << "the shared one";
    shaders->UnloadResource(shader);
    Graphics()->UnloadTexture(shared);
}

TEST(ShaderDescription, TextFormDescribesTheSameFileAsTheStructs)
{
    // The draw fixture's section, with its names used before they are declared.
    const std::string text = R"(
        // A comment line, then a section.
        section DirectX11
        parameter colour float4
        parameter blend int 1 default six
        parameter bones float4x3 8
        parameter diffuse texture
        value vs vertexshader "vs"
        constant 0 0 1 param colour
        constant array 0 8 param bones
        constant 10 0 1 value half
        value ps pixelshader "ps"
        constant 0 0 1 value half
        value six int 6
        value half float 0.5
        style Solid
        pass
        bind vertexshader value vs
        bind pixelshader value ps
        bind srcblend value six
        bind dstblend param blend
        bind texture 2 param diffuse
        bind 25 value half
        pass
        bind depthtest value six
        style Empty 0
    )";
    std::vector<ShaderFileSection> sections;
    std::string error;
    ASSERT_TRUE(ParseShaderDescription(text, sections, error)) << error;
    // Equal bytes show that a left out element count means 1, a left out sort order means 0, and
    // the word array stands for the register mark 4294967295. A binding kind can be written by
    // name or by number, as with the 25 for the stencil reference.
    EXPECT_EQ(BuildShaderFile(sections), BuildShaderFile({DrawSection()}));

    const std::string textures = "section GeForce6\nvalue rock texture \"Textures/Rock.dds\"\n"
                                 "value tint float3 1 0.5 -2\nvalue name string quiet\n"
                                 "section DirectX11\nstyle Last -4\n";
    ASSERT_TRUE(ParseShaderDescription(textures, sections, error)) << error;
    // The vector still held the section of the first text. Two entries and not three show that a
    // successful parse replaces the list instead of adding to it.
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[0].values.size(), 3u);
    // A texture value with a file name is written as the type for texture files, not as the one
    // used for texture parameters.
    EXPECT_EQ(sections[0].values[0].type, uint32_t(GraphicsShader2::kParameterTextureResource));
    EXPECT_EQ(sections[0].values[0].text, "Textures/Rock.dds");
    EXPECT_EQ(sections[0].values[1].floats, (std::vector<float>{1.0f, 0.5f, -2.0f}));
    EXPECT_EQ(sections[0].values[2].text, "quiet");
    EXPECT_EQ(sections[1].name, "DirectX11");
    EXPECT_EQ(sections[1].styles[0].sortOrder, -4);
}

TEST(ShaderDescription, MistakesAreRefusedNamingTheirLine)
{
    struct Case
    {
        const char* text;
        const char* line;
    };
    // Each text has one mistake in its last line, and lines are counted from 1. A name that is
    // never declared is reported at the line that uses it, though names may be declared later in
    // the section. The integer with eleven digits does not fit in 32 bits.
    const Case cases[] = {
        {"parameter a float", "line 1:"},
        {"section X\nparameter a", "line 2:"},
        {"section X\nparameter a nosuchtype", "line 2:"},
        {"section X\nparameter a float many", "line 2:"},
        {"section X\nparameter a float 1 default missing", "line 2:"},
        {"section X\nparameter a float\nparameter a int", "line 3:"},
        {"section X\nvalue v float 1 2", "line 2:"},
        {"section X\nvalue v float4 1 2 3 x", "line 2:"},
        {"section X\nvalue v int 99999999999", "line 2:"},
        {"section X\nvalue v float 1\nconstant 0 0 1 value v", "line 3:"},
        {"section X\nvalue v vertexshader code\nconstant 0 0 1 param none", "line 3:"},
        {"section X\nstyle s\nbind srcblend value v", "line 3:"},
        {"section X\nvalue v int 1\nstyle s\npass\nbind nosuchkind value v", "line 5:"},
        {"section X\nvalue v int 1\nstyle s\npass\nbind srcblend value v extra", "line 5:"},
        {"section X\nstyle s sorted", "line 2:"},
        {"section X\nshade s", "line 2:"},
        // Names belong to their own section.
        {"section X\nvalue v int 1\nsection Y\nstyle s\npass\nbind srcblend value v", "line 6:"},
    };
    for (const Case& c : cases)
    {
        // Starts with one entry so that a refused text can be seen to leave the caller's list
        // alone, neither emptied nor filled with what was read before the mistake.
        std::vector<ShaderFileSection> sections(1);
        std::string error;
        EXPECT_FALSE(ParseShaderDescription(c.text, sections, error)) << c.text;
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " gave: " << error;
        EXPECT_EQ(sections.size(), 1u) << "left as it was";
    }
}

TEST_F(ShaderDraw, ConstantCountsNeverReachPastTheValuesData)
{
    struct Case
    {
        ShaderFileConstant constant;
        // The count in the file is a wish that the data limits: 50 registers from a single float
        // become 1, and 99 from eight bones of 3 registers become 24. As an array only the
        // elements that are set count, so with just bone 0 set the same 99 becomes 3. Null means
        // that a count of 0 uploads nothing.
        const char* upload;
    };
    // Value 3 is one float (one register), parameter 0 one float4, parameter 2 eight float4x3.
    const Case cases[] = {
        {{10, 0, 1, 1, 3}, "SetVertexShaderConstants ptr 10 0 ptr 1"},
        {{10, 0, 50, 1, 3}, "SetVertexShaderConstants ptr 10 0 ptr 1"},
        {{0, 0, 4, 0, 0}, "SetVertexShaderConstants ptr 0 0 ptr 1"},
        {{7, 0, 24, 0, 2}, "SetVertexShaderConstants ptr 7 0 ptr 24"},
        {{7, 0, 99, 0, 2}, "SetVertexShaderConstants ptr 7 0 ptr 24"},
        {{4294967295u, 0, 99, 0, 2}, "SetVertexShaderConstants ptr 4294967295 0 ptr 3"},
        {{10, 0, 0, 1, 3}, nullptr},
    };
    const float values[12] = {};
    for (const Case& c : cases)
    {
        ShaderFileSection section = DrawSection();
        section.values[0].constants = {c.constant};
        // Binds only the vertex shader, value 0, so its one constant is the only thing that can
        // cause an upload.
        section.styles = {{"Vertex", 0, {{{1, 0, 1, 0}}}}};
        Load(section);
        ASSERT_TRUE(shader.Begin(0));
        ASSERT_TRUE(shader.SetFloat4(Name::Create("colour"), 0, values));
        // Only element 0 is set. That separates the fixed upload, which still covers all eight
        // bones, from the array upload, which ends at the last bone set.
        ASSERT_TRUE(shader.SetFloat4x3(Name::Create("bones"), 0, values));
        Draw();
        // Called on the spot to pick the constant uploads out of the recorded calls, so the pass,
        // shader and draw calls do not have to be listed in each case.
        const Calls uploads = [this]
        {
            Calls found;
            for (const std::string& call : Take())
            {
                if (call.rfind("SetVertexShaderConstants", 0) == 0)
                {
                    found.push_back(call);
                }
            }
            return found;
        }();
        EXPECT_EQ(uploads, c.upload != nullptr ? Calls{c.upload} : Calls{}) << c.constant.count;
        shader.End();
    }
}
