// Noise textures and their generator: the gradient bytes, the layers' phases and switches by
// update time, textures shared by record name, the passes that draw one on the recording device,
// and device resets.
#include "render/noisetexture.h"

#include "engine/core/random.h"
#include "engine/core/singleton.h"
#include "fixtures/deviceshaders.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsnoisegen.h"
#include "render/graphicsshader2.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// ---- Gradients ------------------------------------------------------------------------------

// The formula once more, in 64-bit and double arithmetic, so the product's arithmetic is checked
// against a second reading of it.
int ExpectedTexel(unsigned index, int row, int column)
{
    // The seed is fixed once per gradient, so two gradients differ only in the constant added to
    // n. The lambda turns a lattice point into a value above -1 and at most 1. For gradient 0 at
    // point (0, 0), n is 0, the masked hash is 1376312589, and the result is 1 - 1.28179, about
    // -0.28179.
    const auto v = [seed = uint64_t(index) * 67777u % 4294967296u](int64_t r, int64_t c)
    {
        // The neighbours of the border texels pass -1 here. The cast and the modulo reproduce
        // 32-bit unsigned wrapping, so -1 becomes 4294967295, which leaves 3 when divided by 31.
        // Row -1 therefore hashes like row 3, not like row 30, and the left edge is no seamless
        // continuation of the right one.
        const uint64_t ur = uint64_t(r) % 4294967296u;
        const uint64_t uc = uint64_t(c) % 4294967296u;
        // Coordinates repeat after 31, so row 31 hashes like row 0. The factor 521 is larger than
        // the 31 possible column values, so two distinct reduced points never share an n within a
        // gradient.
        const uint64_t n = ((ur % 31) * 521 + uc % 31 + seed) % 4294967296u;
        // Reducing n * n before multiplying by 15731 keeps the intermediate below 2^46, so 64 bits
        // hold it exactly and the final modulo gives the same result as wrapping 32-bit
        // arithmetic.
        const uint64_t inner = (n * n % 4294967296u * 15731 + 789221) % 4294967296u;
        // 2^32 is added before the subtraction so the unsigned value cannot drop below zero; the
        // sum still fits in 64 bits for the largest n and inner. The modulo binds tighter than the
        // mask, which then clears the top bit and leaves 0 to 2^31 - 1.
        const uint64_t hash = (n * inner + 4294967296u - 771171059u) % 4294967296u & 0x7FFFFFFFu;
        return 1.0 - double(hash) / 1073741824.0;
    };
    const int64_t r = row;
    const int64_t c = column;
    // The centre weighs 31.75, four edge neighbours 15.875 and four corners 7.9375, which adds up
    // to 31.75 + 63.5 + 31.75 = 127. With hash values above -1 and at most 1, the sum lies above 0
    // and reaches 254 at most, so the cast below truncates a positive number and the mask changes
    // nothing.
    const double value = 127 + 31.75 * v(r, c) +
                         15.875 * (v(r - 1, c) + v(r + 1, c) + v(r, c - 1) + v(r, c + 1)) +
                         7.9375 * (v(r - 1, c - 1) + v(r - 1, c + 1) + v(r + 1, c - 1) + v(r + 1, c + 1));
    return int(value) & 0xFF;
}

TEST(NoiseGradient, BytesFollowTheSmoothedHashAndStayWithinRange)
{
    uint8_t texels[kNoiseGradientSize * kNoiseGradientSize];
    // Bytes typed out from the formula for gradient 0 and 255.
    struct Pinned
    {
        unsigned index;
        unsigned position;
        uint8_t value;
    };
    // Positions are row * 32 + column: 0 is the first corner, 32 starts the second row, 35 is row
    // 1 column 3 and 1023 is the last corner. The corners matter because their neighbours lie
    // outside the texture.
    const Pinned pinned[] = {
        {0, 0, 79},  {0, 1, 82},    {0, 2, 95},    {0, 7, 121},   {0, 32, 78},
        {0, 35, 84}, {0, 1023, 90}, {255, 0, 106}, {255, 2, 153}, {255, 1023, 129},
    };
    for (const Pinned& p : pinned)
    {
        // The pinned bytes are fixed numbers, so they catch a change of the formula even if
        // ExpectedTexel were changed along with it.
        GenerateNoiseGradient(p.index, texels);
        EXPECT_EQ(texels[p.position], p.value) << "gradient " << p.index << " byte " << p.position;
    }
    for (unsigned index = 0; index < kNumNoiseGradients; ++index)
    {
        GenerateNoiseGradient(index, texels);
        // The buffer is a true array, so sizeof gives its byte count here; turning it into a
        // pointer would silently shrink the comparison and the loop below.
        uint8_t again[sizeof texels];
        GenerateNoiseGradient(index, again);
        ASSERT_EQ(std::memcmp(texels, again, sizeof texels), 0) << "gradient " << index << " is reproducible";
        for (unsigned i = 0; i < sizeof texels; ++i)
        {
            // 254 is the sum of the base 127 and all weights at their highest, 127 + 127, so 255
            // can never appear.
            ASSERT_LE(texels[i], 254) << "gradient " << index << " byte " << i;
            // The slow 64-bit reference runs for gradients 0, 51, 102 and so on, while the range
            // and repeatability checks cover them all.
            if (index % 51 == 0)
            {
                ASSERT_EQ(texels[i], ExpectedTexel(index, int(i / 32), int(i % 32)))
                    << "gradient " << index << " byte " << i;
            }
        }
    }
}

// ---- Layers ---------------------------------------------------------------------------------

