/*
 * Checks the class registry behind the object classes: walking from a class to its parents,
 * creating by name within a subtree, casting by registered class, and the order in which children
 * are listed. Two small classes registered here give a known two-level branch under Object, and
 * the engine's own classes supply the rest of the tree. Object, GridBase and TerrainObject are
 * separate roots, so a search or a walk that starts in one does not reach the others. Object's
 * name, hash and copying are tested alongside.
 */
#include "audio/musicsession.h"
#include "audio/soundpak.h"
#include "engine/core/name.h"
#include "fx/decaltype.h"
#include "fx/light.h"
#include "fx/lineeffect.h"
#include "fx/traileffect.h"
#include "objects/entity.h"
#include "objects/object.h"
#include "objects/rtti.h"
#include "terrain/terrainblock.h"
#include "terrain/terraintype.h"
#include "world/gridregion.h"
#include "world/gridsystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Two levels of test classes below Object, registered by the test program itself.
class RttiTestBase : public Object
{
    GAME_RTTI_DECLARE(RttiTestBase)
};

// The initialised member shows that creation by name runs the real constructor and does not merely
// hand out memory.
class RttiTestLeaf : public RttiTestBase
{
    GAME_RTTI_DECLARE(RttiTestLeaf)

public:
    int value = 7;
};

// The second argument links each class to its parent, giving the chain Object, RttiTestBase,
// RttiTestLeaf that the tests walk.
GAME_RTTI_DEFINE(RttiTestBase, Object)
GAME_RTTI_DEFINE(RttiTestLeaf, RttiTestBase)

std::vector<std::string> ChildNames(const RTTI_ClassInfo& record)
{
    // Direct children only, in the order the registry holds them, so a comparison with the result
    // checks order as well as membership.
    std::vector<std::string> names;
    for (int i = 0; i < record.GetChildCount(); ++i)
    {
        names.push_back(record.GetChild(i)->GetName());
    }
    return names;
}

} // namespace

TEST(Rtti, IsDerivedFromWalksParentsButNotTheClassItself)
{
    EXPECT_TRUE(RttiTestLeaf::classInfo.IsDerivedFrom(RttiTestBase::classInfo));
    EXPECT_TRUE(RttiTestLeaf::classInfo.IsDerivedFrom(Object::classInfo));
    // A class does not count as derived from itself. A caller who wants "this class or one below
    // it" needs the cast, which does accept an exact match.
    EXPECT_FALSE(RttiTestLeaf::classInfo.IsDerivedFrom(RttiTestLeaf::classInfo));
    EXPECT_FALSE(RttiTestBase::classInfo.IsDerivedFrom(RttiTestLeaf::classInfo));
    EXPECT_FALSE(Object::classInfo.IsDerivedFrom(Object::classInfo));
    EXPECT_TRUE(GridRegion::classInfo.IsDerivedFrom(GridBase::classInfo));
    EXPECT_FALSE(GridRegion::classInfo.IsDerivedFrom(Object::classInfo));
}

TEST(Rtti, CreateByNameIsExactAndStaysInsideTheSubtree)
{
    // The result has to be cast to the root the search began from: Object here, GridBase for the
    // grid search below. The caller owns the new object, hence the unique_ptr.
    std::unique_ptr<Object> leaf(static_cast<Object*>(Object::classInfo.CreateByName("RttiTestLeaf")));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(&leaf->GetRTTIClassInfo(), &RttiTestLeaf::classInfo);
    ASSERT_NE(DynamicCast<RttiTestLeaf>(leaf.get()), nullptr);
    EXPECT_EQ(DynamicCast<RttiTestLeaf>(leaf.get())->value, 7);

    std::unique_ptr<Object> decal(static_cast<Object*>(Object::classInfo.CreateByName("DecalType")));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(&decal->GetRTTIClassInfo(), &DecalType::classInfo);

    // Names are matched with their case: "decaltype" does not find DecalType.
    EXPECT_EQ(Object::classInfo.CreateByName("decaltype"), nullptr);
    EXPECT_EQ(Object::classInfo.CreateByName(""), nullptr);
    // The separate roots are not reached from Object.
    EXPECT_EQ(Object::classInfo.CreateByName("GridRegion"), nullptr);
    EXPECT_EQ(Object::classInfo.CreateByName("TerrainBlock"), nullptr);
    std::unique_ptr<GridBase> grid(static_cast<GridBase*>(GridBase::classInfo.CreateByName("GridRegion")));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(&grid->GetRTTIClassInfo(), &GridRegion::classInfo);
    // A search from a subtree does not climb to its parent.
    EXPECT_EQ(RttiTestBase::classInfo.CreateByName("DecalType"), nullptr);
}

