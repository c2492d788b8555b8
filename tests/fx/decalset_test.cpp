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

#include <algorithm>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;

namespace
{

// One more distinct type than a set has slots for.
constexpr int kManyTypes = DecalSet::kMaxTypes + 1;

// The index makes each name distinct: 3 gives records/decals/many3.dbr. Records are written and
// types loaded through this one function, so both sides agree on the name.
std::string ManyType(int i)
{
    return "records/decals/many" + std::to_string(i) + ".dbr";
}

// Returns the writer it was given, so the fixture can fill it inside its initializer list, before
// the entity world is built from it.
DatabaseWriter& DecalSetRecords(DatabaseWriter& writer)
{
    // Width and height differ so that the quad test would notice the two being swapped.
    writer.AddTextRecord("records/decals/scorch.dbr", "Class,DecalType,width,2.0,height,4.0,");
    writer.AddTextRecord("records/decals/blood.dbr", "Class,DecalType,");
    for (int i = 0; i < kManyTypes; ++i)
    {
        writer.AddTextRecord(ManyType(i), "Class,DecalType,");
    }
    return writer;
}

// Loads both types once per test. That load is one reference of its own, so a count of 2 in the
// tests means the fixture plus one set, and 1 means the set has let go.
class DecalSetTest : public ::testing::Test
{
protected:
    DecalSetTest() : kit(DecalSetRecords(writer))
    {
        scorch = DecalTypeMgr::Get().LoadDecalType("records/decals/scorch.dbr");
        blood = DecalTypeMgr::Get().LoadDecalType("records/decals/blood.dbr");
    }
    ~DecalSetTest() override
    {
        // The destructor body runs before the members are destroyed, so the types are given back
        // while the entity world still exists.
        DecalTypeMgr::Get().UnloadDecalType(scorch);
        DecalTypeMgr::Get().UnloadDecalType(blood);
    }
    static int References(const char* file) { return DecalTypeMgr::Get().GetReferenceCount(file); }