DatabaseWriter& NoiseRecords(DatabaseWriter& writer)
{
    // Levels and rates have five elements although a texture has four layers; the surplus 9 and 7
    // would show up in the layer checks if reading were shifted.
    writer.AddTextRecord("records/noise/ripple.dbr",
                         "Class,NoiseTexture,\nsize,64,\nlevels,0.5;0.25;0.125;1;9,\n"
                         "rates,5;0;10;2.5;7,\n");
    writer.AddTextRecord("records/noise/bumps.dbr", "Class,NoiseTexture,\nsize,32,\nnormalMap,true,\n"
                                                    "levels,1;1;1;1,\nrates,1;1;1;1,\n");
    writer.AddTextRecord("records/noise/decal.dbr", "Class,DecalType,\n");
    // The size is the largest 32-bit signed int, so arithmetic on it before it is limited would
    // overflow.
    writer.AddTextRecord("records/noise/huge.dbr", "Class,NoiseTexture,\nsize,2147483647,\n");
    writer.AddTextRecord("records/noise/negative.dbr", "Class,NoiseTexture,\nsize,-64,\n");
    // These rates are finite as floats, 3e38 being just below the float maximum. At 100 ms they
    // move the phase by about 1e11, 3e37, 2.5e8 and 1e29, where a float no longer carries a
    // fraction.
    writer.AddTextRecord("records/noise/racing.dbr",
                         "Class,NoiseTexture,\nsize,32,\nlevels,1;1;1;1,\nrates,1e12;3e38;2.5e9;1e30,\n");
    return writer;
}

// The noise records loaded, and a generator without a device.
class NoiseTextureTest : public ::testing::Test
{
protected:
    // Declaration order matters: the kit is built from the writer, and NoiseRecords fills the
    // writer before the kit's constructor runs. The generator comes last, so it is destroyed
    // first, while the kit and the engine still exist.
    test::CapturingEngine engine;
    DatabaseWriter writer;
    GAME::test::EntityWorld kit{NoiseRecords(writer)};
    GraphicsNoiseGen generator{nullptr, nullptr};
};

TEST_F(NoiseTextureTest, LayersAdvanceByTheUpdateTimeAndSwitchGradientsWhenTheyWrap)
{
    NoiseTexture* texture = generator.AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetSize(), 64);
    EXPECT_FALSE(texture->IsNormalMap());
    EXPECT_TRUE(texture->GetNeedsUpdate()) << "a new texture is drawn in the next frame";
    EXPECT_EQ(texture->GetSurface(), nullptr) << "no device, no surface";
    // Only elements 0 to 3 of the arrays are read.
    const float levels[] = {0.5f, 0.25f, 0.125f, 1.0f};
    const float rates[] = {5.0f, 0.0f, 10.0f, 2.5f};
    for (int i = 0; i < NoiseTexture::kNumLayers; ++i)
    {
        EXPECT_EQ(texture->GetLayer(i).level, levels[i]);
        EXPECT_EQ(texture->GetLayer(i).rate, rates[i]);
    }

    // 100 ms frames: the layers move by 0.5, 0, 1 and 0.25 a frame; a wrap takes the next random
    // step, in layer order.
    test::SetFrameTime(engine, 100);
    // The first eight random steps are recorded in advance and the seed is then set again, so
    // UpdateLayers draws the same sequence. Nothing else may call Rand between the second SRand
    // and the last frame, or the expected gradients shift.
    SRand(2024);
    std::vector<unsigned> steps;
    for (int i = 0; i < 8; ++i)
    {
        steps.push_back(unsigned(Rand()) % 256);
    }
    SRand(2024);
    size_t step = 0;
    uint32_t current[NoiseTexture::kNumLayers] = {};
    // Rate times 0.1 s: 5 gives 0.5, 0 gives 0, 10 gives 1 and 2.5 gives 0.25. These steps add up
    // exactly in binary, so the model below wraps in exactly the expected frame.
    const float increments[] = {0.5f, 0.0f, 1.0f, 0.25f};
    float phases[NoiseTexture::kNumLayers] = {};
    for (int frame = 1; frame <= 4; ++frame)
    {
        texture->UpdateLayers(256);
        for (int i = 0; i < NoiseTexture::kNumLayers; ++i)
        {
            SCOPED_TRACE("frame " + std::to_string(frame) + " layer " + std::to_string(i));
            const NoiseTexture::Layer& layer = texture->GetLayer(i);
            phases[i] += increments[i];
            const uint32_t previous = current[i];
            // Wrapping is at 1 or above, so a phase of exactly 1 already counts. Layer 3 goes
            // 0.25, 0.5, 0.75 and then 1, which becomes 0 in frame 4.
            if (phases[i] >= 1.0f)
            {
                phases[i] -= 1.0f;
                // A step is consumed on a wrap and not otherwise, so the order of draws is layer
                // 2, then 0 and 2, then 2, then 0, 2 and 3. The step is added to the current
                // gradient modulo the count, which means a step of 0 leaves the gradient as it
                // was.
                current[i] = (current[i] + steps[step++]) % 256;
                EXPECT_EQ(layer.previous, previous);
            }
            EXPECT_FLOAT_EQ(layer.phase, phases[i]);
            EXPECT_EQ(layer.current, current[i]);
        }
    }
    // Seven of the eight recorded steps are used, so the index never ran past the vector.
    EXPECT_EQ(step, 7u) << "layer 0 wrapped twice, layer 2 four times, layer 3 once";

    // Without gradients to choose from nothing moves.
    const NoiseTexture::Layer before = texture->GetLayer(0);
    texture->UpdateLayers(0);
    EXPECT_EQ(texture->GetLayer(0).phase, before.phase);
    EXPECT_EQ(texture->GetLayer(0).current, before.current);
    // One gradient: every wrap stays on it.
    texture->UpdateLayers(1);
    // Layer 2 moves by a whole unit per update, so this single call is certain to wrap it, and any
    // number modulo 1 is 0.
    EXPECT_EQ(texture->GetLayer(2).current, 0u);
    generator.ReleaseNoiseTexture(texture);
}

