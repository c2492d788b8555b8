// Drawing water: the element space's queries, grouping visible pieces into batches by type,
// the batch pool, ripples and river segments.
#include "terrain/water.h"
#include "terrain/watercurve.h"
#include "terrain/waterpathsegment.h"
#include "terrain/watertype.h"

#include "engine/core/random.h"
#include "fixtures/drawerkit.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "ui/graphicsprimitivedrawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace GAME;

namespace
{

// A piece of water with a box of the test's choosing that notes its draws.
class TestElement : public WaterElement
{
public:
    TestElement(const ABBox& box, const WaterType* type = nullptr, Kind kind = kLayerBlock)
        : WaterElement(kind)
    {
        mBox = box;
        SetWaterType(type);
    }
    void Render(RenderDevice&, unsigned variant) override { draws.push_back(variant); }
    // Changes the box alone. The space still files the element under its old node, so a caller
    // must follow with UpdateItem before the next query.
    void Move(const ABBox& box) { mBox = box; }
    std::vector<unsigned> draws;
};

// `half` applies to x and z, while the vertical half extent is fixed at 1. A square at y = 5
// therefore spans heights 4 to 6.
ABBox Square(float x, float z, float half, float y = 0.0f)
{
    return ABBox(Vec3(x, y, z), Vec3(half, 1.0f, half));
}

std::vector<WaterElement*> Query(WaterElementSpace& space, const std::vector<Frustum>& frusta,
                                 bool exact = false)
{
    mem::vector<WaterElement*> out;
    space.GetInFrustums(out, frusta.data(), unsigned(frusta.size()), false, exact, nullptr);
    return std::vector<WaterElement*>(out.begin(), out.end());
}

TEST(WaterElementSpaceTest, InsertRemoveAndUpdateKeepElementsFindable)
{
    WaterElementSpace space(Vec2(64.0f, 64.0f), Vec2(64.0f, 64.0f));
    TestElement small(Square(10.0f, 10.0f, 1.0f));
    TestElement wide(Square(64.0f, 64.0f, 50.0f, 5.0f));
    space.Insert(space.GetRoot(), &small);
    space.Insert(space.GetRoot(), &wide);
    EXPECT_EQ(wide.GetSpaceNode(), space.GetRoot()) << "wider than half the root stays in it";
    // The wide element's top is 5 + 1 = 6. The node's box has to reach that height, or a test
    // against the node could reject it while its contents are in view.
    EXPECT_GE(space.GetRoot()->box.center.y + space.GetRoot()->box.halfExtents.y, 6.0f);
    ASSERT_NE(small.GetSpaceNode(), space.GetRoot());
    EXPECT_GE(small.GetSpaceNode()->depth, 4) << "a small element sinks deep";

    const Frustum everywhere = test::BoxFrustum(Vec3(-10.0f, -10.0f, -10.0f), Vec3(140.0f, 10.0f, 140.0f));
    // Small covers 9 to 11 and lies inside this box; wide starts at 14 and overlaps it up to 20,
    // so both are found.
    const Frustum corner = test::BoxFrustum(Vec3(0.0f, -10.0f, 0.0f), Vec3(20.0f, 10.0f, 20.0f));
    // Wide ends at 114 and still overlaps this box. Small does not until it is moved to 110.
    const Frustum far = test::BoxFrustum(Vec3(100.0f, -10.0f, 100.0f), Vec3(120.0f, 10.0f, 120.0f));
    const Frustum none;
    EXPECT_EQ(Query(space, {corner}).size(), 2u);
    EXPECT_EQ(Query(space, {none}).size(), 0u) << "a frustum without planes gives nothing";
    // Both elements lie in all three frustums, so simply joining the results per frustum would
    // give six entries. The set check below rules out one element listed twice in place of the
    // other.
    const std::vector<WaterElement*> twice = Query(space, {everywhere, everywhere, corner});
    EXPECT_EQ(twice.size(), 2u) << "one result per element over several frustums";
    EXPECT_EQ(std::set<WaterElement*>(twice.begin(), twice.end()).size(), 2u);
    EXPECT_EQ(Query(space, {far}), std::vector<WaterElement*>{&wide});

    small.Move(Square(110.0f, 110.0f, 1.0f));
    space.UpdateItem(&small);
    EXPECT_EQ(Query(space, {far}).size(), 2u) << "found at its new place";

    space.Remove(nullptr, &small);
    EXPECT_EQ(small.GetSpaceNode(), nullptr);
    // Wide sits in the root itself and small was the one element below it, so no child has a
    // reason to stay.
    for (const auto* child : space.GetRoot()->children)
    {
        EXPECT_EQ(child, nullptr) << "the emptied branch is pruned";
    }
    space.Remove(nullptr, &wide);
    EXPECT_EQ(Query(space, {everywhere}).size(), 0u);
}

class WaterBatchTest : public ::testing::Test
{
protected:
    WaterBatchTest() { water.Initialize(128, 128, nullptr, nullptr); }
    // Runs before the members are destroyed. `elements` is declared after `water` and so is freed
    // first, which would leave the space pointing at dead elements if they were not taken out
    // here.
    ~WaterBatchTest() override
    {
        for (auto& element : elements)
        {
            water.GetElementSpace()->Remove(nullptr, element.get());
        }
    }
    TestElement& Add(const ABBox& box, const WaterType* type,
                     WaterElement::Kind kind = WaterElement::kLayerBlock)
    {
        // Held through unique_ptr so that growth of the vector does not move the elements: the
        // pointers given to the space and the returned references stay valid.
        elements.push_back(std::make_unique<TestElement>(box, type, kind));
        water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), elements.back().get());
        return *elements.back();
    }
    bool AddToScene(GraphicsScene& scene)
    {
        return water.GetRenderInterface().AddToScene(scene, nullptr, view);
    }

    Water water{nullptr};
    WaterType lake{"lake"};
    WaterType river{"river"};
    std::vector<std::unique_ptr<TestElement>> elements;
    Frustum view = test::BoxFrustum(Vec3(-10.0f, -10.0f, -10.0f), Vec3(140.0f, 10.0f, 140.0f));
    test::SceneKit kit;
};

