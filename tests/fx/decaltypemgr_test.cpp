// Decal types read from their records and shared by record name with reference counts.
#include "fx/decaltypemgr.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fx/decaltype.h"
#include "io/filesystem.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;

namespace
{

constexpr const char* kScorch = "records/decals/scorch.dbr";
// Both sizes are exact in binary floating point, so the test can compare them with plain equality.
// The shader key is present with no value, which differs from a missing key.
constexpr const char* kWide = "records/decals/wide.dbr";
// A record of another class, used to see the load refused.
constexpr const char* kNotADecalType = "records/decals/decal.dbr";
constexpr const char* kTextured = "records/decals/textured.dbr";

DatabaseWriter& DecalTypeRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord(kScorch, "Class,DecalType,");
    writer.AddTextRecord(kWide, "Class,DecalType,width,2.5,height,0.25,shader,,");
    writer.AddTextRecord(kNotADecalType, "Class,Decal,");
    // The texture path has a backslash and capitals on purpose: the resource test expects the name
    // back in lower case with forward slashes.
    writer.AddTextRecord(kTextured,
                         "Class,DecalType,texture,Decals\\Scorch.tex,shader,Shaders/Decal/Decal.ssh,");
    return writer;
}

// Each test gets its own entity world, but the type manager is reached through a static accessor
// and outlives the fixture, so whatever a test leaves in it must be cleared here.
class DecalTypeMgrTest : public ::testing::Test
{
protected:
    DecalTypeMgrTest() : kit(DecalTypeRecords(writer)) {}
    // Runs before the members are destroyed, so types that a failed test still holds go while the
    // object manager they belong to exists.
    ~DecalTypeMgrTest() override { DecalTypeMgr::Get().Release(); }

    static DecalTypeMgr& Types() { return DecalTypeMgr::Get(); }
    // Whether the object manager still serves the type under its id.
    bool Alive(const DecalType* type, unsigned id) const
    {
        // The pointer is only compared and never followed, so this can be asked about a type that
        // has already been destroyed.
        return kit.manager->GetObject<DecalType>(id) == type;
    }

    test::CapturingEngine log;
    // Declared before the entity world, whose constructor is given this writer with the records
    // already in it.
    DatabaseWriter writer;
    EntityWorld kit;
};

TEST_F(DecalTypeMgrTest, RecordKeysGiveTheSizeWithDefaultsOfOne)
{
    struct Case
    {
        const char* file;
        float width;
        float height;
    };
    for (const Case& c : {Case{kScorch, 1.0f, 1.0f}, Case{kWide, 2.5f, 0.25f}})
    {
        SCOPED_TRACE(c.file);
        const DecalType* type = Types().LoadDecalType(c.file);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetWidth(), c.width);
        EXPECT_EQ(type->GetHeight(), c.height);
        // No graphics engine: no resources, and an empty shader never asks for one.
        EXPECT_EQ(type->GetTexture(), nullptr);
        EXPECT_EQ(type->GetShader(), nullptr);
        EXPECT_STREQ(type->GetObjectName(), c.file);
        // Unloading in each round leaves nothing held when the next record is loaded.
        Types().UnloadDecalType(type);
    }
}

TEST_F(DecalTypeMgrTest, OneTypePerNameLivesUntilItsLastReferenceGoes)
{
    const DecalType* first = Types().LoadDecalType(kScorch);
    const DecalType* second = Types().LoadDecalType(kScorch);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 2);
    // The id is read while the type is alive. After the last unload the pointer must not be
    // followed, so the id is the only way left to ask for the object.
    const unsigned id = first->GetObjectId();

    EXPECT_TRUE(Types().ReferenceDecalType(first));
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 3);

    // Two loads and one explicit reference make 3, so two unloads leave 1 and the type must
    // survive.
    Types().UnloadDecalType(first);
    Types().UnloadDecalType(first);
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 1);
    EXPECT_TRUE(Alive(first, id));

    Types().UnloadDecalType(first);
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 0);
    // The id is no longer served even before the flush below.
    EXPECT_FALSE(Alive(first, id));
    kit.Flush();

    // Gone from the manager too: a stale pointer is ignored, and the name makes a new type.
    EXPECT_FALSE(Types().ReferenceDecalType(first));
    Types().UnloadDecalType(first);
    const DecalType* again = Types().LoadDecalType(kScorch);
    ASSERT_NE(again, nullptr);
    // The count starts again at 1, so nothing of the earlier type's count is carried over.
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 1);
    Types().UnloadDecalType(again);
}

