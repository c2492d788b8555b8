// Water types read from records of every version and written back, their opacity ramp and
// velocity, the refusal of records that are cut short, and the registry that shares them by
// name across threads.
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include "engine/core/asciicase.h"
#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsnoisegen.h"
#include "render/noisetexture.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// A record as a writer of the given version laid it out; strings as given, not normalised.
struct RecordText
{
    uint32_t version = 4;
    std::string name = "Lakes\\Clear Lake";
    std::string sky = "Level Art\\Sky.TEX";
    std::string shader = "Shaders\\Water\\Lake.SSH";
    std::vector<std::pair<std::string, std::string>> textures = {{"foamTexture", "Level Art\\Foam.TEX"}};
    std::string noise = "Records\\Noise.DBR";
    // Three effects, then three textures, both in the order wake, object, body. The strings carry
    // no tags in the record, so their position alone says which is which.
    std::vector<std::string> splashes = {"Records\\Wake.dbr", "Records\\Object.dbr", "Records\\Body.dbr",
                                         "Art\\Wake.tex",     "Art\\Object.tex",     "Art\\Body.tex"};
    uint32_t surface = 5;

    // The fixed part comes first: a 4-byte version and 14 floats make 60 bytes, so the name's
    // length word is at offset 60, which the test of damaged records relies on. What follows the
    // name depends on the version.
    std::string Bytes() const
    {
        BinaryWriter writer;
        writer.WriteUInt32(version);
        // Float i holds i + 0.5, so a field read from the wrong position shows up as a wrong
        // value: the direction is at index 8 and must load as 8.5. Halves are exact in binary,
        // which allows exact comparison.
        for (int i = 0; i < 14; ++i)
        {
            writer.WriteFloat(float(i) + 0.5f);
        }
        writer.WriteString(name);
        // Version 1 has a sky texture where later versions have the shader name and a counted
        // texture list.
        if (version == 1)
        {
            writer.WriteString(sky);
        }
        else
        {
            writer.WriteString(shader);
            writer.WriteUInt32(uint32_t(textures.size()));
            for (const auto& [textureName, file] : textures)
            {
                writer.WriteString(textureName);
                writer.WriteString(file);
            }
        }
        writer.WriteString(noise);
        if (version >= 3)
        {
            for (const std::string& splash : splashes)
            {
                writer.WriteString(splash);
            }
        }
        if (version >= 4)
        {
            writer.WriteUInt32(surface);
        }
        // Built from pointer and length, as the bytes contain zeros that would end a C string.
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }
};

bool LoadBytes(WaterType& type, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return type.Load(reader);
}

// Joins name and file as "foamTexture=level art/foam.tex" in the type's order, so one comparison
// covers count, order, names and files.
std::vector<std::string> TextureList(const WaterType& type)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < type.GetNumTextures(); ++i)
    {
        out.push_back(type.GetTextureName(i) + "=" + type.GetTextureFile(i));
    }
    return out;
}

std::vector<std::string> Splashes(const WaterType& type)
{
    return {type.WakeSplashEffect(),  type.ObjectSplashEffect(),  type.BodySplashEffect(),
            type.WakeSplashTexture(), type.ObjectSplashTexture(), type.BodySplashTexture()};
}

// One default effect serves wake, object and body, while the textures have a default each. Records
// below version 3 carry no splashes and end up with these.
const std::vector<std::string> kDefaultSplashes = {
    WaterType::kDefaultSplashEffect, WaterType::kDefaultSplashEffect,  WaterType::kDefaultSplashEffect,
    WaterType::kDefaultWakeTexture,  WaterType::kDefaultObjectTexture, WaterType::kDefaultBodyTexture};
const std::vector<std::string> kStoredSplashes = {"records/wake.dbr", "records/object.dbr",
                                                  "records/body.dbr", "art/wake.tex",
                                                  "art/object.tex",   "art/body.tex"};

