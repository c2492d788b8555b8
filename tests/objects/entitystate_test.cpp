// The saved state of entities and actors: the record's exact bytes, the two restore passes, and
// records cut short.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/objectstestbytes.h"
#include "objects/uniqueid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies the written bytes into a vector, because the writer and its buffer end with this call. A
// failed writer is reported through EXPECT, so the calling test still goes on and compares what
// was written.
Bytes Saved(const Entity& entity)
{
    BinaryWriter writer;
    entity.SaveState(writer);
    EXPECT_FALSE(writer.HasFailed());
    return Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Both passes over one reader, as a level restores; returns the bytes each pass consumed.
std::pair<uint32_t, uint32_t> Restore(Entity& entity, const Bytes& bytes)
{
    // One reader serves both passes, so the second continues at the offset where the first
    // stopped. The second count is therefore a difference of offsets, and both stay below the
    // record's size when the record is cut short.
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    entity.RestoreState(reader, Entity::kRestoreBeforeLoad);
    const uint32_t first = reader.GetOffset();
    entity.RestoreState(reader, Entity::kRestoreAfterLoad);
    return {first, reader.GetOffset() - first};
}

// One case of the round trip: setUp is applied to a fresh entity, and expected is the whole record
// that saving it has to give.
struct EntityRow
{
    const char* name;
    std::function<void(Entity&)> setUp;
    Bytes expected;
};

std::vector<EntityRow> EntityRows()
{
    std::vector<EntityRow> rows;
    {
        // A record is a has-id word, the four id words if that word is 1, one visibility byte,
        // then three more words. With no id the four words are left out rather than written as
        // zeros, so the visibility byte follows the first word directly.
        Bytes b;
        test::Word(b, 0);
        b.push_back(3);
        test::Word(b, 0);
        test::Word(b, 0);
        test::Word(b, 0);
        rows.push_back({"fresh entity: no id, visible, every flag off", [](Entity&) {}, b});
    }
    {
        Bytes b;
        test::Word(b, 1);
        test::Word(b, 0xD);
        test::Word(b, 0xC);
        test::Word(b, 0xB);
        test::Word(b, 0xA);
        b.push_back(0x03);
        // The two flags set in this row show up as the first and third of the closing words. The
        // middle one is 0 in every row.
        test::Word(b, 1);
        test::Word(b, 0);
        test::Word(b, 1);
        rows.push_back({"id words written 3 to 0, visibility's low byte",
                        [](Entity& e)
                        {
                            e.SetUniqueID(UniqueId(0xA, 0xB, 0xC, 0xD), false);
                            // 0x103 does not fit the single visibility byte. The record keeps
                            // 0x103 & 0xFF = 0x03, so the high bit is lost on saving.
                            e.SetVisibility(Visibility(0x103));
                            e.SetSaveState(true);
                            e.SetShouldServerSpawn(true);
                        },
                        b});
    }
    {
        Bytes b;
        test::Word(b, 0);
        b.push_back(0);
        test::Word(b, 0);
        test::Word(b, 0);
        test::Word(b, 0);
        rows.push_back({"hidden", [](Entity& e) { e.SetVisibility(false); }, b});
    }
    return rows;
}

} // namespace

TEST(EntityState, RecordsAreByteExactAndRoundTripThroughBothPasses)
{
    for (const EntityRow& row : EntityRows())
    {
        SCOPED_TRACE(row.name);
        Entity original;
        row.setUp(original);
        const Bytes bytes = Saved(original);
        EXPECT_EQ(bytes, row.expected);

        Entity restored;
        const auto [first, second] = Restore(restored, bytes);
        EXPECT_EQ(first, 0u) << "the pass before the record data reads nothing";
        EXPECT_EQ(second, bytes.size());
        // Saving the restored entity again compares every stored field at once. The checks after
        // it look at the getters one by one.
        EXPECT_EQ(Saved(restored), bytes);
        EXPECT_EQ(restored.HasUniqueID(), original.HasUniqueID());
        // The original still holds its full value, 0x103 in the second row, while the restored
        // entity got just the saved byte. Without the mask that row would fail.
        EXPECT_EQ(restored.GetVisibility(), Visibility(original.GetVisibility() & 0xFF));
        EXPECT_EQ(restored.ShouldServerSpawn(0), original.ShouldServerSpawn(0));
        EXPECT_EQ(restored.ShouldSaveState(), original.ShouldSaveState());
    }
}

TEST(EntityState, RestoredIdIsTheSavedOneAndIsNotRegistered)
{
    Entity original;
    const UniqueId id(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    // Passing false keeps the original itself out of the id map. Otherwise the lookup below could
    // find the original and say nothing about the restored entity.
    original.SetUniqueID(id, false);
    original.SetVisibility(Visibility(0x103));
    Entity restored;
    Restore(restored, Saved(original));
    ASSERT_TRUE(restored.HasUniqueID());
    EXPECT_EQ(restored.GetUniqueID(), id);
    EXPECT_EQ(restored.GetVisibility(), Visibility(3));
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    // The lookup above went through the shared map, so it is dropped here and later tests do not
    // inherit it.
    UniqueIdMap::Destroy();
}

TEST(EntityState, ARecordCutShortChangesNothing)
{
    Entity original;
    original.SetUniqueID(UniqueId(1, 2, 3, 4), false);
    // This flag is stored behind the id and the visibility. A restore that applied fields as it
    // read them would already have set the id when the data ran out, which the id check below
    // would catch.
    original.SetSaveState(true);
    const Bytes bytes = Saved(original);
    // Runs through every proper prefix, from no bytes up to one byte short. The full length is
    // left out because that record restores normally.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        SCOPED_TRACE(length);
        Entity restored;
        // The record carries the same visibility a fresh entity has, so a value is set first; the
        // check below then compares with this value and not with the default.
        restored.SetVisibility(kVisibilityNoAttached);
        Restore(restored, Bytes(bytes.begin(), bytes.begin() + long(length)));
        EXPECT_FALSE(restored.HasUniqueID());
        EXPECT_EQ(restored.GetVisibility(), kVisibilityNoAttached);
        EXPECT_FALSE(restored.ShouldSaveState());
    }
}

