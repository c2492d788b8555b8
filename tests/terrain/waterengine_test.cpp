// Water on a started headless engine: a registered type binding its parameters on the shader
// it loaded, and river segments building their ribbons on the engine's device.
#include "terrain/watercurve.h"
#include "terrain/waterpathsegment.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include "engine/math/intvec3.h"
#include "engine/math/ray.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "io/binarywriter.h"
#include "io/resourceloader.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsreflectionplane.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/noisetexture.h"
#include "render/reflectiongroup.h"
#include "render/renderablepass.h"
#include "render/renderstyles.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

// Takes water from registration to drawing on a headless engine, and reads the results back from
// shader parameters, vertex buffers, scenes and recorded draws. Types go to the manager, layers
// look them up by name, pieces enter a water's element space, and a batch fetched from a scene
// draws those pieces pass by pass. Small element subclasses stand in for real geometry and note
// what the batch did to them, while Lake paints real blocks through the editor path. The order
// matters throughout: the shader file is written before the type naming it is registered, and a
// water is initialised before it is given layers.
constexpr const char* kShaderFile = "shaders/water/recorded.ssh";

// Serves two records to the engine: the default splash effect, which the reference counting test
// caches, and the noise texture that the binding test needs.
class WaterEngineTest : public test::TerrainEngine
{
protected:
    WaterEngineTest()
        : TerrainEngine({{WaterType::kDefaultSplashEffect, "Class,Object,"},
                         {"records/noise/lake.dbr", "Class,NoiseTexture,size,8,"}})
    {
    }

    // A derived destructor runs before its base's, so the type manager goes down while the engine
    // underneath still exists. Types that a test left registered go with it.
    ~WaterEngineTest() override { WaterTypeManager::Destroy(); }

    // A shader declaring every parameter a water type binds, with one style.
    void WriteShader()
    {
        // The section carries the name of the running engine's own generation, so the shader picks
        // this section whichever generation the headless device reports.
        std::string text = std::string("section ") + mEngine->GetGraphicsEngine()->GetGenerationName() + "\n";
        text +=
            "parameter surfaceParams float3\nparameter waterColor float3\nparameter textureScale float2\n"
            "parameter textureDirection float2\nparameter textureScroll float\nparameter depthParams float4\n"
            "parameter textureOffset float2\nparameter reflectTexture texture\nstyle waterBlockStyle\npass\n"
            "style waterBlockReflectStyle\npass\nbind texture 0 param reflectTexture\n";
        std::vector<ShaderFileSection> sections;
        std::string error;
        // A fatal assertion in a helper returns from the helper alone. If parsing fails, the
        // calling test still goes on and fails later, when its shader has no parameters.
        ASSERT_TRUE(ParseShaderDescription(text, sections, error)) << error;
        WriteData(kShaderFile, BuildShaderFile(sections));
    }

    // Returns an empty vector for an unknown parameter, so that the comparison fails with readable
    // values instead of reading through null. The count must not exceed the number of floats in
    // the parameter.
    static std::vector<float> Floats(const GraphicsShader2& shader, const char* name, int count)
    {
        const float* value = shader.GetParameterElement(Name::Create(name), 0);
        return value != nullptr ? std::vector<float>(value, value + count) : std::vector<float>();
    }
};

