// The editor's visibility filter: type flags, registered objects applied at most twice a second,
// the custom filter's override shader, and the lights that register themselves in editor mode.
#include "objects/editorfilter.h"

#include "engine/core/timer.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fx/light.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/graphicsshader2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

// Compared as text with the file name that the override shader reports.
constexpr const char* kHidden = "shaders/editor/editorhidden.ssh";

// The cast lets a test pass plain numbers, including ones outside the seven types such as 0, 8 and
// -1.
EditorFilterType Type(int value)
{
    return static_cast<EditorFilterType>(value);
}

// A started, headless engine: the object manager and the shader manager the filter works through.
class EditorFilterTest : public ::testing::Test
{
protected:
    // The engine is only created here. Initialization is left to Start, because the tests differ
    // in the editor mode they need.
    void SetUp() override
    {
        mFolder = test::FreshFolder("editorfilter");
        mEngine = test::CreateGameEngine(mFolder);
    }

    // The filter goes first, since it works on objects through the engine's object manager.
    // Destroy may be called when no instance exists, so tests that never made one can share this.
    void TearDown() override
    {
        EditorFilter::Destroy();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    void Start(bool editorMode)
    {
        mEngine->Initialize(nullptr, test::HeadlessSettings(), editorMode, nullptr, std::string(), false,
                            true, "nosound", false, false);
    }

    // The cast is unchecked: the class name must name T or a class derived from it.
    template <class T> T* Make(const char* className)
    {
        return static_cast<T*>(ObjectManager::Get()->CreateObject(className));
    }

    // An empty string stands for "no override shader". The actor must have a mesh instance, as the
    // pointer is used without a check.
    static std::string OverrideOf(const Actor* actor)
    {
        const GraphicsShader2* shader = actor->GetMeshInstance()->GetOverrideShader();
        return shader != nullptr ? shader->GetFileName() : "";
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
};

} // namespace

// The flags need neither engine nor objects, so this test runs on a bare filter outside the
// fixture.
TEST(EditorFilterFlags, SevenTypesExistAndOthersAreIgnored)
{
    EditorFilter filter;
    EXPECT_TRUE(filter.GetFilterNone());
    EXPECT_FALSE(filter.GetFilterAll());

    struct Case
    {
        int type;
        bool stored;
    };
    // Each case is switched off again before the next one, so a stored flag cannot leak into later
    // cases. For a number outside 1 to 7 the set is dropped and the read answers false.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{7, true}, Case{8, false},
                         Case{9, false}, Case{-1, false}})
    {
        filter.SetFilter(Type(c.type), true);
        EXPECT_EQ(filter.GetFilter(Type(c.type)), c.stored) << c.type;
        filter.SetFilter(Type(c.type), false);
    }
    EXPECT_TRUE(filter.GetFilterNone());

    filter.SetFilterAll();
    EXPECT_TRUE(filter.GetFilterAll());
    EXPECT_FALSE(filter.GetFilterNone());
    // With six of the seven flags on, the filter is neither "all" nor "none"; the two answers are
    // not opposites.
    filter.SetFilter(Type(3), false);
    EXPECT_FALSE(filter.GetFilterAll());
    EXPECT_FALSE(filter.GetFilterNone());
    filter.SetFilterNone();
    EXPECT_TRUE(filter.GetFilterNone());

    // One instance through Get, until Destroy.
    EditorFilter* instance = EditorFilter::Get();
    EXPECT_EQ(EditorFilter::Get(), instance);
    EXPECT_TRUE(EditorFilter::Exists());
    EditorFilter::Destroy();
    EXPECT_FALSE(EditorFilter::Exists());
    EditorFilter::Destroy();
}

TEST_F(EditorFilterTest, TypeFiltersReachTheirObjectsOnlyAfterHalfASecond)
{
    Start(false);
    // The clock is moved before the filter is constructed, so its first interval counts from start
    // and the offsets below can be read as milliseconds of its life.
    const int start = GetSystemTime() + 1000;
    UpdateTimeTo(start);
    EditorFilter filter;

    Entity* tree = Make<Entity>("Entity");
    Entity* rock = Make<Entity>("Entity");
    Entity* gone = Make<Entity>("Entity");
    filter.AddFilterObject(tree->GetObjectId(), Type(2));
    filter.AddFilterObject(rock->GetObjectId(), Type(5));
    filter.AddFilterObject(gone->GetObjectId(), Type(2));
    // The id is saved while the object exists, because the pointer must not be used after
    // DestroyObject.
    const unsigned goneId = gone->GetObjectId();
    ObjectManager::Get()->DestroyObject(gone);
    // Zero is no object's id. Registering it must leave no entry, which the later query for 0
    // confirms.
    filter.AddFilterObject(0, Type(2));

    filter.SetFilter(Type(2), true);
    // Exactly 500 ms have passed, which is not enough: the flag is set, but Sync changes neither
    // the object nor its filtered state.
    UpdateTimeTo(start + 500);
    filter.Sync();
    EXPECT_TRUE(tree->IsVisible());
    EXPECT_FALSE(filter.IsObjectFiltered(tree->GetObjectId()));

    // One millisecond more is past the limit, so Sync applies the filter. Only type 2 is on, so
    // the rock, registered as type 5, stays visible.
    UpdateTimeTo(start + 501);
    filter.Sync();
    EXPECT_FALSE(tree->IsVisible());
    EXPECT_TRUE(rock->IsVisible());
    EXPECT_TRUE(filter.IsObjectFiltered(tree->GetObjectId()));
    // The destroyed object's entry is updated without any call on it.
    EXPECT_TRUE(filter.IsObjectFiltered(goneId));
    EXPECT_FALSE(filter.IsObjectFiltered(0));

    // The interval starts again at the application: a change right after waits its turn.
    filter.SetFilter(Type(2), false);
    // The last application was at 501, so 900 is only 399 ms later and the tree stays hidden. At
    // 1002 the gap is 501 ms and the cleared flag takes effect.
    UpdateTimeTo(start + 900);
    filter.Sync();
    EXPECT_FALSE(tree->IsVisible());
    UpdateTimeTo(start + 1002);
    filter.Sync();
    EXPECT_TRUE(tree->IsVisible());

    // Registering again keeps one entry, with the new type and nothing applied yet.
    filter.SetFilter(Type(5), true);
    filter.AddFilterObject(tree->GetObjectId(), Type(5));
    // Again 501 ms after the previous application. The tree is now hidden by type 5, the type it
    // was registered with last.
    UpdateTimeTo(start + 1503);
    filter.Sync();
    EXPECT_FALSE(tree->IsVisible());
    EXPECT_FALSE(rock->IsVisible());

    // A removed object keeps what was last applied to it.
    filter.RemoveFilterObject(rock->GetObjectId());
    // With all flags off, the Sync at 2004 shows the tree again but no longer reaches the rock.
    filter.SetFilterNone();
    UpdateTimeTo(start + 2004);
    filter.Sync();
    EXPECT_FALSE(rock->IsVisible());
    EXPECT_TRUE(tree->IsVisible());
    EXPECT_FALSE(filter.IsObjectFiltered(rock->GetObjectId()));
    ObjectManager::Get()->DestroyObject(tree);
    ObjectManager::Get()->DestroyObject(rock);
}