TEST_F(NoiseTextureTest, AnyRateFromARecordWrapsThePhaseIntoItsRange)
{
    NoiseTexture* texture = generator.AcquireNoiseTexture("records/noise/racing.dbr");
    ASSERT_NE(texture, nullptr);
    // Each rate puts the phase far past what an int holds within one 100 ms frame.
    test::SetFrameTime(engine, 100);
    // Several frames are run so that a phase left by one wrap also feeds the next addition. The
    // lower bound catches a conversion that went negative, the upper one a wrap that takes off 1
    // once instead of all whole units.
    for (int frame = 0; frame < 3; ++frame)
    {
        texture->UpdateLayers(256);
        for (int i = 0; i < NoiseTexture::kNumLayers; ++i)
        {
            const NoiseTexture::Layer& layer = texture->GetLayer(i);
            EXPECT_GE(layer.phase, 0.0f) << "layer " << i;
            EXPECT_LT(layer.phase, 1.0f) << "layer " << i;
            EXPECT_LT(layer.current, 256u) << "layer " << i;
        }
    }
    generator.ReleaseNoiseTexture(texture);
}

// ---- Sharing --------------------------------------------------------------------------------

TEST(GraphicsNoiseGen, OneTextureARecordInAnyCaseWithItsUsersUntilTheLastRelease)
{
    test::CapturingEngine engine;
    DatabaseWriter writer;
    GAME::test::EntityWorld kit(NoiseRecords(writer));
    GraphicsNoiseGen generator(nullptr, nullptr);
    // The manager's deleted list is how the test sees the end of a texture without touching the
    // object itself.
    ObjectManager* objects = kit.manager;

    NoiseTexture* first = generator.AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(generator.AcquireNoiseTexture("RECORDS/Noise/RIPPLE.DBR"), first)
        << "names are compared without case";
    NoiseTexture* other = generator.AcquireNoiseTexture("records/noise/bumps.dbr");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_TRUE(other->IsNormalMap());

    // The texture was acquired twice, once under each spelling, so it takes two releases to let go
    // of it.
    generator.ReleaseNoiseTexture(first);
    EXPECT_FALSE(objects->IsObjectOnDeletedList(first)) << "one user is left";
    generator.ReleaseNoiseTexture(first);
    // This is asked before the flush below, since afterwards the pointer no longer stands for a
    // living object.
    EXPECT_TRUE(objects->IsObjectOnDeletedList(first)) << "the last release destroys it";
    generator.ReleaseNoiseTexture(nullptr);
    kit.Flush();

    // The freed slot takes the next texture; the name now makes a new one.
    NoiseTexture* again = generator.AcquireNoiseTexture("records/noise/ripple.dbr");
    // The new pointer is not compared with the old one: memory may be reused, so an equal address
    // would prove nothing either way.
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(objects->IsObjectOnDeletedList(again));

    // Refusals: nothing is kept and nothing shared.
    engine.Clear();
    EXPECT_EQ(generator.AcquireNoiseTexture("records/noise/decal.dbr"), nullptr);
    EXPECT_TRUE(engine.Logged("Attempt to CreateObjectFromFile 'records/noise/decal.dbr', requested class "
                              "NoiseTexture, object was class DecalType"));
    // A missing record, an empty name and a null name all have to give null without crashing, as
    // does the record of a foreign class above.
    EXPECT_EQ(generator.AcquireNoiseTexture("records/noise/missing.dbr"), nullptr);
    EXPECT_EQ(generator.AcquireNoiseTexture(""), nullptr);
    EXPECT_EQ(generator.AcquireNoiseTexture(nullptr), nullptr);

    generator.ReleaseNoiseTexture(again);
    generator.ReleaseNoiseTexture(other);
    EXPECT_TRUE(objects->IsObjectOnDeletedList(again));
    EXPECT_TRUE(objects->IsObjectOnDeletedList(other));
}

// ---- Drawing on the recording device ----------------------------------------------------------

// Notes the calls that tell the passes apart: "target <surface>", "depth <surface>",
// "viewport x y w h", "pass <style> <index>" and "draw <start> <vertices> <primitives>", and keeps
// the bytes of every one-byte texture it makes.
class NoiseDevice : public test::StyledPassDevice
{
public:
    using StyledPassDevice::StyledPassDevice;