namespace
{

// An actor with a one-bone pose, a quarter turn about z, and an object box.
void Pose(Actor& actor)
{
    SkeletalPose& pose = actor.GetMeshInstance()->GetSkeletalPose();
    // The first three vectors are the turned axes: x goes to (0, 1, 0) and y to (-1, 0, 0). The
    // last is the bone's position, which reappears in the record as 1, 2, 3.
    pose.SetBoneCoords(Name::Create("spine"),
                       Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(1, 2, 3)));
    actor.GetMeshInstance()->objectSpaceBox = ABBox(Vec3(0.5f, 1, 0), Vec3(2, 3, 4));
}

// Builds by hand the bytes that Pose must produce behind the entity part: the has-pose word, the
// bone with its name stored as a digest, then the box as centre and half extents. Any change to
// the values in Pose has to be made here too.
Bytes PoseRecord()
{
    Bytes b;
    test::Word(b, 1);
    test::Word(b, 1); // one bone, short form
    test::Word(b, 0);
    test::Word(b, Name::Create("spine").GetDigest());
    for (float f : {1.0f, 2.0f, 3.0f})
    {
        test::Float(b, f);
    }
    // Each component is mapped from -1..1 to 0..255 and cut to a whole number: 0 gives 127.5, so
    // 0x7F, and 0.707 gives 217.7, so 0xD9. The two high bytes hold z and w.
    test::Word(b, 0xD9D97F7F); // (0, 0, 0.707, 0.707) packed
    for (float f : {0.5f, 1.0f, 0.0f, 2.0f, 3.0f, 4.0f})
    {
        test::Float(b, f);
    }
    return b;
}

} // namespace

TEST(ActorState, APoseIsSavedInRagdollModeAndAfterItWasRestored)
{
    Actor still;
    Pose(still);
    // An actor's record begins with the plain entity's record, so a default entity supplies the
    // expected front part.
    const Entity plain;
    const Bytes entityPart = Saved(plain);
    Bytes withoutPose = entityPart;
    // Outside ragdoll mode the pose part shrinks to a has-pose word of 0, although the actor does
    // have a bone set.
    test::Word(withoutPose, 0);
    EXPECT_EQ(Saved(still), withoutPose) << "no pose outside ragdoll mode";

    Actor falling;
    Pose(falling);
    falling.SetPhysicsSimulation(kPhysicsRagdoll);
    Bytes withPose = entityPart;
    const Bytes pose = PoseRecord();
    withPose.insert(withPose.end(), pose.begin(), pose.end());
    EXPECT_EQ(Saved(falling), withPose);

    Actor restored;
    const auto [first, second] = Restore(restored, withPose);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, withPose.size());
    EXPECT_TRUE(restored.IsPoseRestored());
    EXPECT_TRUE(restored.GetMeshInstance()->IsPoseSetUp());
    EXPECT_EQ(restored.GetMeshInstance()->objectSpaceBox.halfExtents, Vec3(2, 3, 4));
    // The simulation mode does not come back with the record. This has to hold for the last check
    // to mean anything: in ragdoll mode the pose would be saved anyway.
    ASSERT_EQ(restored.GetPhysicsSimulation(), kPhysicsNone);
    EXPECT_EQ(Saved(restored), withPose) << "a restored pose is saved again whatever the mode";
}

// Each row has an intact entity part, so the restore gets as far as the pose and fails there.
TEST(ActorState, AMalformedPoseIsNotRestored)
{
    const Entity plain;
    const Bytes entityPart = Saved(plain);
    const Bytes pose = PoseRecord();
    struct Row
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Row> rows;
    {
        Bytes b = entityPart;
        // The last four bytes are the box's z half extent. The bone before it is complete, yet it
        // must not remain in the actor either.
        b.insert(b.end(), pose.begin(), pose.end() - 4);
        rows.push_back({"box cut short", b});
    }
    {
        Bytes b = entityPart;
        test::Word(b, 1);
        // The data ends right after this count, so no bone can be read for it.
        test::Word(b, 0x7FFFFFFF);
        rows.push_back({"bone count past the end", b});
    }
    {
        Bytes b = entityPart;
        test::Word(b, 1);
        rows.push_back({"has-pose word without a pose", b});
    }
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Actor restored;
        Restore(restored, row.bytes);
        EXPECT_FALSE(restored.IsPoseRestored());
        // A failed restore leaves no bones behind, even in the first row, where the bone itself
        // could be read in full.
        EXPECT_TRUE(restored.GetMeshInstance()->GetSkeletalPose().IsEmpty());
    }
}
