// A line effect writes each polyline as a camera-facing ribbon: the drawn range comes from the top and
// bottom fractions, the ends taper over the taper count (a chaos beam keeping its width), the texture
// runs along the length, one lock holds at most 501 points, and the pause at the target latches once.
// The ribbon's strip indices and draw call are pinned through a recording device.
#include "fx/lineeffect.h"

#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/shaderfile.h"
#include "fixtures/tempfolder.h"
#include "fx/chaosbeam.h"
#include "fx/traileffect.h"
#include "io/filesystem.h"
#include "io/loadtable.h"
#include "lib/ddswriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render_headless/headlessconfig.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace GAME;

namespace
{

// Opens the protected parameters the subclasses set.
template <class Base> class Line : public Base
{
public:
    // n points one unit apart along +z.
    void SetPolyline(int n)
    {
        this->mPolylines.assign(1, {});
        for (int k = 0; k < n; ++k)
        {
            this->mPolylines[0].push_back(Vec3(0.0f, 0.0f, float(k)));
        }
    }
    void Set(float top, float bottom, int taper, float endAlpha, float width = 2.0f)
    {
        this->SetTopBottomPercent(top, bottom);
        this->mTaperCount = taper;
        this->mEndAlpha = endAlpha;
        this->mWidth = width;
    }
    void SetStretch(float stretch) { this->mTextureStretch = stretch; }
    // The beam from the origin along +z, seen by a camera looking down +z.
    int Write(std::vector<RibbonVertex>& out) const
    {
        out.assign(kRibbonMaxVertices, RibbonVertex());
        return this->WritePolylineVertices(0, Vec3(), Vec3(0.0f, 0.0f, 10.0f), Vec3(1.0f, 0.0f, 0.0f),
                                           Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), out.data());
    }
    using Base::Update;
};

float Width(const std::vector<RibbonVertex>& v, int point)
{
    return (v[size_t(2 * point + 1)].position - v[size_t(2 * point)].position).Length();
}

TEST(LineEffect, RibbonVertexIsTwentyFourBytesWithBgraColourBytes)
{
    RibbonVertex vertex;
    SetRibbonColor(vertex, 1.0f, 0.5f, 0.25f, 0.999f);
    const uint8_t expected[4] = {63, 127, 255, 254};
    EXPECT_EQ(sizeof(RibbonVertex), 24u);
    EXPECT_EQ(offsetof(RibbonVertex, u), 12u);
    EXPECT_EQ(offsetof(RibbonVertex, color), 20u);
    EXPECT_EQ(std::memcmp(vertex.color, expected, 4), 0) << "blue, green, red, alpha, each truncated";
}