TEST_F(WaterEngineTest, ARegisteredTypeBindsItsParametersOnItsShader)
{
    WriteShader();
    WaterType setup("Lava");
    setup.ShaderName() = kShaderFile;
    setup.Smoothness() = 2.0f;
    setup.Specularity() = 30.0f;
    setup.Reflectivity() = 0.5f;
    // Four components are set but three are compared below: the shader declares waterColor as
    // float3, so the alpha of 0.1 has no place in it.
    setup.WaterColor() = Color(0.25f, 0.5f, 0.75f, 0.1f);
    setup.TextureScale() = Vec2(16.0f, 8.0f);
    setup.Direction() = 90.0f;
    setup.ScrollSpeed() = 4.0f;
    setup.MinDepth() = 1.0f;
    setup.MaxDepth() = 3.0f;
    setup.MinDepthOpacity() = 0.2f;
    setup.MaxDepthOpacity() = 0.9f;
    WaterType* type = WaterTypeManager::Get().AddWaterType(setup);
    ASSERT_NE(type, nullptr);
    GraphicsShader2* shader = type->GetShader();
    ASSERT_NE(shader, nullptr);
    // The type hands out its shader before the file is necessarily loaded, and the parameters can
    // be read back only once it is available.
    shader->EnsureAvailable();

    const struct
    {
        IntVec3 offset;
        float x;
        // The expected offset is the block's offset divided by the texture scale, keeping just the
        // fraction and its sign. With scale (16, 8), -5 / 16 gives -0.3125, 40 / 16 = 2.5 gives
        // 0.5, 12 / 8 = 1.5 gives 0.5 and -20 / 8 = -2.5 gives -0.5.
        float z;
    } offsets[] = {{IntVec3(-5, 0, 0), -0.3125f, 0.0f},
                   {IntVec3(40, 0, 12), 0.5f, 0.5f},
                   {IntVec3(0, 0, -20), 0.0f, -0.5f}};
    for (const auto& o : offsets)
    {
        // Parameters are set and read back inside one Begin and End pair, and the loop binds the
        // same type three times to show that nothing but the offset changes.
        shader->Begin();
        type->SetShaderParams(o.offset);
        EXPECT_EQ(Floats(*shader, "surfaceParams", 3), (std::vector<float>{2.0f, 30.0f, 0.5f}));
        EXPECT_EQ(Floats(*shader, "waterColor", 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
        EXPECT_EQ(Floats(*shader, "textureScale", 2), (std::vector<float>{1.0f / 16.0f, 1.0f / 8.0f}));
        const std::vector<float> direction = Floats(*shader, "textureDirection", 2);
        ASSERT_EQ(direction.size(), 2u);
        // A direction of 90 degrees becomes the unit vector (0, 1). The cosine of 90 degrees is
        // not exactly zero in floating point, hence the tolerance.
        EXPECT_NEAR(direction[0], 0.0f, 1e-6f);
        EXPECT_NEAR(direction[1], 1.0f, 1e-6f);
        // The expected 0.25 equals the scroll speed 4 divided by the horizontal texture scale 16,
        // so the scroll is in texture repeats and not world units.
        EXPECT_EQ(Floats(*shader, "textureScroll", 1), std::vector<float>{0.25f});
        EXPECT_EQ(Floats(*shader, "depthParams", 4), (std::vector<float>{1.0f, 3.0f, 0.2f, 0.9f}));
        EXPECT_EQ(Floats(*shader, "textureOffset", 2), (std::vector<float>{o.x, o.z})) << o.offset.x;
        shader->End();
    }
    EXPECT_TRUE(WaterTypeManager::Get().ReleaseWaterType(type));
}

// A piece of water that notes the variant of each draw.
class NotingElement : public WaterElement
{
public:
    // Sets the bounding box by hand, since there is no geometry to derive it from and the element
    // space and the frustum test both work on it. The type may be null, as it is for the wave
    // piece.
    NotingElement(Kind kind, const WaterType* type, float x) : WaterElement(kind)
    {
        mBox = ABBox(Vec3(x, 0.0f, 20.0f), Vec3(2.0f, 1.0f, 2.0f));
        SetWaterType(type);
    }
    void Render(RenderDevice&, unsigned variant) override { draws.push_back(variant); }
    std::vector<unsigned> draws;
};

// Runs the batch through five passes for several render styles and compares the variants each
// piece was drawn with. Pass 0 belongs to the blocks, pass 1 to the path segments, and the three
// left over go to the waves as variants 0, 1 and 2.
TEST_F(WaterEngineTest, ABatchDrawsEachKindInItsPassAndTheShoreWavesInTheWavePasses)
{
    WriteShader();
    WriteData("shaders/water/waterwaves.ssh", "");
    WaterType setup("lake");
    setup.ShaderName() = kShaderFile;
    WaterType* type = WaterTypeManager::Get().AddWaterType(setup);
    ASSERT_NE(type, nullptr);
    type->GetShader()->EnsureAvailable();
    Water water(nullptr);
    water.Initialize(128, 128, nullptr, nullptr);
    const_cast<GraphicsShader2*>(water.GetWavesShader())->EnsureAvailable();
    // Loads still in flight are finished first, so the batch does not meet resources that are only
    // half there.
    mEngine->GetResourceLoader()->WaitForIdle();
    NotingElement block(WaterElement::kLayerBlock, type, 10.0f);
    NotingElement path(WaterElement::kPathSegment, type, 30.0f);
    NotingElement wave(WaterElement::kWaveSegment, nullptr, 50.0f);
    for (WaterElement* element : std::initializer_list<WaterElement*>{&block, &path, &wave})
    {
        water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), element);
    }
    Frustum view;
    // One plane is enough, but there must be one, as a frustum without planes shows nothing. This
    // one keeps what lies above y = -10, so the pieces around y = 0 are in view.
    view.AddPlane(Plane(Vec3(0, 1, 0), 10.0f));
    GraphicsCanvas& canvas = *mEngine->GetGraphicsEngine()->GetCanvas();

    const struct
    {
        Name style;
        // Emissive draws every kind, fog leaves out the waves, and depth draws nothing at all.
        std::vector<unsigned> block, path, wave;
    } cases[] = {
        {RenderStyles::emissive, {0}, {0}, {0, 1, 2}},
        {RenderStyles::fog, {0}, {0}, {}},
        {RenderStyles::depth, {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        // The pieces live across the cases, so the variants noted for the previous style have to
        // go first.
        block.draws.clear();
        path.draws.clear();
        wave.draws.clear();
        GraphicsScene scene(canvas.GetSceneRenderer());
        ASSERT_TRUE(water.GetRenderInterface().AddToScene(scene, nullptr, view));
        ASSERT_EQ(scene.GetRenderables().size(), 1u);
        // The cast holds because the assertion above found a single renderable, and the water's
        // render interface adds its pieces as one batch.
        const auto* batch = static_cast<const WaterRenderBatch*>(scene.GetRenderables()[0].renderable);
        // Offers every pass index under every style, so a piece that drew in a pass of another
        // kind would show up as an extra entry in its list.
        for (uint32_t p = 0; p < 5; ++p)
        {
            RenderablePass pass;
            pass.passIndex = p;
            batch->RenderPass(pass, c.style, canvas, scene);
        }
        EXPECT_TRUE(batch->IsRendered());
        EXPECT_EQ(block.draws, c.block);
        EXPECT_EQ(path.draws, c.path);
        // The untyped shore piece rides with the batch and draws once per wave pass.
        EXPECT_EQ(wave.draws, c.wave);
        scene.Release();
    }

    // The reflecting styles need reflections on and a type that reflects.
    const struct
    {
        bool enabled;
        float reflectivity;
        const char* block;
        // Only the first row has both conditions. The second has reflections on but a type with
        // reflectivity 0, the third a reflecting type with reflections off, and both fall back to
        // the plain styles.
        const char* path;
    } styles[] = {{true, 1.0f, "waterBlockReflectStyle", "waterPathReflectStyle"},
                  {true, 0.0f, "waterBlockStyle", "waterPathStyle"},
                  {false, 1.0f, "waterBlockStyle", "waterPathStyle"}};
    for (const auto& s : styles)
    {
        mEngine->GetGraphicsEngine()->EnableReflections(s.enabled);
        // Changes the registered type in place, so the batch has to look at the current value when
        // it is asked for a style.
        type->Reflectivity() = s.reflectivity;
        GraphicsScene scene(canvas.GetSceneRenderer());
        ASSERT_TRUE(water.GetRenderInterface().AddToScene(scene, nullptr, view));
        const GraphicsRenderable* batch = scene.GetRenderables()[0].renderable;
        EXPECT_EQ(batch->GetShaderStyle(0, RenderStyles::emissive, RenderGenerationId(), nullptr),
                  Name::Create(s.block));
        EXPECT_EQ(batch->GetShaderStyle(1, RenderStyles::emissive, RenderGenerationId(), nullptr),
                  Name::Create(s.path));
        batch->RenderPass(RenderablePass(), RenderStyles::emissive, canvas, scene);
        scene.Release();
    }
    // The pieces were declared after the water and are therefore destroyed before it, so they
    // leave its element space while both still exist.
    for (WaterElement* element : std::initializer_list<WaterElement*>{&block, &path, &wave})
    {
        water.GetElementSpace()->Remove(nullptr, element);
    }
    water.GetRenderInterface().Destroy();
    EXPECT_TRUE(WaterTypeManager::Get().ReleaseWaterType(type));
}

// Counts the live objects after flushing the pending ones. A released object can wait for
// destruction, and without the flush it would still be counted.
size_t LiveObjects()
{
    ObjectManager* objects = ObjectManager::Get();
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    mem::vector<const Object*> live;
    objects->GetObjectList(live);
    return live.size();
}

// Compares object counts around scopes. The count sees records and not references, so a reference
// too many or too few shows up only once the types have gone out of scope.
TEST_F(WaterEngineTest, ATypeGivesBackOnlyTheSplashEffectsItCached)
{
    const size_t before = LiveObjects();
    {
        WaterType plain("plain");
        // The round trip through a buffer matters, because loading is what makes the type cache
        // its effects: the count rises by one after Load.
        BinaryWriter writer;
        plain.Save(writer);
        WaterType loaded;
        BinaryReader reader(writer.GetBuffer(), writer.GetLength());
        ASSERT_TRUE(loaded.Load(reader));
        EXPECT_EQ(LiveObjects(), before + 1) << "the three default effects share one cached record";
        WaterType copy(loaded);
        EXPECT_EQ(LiveObjects(), before + 1);
    }
    EXPECT_EQ(LiveObjects(), before) << "every reference taken was given back";

    // A type that took no reference gives none back, whatever its effect names became.
    Object* held = ObjectManager::Get()->CacheObject(WaterType::kDefaultSplashEffect);
    ASSERT_NE(held, nullptr);
    {
        WaterType named("named");
        WaterType assigned;
        assigned = named;
        // Gives the type the name of a cached record without caching it, the case where the name
        // alone is no proof of a reference.
        assigned.WakeSplashEffect() = WaterType::kDefaultSplashEffect;
    }
    EXPECT_EQ(LiveObjects(), before + 1) << "the test's own reference still holds the record";
    // Hands back the reference taken by CacheObject, which brings the count to where the test
    // began.
    ObjectManager::Get()->Release(WaterType::kDefaultSplashEffect);
    EXPECT_EQ(LiveObjects(), before);
}

// Builds a control point heading along x with its side along z, so the curve between two of them
// is a straight line and its length can be read off the x values.
ControlPoint Point(float x, float z, float width)
{
    ControlPoint p;
    p.position = Vec2(x, z);
    p.tangent = Vec2(4.0f, 0.0f);
    p.side = Vec2(0.0f, 1.0f);
    p.width = width;
    return p;
}

// Builds straight ribbons and reads the packed vertex colours: the fade sits in the top byte, the
// depth in the low 16 bits as whole units times 256 plus a fraction.
TEST_F(WaterEngineTest, RiverSegmentsFadeAtThePathsEndsAndKeepTheDepth)
{
    const struct
    {
        float length;
        unsigned flags;
        std::vector<uint32_t> alphas;
    } cases[] = {
        {16.0f, WaterPathSegment::kStartsPath | WaterPathSegment::kEndsPath, {0, 127, 255, 127, 0}},
        {16.0f, WaterPathSegment::kStartsPath, {0, 127, 255, 255, 255}},
        {16.0f, WaterPathSegment::kEndsPath, {255, 255, 255, 127, 0}},
        {4.5f, WaterPathSegment::kStartsPath | WaterPathSegment::kEndsPath, {0, 127}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        WaterPathSegment segment;
        segment.CreateGeometry(Point(0, 0, 2), Point(c.length, 0, 2), 300.0f, c.flags, nullptr, nullptr);
        // There is one more row than there are sections, since each section lies between two rows.
        ASSERT_EQ(segment.GetNumSections() + 1, c.alphas.size());
        const auto& vertices = segment.GetVertices();
        // Each row has ten vertices across the river, so vertex 10 * i is on one bank of row i and
        // 10 * i + 9 on the other.
        ASSERT_EQ(vertices.size(), 10 * c.alphas.size());
        for (size_t i = 0; i < c.alphas.size(); ++i)
        {
            EXPECT_EQ(vertices[10 * i].color >> 24, c.alphas[i]) << "section " << i;
            // A depth of 300 is held at 255 with no fraction, which gives 255 * 256 and keeps it
            // from spilling into the bits above.
            EXPECT_EQ(vertices[10 * i + 9].color & 0xFFFF, 255u * 256u) << "300 units up keeps depth 255";
        }
        // The banks lie the width either side of the centre, all at the height.
        EXPECT_FLOAT_EQ(vertices[0].z, 2.0f);
        EXPECT_FLOAT_EQ(vertices[9].z, -2.0f);
        EXPECT_FLOAT_EQ(vertices[0].y, 300.0f);
        const ABBox& box = segment.GetBoundingBox();
        EXPECT_FLOAT_EQ(box.center.y, 300.0f);
        EXPECT_FLOAT_EQ(box.halfExtents.y, 1.0f);
        EXPECT_NEAR(box.halfExtents.z, 2.0f, 1e-4f);
    }

    WaterPathSegment below;
    below.CreateGeometry(Point(0, 0, 2), Point(16, 0, 2), -3.0f, 0, nullptr, nullptr);
    EXPECT_EQ(below.GetVertices()[0].color & 0xFFFF, 0u) << "under the ground stores 0";
    WaterPathSegment partial;
    partial.CreateGeometry(Point(0, 0, 2), Point(16, 0, 2), 2.5f, 0, nullptr, nullptr);
    // A depth of 2.5 is stored as 2 in the high byte and half of 255, cut to 127, in the low one.
    EXPECT_EQ(partial.GetVertices()[0].color & 0xFFFF, 2u * 256u + 127u);

    // Too short a curve keeps the ribbon it had.
    ControlPoint near = Point(3, 0, 2);
    ControlPoint start = Point(0, 0, 2);
    near.tangent = start.tangent = Vec2(1.0f, 0.0f);
    // The curve is about 3 long, less than one section. The section count drops to 0, yet the 50
    // vertices of the earlier ribbon, five rows of ten, remain at height 2.5 and not 9.
    partial.CreateGeometry(start, near, 9.0f, 0, nullptr, nullptr);
    EXPECT_EQ(partial.GetNumSections(), 0u);
    EXPECT_EQ(partial.GetNumVertices(), 50u);
    EXPECT_FLOAT_EQ(partial.GetVertices()[0].y, 2.5f);
}

} // namespace

namespace
{

// A 90 x 90 water with a lake of type "Lakes/Clear" at height 3 painted over its middle.
struct Lake
{
    // The type is created before the layer that looks it up by name, in another letter case here,
    // and the water is initialised before it takes a layer. Editor mode belongs to the whole
    // engine, so it is on just for the painting.
    explicit Lake(Engine& engine) : water(nullptr)
    {
        type = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
        water.Initialize(90, 90, nullptr, nullptr);
        engine.SetEditorMode(true);
        layer = water.AddWaterLayer("lakes/CLEAR", 3.0f);
        layer->EditorUpdateArea(Vec3(45.0f, 0.0f, 45.0f), 20.0f, true);
        engine.SetEditorMode(false);
    }
    // Gives back the reference that CreateWaterType handed to the constructor.
    ~Lake() { WaterTypeManager::Get().ReleaseWaterType(type); }
    Water water;
    WaterType* type;
    WaterLayer* layer;
};

} // namespace

// Fills, empties and refills the slots. The layer count is one past the last slot in use as seen
// at removal, so it can include empty slots.
TEST_F(WaterEngineTest, LayerSlotsCountByTheLastAndRefuseThe129th)
{
    WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    Water water(nullptr);
    // Without Initialize there is nothing to hold a layer, and the call answers with null.
    EXPECT_EQ(water.AddWaterLayer("lakes/clear", 1.0f), nullptr) << "not initialised";
    water.Initialize(90, 90, nullptr, nullptr);
    WaterLayer* layers[3];
    for (unsigned i = 0; i < 3; ++i)
    {
        layers[i] = water.AddWaterLayer("Lakes/Clear", float(i));
        ASSERT_NE(layers[i], nullptr);
    }
    // The pointer is passed by reference and comes back null, so the caller is not left with the
    // address of a removed layer.
    water.RemoveWaterLayer(layers[1]);
    EXPECT_EQ(layers[1], nullptr);
    EXPECT_EQ(water.GetNumLayers(), 3u) << "a middle slot leaves the count";
    water.RemoveWaterLayer(layers[2]);
    EXPECT_EQ(water.GetNumLayers(), 2u);
    // Slot 1 was emptied earlier, but removing the last layer lowered the count by one only, from
    // 3 to 2. Emptying slot 0, which is not the last, leaves it there.
    water.RemoveWaterLayer(layers[0]);
    EXPECT_EQ(water.GetNumLayers(), 2u) << "lower empty slots are not skipped";
    EXPECT_EQ(water.GetLayer(0), nullptr);
    EXPECT_EQ(water.GetLayer(5), nullptr);

    for (unsigned i = 0; i < 128; ++i)
    {
        // All slots are empty by now, and new layers take the lowest free one, so layer i lands in
        // slot i and the lookup below finds height 5 in slot 5. No type is named rivers/mud, yet
        // its layer is still made and uses up slot 7.
        EXPECT_NE(water.AddWaterLayer(i == 7 ? "rivers/mud" : "lakes/clear", float(i)), nullptr);
    }
    EXPECT_EQ(water.AddWaterLayer("lakes/clear", 200.0f), nullptr);
    EXPECT_EQ(water.FindLayer("LAKES/Clear", 5.0f), water.GetLayer(5)) << "any case";
    EXPECT_EQ(water.FindLayer("lakes/clear", 5.001f), nullptr) << "exact height";
    EXPECT_EQ(water.FindLayer("rivers/mud", 7.0f), nullptr) << "a layer without a type is skipped";
}

TEST_F(WaterEngineTest, RaysHitTheNearestWaterUnlessItsSurfaceIsIgnored)
{
    Lake lake(*mEngine);
    Intersection hit;
    const Ray down(Vec3(45.0f, 10.0f, 45.0f), Vec3(0.0f, -1.0f, 0.0f));
    struct Case
    {
        int ignored;
        int surface; // the type's own
        // An ignored surface of 0 gives no hit even with a type surface of 7. An ignored 7 hides
        // the lake while the type's own surface is 7, but not once it is 9.
        bool hits;
    } cases[] = {{0, 7, false}, {7, 7, false}, {7, 9, true}, {100, 7, true}};
    for (const Case& c : cases)
    {
        lake.type->GetPhysicsSurface() = static_cast<PhysicsSurface>(c.surface);
        EXPECT_EQ(lake.water.GetIntersection(down, hit, static_cast<PhysicsSurface>(c.ignored), 100.0f),
                  c.hits)
            << c.ignored << " " << c.surface;
        if (c.hits)
        {
            // The ray starts at height 10 and the lake lies at 3, so it travels 7.
            EXPECT_EQ(hit.distance, 7.0f);
            EXPECT_EQ(hit.point, Vec3(45.0f, 3.0f, 45.0f));
            EXPECT_EQ(int(hit.surface), 7) << "always reported as water";
        }
    }
    // The brush of radius 20 around (45, 45) does not reach (5, 5), so the ray finds no water
    // although a layer exists.
    EXPECT_FALSE(lake.water.GetIntersection(Ray(Vec3(5.0f, 10.0f, 5.0f), Vec3(0.0f, -1.0f, 0.0f)), hit,
                                            static_cast<PhysicsSurface>(100), 100.0f))
        << "no water painted there";

    Vec3 surface, velocity;
    const WaterType* type = nullptr;
    lake.type->ScrollSpeed() = 2.0f;
    lake.type->Direction() = 90.0f;
    ASSERT_TRUE(lake.water.GetWaterPointInfo(Vec3(45.0f, 1.0f, 45.0f), surface, velocity, type));
    EXPECT_EQ(surface, Vec3(45.0f, 3.0f, 45.0f));
    // A scroll speed of 2 at 90 degrees flows entirely along z.
    EXPECT_NEAR(velocity.z, 2.0f, 1e-5f);
    EXPECT_EQ(type, lake.type);
    EXPECT_FALSE(lake.water.GetWaterPointInfo(Vec3(45.0f, 4.0f, 45.0f), surface, velocity, type))
        << "only water above the point counts";
}

// The surface is at 3. Points 1.5 above or below it are accepted and points 2.5 away are refused.
// The result tells whether water was near, not whether a ripple began: strength 0.5 at the surface
// returns true and starts none.
TEST_F(WaterEngineTest, RipplesStartJustAboveAndBelowTheSurfaceWithStrength)
{
    struct Case
    {
        float y;
        float strength;
        bool made;
        unsigned ripples;
    } cases[] = {{5.5f, 1.0f, false, 0}, {4.5f, 1.0f, true, 1},  {3.0f, 1.0f, true, 1},
                 {1.5f, 2.0f, true, 1},  {0.5f, 1.0f, false, 0}, {3.0f, 0.5f, true, 0}};
    for (const Case& c : cases)
    {
        // A new lake for each case keeps ripples of an earlier case out of the count.
        Lake fresh(*mEngine);
        EXPECT_EQ(fresh.water.CreateRipple(Vec3(45.0f, c.y, 45.0f), 1.0f, c.strength, 2), c.made) << c.y;
        unsigned started = 0;
        for (unsigned slot = 0; slot < 128; ++slot)
        {
            started += fresh.water.GetRipples().GetRipple(slot).active ? 1 : 0;
        }
        EXPECT_EQ(started, c.ripples) << c.y;
    }
}

TEST_F(WaterEngineTest, ADeviceResetRebuildsBlocksAndASaveCleanupKeepsTheLake)
{
    Lake lake(*mEngine);
    const unsigned blocks = lake.layer->GetNumBlocks();
    ASSERT_GT(blocks, 0u);
    // This layer is never painted, so it has no blocks and takes slot 1, right after the lake.
    WaterLayer* empty = lake.water.AddWaterLayer("lakes/clear", 8.0f);
    ASSERT_NE(empty, nullptr);
    lake.water.PreDeviceReset();
    lake.water.PostDeviceReset();
    // Cleanup drops the unpainted layer, and since it was the last slot the count falls from 2 to
    // 1.
    lake.water.Cleanup();
    EXPECT_EQ(lake.water.GetLayer(0), lake.layer);
    EXPECT_EQ(lake.layer->GetNumBlocks(), blocks) << "outside the editor the static blocks stay";
    EXPECT_EQ(lake.water.GetLayer(1), nullptr) << "a layer without water goes";
    EXPECT_EQ(lake.water.GetNumLayers(), 1u);
}

// Adds a second painted layer that does not reflect, then checks that the renderer receives a
// single group holding the lake's own plane.
TEST_F(WaterEngineTest, EachReflectingLayerRegistersOnePlaneWidenedByItsVisibleBlocks)
{
    Lake lake(*mEngine);
    WaterType* dull = WaterTypeManager::Get().CreateWaterType("Lakes/Dull");
    dull->Reflectivity() = 0.0f;
    mEngine->SetEditorMode(true);
    WaterLayer* matte = lake.water.AddWaterLayer("lakes/dull", 6.0f);
    matte->EditorUpdateArea(Vec3(45.0f, 0.0f, 45.0f), 20.0f, true);
    mEngine->SetEditorMode(false);

    Region region(ABBox(Vec3(45.0f, 0.0f, 45.0f), Vec3(100.0f, 100.0f, 100.0f)));
    GraphicsMTRenderer& renderer = mEngine->GetGraphicsEngine()->GetCanvas()->GetSceneRenderer();
    Frustum view;
    view.AddPlane(Plane(Vec3(0, 1, 0), 20.0f));
    // An invented address that serves only as a non-null mark. The field has to be overwritten
    // with null, and the pointer must not be followed.
    RenderSurface* stale = reinterpret_cast<RenderSurface*>(uintptr_t(16));
    lake.layer->GetReflectionPlane().reflection = stale;
    lake.water.AddReflectionPlanes(renderer, &region, view);
    EXPECT_EQ(lake.layer->GetReflectionPlane().reflection, nullptr) << "surfaces are cleared each frame";
    ASSERT_EQ(renderer.GetReflectionGroups().size(), 1u) << "the matte layer reflects nothing";
    const ReflectionGroup& group = *renderer.GetReflectionGroups()[0];
    ASSERT_EQ(group.planes.size(), 1u);
    EXPECT_EQ(group.planes[0], &lake.layer->GetReflectionPlane());
    EXPECT_EQ(lake.layer->GetReflectionPlane().region, &region);
    // The plane satisfies normal · point + d = 0, so a surface facing up at height 3 has d = -3.
    EXPECT_EQ(group.plane.d, -3.0f);
    // Blocks are 9 units wide. The brush covers x from 25 to 65, which falls in columns 2 to 7, so
    // the bounds run from 2 * 9 = 18 to 8 * 9 = 72.
    EXPECT_EQ(group.bounds.GetMin().x, 18.0f) << "widened by the visible blocks, columns 2 to 7";
    EXPECT_EQ(group.bounds.GetMax().x, 72.0f);
    // The group points at the plane inside the lake's layer, while the renderer belongs to the
    // engine's canvas and outlives the lake, so the groups are dropped first.
    renderer.Reset();
    WaterTypeManager::Get().ReleaseWaterType(dull);
}

TEST_F(WaterEngineTest, FrustaFindEachVisiblePieceOnceAndTheFrameMovesTheRipples)
{
    Lake lake(*mEngine);
    // Collects the visible pieces into a standard vector, so that size and membership can be
    // compared directly.
    const auto find = [&](const std::vector<Frustum>& frusta)
    {
        mem::vector<WaterElement*> found;
        lake.water.GetBlocksInFrustum(found, frusta.data(), unsigned(frusta.size()));
        return std::vector<WaterElement*>(found.begin(), found.end());
    };
    const Frustum everywhere = test::BoxFrustum(Vec3(-10.0f, -10.0f, -10.0f), Vec3(100.0f, 10.0f, 100.0f));
    const Frustum west = test::BoxFrustum(Vec3(-10.0f, -10.0f, -10.0f), Vec3(30.0f, 10.0f, 100.0f));
    const std::vector<WaterElement*> all = find({everywhere});
    ASSERT_EQ(all.size(), lake.layer->GetNumBlocks());
    const std::vector<WaterElement*> western = find({west});
    ASSERT_FALSE(western.empty());
    EXPECT_LT(western.size(), all.size());
    for (const WaterElement* element : all)
    {
        const bool inWest = std::find(western.begin(), western.end(), element) != western.end();
        // A piece counts as western when its box reaches back to x = 30 or less, so one that
        // merely crosses the edge is found too.
        EXPECT_EQ(inWest, element->GetBoundingBox().GetMin().x <= 30.0f);
    }
    EXPECT_EQ(find({west, west}).size(), western.size()) << "each piece once over several frusta";
    EXPECT_TRUE(find({Frustum()}).empty()) << "a frustum without planes shows nothing";
    Water uninitialised(nullptr);
    mem::vector<WaterElement*> none;
    uninitialised.GetBlocksInFrustum(none, &everywhere, 1);
    EXPECT_TRUE(none.empty());

    // The pre-load finds the pieces and has nothing to queue: their types queued theirs.
    ResourceLoader& loader = *mEngine->GetResourceLoader();
    loader.WaitForIdle();
    // With the loader idle and paused, its queues change only if the pre-load adds to them. It has
    // to be resumed afterwards, or later loads would stay waiting.
    loader.Pause();
    const unsigned queued[2] = {loader.GetQueueLength(kResourcePriorityHigh),
                                loader.GetQueueLength(kResourcePriorityLow)};
    lake.water.PreLoadFrustums(&everywhere, 1);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityHigh), queued[0]);
    EXPECT_EQ(loader.GetQueueLength(kResourcePriorityLow), queued[1]);
    loader.Resume();

    ASSERT_TRUE(lake.water.GetRipples().AddRipple(Vec3(45.0f, 3.0f, 45.0f), 0.0f, 8.0f));
    const float start = lake.water.GetRipples().GetRipple(0).radius;
    lake.water.Update(0);
    EXPECT_EQ(lake.water.GetRipples().GetRipple(0).radius, start) << "no time, no step";
    lake.water.Update(500);
    // A step of 500 widens the radius by 0.5, so it grows by 1 for every 1000 of elapsed time.
    EXPECT_FLOAT_EQ(lake.water.GetRipples().GetRipple(0).radius, start + 0.5f);
    EXPECT_EQ(lake.water.GetRipples().GetNumLive(), 1u);
}