TEST(WaterTypeTest, RecordsOfEveryVersionLoadWithNormalisedNamesDefaultsAndTheSurfaceRule)
{
    struct Case
    {
        uint32_t version;
        std::string shader;
        std::string expectShader;
        std::vector<std::string> textures;
        std::vector<std::string> splashes;
        // Stored from version 4 on. Older records derive it from the shader: 9 for
        // shaders/water/lavabasic.ssh, 7 for the others here. The version 4 row has the lava
        // shader and still expects the stored 5, so the rule must not override a stored value.
        int surface;
    };
    // The version 2 lava row has capitals and backslashes, so the surface rule has to see the
    // normalised shader name. The version 9 row shows that a number above 4 is read with the
    // version 4 layout.
    const Case cases[] = {
        {1, "", WaterType::kDefaultShaderName, {"skyTexture=level art/sky.tex"}, kDefaultSplashes, 7},
        {2,
         "Shaders\\Water\\Lake.SSH",
         "shaders/water/lake.ssh",
         {"foamTexture=level art/foam.tex"},
         kDefaultSplashes,
         7},
        {2,
         "Shaders\\Water\\LavaBasic.SSH",
         "shaders/water/lavabasic.ssh",
         {"foamTexture=level art/foam.tex"},
         kDefaultSplashes,
         9},
        {3,
         "shaders/water/lavabasic.ssh",
         "shaders/water/lavabasic.ssh",
         {"foamTexture=level art/foam.tex"},
         kStoredSplashes,
         9},
        {3,
         "shaders/water/waterbasic.ssh",
         "shaders/water/waterbasic.ssh",
         {"foamTexture=level art/foam.tex"},
         kStoredSplashes,
         7},
        {4,
         "shaders/water/lavabasic.ssh",
         "shaders/water/lavabasic.ssh",
         {"foamTexture=level art/foam.tex"},
         kStoredSplashes,
         5},
        {9,
         "shaders/water/lavabasic.ssh",
         "shaders/water/lavabasic.ssh",
         {"foamTexture=level art/foam.tex"},
         kStoredSplashes,
         5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + " " + c.shader);
        RecordText record;
        record.version = c.version;
        record.shader = c.shader;
        WaterType type;
        // Set before the load to a value the record cannot supply, since its 14 floats end with
        // the blue channel at index 13. The load has to leave it alone.
        type.WaterColor().a = 0.25f;
        ASSERT_TRUE(LoadBytes(type, record.Bytes()));
        EXPECT_EQ(type.TypeName(), "lakes/clear lake");
        EXPECT_EQ(type.ShaderName(), c.expectShader);
        EXPECT_EQ(TextureList(type), c.textures);
        EXPECT_EQ(type.NoiseTextureName(), "records/noise.dbr");
        EXPECT_EQ(Splashes(type), c.splashes);
        EXPECT_EQ(int(type.GetPhysicsSurface()), c.surface);
        EXPECT_EQ(type.MinDepthOpacity(), 0.5f);
        EXPECT_EQ(type.Direction(), 8.5f);
        EXPECT_EQ(type.TextureScale().y, 10.5f);
        EXPECT_EQ(type.WaterColor().b, 13.5f);
        EXPECT_EQ(type.WaterColor().a, 0.25f) << "alpha is not stored";
    }
}