    test::CapturingEngine log;
    // The writer must stay declared before the entity world: members are built in declaration
    // order, and the world's constructor argument is this writer, already filled.
    DatabaseWriter writer;
    EntityWorld kit;
    const DecalType* scorch = nullptr;
    const DecalType* blood = nullptr;
    // Three axes followed by the origin. The tests expect the second axis, (0, 1, 0), as the
    // decal's normal and (4, 0, 5) as its centre.
    const Coords at{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(4, 0, 5)};
};

TEST_F(DecalSetTest, TheRingKeepsTheNewestDecalsAndTheirTypesReferenced)
{
    ASSERT_NE(scorch, nullptr);
    ASSERT_NE(blood, nullptr);
    {
        DecalSet set(nullptr);
        EXPECT_FALSE(set.AddDecal(nullptr, at, 0));
        // The 0x8 is a stray low bit. The stored flags hold 1 there instead, for a type in slot 0,
        // which keeps such an entry apart from a cleared one, whose flags are 0.
        ASSERT_TRUE(set.AddDecal(scorch, at, DecalSet::kGrowIn | 0x8));
        const DecalSet::Decal& first = set.GetDecal(0);
        EXPECT_EQ(first.flags, DecalSet::kGrowIn | 1u) << "the caller's low bits are dropped";
        // A growing decal starts at zero size and gets its first real scale from an update.
        EXPECT_EQ(first.scale, 0.0f);
        EXPECT_EQ(first.origin, Vec3(4, 0, 5));
        EXPECT_EQ(first.normal, Vec3(0, 1, 0));
        EXPECT_EQ(References("records/decals/scorch.dbr"), 2);
        ASSERT_TRUE(set.AddDecal(blood, at, 0));
        EXPECT_EQ(set.GetNumTypesUsed(), 2);

        // Older decals are more transparent; growing ones reach full size in four seconds.
        set.Update(2000);
        // The top byte is the alpha. One newer decal exists, so this one has 255 - 1 = 254, or
        // 0xFE, and the newest keeps 0xFF.
        EXPECT_EQ(set.GetDecal(0).colour, 0xFEFFFFFFu);
        EXPECT_EQ(set.GetDecal(1).colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 0.5f);
        // The age is now 6000 ms, past the four seconds of growth, so this checks that the scale
        // stops at 1 and does not reach 1.5.
        set.Update(4000);
        EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 1.0f);
        ASSERT_EQ(set.GetNumDrawn(1), 1);
        // Comparing addresses shows that the draw list refers to the ring's own entries and holds
        // no copies.
        EXPECT_EQ(set.GetDrawn(1, 0), &set.GetDecal(1));

        // A full ring replaces its oldest: the second replacement takes the last blood decal,
        // whose type is released with it.
        for (int i = 0; i < 255; ++i)
        {
            // Two entries exist already, so 254 of these adds fill the ring and the 255th
            // overwrites entry 0, a scorch decal. The blood decal in entry 1 is still there
            // afterwards.
            ASSERT_TRUE(set.AddDecal(scorch, at, 0));
        }
        EXPECT_EQ(set.GetCount(), 256);
        EXPECT_EQ(References("records/decals/blood.dbr"), 2);
        // This add overwrites entry 1, the only blood decal. The set drops its reference, leaving
        // the fixture's, and slot 1 becomes empty.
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
        // Each of the 256 entries must be listed under one slot only, so the two lists add up to
        // the whole ring.
        EXPECT_EQ(set.GetNumDrawn(0) + set.GetNumDrawn(1), 256);

        set.RemoveAllDecals();
        EXPECT_EQ(set.GetCount(), 0);
        EXPECT_EQ(References("records/decals/blood.dbr"), 1);
        // Adding again after the ring was emptied gives the set a reference that only its
        // destructor can drop, which the count after this block depends on.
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
    // A quarter of the four seconds gives a scale of 0.25, which shows that the level passes its
    // elapsed time on to the set.
    level->Update(1000, nullptr, 0);
    EXPECT_FLOAT_EQ(set.GetDecal(0).scale, 0.25f);

    Frustum view;
    // This local hides the fixture's member of the same name for the rest of the test.
    test::SceneKit kit;
    GraphicsScene scene(kit.renderer);
    gEngine->GetOptions()->SetBool(Options::kDetailObjects, true);
    level->AddToScene(scene, view, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(scene.GetRenderables()[0].renderable, &set);
    EXPECT_EQ(scene.GetRenderables()[0].region, world.GetRegion(0));
    // The scene has to be emptied first, or the entry from the first pass would still be listed
    // when the last expectation looks for none.
    scene.Release();
    // The level and the decal stay as they were, so the option alone decides whether the set joins
    // the scene.
    gEngine->GetOptions()->SetBool(Options::kDetailObjects, false);
    level->AddToScene(scene, view, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty());
}

TEST_F(DecalSetTest, ARingFilledPastItsSizeKeepsCountNextAgesAndOneReference)
{
    // Each row gives a number of adds and what must hold after them. With 10 adds the oldest has
    // nine newer decals, so its alpha is 255 - 9 = 246. With 300, the write position has wrapped
    // to 300 - 256 = 44, and the oldest of the 256 left has 255 newer ones, so its alpha is 0.
    struct Case
    {
        int adds;
        int count;
        int next;
        uint32_t newestAlpha;
        uint32_t oldestAlpha;
    } const cases[] = {
        {10, 10, 10, 255, 246},
        {256, 256, 0, 255, 0},
        {300, 256, 44, 255, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.adds);
        // A fresh set for each row: the previous one has released its reference by then, so the
        // count of 2 holds in every round.
        DecalSet set(nullptr);
        for (int i = 0; i < c.adds; ++i)
        {
            ASSERT_TRUE(set.AddDecal(scorch, at, 0));
        }
        set.Update(16);
        EXPECT_EQ(set.GetCount(), c.count);
        EXPECT_EQ(set.GetNext(), c.next);
        EXPECT_EQ(set.GetNumDrawn(0), c.count);
        EXPECT_EQ(References("records/decals/scorch.dbr"), 2) << "one reference for the set";
        // Adding the ring size before subtracting one keeps the dividend positive. For a next of 0
        // this gives 255 % 256 = 255, where -1 % 256 would be -1 in C++.
        const int newest = (c.next + DecalSet::kMaxDecals - 1) % DecalSet::kMaxDecals;
        // The oldest is the one the ring overwrites next once full, else the first.
        const int oldest = c.count == DecalSet::kMaxDecals ? c.next : 0;
        EXPECT_EQ(set.GetDecal(newest).colour >> 24, c.newestAlpha);
        EXPECT_EQ(set.GetDecal(oldest).colour >> 24, c.oldestAlpha);
    }
}

TEST_F(DecalSetTest, QuadsTakeTheTypeSizeScaleAndHalfTextureFlags)
{
    DecalSet set(nullptr);
    struct Case
    {
        unsigned flags;
        float u0, u1;
    } const cases[] = {
        {0, 0.0f, 1.0f},
        {DecalSet::kHalfWidth, 0.0f, 0.5f},
        {DecalSet::kRightHalf | DecalSet::kHalfWidth, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(set.AddDecal(scorch, at, c.flags));
    }
    // The draw lists are built by an update, and the quads are written from those lists, so this
    // has to come before both.
    set.Update(16);
    ASSERT_EQ(set.GetNumDrawn(0), 3);
    Decal::DecalVertex quads[12];
    set.WriteQuads(0, quads);
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        // Four vertices per decal, in draw order: the decal at k starts at vertex 4 * k.
        const Decal::DecalVertex* quad = quads + 4 * k;
        // Width 2 along x, height 4 along z, around (4, 0, 5).
        const Vec3 corners[4] = {{3, 0, 3}, {5, 0, 3}, {5, 0, 7}, {3, 0, 7}};
        // The corners run left, right, right, left in x, so u follows that pattern, while v is 0
        // for the two corners at low z and 1 for the two at high z.
        const float us[4] = {cases[k].u0, cases[k].u1, cases[k].u1, cases[k].u0};
        const float vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(quad[i].position, corners[i]);
            EXPECT_EQ(quad[i].normal, Vec3(0, 1, 0));
            EXPECT_EQ(quad[i].u, us[i]);
            EXPECT_EQ(quad[i].v, vs[i]);
            // The three decals differ in age and so in alpha, which would expose a quad that took
            // another decal's colour.
            EXPECT_EQ(quad[i].colour, set.GetDecal(k).colour);
        }
    }
    uint32_t indices[12];
    DecalSet::WriteIndices(2, indices);
    // Six indices make two triangles that share the diagonal from corner 0 to corner 2. The second
    // quad repeats the first with 4 added to each index.
    const uint32_t expected[12] = {2, 1, 0, 0, 3, 2, 6, 5, 4, 4, 7, 6};
    EXPECT_TRUE(std::equal(std::begin(indices), std::end(indices), std::begin(expected)));

    // A growing decal's quad grows with it.
    DecalSet growing(nullptr);
    ASSERT_TRUE(growing.AddDecal(scorch, at, DecalSet::kGrowIn));
    growing.Update(2000);
    growing.WriteQuads(0, quads);
    // After 2000 ms the scale is 0.5, so the half sizes shrink from 1 and 2 to 0.5 and 1. The
    // first corner is then (4 - 0.5, 0, 5 - 1).
    EXPECT_EQ(quads[0].position, Vec3(3.5f, 0, 4));
}

TEST_F(DecalSetTest, AnAddWithNoFreeTypeSlotLeavesNoEntryOnAReleasedSlot)
{
    std::vector<const DecalType*> types;
    for (int i = 0; i < kManyTypes; ++i)
    {
        types.push_back(DecalTypeMgr::Get().LoadDecalType(ManyType(i)));
        ASSERT_NE(types.back(), nullptr);
    }
    {
        DecalSet set(nullptr);
        for (int i = 0; i < DecalSet::kMaxTypes; ++i)
        {
            // Entry i gets type i, and since the set is new, each type also takes the slot of the
            // same number.
            ASSERT_TRUE(set.AddDecal(types[size_t(i)], at, 0));
        }
        // The last type alone in the ring's last slot: entry 255 is the only one of type 31.
        for (int i = DecalSet::kMaxTypes; i < DecalSet::kMaxDecals - 1; ++i)
        {
            ASSERT_TRUE(set.AddDecal(types[0], at, 0));
        }
        // This type now sits in two entries, the one from the first loop and the last of the ring.
        // The write position wraps to 0.
        ASSERT_TRUE(set.AddDecal(types[DecalSet::kMaxTypes - 1], at, 0));
        ASSERT_EQ(set.GetNext(), 0);

        // Entry 0 holds type 0, which keeps its slot through many other entries: every slot
        // stays taken and the new type finds none.
        EXPECT_FALSE(set.AddDecal(types[DecalSet::kMaxTypes], at, 0));
        EXPECT_EQ(set.GetDecal(0).flags, 0u) << "the overwritten entry is cleared";
        // A failed add does not move the write position, so the next add goes into the entry that
        // was just cleared.
        EXPECT_EQ(set.GetNext(), 0);
        set.Update(16);
        int drawn = 0;
        for (int slot = 0; slot < set.GetNumTypesUsed(); ++slot)
        {
            for (int k = 0; k < set.GetNumDrawn(slot); ++k)
            {
                // The cleared entry must be in no draw list, whichever slot is asked.
                EXPECT_NE(set.GetDrawn(slot, k), &set.GetDecal(0));
            }
            drawn += set.GetNumDrawn(slot);
        }
        EXPECT_EQ(drawn, DecalSet::kMaxDecals - 1);

        // Writing over the lone decals of the other types frees their slots; the waiting type
        // takes the first freed.
        for (int i = 0; i < DecalSet::kMaxDecals - 1; ++i)
        {
            // These adds fill entries 0 to 254 and leave the last entry alone. That frees the
            // slots between the first and the last, while the last type is still held by entry
            // 255, hence its count of 2.
            ASSERT_TRUE(set.AddDecal(types[0], at, 0));
        }
        EXPECT_EQ(References(ManyType(DecalSet::kMaxTypes - 1).c_str()), 2);
        // Overwriting entry 255 releases the last type too, yet the new type goes to slot 1, the
        // lowest free one, so the last slot stays empty.
        ASSERT_TRUE(set.AddDecal(types[DecalSet::kMaxTypes], at, 0));
        EXPECT_EQ(References(ManyType(DecalSet::kMaxTypes - 1).c_str()), 1);
        EXPECT_EQ(set.GetType(1), types[DecalSet::kMaxTypes]);
        EXPECT_EQ(set.GetType(DecalSet::kMaxTypes - 1), nullptr);
    }
    // The set is gone by now, so these calls drop the references the test took itself when it
    // loaded the types.
    for (const DecalType* type : types)
    {
        DecalTypeMgr::Get().UnloadDecalType(type);
    }
}

} // namespace