TEST(LineEffect, RibbonColourComponentsSaturateAfterTheirScale)
{
    // Record colours reach the ribbon unbounded: a line's "color.r", a trail's "Red256" / 255, a
    // chaos beam's "Red255" / 255.
    struct Case
    {
        const char* what;
        float component;
        float scale;
        uint8_t byte;
    } const cases[] = {
        {"over-bright", 1.2f, 1.0f, 255},
        {"negative", -0.1f, 1.0f, 0},
        {"a trail's Red256 of 256", 256.0f * 0.003921569f, 1.0f, 255},
        {"a chaos beam's Red255 of 1000", 1000.0f * 0.003921569f, 1.0f, 255},
        {"not a number", std::nanf(""), 1.0f, 0},
        {"in range, truncated", 0.5f, 1.0f, 127},
        {"over-bright but faded into range", 2.0f, 0.25f, 127},
        {"in range but scaled past it", 0.8f, 2.0f, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RibbonVertex vertex;
        SetRibbonColor(vertex, Color(c.component, c.component, c.component, c.component), c.scale);
        for (const uint8_t byte : vertex.color)
        {
            EXPECT_EQ(byte, c.byte);
        }
    }
}

TEST(LineEffect, StripIndicesMakeTwoTrianglesAQuadAndStopAtTheCapacity)
{
    uint32_t indices[18] = {};
    EXPECT_EQ(WriteRibbonStripIndices(indices, 2), 12u);
    const uint32_t two[12] = {2, 3, 1, 0, 2, 1, 4, 5, 3, 2, 4, 3};
    EXPECT_EQ(std::memcmp(indices, two, sizeof two), 0);
    // A quad whose last index would land at the capacity or past it is left out.
    EXPECT_EQ(WriteRibbonStripIndices(indices, 3, 17), 12u);
    EXPECT_EQ(WriteRibbonStripIndices(indices, 3, 18), 18u);
}

TEST(LineEffect, DrawnRangeTaperAndEndAlphaFollowTheFractions)
{
    const struct
    {
        const char* name;
        int points;
        float top;
        float bottom;
        int taper;
        float endAlpha;
        int drawn;
        // Width and alpha factor of each drawn point, before the end alpha.
        std::vector<float> factors;
    } cases[] = {
        // The whole polyline, fading in and out over five points; the end alpha on both ends.
        {"taper 5", 10, 1.0f, 0.0f, 5, 0.5f, 10, {0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 0.8f, 0.6f, 0.4f, 0.2f}},
        // A taper of one starts at zero width and leaves the end whole.
        {"taper 1, top half", 10, 0.5f, 0.0f, 1, 1.0f, 5, {0, 1, 1, 1, 1}},
        {"middle", 10, 0.8f, 0.3f, 2, 1.0f, 5, {0.5f, 1, 1, 1, 0.5f}},
        // Fewer than two points in range draw nothing; a top past the end ends the pass.
        {"one point", 10, 0.1f, 0.0f, 1, 1.0f, 0, {}},
        {"past the end", 10, 1.2f, 0.0f, 1, 1.0f, -1, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Line<LineEffect> line;
        line.SetPolyline(c.points);
        line.Set(c.top, c.bottom, c.taper, c.endAlpha);
        std::vector<RibbonVertex> v;
        ASSERT_EQ(line.Write(v), c.drawn);
        for (int k = 0; k < int(c.factors.size()); ++k)
        {
            SCOPED_TRACE(k);
            const float endAlpha = (k == 0 || k == c.drawn - 1) ? c.endAlpha : 1.0f;
            EXPECT_NEAR(Width(v, k), 2.0f * c.factors[size_t(k)], 1e-5f);
            // Within one step: the factors are not exact in float.
            EXPECT_NEAR(v[size_t(2 * k)].color[3], 255.0f * c.factors[size_t(k)] * endAlpha, 1.0f);
            EXPECT_EQ(v[size_t(2 * k)].u, 0.0f);
            EXPECT_EQ(v[size_t(2 * k + 1)].u, 1.0f);
        }
    }
}

TEST(LineEffect, AChaosBeamKeepsItsWidthAtTheEndsWhileItsAlphaTapers)
{
    Line<ChaosBeam> beam;
    beam.SetPolyline(10);
    beam.Set(1.0f, 0.0f, 5, 1.0f);
    std::vector<RibbonVertex> v;
    ASSERT_EQ(beam.Write(v), 10);
    EXPECT_FLOAT_EQ(Width(v, 0), 2.0f);
    EXPECT_FLOAT_EQ(Width(v, 9), 2.0f);
    EXPECT_NEAR(v[0].color[3], 51, 1);
    EXPECT_NEAR(v[18].color[3], 51, 1);
}

TEST(LineEffect, TextureRunsAlongTheLengthAndAStretchOfZeroKeepsItFinite)
{
    const struct
    {
        float stretch;
        float expectedStretch;
    } cases[] = {{2.0f, 2.0f}, {0.0f, 5.0f}, {-1.0f, 5.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stretch);
        Line<LineEffect> line;
        line.SetPolyline(4);
        line.Set(1.0f, 0.0f, 1, 1.0f);
        line.SetStretch(c.stretch);
        std::vector<RibbonVertex> v;
        ASSERT_EQ(line.Write(v), 4);
        // Point k's length reaches to point k + 1; the last two share the whole length.
        const float expected[4] = {1.0f, 2.0f, 3.0f, 3.0f};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(v[size_t(2 * k)].v, expected[k] / c.expectedStretch);
            EXPECT_FLOAT_EQ(v[size_t(2 * k + 1)].v, expected[k] / c.expectedStretch);
        }
    }
}

TEST(LineEffect, OneLockHoldsAtMost501PointsOfAPolyline)
{
    Line<LineEffect> line;
    line.SetPolyline(600);
    line.Set(1.0f, 0.0f, 1, 1.0f);
    std::vector<RibbonVertex> v;
    EXPECT_EQ(line.Write(v), 501);
}

TEST(LineEffect, ThePauseAtTheTargetLatchesOnce)
{
    Line<LineEffect> line;
    line.DoSetPauseAtTarget();
    line.SetTopBottomPercent(0.5f, 0.0f);
    line.Update(10);
    EXPECT_EQ(line.GetClock(), 10) << "not at the target yet";
    line.SetTopBottomPercent(1.0f, 0.0f);
    line.Update(10);
    EXPECT_EQ(line.GetClock(), 20) << "the update that reaches the target still counts";
    EXPECT_TRUE(line.IsPaused());
    line.Update(10);
    EXPECT_EQ(line.GetClock(), 20);
    line.SetPause(false);
    line.Update(10);
    EXPECT_EQ(line.GetClock(), 30) << "once resumed it does not pause at the target again";
    EXPECT_FALSE(line.IsPaused());
    EXPECT_TRUE(line.IsPausedAtTarget());
}

TEST(LineEffect, ClocksOfEffectsLiveForWeeksStopAtTheLargestInt)
{
    // Two updates of 2^30 ms (about 25 days in all) pass what an int of milliseconds holds.
    Region region(ABBox(Vec3(), Vec3(512, 512, 512)));
    Line<LineEffect> line;
    Line<ChaosBeam> beam;
    beam.SetNumBeams(1);
    beam.SetEndPoints(WorldVec3(&region, Vec3(0, 5, 0)), WorldVec3(&region, Vec3(10, 5, 0)));
    for (int i = 0; i < 2; ++i)
    {
        line.Update(1 << 30);
        beam.Update(1 << 30);
    }
    EXPECT_EQ(line.GetClock(), INT32_MAX);
    EXPECT_EQ(beam.GetClock(), INT32_MAX);
    EXPECT_EQ(beam.GetBeamClock(), INT32_MAX);
    ASSERT_EQ(beam.GetPolylines().front().size(), 50u);
    for (const Vec3& p : beam.GetPolylines().front())
    {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST(FlyingBolt, LaysTenPointsAlongItsEntityAndEndsPastThem)
{
    Line<FlyingBolt> bolt;
    WorldCoords coords;
    coords.origin.position = Vec3(1.0f, 2.0f, 3.0f);
    coords.zAxis = Vec3(0.0f, 1.0f, 0.0f);
    coords.yAxis = Vec3(0.0f, 0.0f, -1.0f);
    bolt.SetCoords(coords);
    bolt.Update(16);
    ASSERT_EQ(bolt.GetPolylines().size(), 1u);
    const auto& points = bolt.GetPolylines()[0];
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points[0], Vec3());
    EXPECT_NEAR(points[9].y, 1.26f, 1e-5f);
    EXPECT_EQ(bolt.GetStart().position, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(bolt.GetEnd().position.y, 3.4f, 1e-5f);
    EXPECT_FLOAT_EQ(bolt.GetTextureStretch(), 1.4f);
    // Not in a region: the box of half extent 1 centres on the start.
    EXPECT_EQ(bolt.GetRegionBoundingBox(false).center, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(bolt.GetRegionBoundingBox(false).halfExtents, Vec3(1.0f, 1.0f, 1.0f));
    // Half width and half alpha at both ends.
    std::vector<RibbonVertex> v;
    ASSERT_EQ(bolt.Write(v), 10);
    EXPECT_NEAR(Width(v, 0), 0.35f, 1e-5f);
    EXPECT_NEAR(Width(v, 9), 0.35f, 1e-5f);
    EXPECT_EQ(v[0].color[3], 127);
}

TEST(FlyingBolt, AfterLoadItsRibbonFacesAcrossTheBoltEvenSeenEndOn)
{
    const struct
    {
        Vec3 z;
        Vec3 side;
    } cases[] = {
        // Across the view the side is the camera's forward crossed with the bolt.
        {Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f)},
        // Pointing at the camera there is no such side: the camera's own keeps the ribbon finite.
        {Vec3(0.0f, 0.0f, 1.0f), Vec3(1.0f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        Line<FlyingBolt> bolt;
        bolt.Load(LoadTable());
        WorldCoords coords;
        coords.origin.position = Vec3(0.0f, 0.0f, 3.0f);
        coords.zAxis = c.z;
        bolt.SetCoords(coords);
        bolt.Update(16);
        std::vector<RibbonVertex> v;
        ASSERT_EQ(bolt.Write(v), 10);
        const Vec3 across = v[9].position - v[8].position;
        EXPECT_NEAR(std::fabs(Dot(across, c.side)), 0.7f, 1e-5f);
        EXPECT_NEAR(across.Length(), 0.7f, 1e-5f);
    }
}

// The draw: a recording device behind a started engine, so the effect's shader loads.
class RibbonDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("lineeffect");
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), nullptr, false, false, false);
        mEngine = test::StartGameEngine(mFolder, mFiles);
        ASSERT_TRUE(test::WriteShaderFile(mFolder / "shaders/effects/trailadditive.ssh",
                                          "parameter objectToScreenMatrix float4x4\n"
                                          "parameter baseTexture texture\nstyle additive 3\npass\n"));
    }
    void TearDown() override
    {
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }

    // Draws the renderable's one pass in the "additive" style on a fresh recording device.
    std::vector<test::RecordingDevice::DrawRecord> Draw(const GraphicsRenderable& renderable,
                                                        const Coords& regionToScene = Coords())
    {
        const Name style = Name::Create("additive");
        auto* shader = const_cast<GraphicsShader2*>(renderable.GetShader2(0, style));
        if (shader == nullptr)
        {
            ADD_FAILURE() << "no shader";
            return {};
        }
        shader->EnsureAvailable();
        test::RecordingDevice device{HeadlessDeviceConfig{}};
        GraphicsCanvas canvas{&device, nullptr};
        GraphicsScene scene{canvas.GetSceneRenderer()};
        RenderablePass pass;
        pass.renderable = &renderable;
        pass.style = style;
        pass.shader = shader;
        pass.regionToScene = regionToScene;
        renderable.RenderPass(pass, style, canvas, scene);
        return device.Draws();
    }

    std::filesystem::path mFolder;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
};

TEST_F(RibbonDraw, EachPolylineIsOneTriangleListOfItsDrawnPoints)
{
    Region region(ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f)));
    const struct
    {
        int points;
        int vertices;
        int primitives;
    } cases[] = {{10, 20, 18}, {600, 1002, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.points);
        Line<LineEffect> line;
        line.SetObjectName("beam");
        line.SetPolyline(c.points);
        line.Set(1.0f, 0.0f, 1, 1.0f);
        line.SetStart(WorldVec3(&region, Vec3(1.0f, 0.0f, 0.0f)));
        EXPECT_EQ(line.GetRenderPassSortOrder(0, Name::Create("additive"), 0, RenderGenerationId(0)), 3);
        EXPECT_EQ(line.GetRenderPassSortOrder(0, Name::Create("noSuchStyle"), 0, RenderGenerationId(0)), 0);
        const auto draws = Draw(line);
        ASSERT_EQ(draws.size(), 1u);
        const auto& draw = draws[0];
        EXPECT_EQ(draw.type, kRenderTriangleList);
        EXPECT_EQ(draw.stride, 24u);
        EXPECT_EQ(draw.vertexCount, c.vertices);
        EXPECT_EQ(draw.primitiveCount, c.primitives);
        ASSERT_GE(draw.indices.size(), 6u);
        EXPECT_EQ(std::vector<uint32_t>(draw.indices.begin(), draw.indices.begin() + 6),
                  (std::vector<uint32_t>{2, 3, 1, 0, 2, 1}));
        Vec3 first;
        ASSERT_TRUE(draw.Read(0, 0, first));
        EXPECT_NEAR(first.z, 0.0f, 1e-5f) << "the ribbon starts at the start point";

        // Without a region for the start nothing is drawn.
        line.SetStart(WorldVec3());
        EXPECT_TRUE(Draw(line).empty());
    }
}