TEST(WaterTypeTest, AVersionFourSaveLoadsBackTheSameType)
{
    WaterType original("Rivers/Brown River");
    original.MinDepthOpacity() = 0.1f;
    original.MaxDepthOpacity() = 0.9f;
    original.MinDepth() = 1.0f;
    original.MaxDepth() = 7.0f;
    original.ScrollSpeed() = 2.5f;
    original.Direction() = 45.0f;
    original.TextureScale() = Vec2(8.0f, 4.0f);
    original.WaterColor() = Color(0.2f, 0.3f, 0.4f, 0.5f);
    original.ShaderName() = "shaders/water/river.ssh";
    original.AddTexture("a", "x/a.tex");
    original.AddTexture("b", "x/b.tex");
    original.AddTexture("c", "x/c.tex");
    // The adds leave a, b, c. Removing index 0 shifts the rest down to b, c, so index 1 is now c,
    // and the next line turns it into d.
    original.RemoveTexture(0);
    original.SetTexture(1, "d", "x/d.tex");
    original.BodySplashTexture() = "art/shore.tex";
    // Differs from the 7 that an older record with an ordinary shader would get, so the loaded
    // value must come from the record.
    original.GetPhysicsSurface() = static_cast<PhysicsSurface>(9);
    EXPECT_EQ(original.TypeName(), "Rivers/Brown River") << "a type made by name keeps it as given";

    BinaryWriter writer;
    original.Save(writer);
    WaterType loaded;
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    ASSERT_TRUE(loaded.Load(reader));
    // Nothing left over means that Save wrote just the fields Load reads for this version.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(loaded.TypeName(), "rivers/brown river");
    EXPECT_EQ(TextureList(loaded), (std::vector<std::string>{"b=x/b.tex", "d=x/d.tex"}));
    EXPECT_EQ(Splashes(loaded), Splashes(original));
    EXPECT_EQ(loaded.ShaderName(), original.ShaderName());
    EXPECT_EQ(loaded.GetPhysicsSurface(), original.GetPhysicsSurface());
    EXPECT_EQ(loaded.TextureScale().x, 8.0f);
    EXPECT_EQ(loaded.Direction(), 45.0f);
    EXPECT_EQ(loaded.WaterColor().g, 0.3f);
    // Saving drops the original's 0.5, and the loaded type keeps the alpha it was made with.
    EXPECT_EQ(loaded.WaterColor().a, 1.0f);

    WaterType copy(loaded);
    EXPECT_EQ(TextureList(copy), TextureList(loaded));
    EXPECT_EQ(copy.GetShader(), nullptr) << "a copy loads nothing";
    WaterType assigned;
    assigned = loaded;
    EXPECT_EQ(assigned.TypeName(), loaded.TypeName());
}

TEST(WaterTypeTest, RecordsCutShortOrWithUnreadableStringsAreRefused)
{
    test::CapturingEngine log;
    const std::string whole = RecordText().Bytes();
    // Cuts the record at every length from 0 to one byte short of whole, so fields are split in
    // the middle as well as missing altogether.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        // Without this the lines of earlier lengths would add up, and the count of one would fail
        // from the second length on.
        log.Clear();
        WaterType type;
        EXPECT_FALSE(LoadBytes(type, whole.substr(0, length))) << length << " bytes";
        const auto records = log.Records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const auto& r)
                                { return r.mText.find("Water type record") != std::string::npos; }),
                  1)
            << "one line per refusal, " << length << " bytes";
    }
    // A name whose length word runs past the end: the bytes after the length word are not the
    // shader name.
    RecordText huge;
    std::string bytes = huge.Bytes();
    const uint32_t tooLong = 0x00200000;
    std::memcpy(&bytes[60], &tooLong, 4);
    WaterType type;
    EXPECT_FALSE(LoadBytes(type, bytes));
    EXPECT_EQ(type.ShaderName(), WaterType::kDefaultShaderName);

    // A texture count far beyond what the bytes could hold.
    RecordText many;
    bytes = many.Bytes();
    // Skips the 60 fixed bytes, then two strings with their 4-byte length words: 60 + 4 + 16 + 4 +
    // 22 = 106.
    const size_t countAt = 60 + 4 + many.name.size() + 4 + many.shader.size();
    // Over two billion entries: the refusal has to come before any memory is reserved by this
    // count.
    const uint32_t count = 0x7fffffff;
    std::memcpy(&bytes[countAt], &count, 4);
    WaterType crowded;
    EXPECT_FALSE(LoadBytes(crowded, bytes));
    EXPECT_EQ(crowded.GetNumTextures(), 0u);
}

