// A level's decal set: the ring of 256 decals, its type slots and their references, ageing and
// growing, and joining scenes while detail objects are on.
#include "fx/decalset.h"

#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fx/decaltype.h"
#include "fx/decaltypemgr.h"
#include "io/options.h"
#include "render/graphicsscene.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

using namespace GAME;
using GAME::testing::EntityWorld;

namespace
{

DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/decals/scorch.dbr", "Class,DecalType,");
    writer.AddTextRecord("records/decals/blood.dbr", "Class,DecalType,");
    return writer;
}

class DecalSetTest : public ::testing::Test
{
protected:
    DecalSetTest() : kit(Records(writer))
    {
        scorch = DecalTypeMgr::Get().LoadDecalType("records/decals/scorch.dbr");
        blood = DecalTypeMgr::Get().LoadDecalType("records/decals/blood.dbr");
    }
    ~DecalSetTest() override
    {
        DecalTypeMgr::Get().UnloadDecalType(scorch);
        DecalTypeMgr::Get().UnloadDecalType(blood);
    }
    static int References(const char* file) { return DecalTypeMgr::Get().GetReferenceCount(file); }

    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    const DecalType* scorch = nullptr;
    const DecalType* blood = nullptr;
    const Coords at{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(4, 0, 5)};
};

TEST_F(DecalSetTest, TheRingKeepsTheNewestDecalsAndTheirTypesReferenced)
{
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(blood, nullptr);
    {
        DecalSet set(nullptr);
        EXPECT_FALSE(set.AddDecal(nullptr, at, 0));
        ASSERT_TRUE(set.AddDecal(scorch, at, DecalSet::kGrowIn | 0x8));
        const DecalSet::Decal& first = set.GetDecal(0);
        EXPECT_EQ(first.flags, DecalSet::kGrowIn | 1u) << "the caller's low bits are dropped";
        EXPECT_EQ(first.scale, 0.0f);
        EXPECT_EQ(first.origin, Vec3(4, 0, 5));
        EXPECT_EQ(first.normal, Vec3(0, 1, 0));
        EXPECT_EQ(References("records/decals/scorch.dbr"), 2);
        ASSERT_TRUE(set.AddDecal(blood, at, 0));
        EXPECT_EQ(set.GetNumTypesUsed(), 2);

        // Older decals are more transparent; growing ones reach full size in four seconds.
        set.Update(2000);
        EXPECT_EQ(set.GetDecal(0).colour, 0xFEFFFFFFu);
        EXPECT_EQ(set.GetDecal(1).colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 0.5f);
        set.Update(4000);
        EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 1.0f);
        ASSERT_EQ(set.GetNumDrawn(1), 1);
        EXPECT_EQ(set.GetDrawn(1, 0), &set.GetDecal(1));

        // A full ring replaces its oldest: the second replacement takes the last blood decal,
        // whose type is released with it.
        for (int i = 0; i < 255; ++i)
        {
            ASSERT_TRUE(set.AddDecal(scorch, at, 0));
        }
        EXPECT_EQ(set.GetCount(), 256);
        EXPECT_EQ(References("records/decals/blood.dbr"), 2);
        ASSERT_TRUE(set.AddDecal(scorch, at, 0));
        EXPECT_EQ(References("records/decals/blood.dbr"), 1);
        EXPECT_EQ(set.GetType(1), nullptr);
        EXPECT_EQ(set.GetCount(), 256);
        EXPECT_EQ(References("records/decals/scorch.dbr"), 2) << "one reference however many decals";
        // A freed slot below the high-water mark is reused.
        ASSERT_TRUE(set.AddDecal(blood, at, 0));
        EXPECT_EQ(set.GetType(1), blood);
        EXPECT_EQ(set.GetNumTypesUsed(), 2);
        set.Update(16);
        EXPECT_EQ(set.GetNumDrawn(0) + set.GetNumDrawn(1), 256);

        set.RemoveAllDecals();
        EXPECT_EQ(set.GetCount(), 0);
        EXPECT_EQ(References("records/decals/blood.dbr"), 1);
        ASSERT_TRUE(set.AddDecal(blood, at, 0));
    }
    EXPECT_EQ(References("records/decals/blood.dbr"), 1) << "the set's end releases its types";
    EXPECT_EQ(References("records/decals/scorch.dbr"), 1);
}

TEST_F(DecalSetTest, TheLevelsSetAgesWithTheLevelAndJoinsScenesWithDetailObjects)
{
    World world;
    world.AddRegion("decals", IntVec3(), ABBox(Vec3(), Vec3(32, 32, 32)), RegionId());
    auto* level = new Level(world.GetRegion(0));
    level->NewSpace(Vec2(32, 32));
    world.GetRegion(0)->SetLevel(level);
    DecalSet& set = level->GetDecalSet();
    EXPECT_EQ(set.GetRegion(), world.GetRegion(0));
    ASSERT_TRUE(set.AddDecal(scorch, at, DecalSet::kGrowIn));
    level->Update(1000, nullptr, 0);
    EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 0.25f);

    Frustum view;
    test::SceneKit kit;
    GraphicsScene scene(kit.renderer);
    gEngine->GetOptions()->SetBool(Options::kDetailObjects, true);
    level->AddToScene(scene, view, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(scene.GetRenderables()[0].renderable, &set);
    EXPECT_EQ(scene.GetRenderables()[0].region, world.GetRegion(0));
    scene.Release();
    gEngine->GetOptions()->SetBool(Options::kDetailObjects, false);
    level->AddToScene(scene, view, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty());
}

} // namespace