TEST_F(EditorFilterTest, CustomFilterHidesAnActorAndItsAttachmentsUntilCleared)
{
    Start(false);
    EditorFilter filter;
    Actor* hero = Make<Actor>("Actor");
    Actor* pet = Make<Actor>("Actor");
    Entity* lantern = Make<Entity>("Entity");
    Entity* plain = Make<Entity>("Entity");
    hero->Attach(pet, Coords::Identity(), "", false, false);
    hero->Attach(lantern, Coords::Identity(), "", false, false);
    // The hero's own shader set some other way before: clearing still removes it.
    hero->GetMeshInstance()->SetOverrideShader("shaders/other.ssh");

    // The custom filter takes actors only. A plain entity is refused: it is not recorded and stays
    // visible.
    filter.AddCustomFilter(plain->GetObjectId());
    EXPECT_FALSE(filter.IsCustomFiltered(plain->GetObjectId()));
    EXPECT_TRUE(plain->IsVisible());

    // This acts at once, with no Sync and no interval. Actors, attached ones included, are hidden
    // by the override shader, while an attached plain entity is hidden through its visibility.
    filter.AddCustomFilter(hero->GetObjectId());
    EXPECT_EQ(OverrideOf(hero), kHidden);
    EXPECT_EQ(OverrideOf(pet), kHidden);
    EXPECT_FALSE(lantern->IsVisible());
    // The casts give the braced list one element type, without which the range loop cannot deduce
    // it.
    for (const Entity* entity : {static_cast<Entity*>(hero), static_cast<Entity*>(pet), lantern})
    {
        EXPECT_TRUE(filter.IsCustomFiltered(entity->GetObjectId()));
    }

    filter.ClearCustomFilter();
    EXPECT_EQ(OverrideOf(hero), "");
    EXPECT_EQ(OverrideOf(pet), "");
    EXPECT_TRUE(lantern->IsVisible());
    EXPECT_FALSE(filter.IsCustomFiltered(hero->GetObjectId()));
    for (Entity* entity : {static_cast<Entity*>(hero), static_cast<Entity*>(pet), lantern, plain})
    {
        ObjectManager::Get()->DestroyObject(entity);
    }
}

TEST_F(EditorFilterTest, LightsRegisterThemselvesInEditorModeOnly)
{
    // Both modes run through the same steps, and each expectation below is written in terms of the
    // mode.
    for (const bool editorMode : {true, false})
    {
        SCOPED_TRACE(editorMode);
        mEngine->SetEditorMode(editorMode);
        Light* light = static_cast<Light*>(ObjectManager::Get()->CreateObject("Light"));
        ASSERT_NE(light, nullptr);
        const unsigned id = light->GetObjectId();
        // The light is not added to a region here, so its first update is called by hand.
        light->InitialUpdate();

        EditorFilter::Get()->SetFilter(kEditorFilterLight, true);
        // A full second exceeds the half-second interval, so the next Sync applies the flag even
        // if the filter was created only just now.
        UpdateTimeTo(GetSystemTime() + 1000);
        EditorFilter::Get()->Sync();
        EXPECT_EQ(light->IsVisible(), !editorMode);
        EXPECT_EQ(EditorFilter::Get()->IsObjectFiltered(id), editorMode);

        // Deleting the light takes it out of the filter.
        ObjectManager::Get()->DestroyObject(light);
        // DestroyObject only queues the light. The queue is emptied here so that its deletion is
        // complete before the filter is asked about the saved id.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        EXPECT_FALSE(EditorFilter::Get()->IsObjectFiltered(id));
        // The instance is dropped so that the second pass starts with neither the flag nor an
        // entry left from the first.
        EditorFilter::Destroy();
    }
}

TEST_F(EditorFilterTest, ShutdownDeletesTheEditorFilter)
{
    Start(true);
    // The call is made for its side effect: it creates the instance that Shutdown then has to
    // delete.
    EditorFilter::Get();
    mEngine->Shutdown();
    EXPECT_FALSE(EditorFilter::Exists());
}