// A trail whose tail and texture settings the test sets.
class DrawnTrail : public TrailEffect
{
public:
    DrawnTrail(bool repeat, bool dragUVs)
    {
        mTextureRepeat = repeat;
        mDragUVs = dragUVs;
        mShader = GetEngineGraphics()->LoadShader2("Shaders/Effects/TrailAdditive.ssh");
        InitialUpdate();
        // Three segments half a unit apart: eleven fill points 0.1 apart, the newest last.
        for (int i = 0; i < 3; ++i)
        {
            const float x = 0.5f * float(i);
            mSegments.push_back(TrailSegment{Vec3(x, 1.0f, 0.0f), Vec3(x, 0.0f, 0.0f), 10.0f * float(i),
                                             Color(1.0f, 1.0f, 1.0f, 1.0f)});
        }
        FillPoints();
    }
    void UseTexture(const char* file) { mTexture = GetEngineGraphics()->LoadTexture(file); }
};

TEST_F(RibbonDraw, EffectsJoinTheSceneInTheirRegionATrailOnlyWithItsResourcesLoaded)
{
    Region region(ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f)));
    GraphicsCanvas canvas{nullptr, nullptr};
    GraphicsScene scene{canvas.GetSceneRenderer()};
    DrawnTrail trail(true, true);
    WorldCoords coords(&region);
    trail.SetCoords(coords);
    trail.AddToScene(scene, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty()) << "no texture";

    std::ofstream(mFolder / "white.dds", std::ios::binary) << BuildDds(DdsPixels::kBgra8, 4, 4);
    trail.UseTexture("white.dds");
    trail.GetTexture(0, Name())->EnsureAvailable();
    trail.GetShader2(0, Name())->EnsureAvailable();
    trail.AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(scene.GetRenderables()[0].renderable, &trail);
    EXPECT_EQ(scene.GetRenderables()[0].region, &region);

    Line<LineEffect> line;
    line.SetCoords(coords);
    line.AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 2u);
    EXPECT_EQ(scene.GetRenderables()[1].region, &region);
}