TEST_F(DecalTypeMgrTest, UnknownAndNullTypesChangeNothing)
{
    const DecalType* held = Types().LoadDecalType(kScorch);
    // Created straight through the object manager, so it is a real decal type that the type
    // manager has no entry for.
    DecalType* stranger = kit.manager->CreateObjectFromFile<DecalType>(kWide, 0, true);
    ASSERT_NE(stranger, nullptr);

    EXPECT_FALSE(Types().ReferenceDecalType(stranger));
    EXPECT_FALSE(Types().ReferenceDecalType(nullptr));
    Types().UnloadDecalType(stranger);
    Types().UnloadDecalType(nullptr);
    EXPECT_EQ(Types().LoadDecalType(""), nullptr);

    // The unload above must not have destroyed an object the type manager did not load.
    EXPECT_TRUE(Alive(stranger, stranger->GetObjectId()));
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 1);
    EXPECT_EQ(Types().GetReferenceCount(kWide), 0);
    Types().UnloadDecalType(held);
    // The type manager holds no reference to this object, so the test has to destroy it itself.
    kit.manager->DestroyObject(stranger);
}

TEST_F(DecalTypeMgrTest, ARecordOfAnotherClassIsRefusedAndTriedAgainLater)
{
    // Two messages are expected from one failed load: this one names the requested and the actual
    // class, the other names the record that gave no decal type.
    const std::string mismatch = std::string("Attempt to CreateObjectFromFile '") + kNotADecalType +
                                 "', requested class DecalType, object was class Decal";
    const std::string refused = std::string("Could not create DecalType '") + kNotADecalType + "'!";
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        // Clearing the log means the second round must produce both messages anew, which shows
        // that a failure is not remembered and the record is really tried again.
        log.Clear();
        EXPECT_EQ(Types().LoadDecalType(kNotADecalType), nullptr);
        EXPECT_TRUE(log.LoggedAnywhere(mismatch));
        EXPECT_TRUE(log.LoggedAnywhere(refused));
        EXPECT_EQ(Types().GetReferenceCount(kNotADecalType), 0);
    }
}

TEST_F(DecalTypeMgrTest, ReleaseDestroysEveryTypeStillHeld)
{
    const DecalType* scorch = Types().LoadDecalType(kScorch);
    const DecalType* wide = Types().LoadDecalType(kWide);
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(wide, nullptr);
    // Both ids are taken before the release, after which the pointers may only be compared.
    const unsigned scorchId = scorch->GetObjectId();
    const unsigned wideId = wide->GetObjectId();

    // Each type still has a reference at this point. Release destroys them regardless of their
    // counts.
    Types().Release();
    EXPECT_FALSE(Alive(scorch, scorchId));
    EXPECT_FALSE(Alive(wide, wideId));
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 0);
    EXPECT_EQ(Types().GetReferenceCount(kWide), 0);
    // A holder that lets go afterwards touches nothing.
    Types().UnloadDecalType(scorch);
    kit.Flush();
}