TEST_F(WaterBatchTest, VisiblePiecesGroupByTypeWhateverTheirOrder)
{
    GraphicsScene scene(kit.renderer);
    EXPECT_FALSE(AddToScene(scene)) << "nothing visible adds nothing";
    EXPECT_TRUE(scene.GetRenderables().empty());

    // 0 stands for the lake and 1 for the river. Each order has two lakes and one river, so the
    // batches must come out the same although the space is filled differently.
    const std::vector<std::vector<int>> orders = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (const std::vector<int>& order : orders)
    {
        // Elements leave the space before `clear` frees them; otherwise the next AddToScene would
        // walk dangling pointers.
        for (auto& element : elements)
        {
            water.GetElementSpace()->Remove(nullptr, element.get());
        }
        elements.clear();
        float x = 10.0f;
        for (int which : order)
        {
            Add(Square(x, 20.0f, 2.0f), which == 0 ? &lake : &river);
            x += 30.0f;
        }
        Add(Square(60.0f, 60.0f, 1.0f), nullptr, WaterElement::kWaveSegment);
        GraphicsScene frame(kit.renderer);
        ASSERT_TRUE(AddToScene(frame));
        ASSERT_EQ(frame.GetRenderables().size(), 2u);
        std::vector<std::pair<const WaterType*, size_t>> batches;
        for (const RenderableEntry& entry : frame.GetRenderables())
        {
            const auto* batch = static_cast<const WaterRenderBatch*>(entry.renderable);
            size_t typed = 0;
            for (const WaterElement* element : batch->GetElements())
            {
                typed += element->GetWaterType() != nullptr ? 1 : 0;
                if (element->GetWaterType() != nullptr)
                {
                    EXPECT_EQ(element->GetWaterType(), batch->GetWaterType());
                }
            }
            batches.emplace_back(batch->GetWaterType(), typed);
            // Everything drawn frees the batch for the next frame.
            const_cast<WaterRenderBatch*>(batch)->RenderPass(RenderablePass(), RenderStyles::depth,
                                                             kit.canvas, frame);
        }
        // Which type comes first can depend on the insertion order, and the pairs sort by the
        // types' addresses. Sorting both lists the same way leaves just the grouping to compare.
        std::sort(batches.begin(), batches.end());
        std::vector<std::pair<const WaterType*, size_t>> expected = {{&lake, 2}, {&river, 1}};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(batches, expected);
        // The untyped shore piece rides with the first batch only.
        const auto* first = static_cast<const WaterRenderBatch*>(frame.GetRenderables()[0].renderable);
        // With the lake first that is 2 + 1 = 3 elements, with the river first 1 + 1 = 2.
        EXPECT_EQ(first->GetElements().size(), (first->GetWaterType() == &lake ? 2u : 1u) + 1u);
        frame.Release();
    }
    // Three frames asked for two batches each; without reuse the pool would hold six.
    EXPECT_EQ(water.GetRenderInterface().GetNumBatches(), 2u) << "drawn batches are reused";
}