TEST(WaterTypeTest, OpacityRampsBetweenTheDepthsAndVelocityFollowsTheDirection)
{
    WaterType type;
    type.MinDepthOpacity() = 0.2f;
    type.MaxDepthOpacity() = 1.0f;
    type.MinDepth() = 2.0f;
    type.MaxDepth() = 6.0f;
    const struct
    {
        // Halfway between the depths, (4 - 2) / (6 - 2) = 0.5 and 0.2 + 0.5 * 0.8 = 0.6. Outside
        // the range the nearer end's opacity holds, also for a negative depth.
        float depth;
        float opacity;
    } ramp[] = {{-10.0f, 0.2f}, {2.0f, 0.2f}, {4.0f, 0.6f}, {6.0f, 1.0f}, {60.0f, 1.0f}};
    for (const auto& r : ramp)
    {
        EXPECT_NEAR(type.CalculateOpacity(r.depth), r.opacity, 1e-6f) << r.depth;
    }
    // Depths closer than one unit ramp over one unit from the minimum.
    type.MaxDepth() = 2.25f;
    // The gap of 0.25 counts as 1, so (2.5 - 2) / 1 = 0.5 gives 0.6 again, though 2.5 already lies
    // beyond the maximum depth. The lower limit on the gap also keeps equal depths from dividing
    // by zero.
    EXPECT_NEAR(type.CalculateOpacity(2.5f), 0.6f, 1e-6f);
    EXPECT_NEAR(type.CalculateOpacity(3.0f), 1.0f, 1e-6f);

    type.ScrollSpeed() = 3.0f;
    // Angles are in degrees, with 0 along +x and 90 along +y: speed times cosine and sine. The
    // tolerance absorbs their rounding at 90 and 180.
    for (const auto& [degrees, x, y] :
         {std::tuple{0.0f, 3.0f, 0.0f}, {90.0f, 0.0f, 3.0f}, {180.0f, -3.0f, 0.0f}})
    {
        type.Direction() = degrees;
        const Vec2 velocity = type.CalculateVelocity();
        EXPECT_NEAR(velocity.x, x, 1e-5f) << degrees;
        EXPECT_NEAR(velocity.y, y, 1e-5f) << degrees;
    }
}

TEST(AsciiCaseTest, ComparesAsciiLettersWithoutRegardToCaseOnly)
{
    EXPECT_TRUE(EqualsNoCase("Lake", "lAKE"));
    EXPECT_FALSE(EqualsNoCase("Lake", "Lakes"));
    // These two bytes differ by 0x20, as "A" and "a" do, so folding by that bit alone would match
    // them. The brackets on the next line are also 0x20 apart and come right after Z and z, which
    // catches a letter range that is one too long.
    EXPECT_FALSE(EqualsNoCase("\xc4", "\xe4")) << "bytes above ASCII compare exactly";
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    // By raw bytes "B" (0x42) comes before "a" (0x61), so a negative result needs case folding.
    EXPECT_LT(CompareNoCase("apple", "Banana"), 0);
    EXPECT_GT(CompareNoCase("lake2", "LAKE"), 0);
    EXPECT_EQ(CompareNoCase("", ""), 0);
}

class WaterTypeManagerTest : public ::testing::Test
{
protected:
    // The registry is shared by the whole process. Destroying it keeps one test's types from
    // reaching the next, and a later Get makes a new one.
    void TearDown() override { WaterTypeManager::Destroy(); }
    static WaterTypeManager& Registry() { return WaterTypeManager::Get(); }
    static std::vector<std::string> Names()
    {
        mem::vector<std::string> names;
        Registry().GetWaterTypeNames(names);
        return std::vector<std::string>(names.begin(), names.end());
    }
};