    void SetPass(RenderPassHandle pass, unsigned int index) override
    {
        // The note is taken before the call is forwarded, so the order of lines is the order in
        // which the generator made its calls. The base device still gets the call and keeps its
        // own record, which CallsTo and CountCalls read.
        lines.push_back("pass " + StyleOf(pass) + " " + std::to_string(index));
        StyledPassDevice::SetPass(pass, index);
    }
    void Draw(RenderPrimitiveType type, int start, int vertices, int primitives, int base,
              int reserved) override
    {
        lines.push_back("draw " + std::to_string(start) + " " + std::to_string(vertices) + " " +
                        std::to_string(primitives));
        StyledPassDevice::Draw(type, start, vertices, primitives, base, reserved);
    }
    void SetRenderTarget(int index, RenderSurface* surface) override
    {
        lines.push_back("target " + Label(surface));
        StyledPassDevice::SetRenderTarget(index, surface);
    }
    void SetDepthTarget(RenderSurface* surface) override
    {
        lines.push_back("depth " + Label(surface));
        StyledPassDevice::SetDepthTarget(surface);
    }
    void SetViewport(const Viewport& v) override
    {
        lines.push_back("viewport " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
                        std::to_string(v.width) + " " + std::to_string(v.height));
        StyledPassDevice::SetViewport(v);
    }
    RenderTexture* CreateTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                 const void* pixels, unsigned int flags) override
    {
        // Textures made without pixels are left out, so the list holds uploads and its index
        // matches the order of creation.
        if (format == kRenderFormatAlpha8 && pixels != nullptr)
        {
            const auto* bytes = static_cast<const uint8_t*>(pixels);
            // The bytes are copied because the caller's buffer may be reused or gone after the
            // call. One byte a texel and rows without padding make the length width * height; the
            // cast to size_t keeps the product from overflowing in 32 bits.
            alphaTextures.emplace_back(bytes, bytes + size_t(width) * height);
        }
        return StyledPassDevice::CreateTexture(width, height, format, pixels, flags);
    }

    std::string Label(RenderSurface* surface) const
    {
        if (surface == nullptr)
        {
            return "none";
        }
        // Null has been handled above, so a primary that was never set cannot match by accident.
        if (surface == primary)
        {
            return "primary";
        }
        // The texture's own surface is recognised by the texture behind it, not by the surface
        // pointer. Whatever is neither null, primary nor own counts as temporary, so a test must
        // set own before it reads these labels.
        return own != nullptr && surface->GetTexture() == own->GetTexture() ? "own" : "temporary";
    }

    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> alphaTextures;
    // Both pointers are borrowed: the fixture sets and destroys primary, and a test points own at
    // the texture it is about to draw.
    RenderSurface* primary = nullptr;
    const NoiseTexture* own = nullptr;
};

// The generator's shader with the given styles, each of `passes` empty passes, and every
// parameter a noise texture sets.
std::string NoiseShaderText(const char* generation, const std::vector<std::string>& styles, int passes)
{
    std::string text = std::string("section ") + generation + "\n";
    // Eight texture parameters serve four layers, with a previous and a current gradient for each.
    for (int i = 0; i < 8; ++i)
    {
        text += "parameter texture" + std::to_string(i) + " texture\n";
    }
    text += "parameter blendFactor float4\nparameter level float4\nparameter textureScale float4\n"
            "parameter textureOffset float\n";
    for (const std::string& style : styles)
    {
        text += "style " + style + "\n";
        for (int p = 0; p < passes; ++p)
        {
            text += "pass\n";
        }
    }
    return text;
}

void InitializeShader(GraphicsShader2& shader, const std::string& text)
{
    // The description is parsed and rebuilt as a binary shader in memory, so no file has to exist
    // under the shader's name. A failed ASSERT here leaves just this helper; the calling test goes
    // on with the failure recorded.
    std::vector<ShaderFileSection> sections;
    std::string error;
    ASSERT_TRUE(ParseShaderDescription(text, sections, error)) << error;
    const std::string bytes = BuildShaderFile(sections);
    ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);
}

const std::vector<std::string> kAllStyles = {"compositeBaseStyle", "compositeAddStyle", "convertStyle"};

// A started headless engine for the records, the graphics engine and the noise textures'
// surfaces; the generator draws on a recording device through a canvas over it.
class NoiseRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine has to start first, because Graphics() reaches the graphics engine through it
        // and the shader manager below needs that pointer.
        mEngine.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                           "nosound", false, false);
        ASSERT_NE(Graphics(), nullptr);
        mKit = std::make_unique<GAME::test::EntityWorld>(NoiseRecords(mWriter));
        mShaders = std::make_unique<test::DeviceShaderManager>(Graphics(), mDevice);
        // The surface must exist before the canvas is built on it. The 800 by 600 viewport is the
        // state that the drawing tests expect to find restored.
        mDevice.primary = mDevice.CreatePrimarySurface(800, 600);
        mDevice.SetViewport(Viewport(0, 0, 800, 600));
        mCanvas = std::make_unique<GraphicsCanvas>(&mDevice, mDevice.primary);
    }
    void TearDown() override
    {
        // Things are taken down in reverse: the canvas refers to the primary surface and the
        // shader manager to the graphics engine. Left to the member destructors, they would
        // outlive the engine's shutdown.
        mCanvas.reset();
        mShaders.reset();
        mDevice.DestroySurface(&mDevice.primary);
        mKit.reset();
        mEngine.Shutdown();
    }

    static GraphicsEngine* Graphics() { return gEngine->GetGraphicsEngine(); }

    // A generator over the recording device whose shader has the styles.
    std::unique_ptr<GraphicsNoiseGen> Generator(const std::vector<std::string>& styles, int passes = 2)
    {
        auto generator = std::make_unique<GraphicsNoiseGen>(&mDevice, mShaders.get());
        // The function returns a value, so the fatal ASSERT macros cannot be used; EXPECT records
        // the failure and the check below avoids the null dereference.
        EXPECT_NE(generator->GetShader(), nullptr);
        if (generator->GetShader() != nullptr)
        {
            // The shader is filled after the generator's constructor has run. The section carries
            // the name of the engine's current generation, so the generation must not change
            // between this point and the drawing.
            InitializeShader(*generator->GetShader(),
                             NoiseShaderText(Graphics()->GetGenerationName(), styles, passes));
        }
        return generator;
    }

    // The device's notes of one texture drawn by the generator.
    std::vector<std::string> Render(GraphicsNoiseGen& generator, NoiseTexture* texture)
    {
        // The labels and notes are reset for this one drawing; the result is a copy, so a later
        // Render does not alter it.
        mDevice.own = texture;
        mDevice.lines.clear();
        generator.RenderNoiseTexture(texture, *mCanvas);
        return mDevice.lines;
    }

    test::CapturingEngine mEngine;
    DatabaseWriter mWriter;
    std::unique_ptr<GAME::test::EntityWorld> mKit;
    // The device is declared before the shader manager and the canvas, which both keep working on
    // it and so must go first.
    NoiseDevice mDevice{HeadlessDeviceConfig{}};
    std::unique_ptr<test::DeviceShaderManager> mShaders;
    std::unique_ptr<GraphicsCanvas> mCanvas;
};