// A piece of water that notes, when it draws, whether its type was bound since the last piece
// drew (binding flags the type's noise texture for an update) and the reflection texture the
// type's pass put on stage 0.
class ProbingElement : public WaterElement
{
public:
    // The box is set directly so that the piece can be placed in a chosen quadrant of the element
    // space.
    ProbingElement(const WaterType& type, float x, float z) : WaterElement(kLayerBlock)
    {
        mBox = ABBox(Vec3(x, 0.0f, z), Vec3(2.0f, 1.0f, 2.0f));
        SetWaterType(&type);
    }
    void Render(RenderDevice& device, unsigned) override
    {
        const NoiseTexture* noise = GetWaterType()->GetNoiseTexture();
        bound = noise->GetNeedsUpdate();
        // Clears the flag after reading it, so the next piece sees it raised only if the type was
        // bound again in between.
        noise->SetNeedsUpdate(false);
        reflection = device.GetTexture(0);
    }
    bool bound = false;
    const RenderTexture* reflection = nullptr;
};

TEST_F(WaterEngineTest, ABatchBindsItsTypeAndReflectionAgainOnlyWhenTheyChange)
{
    WriteShader();
    WaterType setup("lake");
    setup.ShaderName() = kShaderFile;
    setup.Reflectivity() = 1.0f;
    // The probes read the update flag of this texture without a null check, so the type must name
    // a noise record that the fixture provides.
    setup.NoiseTextureName() = "records/noise/lake.dbr";
    WaterType* type = WaterTypeManager::Get().AddWaterType(setup);
    ASSERT_NE(type, nullptr);
    type->GetShader()->EnsureAvailable();
    ASSERT_NE(type->GetNoiseTexture(), nullptr);
    mEngine->GetGraphicsEngine()->EnableReflections(true);
    Water water(nullptr);
    water.Initialize(128, 128, nullptr, nullptr);
    mEngine->GetResourceLoader()->WaitForIdle();

    // Three pieces in three quadrants, drawn in that order: the first two without a reflection
    // of their own, the third reflecting a surface.
    RenderDevice& device = *mEngine->GetGraphicsEngine()->GetRenderDevice();
    RenderSurface* surface = device.CreateRenderSurface(8, 8, kRenderFormatColor32, kRenderFormatNone, false);
    ASSERT_NE(surface, nullptr);
    GraphicsReflectionPlane plane;
    plane.reflection = surface;
    // The water is 128 wide, so its quadrants meet at 64: 20 and 100 lie on opposite sides. This
    // fixes the drawing order that the expectations on first, second and third depend on.
    ProbingElement first(*type, 20.0f, 20.0f);
    ProbingElement second(*type, 100.0f, 20.0f);
    ProbingElement third(*type, 20.0f, 100.0f);
    third.SetReflectionSource(&plane);
    for (WaterElement* element : std::initializer_list<WaterElement*>{&first, &second, &third})
    {
        water.GetElementSpace()->Insert(water.GetElementSpace()->GetRoot(), element);
    }
    GraphicsCanvas& canvas = *mEngine->GetGraphicsEngine()->GetCanvas();
    GraphicsScene scene(canvas.GetSceneRenderer());
    const Frustum view = test::BoxFrustum(Vec3(0.0f, -10.0f, 0.0f), Vec3(128.0f, 10.0f, 128.0f));
    ASSERT_TRUE(water.GetRenderInterface().AddToScene(scene, nullptr, view));
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    // The style the renderer begins for pass 0 under the emissive style.
    GraphicsShader2& shader = *type->GetShader();
    // Drawing a pass directly skips the renderer, which would normally begin the style, so the
    // test brackets the call with Begin and End itself.
    ASSERT_TRUE(shader.Begin(shader.FindStyleByName(Name::Create("waterBlockReflectStyle"))));
    scene.GetRenderables()[0].renderable->RenderPass(RenderablePass(), RenderStyles::emissive, canvas, scene);
    shader.End();

    EXPECT_TRUE(first.bound);
    EXPECT_FALSE(second.bound) << "the same type and reflection stay bound";
    EXPECT_TRUE(third.bound) << "another reflection binds the type again";
    EXPECT_EQ(second.reflection, first.reflection);
    // The third piece must see the texture of the surface its own plane holds, which shows that
    // the rebinding used the new reflection.
    EXPECT_EQ(third.reflection, surface->GetTexture());
    scene.Release();
    for (WaterElement* element : std::initializer_list<WaterElement*>{&first, &second, &third})
    {
        water.GetElementSpace()->Remove(nullptr, element);
    }
    // Destroyed once the scene is released and the piece that reflects it has left the element
    // space.
    device.DestroySurface(&surface);
    // Reflections are a setting of the whole graphics engine, so they are switched off again after
    // use.
    mEngine->GetGraphicsEngine()->EnableReflections(false);
    EXPECT_TRUE(WaterTypeManager::Get().ReleaseWaterType(type));
}