// Two scenes are filled before either is drawn. The first still refers to its batch, so giving the
// same one to the second would replace what the first has yet to draw; the pool grows to two
// instead.
TEST_F(WaterBatchTest, ABatchNotYetDrawnIsNotHandedOutAgainAndStylesFollowReflectivity)
{
    Add(Square(20.0f, 20.0f, 2.0f), &lake);
    GraphicsScene first(kit.renderer);
    ASSERT_TRUE(AddToScene(first));
    GraphicsScene second(kit.renderer);
    ASSERT_TRUE(AddToScene(second));
    EXPECT_EQ(water.GetRenderInterface().GetNumBatches(), 2u);
    const auto* batch = static_cast<const WaterRenderBatch*>(second.GetRenderables()[0].renderable);
    // Passes run from 0 to 4, so pass 5 in the table below is one past the end and has no style
    // name.
    EXPECT_EQ(batch->GetNumRenderPasses(RenderStyles::emissive, RenderGenerationId()), 5);
    EXPECT_EQ(batch->GetRenderPassSortOrder(0, RenderStyles::emissive, 0, RenderGenerationId()), 4000);
    const ABBox box = batch->GetRenderPassBoundingBox();
    EXPECT_FLOAT_EQ(box.center.x, 20.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.z, 2.0f);

    // Reflections are off without the graphics engine: the plain styles.
    const struct
    {
        int pass;
        Name style;
        Name expected;
    } styles[] = {{0, RenderStyles::emissive, Name::Create("waterBlockStyle")},
                  {1, RenderStyles::emissive, Name::Create("waterPathStyle")},
                  {2, RenderStyles::emissive, Name::Create("blendStyle")},
                  {3, RenderStyles::emissive, Name::Create("bumpStyle")},
                  {5, RenderStyles::emissive, Name::noName},
                  {0, RenderStyles::fog, RenderStyles::fog}};
    for (const auto& s : styles)
    {
        EXPECT_EQ(batch->GetShaderStyle(s.pass, s.style, RenderGenerationId(), nullptr), s.expected)
            << s.pass;
    }
    first.Release();
    second.Release();
}

// A device whose dynamic vertex buffer keeps what was written, for reading the ripple quads.
class QuadDevice : public test::RecordingDevice
{
public:
    class Buffer : public RenderDynamicVertexBuffer
    {
    public:
        explicit Buffer(unsigned bytes) : data(bytes) {}
        unsigned GetSize() const override { return unsigned(data.size()); }
        // A request larger than the buffer gets null. A granted lock starts at byte 0, so a new
        // write replaces the old one from the front.
        void* Lock(unsigned bytes) override { return bytes <= data.size() ? data.data() : nullptr; }
        void Unlock() override {}
        void Bind(unsigned, unsigned) override {}
        std::vector<uint8_t> data;
    };
    RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned bytes) override
    {
        buffer = new Buffer(bytes);
        return buffer;
    }
    void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer** b) override
    {
        delete *b;
        *b = nullptr;
        buffer = nullptr;
    }
    // Copies the bytes out, since the vector holds raw bytes and no WaterVertex objects to refer
    // to. A ripple has four vertices, so slot 0 owns vertices 0 to 3. `i` must lie within the
    // buffer, and a buffer must exist.
    WaterVertex Vertex(unsigned i) const
    {
        WaterVertex v;
        std::memcpy(&v, buffer->data.data() + i * sizeof v, sizeof v);
        return v;
    }
    Buffer* buffer = nullptr;
};