TEST_F(RibbonDraw, ATrailRunsItsTextureFromTheNewestPointAndShowsItOnceWithoutRepeat)
{
    const struct
    {
        bool repeat;
        bool dragUVs;
        // Fill points below this index (the oldest) are transparent.
        int clearBelow;
        // The texture u each point stored, rather than the distance run from the newest point.
        bool storedU;
    } cases[] = {
        {true, true, 0, false},
        // Past a texture coordinate of 0.99 the ribbon is clear.
        {false, true, 2, false},
        {false, false, 2, false},
        {true, false, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "repeat " << c.repeat << ", drag " << c.dragUVs);
        DrawnTrail trail(c.repeat, c.dragUVs);
        ASSERT_EQ(trail.GetFillPoints().size(), 11u);
        const auto draws = Draw(trail, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 5)));
        ASSERT_EQ(draws.size(), 1u);
        const auto& draw = draws[0];
        EXPECT_EQ(draw.vertexCount, 22);
        EXPECT_EQ(draw.primitiveCount, 20);
        for (int j = 0; j <= 10; ++j)
        {
            SCOPED_TRACE(j);
            RibbonVertex upper;
            RibbonVertex lower;
            ASSERT_TRUE(draw.Read(2 * j, 0, upper));
            ASSERT_TRUE(draw.Read(2 * j + 1, 0, lower));
            EXPECT_NEAR(upper.position.x, 0.1f * float(j), 1e-5f);
            EXPECT_EQ(upper.position.z, 5.0f) << "carried into the pass's space";
            EXPECT_EQ(lower.position.y, 0.0f);
            EXPECT_EQ(upper.color[3], j < c.clearBelow ? 0 : 255);
            const float u = c.storedU ? 2.0f * float(j) : 0.1f * float(10 - j);
            EXPECT_NEAR(upper.u, u, 1e-4f);
            EXPECT_NEAR(lower.u, u, 1e-4f);
            EXPECT_EQ(upper.v, 0.0f);
            EXPECT_EQ(lower.v, 1.0f);
        }
    }
}

TEST_F(RibbonDraw, TrailDebuggingQueuesThreeRedLinesBetweenNeighbouringPoints)
{
    Region region(ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f)));
    DrawnTrail trail(true, true);
    trail.SetCoords(WorldCoords(&region));
    DebugRenderManager* debug = DebugRenderManager::Get();
    debug->Enable();
    mEngine->SetTrailDebugging(true);
    ASSERT_EQ(Draw(trail).size(), 1u);
    mEngine->SetTrailDebugging(false);
    const auto& lines = debug->GetQueuedLines();
    ASSERT_EQ(lines.size(), 30u) << "three for each of the ten older points";
    // From the second newest point: upper to upper, lower to lower, then across the newer pair.
    EXPECT_NEAR(lines[0].from.x, 0.9f, 1e-5f);
    EXPECT_NEAR(lines[0].to.x, 1.0f, 1e-5f);
    EXPECT_EQ(lines[1].from.y, 0.0f);
    EXPECT_EQ(lines[2].from, Vec3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(lines[2].to, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(lines[0].color, Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(lines[0].region, &region);
}

} // namespace