// Draws five live ripples through a recording device and checks that they share a single draw
// call.
TEST_F(WaterEngineTest, EveryRippleDrawsInOneCall)
{
    std::vector<ShaderFileSection> sections;
    std::string error;
    ASSERT_TRUE(
        ParseShaderDescription(std::string("section ") + mEngine->GetGraphicsEngine()->GetGenerationName() +
                                   "\nparameter objectToScreenMatrix float4x4\nstyle emissiveStyle 30\n"
                                   "pass\nstyle fogStyle 31\npass\n",
                               sections, error))
        << error;
    WriteData("shaders/water/waterripple.ssh", BuildShaderFile(sections));
    Water water(nullptr);
    water.Initialize(64, 64, nullptr, nullptr);
    WaterRipples& ripples = water.GetRipples();
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(ripples.AddRipple(Vec3(float(10 * i), 1.0f, 20.0f), 0.0f, 4.0f));
    }
    water.Update(100);
    ASSERT_EQ(ripples.GetNumLive(), 5u);
    EXPECT_EQ(ripples.GetRenderPassSortOrder(0, RenderStyles::emissive, 0, RenderGenerationId()), 30);
    EXPECT_EQ(ripples.GetRenderPassSortOrder(0, Name::Create("noStyle"), 0, RenderGenerationId()), 0);

    // The ripples draw through a canvas on this separate device, so the record holds their draws
    // and none from the engine's own.
    test::RecordingDevice recorder(HeadlessDeviceConfig{});
    GraphicsCanvas canvas(&recorder, nullptr);
    GraphicsScene scene(canvas.GetSceneRenderer());
    auto* shader = const_cast<GraphicsShader2*>(ripples.GetShader2(0, RenderStyles::emissive));
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(RenderStyles::emissive)));
    ripples.RenderPass(RenderablePass(), RenderStyles::emissive, canvas, scene);
    shader->End();
    const std::vector<test::RecordingDevice::DrawRecord>& draws = recorder.Draws();
    ASSERT_EQ(draws.size(), 1u) << "one draw for every live ripple";
    EXPECT_EQ(draws[0].type, kRenderTriangleList);
    // Each ripple is a quad of four vertices and two triangles, so five ripples make 20 vertices
    // and 10 triangles.
    EXPECT_EQ(draws[0].vertexCount, 20);
    EXPECT_EQ(draws[0].primitiveCount, 10);
}