TEST_F(NoiseRenderTest, TheGeneratorUploadsEveryGradientAndMakesTheQuad)
{
    // Creating the primary surface in SetUp has already left calls behind, so they are cleared
    // before counting.
    mDevice.ClearCalls();
    std::unique_ptr<GraphicsNoiseGen> generator = Generator(kAllStyles);
    // This is fatal on failure because the loop below indexes the list by gradient number.
    ASSERT_EQ(mDevice.alphaTextures.size(), kNumNoiseGradients);
    uint8_t texels[kNoiseGradientSize * kNoiseGradientSize];
    for (unsigned i = 0; i < kNumNoiseGradients; i += 85)
    {
        GenerateNoiseGradient(i, texels);
        EXPECT_EQ(mDevice.alphaTextures[i], std::vector<uint8_t>(std::begin(texels), std::end(texels)))
            << "gradient " << i;
    }
    for (unsigned i = 0; i < kNumNoiseGradients; ++i)
    {
        ASSERT_NE(generator->GetGradientTexture(i), nullptr);
    }
    // The index equal to the count is the first one out of range and gives null, not a read past
    // the end.
    EXPECT_EQ(generator->GetGradientTexture(kNumNoiseGradients), nullptr);
    EXPECT_EQ(mDevice.CallsTo("CreateTexture 32 32 3 ptr 0").size(), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CallsTo("CreateVertexDeclaration").size(), 1u);
    EXPECT_EQ(mDevice.CallsTo("CreateVertexBuffer 64 ptr 0").size(), 1u);
    EXPECT_EQ(mDevice.CallsTo("CreateIndexBuffer 6 2 ptr 0").size(), 1u);
    EXPECT_EQ(mShaders->GetReferenceCount(GraphicsNoiseGen::kShaderFile), 1);
    // Shutdown is called explicitly so its effects can be counted while the generator still
    // exists; its destructor would run after the last check.
    generator->Shutdown();
    EXPECT_EQ(mShaders->GetReferenceCount(GraphicsNoiseGen::kShaderFile), 0) << "Shutdown unloads the shader";
    EXPECT_EQ(mDevice.CountCalls("DestroyTexture"), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CountCalls("DestroyVertexDeclaration"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyVertexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyIndexBuffer"), 1u);
}

TEST_F(NoiseRenderTest, PassesDrawIntoTheTextureOrThroughATemporarySurfaceForNormalMaps)
{
    // Both passes of the base style are drawn but just the first of the add style, although the
    // test shader gives every style two passes. SIZE SIZE stands for the side of the texture and
    // is filled in per case.
    const std::vector<std::string> composite = {
        "viewport 0 0 SIZE SIZE",
        "pass compositeBaseStyle 0",
        "draw 0 4 2",
        "pass compositeBaseStyle 1",
        "draw 0 4 2",
        "pass compositeAddStyle 0",
        "draw 0 4 2",
    };
    // After the last draw the canvas gets back its primary surface, for colour as well as depth,
    // and then the viewport from SetUp.
    const std::vector<std::string> restore = {"target primary", "depth primary", "viewport 0 0 800 600"};
    struct Case
    {
        const char* name;
        const char* record;
        std::vector<std::string> styles;
        std::vector<std::string> firstTargets;
        std::vector<std::string> convert;
    };
    const Case cases[] = {
        {"plain texture", "records/noise/ripple.dbr", kAllStyles, {"target own", "depth own"}, {}},
        {"normal map",
         "records/noise/bumps.dbr",
         kAllStyles,
         {"target temporary", "depth temporary"},
         {"target own", "depth own", "viewport 0 0 SIZE SIZE", "pass convertStyle 0", "draw 0 4 2",
          "pass convertStyle 1", "draw 0 4 2"}},
        // Without "convertStyle" a normal map is drawn straight into its own surface.
        {"normal map, no conversion",
         "records/noise/bumps.dbr",
         {"compositeBaseStyle", "compositeAddStyle"},
         {"target own", "depth own"},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The styles belong to the generator's shader, so every case gets a generator of its own.
        std::unique_ptr<GraphicsNoiseGen> generator = Generator(c.styles);
        NoiseTexture* texture = generator->AcquireNoiseTexture(c.record);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->GetSurface(), nullptr);
        const std::string size = std::to_string(texture->GetSize());
        std::vector<std::string> expected = c.firstTargets;
        // The expected order is first targets, composite, conversion and restoration. An empty
        // conversion adds nothing.
        for (std::vector<std::string> part : {composite, c.convert, restore})
        {
            for (std::string line : part)
            {
                const size_t at = line.find("SIZE SIZE");
                if (at != std::string::npos)
                {
                    // Nine characters is the length of the placeholder. For the 64 texel ripple
                    // record, "viewport 0 0 SIZE SIZE" becomes "viewport 0 0 64 64"; the restoring
                    // viewport has no placeholder and stays as it is.
                    line.replace(at, 9, size + " " + size);
                }
                expected.push_back(line);
            }
        }
        EXPECT_EQ(Render(*generator, texture), expected);
        EXPECT_EQ(mCanvas->GetColorTarget(), mDevice.primary) << "the canvas's targets are put back";
        EXPECT_EQ(mCanvas->GetDepthTarget(), mDevice.primary);
        generator->ReleaseNoiseTexture(texture);
        mKit->Flush();
    }
}

TEST_F(NoiseRenderTest, OnlyFlaggedTexturesAreDrawnAndEachFrameMovesTheirLayers)
{
    std::unique_ptr<GraphicsNoiseGen> generator = Generator(kAllStyles, 1);
    NoiseTexture* texture = generator->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    test::SetFrameTime(mEngine, 100);

    mDevice.own = texture;
    mDevice.lines.clear();
    generator->UpdateNoiseTextures(*mCanvas);
    // With one pass a style, the base and the add style give one draw each.
    EXPECT_EQ(std::count(mDevice.lines.begin(), mDevice.lines.end(), "draw 0 4 2"), 2);
    EXPECT_FALSE(texture->GetNeedsUpdate());
    EXPECT_FLOAT_EQ(texture->GetLayer(0).phase, 0.5f) << "drawing advanced the layers";

    mDevice.lines.clear();
    generator->UpdateNoiseTextures(*mCanvas);
    EXPECT_TRUE(mDevice.lines.empty()) << "not flagged again";
    EXPECT_FLOAT_EQ(texture->GetLayer(0).phase, 0.5f);

    texture->SetNeedsUpdate(true);
    generator->UpdateNoiseTextures(*mCanvas);
    // The phase was 0.5 from the first drawing, and another 0.5 brings it to exactly 1, which
    // wraps to 0.
    EXPECT_FLOAT_EQ(texture->GetLayer(0).phase, 0.0f) << "wrapped";
    generator->ReleaseNoiseTexture(texture);
}

TEST_F(NoiseRenderTest, WithoutAShaderNothingIsDrawnAndTheFailureIsLogged)
{
    const std::string failure =
        "Failed to load shader 'Shaders/NoiseTextureGen.ssh' for noise texture generation.";
    // No shader manager: no shader.
    GraphicsNoiseGen unmanaged(&mDevice, nullptr);
    // Here the message comes from the constructor itself, as there is no draw yet.
    EXPECT_TRUE(mEngine.Logged(failure));
    // A shader without the generator's styles, as one whose file is missing.
    mEngine.Clear();
    std::unique_ptr<GraphicsNoiseGen> styleless = Generator({"otherStyle"});
    EXPECT_FALSE(mEngine.Logged(failure)) << "a shader was given";
    NoiseTexture* texture = styleless->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    // The texture was acquired from one generator and is drawn by both, so the refusal depends on
    // the generator's shader and not on the texture.
    for (GraphicsNoiseGen* generator : {&unmanaged, styleless.get()})
    {
        mDevice.ClearCalls();
        EXPECT_TRUE(Render(*generator, texture).empty());
        EXPECT_TRUE(mDevice.Calls().empty()) << "the device is left alone";
    }
    // The log was cleared after the first message, so this one was written by a draw in the loop
    // above.
    EXPECT_TRUE(mEngine.Logged(failure));
    mEngine.Clear();
    Render(*styleless, texture);
    EXPECT_FALSE(mEngine.Logged(failure)) << "logged once";
    // No device: nothing is made and nothing drawn.
    mDevice.ClearCalls();
    // A shader manager alone is not enough: without a device the generator does not even ask for
    // its shader.
    GraphicsNoiseGen deviceless(nullptr, mShaders.get());
    deviceless.RenderNoiseTexture(texture, *mCanvas);
    EXPECT_EQ(deviceless.GetShader(), nullptr);
    EXPECT_EQ(deviceless.GetGradientTexture(0), nullptr);
    EXPECT_TRUE(mDevice.Calls().empty());
    styleless->ReleaseNoiseTexture(texture);
}

// What a shader parameter holds: its floats, or the device texture it names.
std::vector<float> Floats(const GraphicsShader2& shader, const char* name, int count)
{
    const float* value = shader.GetParameterElement(Name::Create(name), 0);
    // An unknown parameter gives an empty vector, so a comparison fails visibly instead of reading
    // through null. The count must not exceed the floats the parameter holds.
    return value != nullptr ? std::vector<float>(value, value + count) : std::vector<float>();
}
const RenderTexture* TextureParameter(const GraphicsShader2& shader, const char* name)
{
    const float* value = shader.GetParameterElement(Name::Create(name), 0);
    const RenderTexture* texture = nullptr;
    if (value != nullptr)
    {
        // The parameter's storage is typed as float but holds the bytes of a pointer. Copying them
        // avoids reading a pointer through a float address, with its aliasing and alignment
        // trouble.
        std::memcpy(&texture, value, sizeof texture);
    }
    return texture;
}

TEST_F(NoiseRenderTest, ShaderParametersBlendAllLayersAtOnceOrTwoAPassByShaderModel)
{
    std::unique_ptr<GraphicsNoiseGen> generator = Generator(kAllStyles);
    NoiseTexture* texture = generator->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    // Layers on distinct gradients and phases.
    test::SetFrameTime(mEngine, 150);
    // At 150 ms the layers move by 0.75, 0, 1.5 and 0.375 an update, so after three updates the
    // phases are about 0.25, 0, 0.5 and 0.125. The fixed seed keeps the chosen gradients the same
    // in each run.
    SRand(99);
    for (int i = 0; i < 3; ++i)
    {
        texture->UpdateLayers(kNumNoiseGradients);
    }
    RenderTexture* gradients[kNumNoiseGradients];
    for (unsigned i = 0; i < kNumNoiseGradients; ++i)
    {
        gradients[i] = generator->GetGradientTexture(i);
    }
    const auto layer = [&](int i) { return texture->GetLayer(i); };
    const auto previous = [&](int i) { return gradients[layer(i).previous]; };
    const auto current = [&](int i) { return gradients[layer(i).current]; };

    struct Case
    {
        RenderGenerationId generation;
        int half;
        // With two layers a pass, half 1 starts again at texture0, so layer 2 sits behind texture0
        // and texture1 there.
        std::vector<int> layers; // the layer behind texture0/1, texture2/3, ...
        // With four layers a pass each component belongs to one layer. With two, the first layer
        // fills the first three components and the second layer takes the fourth; level is packed
        // the same way.
        std::vector<float> blend;
        std::vector<float> level;
        // The scale doubles from layer to layer, 1, 2, 4, 8. In the two-layer form half 0 carries
        // 1 and 2, half 1 carries 4 and 8, and the last two components are 0.
        std::vector<float> scale;
    };
    const Case cases[] = {
        // Above model 1.4 every layer in one pass; the half is not used.
        {kRenderGenerationDirectX11,
         1,
         {0, 1, 2, 3},
         {layer(0).phase, layer(1).phase, layer(2).phase, layer(3).phase},
         {0.5f, 0.25f, 0.125f, 1.0f},
         {1, 2, 4, 8}},
        {kRenderGenerationGeForce5,
         0,
         {0, 1, 2, 3},
         {layer(0).phase, layer(1).phase, layer(2).phase, layer(3).phase},
         {0.5f, 0.25f, 0.125f, 1.0f},
         {1, 2, 4, 8}},
        // Model 1.4 and below: two layers a pass.
        {kRenderGenerationR200,
         0,
         {0, 1},
         {layer(0).phase, layer(0).phase, layer(0).phase, layer(1).phase},
         {0.5f, 0.5f, 0.5f, 0.25f},
         {1, 2, 0, 0}},
        {kRenderGenerationR200,
         1,
         {2, 3},
         {layer(2).phase, layer(2).phase, layer(2).phase, layer(3).phase},
         {0.125f, 0.125f, 0.125f, 1.0f},
         {4, 8, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(RenderDevice::GetNameForGeneration(c.generation)) + " half " +
                     std::to_string(c.half));
        // The generation is set before the shader is built, so the section name matches it, and
        // SetShaderParams must see the same generation when it chooses between four and two
        // layers.
        Graphics()->SetGeneration(c.generation);
        // A new shader for every case starts with empty parameters; with a shared one, texture4
        // could still hold a value from a four-layer case and the null check below would fail.
        GraphicsShader2 shader(nullptr, "shaders/noiseparameters.ssh", Graphics(), &mDevice);
        InitializeShader(shader, NoiseShaderText(Graphics()->GetGenerationName(), kAllStyles, 1));
        shader.Begin();
        texture->SetShaderParams(&shader, gradients, c.half);
        for (size_t i = 0; i < c.layers.size(); ++i)
        {
            const std::string first = "texture" + std::to_string(2 * i);
            const std::string second = "texture" + std::to_string(2 * i + 1);
            EXPECT_EQ(TextureParameter(shader, first.c_str()), previous(c.layers[i])) << first;
            EXPECT_EQ(TextureParameter(shader, second.c_str()), current(c.layers[i])) << second;
        }
        if (c.layers.size() == 2)
        {
            EXPECT_EQ(TextureParameter(shader, "texture4"), nullptr) << "set for one pass only";
        }
        EXPECT_EQ(Floats(shader, "blendFactor", 4), c.blend);
        EXPECT_EQ(Floats(shader, "level", 4), c.level);
        EXPECT_EQ(Floats(shader, "textureScale", 4), c.scale);
        // The offset is one texel of the record's 64, independent of generation and half.
        EXPECT_EQ(Floats(shader, "textureOffset", 1), std::vector<float>{1.0f / 64.0f});
        shader.End();
    }

    // A caller that moved the layers among more gradients than there are: the layer past the
    // last gradient samples none rather than whatever lies beyond the array.
    for (int i = 0; i < 100 && texture->GetLayer(0).current < kNumNoiseGradients; ++i)
    {
        texture->UpdateLayers(30000);
    }
    ASSERT_GE(texture->GetLayer(0).current, kNumNoiseGradients);
    // The last case left a two-layer generation behind, so the four-layer one is chosen again
    // explicitly.
    Graphics()->SetGeneration(kRenderGenerationDirectX11);
    GraphicsShader2 shader(nullptr, "shaders/noiseparameters.ssh", Graphics(), &mDevice);
    InitializeShader(shader, NoiseShaderText(Graphics()->GetGenerationName(), kAllStyles, 1));
    shader.Begin();
    texture->SetShaderParams(&shader, gradients, 0);
    // texture1 is the current gradient of layer 0, the one that was moved out of range.
    EXPECT_EQ(TextureParameter(shader, "texture1"), nullptr);
    shader.End();
    generator->ReleaseNoiseTexture(texture);
}

TEST_F(NoiseRenderTest, ADeviceResetRemakesTheGradientsTheQuadAndEverySurface)
{
    std::unique_ptr<GraphicsNoiseGen> generator = Generator(kAllStyles, 1);
    NoiseTexture* texture = generator->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    mDevice.ClearCalls();
    generator->PreDeviceReset();
    // The count covers the gradients alone: the noise texture's own surface is made by the
    // engine's device, so its release does not appear on the recording one.
    EXPECT_EQ(mDevice.CountCalls("DestroyTexture"), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CountCalls("DestroyVertexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyIndexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyVertexDeclaration"), 0u) << "the declaration outlives a reset";
    EXPECT_EQ(texture->GetSurface(), nullptr);
    EXPECT_EQ(generator->GetGradientTexture(0), nullptr);
    mDevice.lines.clear();
    generator->RenderNoiseTexture(texture, *mCanvas);
    EXPECT_TRUE(mDevice.lines.empty()) << "nothing to draw with until the reset is over";

    mDevice.ClearCalls();
    generator->PostDeviceReset();
    EXPECT_EQ(mDevice.CallsTo("CreateTexture 32 32 3 ptr 0").size(), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("CreateIndexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("CreateVertexDeclaration"), 0u);
    ASSERT_NE(texture->GetSurface(), nullptr);
    EXPECT_EQ(texture->GetTexture()->GetWidth(), 64);
    const std::vector<std::string> lines = Render(*generator, texture);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "draw 0 4 2"), 2);

    // A second recreation without a release first replaces rather than piles up.
    mDevice.ClearCalls();
    generator->PostDeviceReset();
    // The gradients are destroyed and made again, while the vertex and index buffers that still
    // exist are kept, hence no buffer creation below.
    EXPECT_EQ(mDevice.CountCalls("DestroyTexture"), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CallsTo("CreateTexture 32 32 3 ptr 0").size(), kNumNoiseGradients);
    EXPECT_EQ(mDevice.CountCalls("CreateVertexBuffer"), 0u);
    EXPECT_EQ(mDevice.CountCalls("CreateIndexBuffer"), 0u);
    generator->ReleaseNoiseTexture(texture);
}

// A record's size is held to the largest side the device makes, with a line, and every use of
// the size follows; a side of none asks the device for nothing.
TEST_F(NoiseRenderTest, ARecordsSizeIsHeldToWhatTheDeviceMakes)
{
    RenderDevice* device = GetEngineRenderDevice();
    ASSERT_NE(device, nullptr);
    // The limit comes from the engine's device, which makes the noise textures' surfaces, and not
    // from the recording device the generator draws on.
    const int largest = int(device->GetMaxTextureSize());
    std::unique_ptr<GraphicsNoiseGen> generator = Generator(kAllStyles, 1);

    mEngine.Clear();
    NoiseTexture* huge = generator->AcquireNoiseTexture("records/noise/huge.dbr");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->GetSize(), largest);
    EXPECT_TRUE(
        mEngine.LoggedAnywhere("Noise texture 'records/noise/huge.dbr': a size of 2147483647 is held to the "
                               "device's largest, " +
                               std::to_string(largest)));
    const std::vector<std::string> lines = Render(*generator, huge);
    // A surface of the largest size may not be obtainable, and then there is no viewport to look
    // for; the drawing above has to cope with either outcome.
    if (huge->GetSurface() != nullptr)
    {
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "viewport 0 0 " + std::to_string(largest) + " " + std::to_string(largest)),
                  lines.end());
    }

    NoiseTexture* negative = generator->AcquireNoiseTexture("records/noise/negative.dbr");
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->GetSurface(), nullptr);
    EXPECT_TRUE(Render(*generator, negative).empty()) << "no surface to draw into";

    // A size the device makes is kept as it is, without a line.
    mEngine.Clear();
    NoiseTexture* ripple = generator->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(ripple, nullptr);
    EXPECT_EQ(ripple->GetSize(), 64);
    ASSERT_NE(ripple->GetSurface(), nullptr);
    EXPECT_EQ(ripple->GetTexture()->GetWidth(), 64);
    EXPECT_FALSE(mEngine.LoggedAnywhere("Noise texture"));
    for (NoiseTexture* texture : {huge, negative, ripple})
    {
        generator->ReleaseNoiseTexture(texture);
    }
}