TEST(Rtti, DynamicCastFollowsTheRegistryTree)
{
    RttiTestBase base;
    RttiTestLeaf leaf;
    Object* asObject = &leaf;
    EXPECT_EQ(DynamicCast<RttiTestBase>(asObject), &leaf);
    EXPECT_EQ(DynamicCast<Object>(asObject), &leaf);
    // A real RttiTestBase is not a leaf, so the downward cast fails. A null pointer passes through
    // as null.
    EXPECT_EQ(DynamicCast<RttiTestLeaf>(static_cast<Object*>(&base)), nullptr);
    EXPECT_EQ(DynamicCast<RttiTestLeaf>(static_cast<Object*>(nullptr)), nullptr);
}

TEST(Rtti, ChildrenFollowTheRegistrationTableWhateverTheInitialiserOrder)
{
    // The library's own classes come first in table order; test classes follow.
    std::vector<std::string> names = ChildNames(Object::classInfo);
    std::vector<std::string> library;
    for (const std::string& name : names)
    {
        // Looking for the prefix backwards from position 0 can match only at the start of the
        // name, so this drops names that begin with either prefix. Other test sources in the same
        // program may have registered classes of their own.
        if (name.rfind("RttiTest", 0) != 0 && name.rfind("Test", 0) != 0)
        {
            library.push_back(name);
        }
    }
    const std::vector<std::string> expected = {"AmbientSession",    "BossMusicSession", "DecalType",
                                               "EventMusicSession", "GridSystem",       "MusicSession",
                                               "NoiseTexture",      "SoundPak",         "TerrainType"};
    // Entity joins these once the entity class is built into the library.
    std::vector<std::string> withoutEntity;
    // Entity is left out of the comparison, so the expected list holds whether or not that class
    // is linked in.
    for (const std::string& name : library)
    {
        if (name != "Entity")
        {
            withoutEntity.push_back(name);
        }
    }
    EXPECT_EQ(withoutEntity, expected);
    EXPECT_EQ(ChildNames(GridBase::classInfo), std::vector<std::string>{"GridRegion"});
    EXPECT_EQ(ChildNames(TerrainObject::classInfo), std::vector<std::string>{"TerrainBlock"});
    EXPECT_STREQ(Object::classInfo.GetName(), "Object");
    EXPECT_EQ(Object::classInfo.GetParent(), nullptr);
}

TEST(Rtti, ObjectNameAndHash)
{
    Object object;
    EXPECT_STREQ(object.GetObjectName(), "");
    // An object that was never named already has a hash, and it is not zero.
    EXPECT_EQ(object.GetObjectNameHash(), 0x811c9dc5u);
    object.SetObjectName("records/creatures/boar.dbr");
    EXPECT_STREQ(object.GetObjectName(), "records/creatures/boar.dbr");
    EXPECT_EQ(object.GetObjectNameHash(), Name::Create("records/creatures/boar.dbr").GetDigest());
    object.SetObjectId(0x20000005);
    // A copy takes over the id as well as the name and hash, so original and copy then claim the
    // same id.
    Object copy(object);
    EXPECT_STREQ(copy.GetObjectName(), object.GetObjectName());
    EXPECT_EQ(copy.GetObjectNameHash(), object.GetObjectNameHash());
    EXPECT_EQ(copy.GetObjectId(), 0x20000005u);
    EXPECT_GE(object.CalculateMemoryUsage(), sizeof(Object));
}

TEST(Rtti, PlacedClassesHangUnderEntityInRegistrationOrder)
{
    // Unlisted classes (the tests' own) follow the engine's in the order they registered.
    const std::vector<std::string> entityChildren = {
        "Actor",      "Billboard",  "Decal",       "EffectEntity", "PointDisturbance", "Light",
        "LineEffect", "Lightning2", "LineEffect2", "SoundEntity",  "TrailEffect"};
    std::vector<std::string> children = ChildNames(Entity::classInfo);
    ASSERT_GE(children.size(), entityChildren.size());
    // The engine's eleven come first, so cutting the list to that length removes only classes
    // registered by tests.
    children.resize(entityChildren.size());
    EXPECT_EQ(children, entityChildren);
    const struct
    {
        const RTTI_ClassInfo& record;
        std::vector<std::string> children;
    } families[] = {
        {Light::classInfo, {"DayNightLight", "FlickerLight", "FireLight", "PulseLight", "NightLight"}},
        {LineEffect::classInfo, {"ChaosBeam", "FlyingBolt"}},
        {TrailEffect::classInfo, {"WeaponTrail"}},
    };
    for (const auto& family : families)
    {
        EXPECT_EQ(ChildNames(family.record), family.children) << family.record.GetName();
        for (const std::string& name : family.children)
        {
            // The search starts at Object although these classes sit three levels down, for
            // example Object, Entity, Light, FireLight. It must therefore go through whole
            // subtrees and not just direct children.
            std::unique_ptr<Object> object(
                static_cast<Object*>(Object::classInfo.CreateByName(name.c_str())));
            ASSERT_NE(object, nullptr) << name;
            EXPECT_TRUE(object->GetRTTIClassInfo().IsDerivedFrom(family.record)) << name;
            EXPECT_TRUE(IsA<Entity>(object.get())) << name;
        }
    }
}