TEST_F(DecalTypeMgrTest, ThreadsLoadingOneNewNameShareOneTypeAndOneCount)
{
    constexpr int kThreads = 8;
    // Sized before the threads start, so the vector does not reallocate while they run and each
    // thread writes only its own element, with no lock needed.
    std::vector<const DecalType*> loaded(kThreads, nullptr);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
        {
            // The index is captured by value because the loop changes it while the threads run.
            // The workers only store their result, and the expectations are checked on the test's
            // own thread.
            threads.emplace_back([&loaded, i] { loaded[i] = Types().LoadDecalType(kScorch); });
        }
        for (std::thread& thread : threads)
        {
            // Joining makes the results visible to the reads below. It is also required, since
            // destroying a thread that is still joinable ends the program.
            thread.join();
        }
    }
    ASSERT_NE(loaded[0], nullptr);
    for (const DecalType* type : loaded)
    {
        EXPECT_EQ(type, loaded[0]);
    }
    // Each load counts, including those that lost the race to create the type: eight loads give 8,
    // and eight unloads bring it back to 0.
    EXPECT_EQ(Types().GetReferenceCount(kScorch), kThreads);
    for (const DecalType* type : loaded)
    {
        Types().UnloadDecalType(type);
    }
    EXPECT_EQ(Types().GetReferenceCount(kScorch), 0);
    kit.Flush();
}

// Does not use the fixture, whose destructor would release the types itself and hide whether the
// engine does.
TEST(DecalTypeMgrShutdown, TheEngineReleasesSharedTypesBeforeItsObjectManagerGoes)
{
    const std::filesystem::path folder = test::FreshFolder("decaltypeshutdown");
    Engine* engine = test::CreateGameEngine(folder);
    DatabaseWriter writer;
    EntityWorld kit(DecalTypeRecords(writer));
    const DecalType* type = DecalTypeMgr::Get().LoadDecalType(kScorch);
    ASSERT_NE(type, nullptr);

    test::DestroyGameEngine(engine);
    // Nothing is left that would point into the object manager the engine destroyed.
    EXPECT_EQ(DecalTypeMgr::Get().GetReferenceCount(kScorch), 0);
    // The type was destroyed with the engine, so the pointer serves only as a key that must no
    // longer be found.
    EXPECT_FALSE(DecalTypeMgr::Get().ReferenceDecalType(type));
    std::filesystem::remove_all(folder);
}

TEST(DecalTypeResources, ATypeHoldsItsTextureAndShaderAndAnEmptyShaderNameGivesNone)
{
    const std::filesystem::path folder = test::FreshFolder("decaltyperesources");
    FileSystem files;
    Engine* engine = test::StartGameEngine(folder, files);
    {
        DatabaseWriter writer;
        EntityWorld kit(DecalTypeRecords(writer));
        const DecalType* textured = DecalTypeMgr::Get().LoadDecalType(kTextured);
        const DecalType* plain = DecalTypeMgr::Get().LoadDecalType(kWide);
        ASSERT_NE(textured, nullptr);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(textured->GetTexture(), nullptr);
        ASSERT_NE(textured->GetShader(), nullptr);
        // The record gives Decals\Scorch.tex and the name comes back normalized. The counts below
        // are looked up under this form.
        EXPECT_EQ(textured->GetTexture()->GetFileName(), "decals/scorch.tex");
        EXPECT_EQ(textured->GetShader()->GetFileName(), "shaders/decal/decal.ssh");
        EXPECT_EQ(plain->GetTexture(), nullptr);
        EXPECT_EQ(plain->GetShader(), nullptr);
        GraphicsEngine* graphics = engine->GetGraphicsEngine();
        // Returns the texture's count first and the shader's second, read afresh at each call.
        const auto references = [graphics]
        {
            return std::pair(graphics->GetTextureManager()->GetReferenceCount("decals/scorch.tex"),
                             graphics->GetShaderManager()->GetReferenceCount("shaders/decal/decal.ssh"));
        };
        // The type without resources adds nothing to either count.
        EXPECT_EQ(references(), std::pair(1, 1));
        DecalTypeMgr::Get().UnloadDecalType(textured);
        DecalTypeMgr::Get().UnloadDecalType(plain);
        // The flush has to come before the counts are read again, as the type's own hold on its
        // resources must be gone by then.
        kit.Flush();
        // The destroyed type let go of both.
        EXPECT_EQ(references(), std::pair(0, 0));
    }
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}

} // namespace