TEST_F(WaterTypeManagerTest, TypesAreSharedByNameInAnyCaseAndCounted)
{
    // Creating, creating again in another case and the successful get take one reference each,
    // three in all. IsWaterType and the failed get take none, which the three releases below
    // confirm.
    WaterType* lake = Registry().CreateWaterType("Lake");
    ASSERT_NE(lake, nullptr);
    EXPECT_EQ(Registry().CreateWaterType("LAKE"), lake);
    EXPECT_EQ(lake->TypeName(), "Lake");
    EXPECT_TRUE(Registry().IsWaterType("lake"));
    EXPECT_EQ(Registry().GetWaterType("Swamp"), nullptr);
    EXPECT_FALSE(Registry().IsWaterType("Swamp")) << "a failed get creates nothing";
    EXPECT_EQ(Registry().GetWaterType("lAkE"), lake);

    EXPECT_FALSE(Registry().ReleaseWaterType(lake));
    EXPECT_FALSE(Registry().ReleaseWaterType(lake));
    EXPECT_TRUE(Registry().ReleaseWaterType(lake)) << "the third reference was the last";
    EXPECT_FALSE(Registry().IsWaterType("Lake"));

    // Lives on the stack and was never registered, so a release has to decline rather than destroy
    // it.
    WaterType outside("Outside");
    EXPECT_FALSE(Registry().ReleaseWaterType(&outside));
    EXPECT_FALSE(Registry().ReleaseWaterType(nullptr));
}

