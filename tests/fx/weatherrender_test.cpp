// Weather particles drawn through the canvas's dynamic vertex buffer: one draw of four vertices
// per particle in the rendered region's space, each carrying the wind its kind streaks along.
#include "fixtures/enginefixture.h"
#include "fixtures/recordingcanvas.h"
#include "fixtures/weatherkit.h"
#include "fx/weatherparticlesystem.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

// Byte offsets within a weather vertex.
constexpr unsigned kPositionAt = 0;
constexpr unsigned kCornerAt = 16;
// Position fills bytes 0 to 11, the corner's u and v bytes 16 to 23, and the three wind floats
// bytes 32 to 43, which brings the stride to the 44 checked below.
constexpr unsigned kWindAt = 32;

// A shader with the one style weather draws with, one pass that sets nothing.
ShaderFileSection WeatherSection()
{
    ShaderFileSection section;
    section.name = "DirectX11";
    section.parameters = {
        {"worldToScreenMatrix", GraphicsShader2::kParameterFloat4x4, 1, -1},
        {"baseTexture", GraphicsShader2::kParameterTexture, 1, -1},
        {"depthTexture", GraphicsShader2::kParameterTexture, 1, -1},
    };
    // The 7 is the style's sort order, which GetRenderPassSortOrder has to hand back for pass 0.
    section.styles = {{"Weather", 7, {{}}}};
    return section;
}

class WeatherRenderTest : public test::RecordingCanvasTest
{
protected:
    void SetUp() override
    {
        test::RecordingCanvasTest::SetUp();
        mGraphics.SetGeneration(kRenderGenerationDirectX11);
        // The shader file is built in memory, so nothing has to exist on disk under the shader's
        // name.
        const std::string bytes = BuildShaderFile({WeatherSection()});
        ASSERT_EQ(mShader.Initialize(mShader.GetFileName(), bytes.data(), int(bytes.size())),
                  Resource::kInitOk);
        // All eight slots hold the same shader, so it doesn't matter which slot a particle kind
        // picks.
        for (int i = 0; i < 8; ++i)
        {
            mKit.SetShader(i, &mShader);
        }
        // An offset other than zero keeps world and region space apart: a particle at world x 105
        // must reach the buffer as x 5. At a zero offset a missing conversion would go unnoticed.
        mRegion.SetOffsetFromWorld(IntVec3(100, 0, -50));
        mKit.SetCentre(&mRegion, Vec3(5.0f, 2.0f, 5.0f));
        mKit.SetWind(Vec3(0.0f, 0.0f, 1.0f), 1.0f);
        // A fixed seed makes the random particles repeat from run to run.
        mKit.SetSeed(99);
    }

    // One render pass of the system seen from the region; the draws it made.
    std::vector<test::RecordingDevice::DrawRecord> Render(WeatherParticleSystem& system)
    {
        GraphicsScene scene(Renderer());
        scene.SetViewer(Camera(), &mRegion, Viewport(0, 0, 64, 64), Frustum());
        system.AddToScene(scene, &mRegion);
        // Clearing after AddToScene leaves only the draws that RenderPass itself makes.
        mDevice.ClearCalls();
        system.RenderPass(RenderablePass(), Name::noName, *mCanvas, scene);
        return mDevice.Draws();
    }

    // The order matters: mShader is constructed with the address of mGraphics, and mKit is given
    // pointers to mShader and mRegion, so each is declared after what it refers to and destroyed
    // before it.
    test::CapturingEngine mLog;
    GraphicsEngine mGraphics;
    GraphicsShader2 mShader{nullptr, "shaders/weather.ssh", &mGraphics, &mDevice};
    Region mRegion{ABBox(Vec3(), Vec3(500.0f, 500.0f, 500.0f))};
    test::WeatherKit mKit;
};

} // namespace

TEST_F(WeatherRenderTest, EachParticleDrawsAsAQuadInRegionSpaceWithItsKindsWind)
{
    struct Case
    {
        const char* type;
        bool windIsVelocity;
    };
    const Case cases[] = {{"Snow", false}, {"Rain", true}, {"Leaves", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto system = mKit.Make(mKit.AddTemplate(c.type, 1.0f, 10.0f, 60000, 10.0f, 3.0f), 1.0f);
        auto* particles = static_cast<WeatherParticleSystem*>(system.get());
        // Rain's first drops stand still; its second update's drops fall.
        system->Update(200);
        system->Update(200);
        const int count = particles->GetParticleCount();
        // Without particles the loop below would pass with nothing checked.
        ASSERT_GT(count, 0);
        EXPECT_EQ(
            particles->GetRenderPassSortOrder(0, Name::Create("Weather"), 0, kRenderGenerationDirectX11), 7);
        const auto draws = Render(*particles);
        ASSERT_EQ(draws.size(), 1u);
        const auto& draw = draws[0];
        // A quad is four vertices and two triangles, so 10 particles make 40 vertices and 20
        // primitives.
        EXPECT_EQ(draw.vertexCount, 4 * count);
        EXPECT_EQ(draw.primitiveCount, 2 * count);
        EXPECT_EQ(draw.stride, 44u);
        const Vec3 offset(100.0f, 0.0f, -50.0f);
        for (int p = 0; p < count; ++p)
        {
            // Vertices follow the order of the particle array: particle p owns vertices 4p to 4p +
            // 3.
            const WeatherParticle& particle = particles->GetParticles()[p];
            const Vec3 wind = c.windIsVelocity ? particle.velocity : mKit.GetWind();
            for (int corner = 0; corner < 4; ++corner)
            {
                Vec3 position;
                Vec3 streak;
                // Neither value can match a real corner, so a read that wrote nothing would show.
                float u = -1.0f;
                float v = -1.0f;
                ASSERT_TRUE(draw.Read(4 * p + corner, kPositionAt, position));
                ASSERT_TRUE(draw.Read(4 * p + corner, kWindAt, streak));
                ASSERT_TRUE(draw.Read(4 * p + corner, kCornerAt, u));
                ASSERT_TRUE(draw.Read(4 * p + corner, kCornerAt + 4, v));
                // The four corners share one position, the particle's own; only u and v tell them
                // apart in the buffer.
                EXPECT_EQ(position, particle.position - offset);
                EXPECT_EQ(streak, wind);
                // Corners 0 to 3 run around the quad as (0,0), (1,0), (1,1), (0,1).
                EXPECT_EQ(u, corner == 1 || corner == 2 ? 1.0f : 0.0f);
                EXPECT_EQ(v, corner >= 2 ? 1.0f : 0.0f);
            }
        }
    }
}

TEST_F(WeatherRenderTest, NothingIsDrawnWithoutParticlesOrWithoutAShader)
{
    // Made at intensity 0 and not updated, this system has no particles to draw.
    auto idle = mKit.Make(mKit.AddTemplate("Snow", 1.0f, 10.0f, 60000, 10.0f), 0.0f);
    EXPECT_TRUE(Render(*static_cast<WeatherParticleSystem*>(idle.get())).empty());

    auto snow = mKit.Make(mKit.AddTemplate("Snow", 1.0f, 10.0f, 60000, 10.0f), 1.0f);
    snow->Update(100);
    // Particles must exist here, so that the empty draw list below can come only from the missing
    // shaders.
    ASSERT_GT(snow->GetParticleCount(), 0);
    // The shaders went with a device reset: the system takes that on its next scene.
    for (int i = 0; i < 8; ++i)
    {
        mKit.SetShader(i, nullptr);
    }
    EXPECT_TRUE(Render(*static_cast<WeatherParticleSystem*>(snow.get())).empty());
}