// ---- The engine's generator -----------------------------------------------------------------

TEST_F(NoiseRenderTest, TheEngineDrawsFlaggedTexturesEachFrameAndTheWorldForwardsResets)
{
    // This is the engine's own generator, not one from the fixture, so the recording device takes
    // no part and the test reads the flag and the resources instead of device notes.
    GraphicsNoiseGen* generator = Singleton<GraphicsNoiseGen>::Get();
    NoiseTexture* texture = generator->AcquireNoiseTexture("records/noise/ripple.dbr");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetSurface(), nullptr);

    Graphics()->Update(true);
    EXPECT_FALSE(texture->GetNeedsUpdate()) << "the frame visited the flagged texture";

    // The reset goes to the world and not to the generator, so a surface that disappears here
    // proves that the call was passed on.
    gEngine->GetWorld()->PreDeviceReset();
    EXPECT_EQ(texture->GetSurface(), nullptr);
    EXPECT_EQ(generator->GetGradientTexture(0), nullptr);
    gEngine->GetWorld()->PostDeviceReset();
    EXPECT_NE(texture->GetSurface(), nullptr);
    EXPECT_NE(generator->GetGradientTexture(0), nullptr);
    // The texture has to be released here, while the generator that counts its users still exists.
    generator->ReleaseNoiseTexture(texture);
    // The engine's shutdown (TearDown) shuts the generator down and deletes it.
}

} // namespace