TEST_F(WaterTypeManagerTest, FreedSlotsAreReusedAndRenamesAndAddsOfTakenNamesRefused)
{
    // Takes the first slot. The release below empties it while B and C stay where they are, and
    // `a` must not be used after that.
    WaterType* a = Registry().CreateWaterType("A");
    Registry().CreateWaterType("B");
    Registry().CreateWaterType("C");
    EXPECT_TRUE(Registry().ReleaseWaterType(a));
    WaterType lava("Lava");
    lava.Smoothness() = 9.0f;
    WaterType* added = Registry().AddWaterType(lava);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, &lava) << "the registry keeps a copy";
    EXPECT_EQ(added->Smoothness(), 9.0f);
    // Lava fills the slot that A left, ahead of B and C. D finds no empty slot later and goes to
    // the end.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Lava", "B", "C"}));
    EXPECT_EQ(Registry().AddWaterType(WaterType("lava")), nullptr);
    WaterType* d = Registry().CreateWaterType("D");
    EXPECT_EQ(Registry().GetWaterType("d"), d);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Lava", "B", "C", "D"}));

    // Names are unique without regard to case, so "c" clashes with C. The refusal leaves both
    // names as they were, as the final list shows.
    EXPECT_FALSE(Registry().RenameWaterType("B", "c"));
    EXPECT_FALSE(Registry().RenameWaterType("Nothing", "E"));
    EXPECT_TRUE(Registry().RenameWaterType("b", "Bog"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Lava", "Bog", "C", "D"}));
    // Destroying the registry with references left destroys the types anyway (the sanitizers
    // would report a leak otherwise).
}

TEST_F(WaterTypeManagerTest, OneThreadRegistersWhileAnotherTakesAndReleases)
{
    // Starts from nothing, so the registry itself is made by whichever thread calls Get first.
    WaterTypeManager::Destroy();
    constexpr int kTypes = 200;
    std::thread loader(
        [&]
        {
            for (int i = 0; i < kTypes; ++i)
            {
                WaterTypeManager::Get().AddWaterType(WaterType("type" + std::to_string(i)));
            }
        });
    int released = 0;
    for (int i = 0; i < kTypes; ++i)
    {
        const std::string name = "TYPE" + std::to_string(i);
        WaterType* type = nullptr;
        // The wait ends once the loader has added this name. The successful get takes a second
        // reference, on top of the one from adding.
        while ((type = WaterTypeManager::Get().GetWaterType(name)) == nullptr)
        {
            std::this_thread::yield();
        }
        // The first release gives back the get's reference and returns false; the second gives
        // back the registration's and returns true. That adds 1 for each type, so the total must
        // be kTypes.
        released += WaterTypeManager::Get().ReleaseWaterType(type) ? 1 : 0;
        released += WaterTypeManager::Get().ReleaseWaterType(type) ? 1 : 0;
    }
    loader.join();
    EXPECT_EQ(released, kTypes);
    EXPECT_TRUE(Names().empty());
}

constexpr int kNoiseRecords = 24;

test::RecordTexts NoiseRecords()
{
    test::RecordTexts records;
    for (int i = 0; i < kNoiseRecords; ++i)
    {
        // The name has to match the one the loader thread builds from i % kNoiseRecords.
        records.push_back({"records/noise/n" + std::to_string(i) + ".dbr", "Class,NoiseTexture,size,8,"});
    }
    return records;
}

// Registration with a graphics engine, where each type loads its resources and takes its
// noise texture from the generator the frame updates.
class WaterTypeResourcesTest : public test::TerrainEngine
{
protected:
    WaterTypeResourcesTest() : TerrainEngine(NoiseRecords()) {}
    // Runs before the base class's destructor, so the types let go of their resources while the
    // engine still exists.
    ~WaterTypeResourcesTest() override { WaterTypeManager::Destroy(); }
};

TEST_F(WaterTypeResourcesTest, TypesRegisteredOnALoadingThreadShareNoiseTexturesTheFrameUpdates)
{
    constexpr int kTypes = 96;
    // Atomic because the loader writes it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            for (int i = 0; i < kTypes; ++i)
            {
                WaterType type("type" + std::to_string(i));
                // Set before the type is added, because registration is what loads the noise
                // texture. With 96 types over 24 records, four types share each one.
                type.NoiseTextureName() = "records/noise/n" + std::to_string(i % kNoiseRecords) + ".dbr";
                WaterTypeManager::Get().AddWaterType(type);
            }
            done = true;
        });
    GraphicsCanvas& canvas = *mEngine->GetGraphicsEngine()->GetCanvas();
    GraphicsNoiseGen* noise = Singleton<GraphicsNoiseGen>::Get();
    // The frame's update walks the textures while the loader adds them.
    while (!done)
    {
        noise->UpdateNoiseTextures(canvas);
    }
    loader.join();
    // Covers textures added between the loop's last pass and the loader's end.
    noise->UpdateNoiseTextures(canvas);

    std::vector<WaterType*> types;
    for (int i = 0; i < kTypes; ++i)
    {
        types.push_back(WaterTypeManager::Get().GetWaterType("type" + std::to_string(i)));
        ASSERT_NE(types.back(), nullptr);
        ASSERT_NE(types.back()->GetNoiseTexture(), nullptr);
        // i % 24 is never above i, so the entry is already in `types`. Type 30 is compared with
        // type 6, both using n6.dbr; the first 24 are compared with themselves.
        EXPECT_EQ(types.back()->GetNoiseTexture(), types[size_t(i % kNoiseRecords)]->GetNoiseTexture())
            << "one texture a record";
    }
    // Each type holds two references now: registration's and the lookup's.
    for (WaterType* type : types)
    {
        EXPECT_FALSE(WaterTypeManager::Get().ReleaseWaterType(type));
        EXPECT_TRUE(WaterTypeManager::Get().ReleaseWaterType(type));
    }
    // Carries out destruction that is still pending, so that textures already let go of do not
    // appear in the live list below.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    mem::vector<const Object*> live;
    ObjectManager::Get()->GetObjectList(live);
    EXPECT_TRUE(std::none_of(live.begin(), live.end(),
                             [](const Object* object)
                             { return DynamicCast<const NoiseTexture>(object) != nullptr; }))
        << "the last type to let go of a texture destroyed it";
}

} // namespace