TEST(WaterRipplesTest, RipplesGrowFadeAndEndInOneBufferOfQuads)
{
    QuadDevice device;
    WaterRipples ripples;
    ripples.SetRenderDevice(&device);
    ripples.CreateBuffers();
    ripples.CreateBuffers();
    EXPECT_EQ(device.CountCalls("DestroyIndexBuffer"), 1u) << "made again, not twice over";
    device.ClearCalls();
    ripples.CreateBuffers();
    ASSERT_NE(device.buffer, nullptr);
    // Room for 128 ripples of four vertices is 512 vertices, which makes 32 bytes a vertex.
    EXPECT_EQ(device.buffer->GetSize(), 16384u);
    // 128 quads of two triangles take 128 * 6 = 768 indices.
    EXPECT_EQ(device.CallsTo("CreateIndexBuffer"), std::vector<std::string>{"CreateIndexBuffer 768 2 ptr 0"});

    SRand(7);
    for (unsigned i = 0; i < WaterRipples::kMaxRipples; ++i)
    {
        ASSERT_TRUE(ripples.AddRipple(Vec3(10.0f, 2.0f, 20.0f), 0.0f, 4.0f)) << i;
    }
    EXPECT_FALSE(ripples.AddRipple(Vec3(), 0.0f, 4.0f)) << "the 129th is refused";
    // A copy, because the values from before the update are needed further down, after the slot
    // itself has changed.
    const WaterRipples::Ripple first = ripples.GetRipple(0);
    EXPECT_GE(first.radius, 0.3f);
    EXPECT_LE(first.radius, 0.7f);
    EXPECT_NEAR(first.maxRadius, 4.0f, 0.2f);
    EXPECT_NEAR(first.x, 10.0f, 0.21f);
    EXPECT_FLOAT_EQ(first.y, 2.01f);

    // Half a second adds 0.5 to the radius, a rate of one unit a second. From at most 0.7 that
    // gives 1.2, far below a size near 4, so no ripple ends yet.
    ripples.Update(500);
    EXPECT_EQ(ripples.GetNumLive(), 128u);
    const WaterRipples::Ripple grown = ripples.GetRipple(0);
    EXPECT_FLOAT_EQ(grown.radius, first.radius + 0.5f);
    const float half = grown.maxRadius * 0.5f;
    // Opacity rises linearly to 1 at half the full size and falls back to 0 at the full size. With
    // radius 1 and size 4, half is 2 and alpha 0.5. Here the radius is about 0.8 to 1.2 against a
    // half near 2, so the rising side is the one tested.
    const float alpha = grown.radius >= half ? 1.0f - (grown.radius - half) / half : grown.radius / half;
    // Slot 0's quad turns by angle 0 and is sized by the radius before the update.
    const float r = first.radius;
    const struct
    {
        float x, z, u, v;
    } corners[] = {{r, r, 1, 1}, {-r, r, 0, 1}, {-r, -r, 0, 0}, {r, -r, 1, 0}};
    for (unsigned k = 0; k < 4; ++k)
    {
        const WaterVertex v = device.Vertex(k);
        EXPECT_FLOAT_EQ(v.x, first.x + corners[k].x) << k;
        EXPECT_FLOAT_EQ(v.z, first.z + corners[k].z) << k;
        EXPECT_EQ(v.u, corners[k].u);
        EXPECT_EQ(v.v, corners[k].v);
        EXPECT_EQ(v.flowX, 1.0f);
        // Opacity sits in the top byte and is cut, not rounded: 0.5 * 255 = 127.5 becomes 127. It
        // follows the grown radius, unlike the corner positions above.
        EXPECT_EQ(v.color, uint32_t(int(alpha * 255.0f)) << 24);
    }

    // Every ripple reaches its size within four seconds and ends at the update after.
    ripples.Update(4000);
    // The long step takes slot 0 from at least 0.8 to at least 4.8, past a size of at most 4.2.
    // The ripple is dropped at the next update, so a second call is needed.
    ripples.Update(1);
    EXPECT_EQ(ripples.GetNumLive(), 0u);
    EXPECT_TRUE(ripples.AddRipple(Vec3(), 0.0f, 0.0f)) << "slots are free again";
    ripples.Update(1);
    EXPECT_EQ(ripples.GetNumLive(), 0u) << "a ripple whose size is below its start ends unseen";
}

// `side` is the unit tangent turned by a quarter: tangent (10, 0) gives side (0, 1), so a curve
// along x has its width along z. The tangent must not be zero, as its length is the divisor.
ControlPoint Point(float x, float z, float tx, float tz, float width)
{
    ControlPoint p;
    p.position = Vec2(x, z);
    p.tangent = Vec2(tx, tz);
    const float length = std::sqrt(tx * tx + tz * tz);
    p.side = Vec2(-tz / length, tx / length);
    p.width = width;
    return p;
}

TEST(WaterPathSegmentTest, SectionsCountsAndThePointTest)
{
    const struct
    {
        float length;
        // One section for each full four units of length, with 64 as the limit: 3.9 gives 0, 8
        // gives 2, and 1000 would give 250 but is held at 64.
        unsigned sections;
    } cases[] = {{3.9f, 0}, {8.0f, 2}, {40.0f, 10}, {1000.0f, 64}};
    for (const auto& c : cases)
    {
        WaterPathSegment segment;
        segment.CreateGeometry(Point(0, 0, c.length / 3, 0, 2), Point(c.length, 0, c.length / 3, 0, 2), 1.0f,
                               0, nullptr, nullptr);
        EXPECT_EQ(segment.GetNumSections(), c.sections) << c.length;
        if (c.sections > 0)
        {
            // Sections share the rows of 10 vertices between them, hence the + 1. Two sections
            // give 30 vertices and 40 indices. The indices form one strip, where n of them make n
            // - 2 triangles, so 38.
            EXPECT_EQ(segment.GetNumVertices(), 10 * (c.sections + 1));
            EXPECT_EQ(segment.GetNumIndices(), 20 * c.sections);
            EXPECT_EQ(segment.GetNumTriangles(), 20 * c.sections - 2);
        }
    }

    WaterPathSegment segment;
    const ControlPoint a = Point(0, 0, 10, 0, 3);
    const ControlPoint b = Point(30, 0, 10, 0, 3);
    // Starts outside the curve's range of 0 to 1, so a result left unwritten would show.
    float t = -1.0f;
    EXPECT_TRUE(segment.IsPointInSegment(Vec2(15, 1), a, b, t));
    EXPECT_NEAR(t, 0.5f, 0.05f);
    EXPECT_FALSE(segment.IsPointInSegment(Vec2(15, 4), a, b, t)) << "outside the width";
    EXPECT_FALSE(segment.IsPointInSegment(Vec2(-1, 0), a, b, t)) << "behind the start";
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(segment.IsPointInSegment(Vec2(31, 0), a, b, t)) << "past the end";
    EXPECT_NEAR(WaterPathSegment::FindCurveParameter(Vec2(7.5f, 0), a, b), 0.25f, 0.05f);
}

using WaterCurveDrawing = test::DrawerTest;

TEST_F(WaterCurveDrawing, TheEditorCurveIsADashedLineThroughTheSections)
{
    // Straight segments along +x: the curve point at t lies t of the way along.
    const struct
    {
        float length;
        unsigned sections;
        // Two vertices make a dash, and the stretch up to the next pair stays blank. The count
        // must be even and the last vertex is the curve's end, so an even number of sections
        // leaves out the last inner point: six sections skip 5/6 and the final dash runs from 4/6
        // to 1. Two sections skip 1/2, and no sections give one dash from start to end.
        std::vector<float> along; // the vertices' fractions of the length
    } cases[] = {
        {3.9f, 0, {0.0f, 1.0f}},
        {8.0f, 2, {0.0f, 1.0f}},
        {12.0f, 3, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {24.0f, 6, {0.0f, 1.0f / 6.0f, 2.0f / 6.0f, 3.0f / 6.0f, 4.0f / 6.0f, 1.0f}},
    };
    const Vec3 offset(100.0f, 2.0f, 50.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        WaterPathSegment segment;
        const ControlPoint a = Point(0, 0, c.length / 3, 0, 2);
        const ControlPoint b = Point(c.length, 0, c.length / 3, 0, 2);
        segment.CreateGeometry(a, b, 1.0f, 0, nullptr, nullptr);
        ASSERT_EQ(segment.GetNumSections(), c.sections);
        // Drops the previous case's lines, which would otherwise be counted again.
        mDevice.ClearBatches();
        {
            GraphicsPrimitiveDrawer drawer(*mCanvas);
            drawer.SetShader(mShader.get());
            drawer.SetCamera(nullptr, Camera(), mViewport);
            segment.DrawEditing(a, b, drawer, offset);
            drawer.Flush();
        }
        const std::vector<test::CapturingDevice::Vertex> lines = mDevice.VerticesOf(kRenderLineList);
        // Fatal on a mismatch, because the loop indexes `along` by the number of captured
        // vertices.
        ASSERT_EQ(lines.size(), c.along.size()) << "pairs of vertices, each pair one dash";
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NEAR(lines[i].position.x, offset.x + c.along[i] * c.length, 1e-4f) << i;
            EXPECT_EQ(lines[i].position.y, offset.y);
            EXPECT_NEAR(lines[i].position.z, offset.z, 1e-4f);
        }
    }
}

} // namespace
