// Skeletal poses: the bone table, composing parts into transforms, blending, and the save and
// replication byte forms, pinned by bytes typed out by hand.
#include "mesh/skeletalpose.h"

#include "fixtures/wirebytes.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;
using Parts = SkeletalPose::AffineParts;

// Builds a name straight from a digest, without text, so a test can pick the number that decides a
// bone's slot in the table.
Name Digest(uint32_t value)
{
    Name name;
    name.SetDigest(value);
    return name;
}

// Appends the value low byte first, whatever the host's byte order: 0xD9D97F7F goes out as 7F 7F
// D9 D9.
void Word(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(uint8_t(value >> shift));
    }
}

// Copies the float's bits rather than converting its value, so 1.0f becomes the word 0x3F800000.
// The memcpy avoids reading a float through an integer pointer, which the language leaves
// undefined.
void Float(Bytes& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(out, bits);
}

// Compares component by component with an absolute tolerance, for results that went through
// quaternion arithmetic. Values that are only stored and returned are compared exactly elsewhere.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

void ExpectNear(const Coords& a, const Coords& b)
{
    ExpectNear(a.xAxis, b.xAxis, "x axis");
    ExpectNear(a.yAxis, b.yAxis, "y axis");
    ExpectNear(a.zAxis, b.zAxis, "z axis");
    ExpectNear(a.origin, b.origin, "origin");
}

// Returns a copy of the written bytes because the writer and its buffer end with this call. With
// full set, the records also carry scale and scale rotation.
Bytes Saved(const SkeletalPose& pose, bool full)
{
    BinaryWriter writer;
    pose.WriteData(writer, full);
    return Bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Returns just what the pose wrote: an empty pose gives the four bytes of its count. Unlike the
// save form, there is no form word after it.
Bytes Replicated(const SkeletalPose& pose)
{
    NetPacket packet(kChatPacket);
    NetPacketOutBuffer out(packet);
    pose.WriteReplicationData(out);
    return out.GetPayload();
}

// Besides passing on the result, this checks that the return value and the packet's failed flag
// agree. A refusal that left the flag clear would fail the test here, even where the caller
// expects false.
bool ReadReplicated(SkeletalPose& pose, const Bytes& payload)
{
    return test::ReadPayload(payload,
                             [&pose](NetPacketInBuffer& in)
                             {
                                 const bool read = pose.ReadReplicationData(in);
                                 EXPECT_EQ(read, !in.HasFailed());
                                 return read;
                             });
}

// Sine and cosine of 45 degrees. A quaternion holds the half angle, so a quarter turn has this
// value both in its axis component and in w.
const float kHalfRoot = std::sqrt(0.5f);

// A quarter turn about z, scale (2, 3, 4) after a quarter turn about x, at (1, 2, 3).
Parts Turned()
{
    Parts parts = SkeletalPose::affineIdentity;
    parts.translation = Vec3(1, 2, 3);
    parts.rotation = Quat(0, 0, kHalfRoot, kHalfRoot);
    parts.scale = Vec3(2, 3, 4);
    parts.scaleRotation = Quat(kHalfRoot, 0, 0, kHalfRoot);
    return parts;
}

TEST(SkeletalPose, ANewPoseHoldsNothingAndSavesOnlyItsHeader)
{
    const SkeletalPose pose;
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_EQ(pose.GetAllocatedSize(), 0u);
    EXPECT_FALSE(pose.ContainsBone(Name::Create("root")));
    // Compares addresses, not values: a missing bone yields the shared identity object itself, so
    // callers get a valid reference without the pose allocating anything.
    EXPECT_EQ(&pose.GetBone(Name::Create("root")), &SkeletalPose::affineIdentity);
    EXPECT_EQ(pose.GetBoneCoords(Name::Create("root")), Coords::Identity());
    // The header is two words, the bone count and then the form: 1 for long records, 0 for short
    // ones.
    EXPECT_EQ(Saved(pose, true), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Saved(pose, false), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Replicated(pose), (Bytes{0, 0, 0, 0}));
}

// The table has 503 slots, and 508 = 503 + 5 and 1011 = 2 * 503 + 5, hence the shared first slot.
// Since the step differs by name, the order of storing decides who lands where, and a lookup has
// to follow the same path as the store did.
TEST(SkeletalPose, NamesCollidingInTheirFirstSlotAreAllFoundInEitherOrder)
{
    // 5, 508 and 1011 all start at slot 5; the one stored first takes it, the others step on:
    // 508 by 7, 1011 by 8, 5 by 6.
    struct Case
    {
        std::vector<uint32_t> stored;
        std::vector<uint32_t> slotOrder;
    };
    const Case cases[] = {
        {{5, 508, 1011}, {5, 508, 1011}}, // slots 5, 12, 13
        {{508, 5}, {508, 5}},             // slots 5, 11
        {{1011, 508, 5}, {1011, 5, 508}}, // slots 5, 12, 11
    };
    for (const Case& c : cases)
    {
        SkeletalPose pose;
        float x = 0;
        for (const uint32_t value : c.stored)
        {
            Parts parts = SkeletalPose::affineIdentity;
            // Each bone gets its own x (1, 2, 3 in storing order), so a lookup that stopped at a
            // colliding neighbour would return the wrong number.
            parts.translation = Vec3(x += 1, 0, 0);
            pose.SetBone(Digest(value), parts);
        }
        x = 0;
        for (const uint32_t value : c.stored)
        {
            ASSERT_TRUE(pose.ContainsBone(Digest(value))) << value;
            EXPECT_EQ(pose.GetBone(Digest(value)).translation.x, x += 1) << value;
        }
        // 1514 = 3 * 503 + 5, so the search begins on an occupied slot and must go on to an empty
        // one before it can answer no.
        EXPECT_FALSE(pose.ContainsBone(Digest(1514))) << "same first slot, never stored";
        // The save lists the bones in slot order: the name words of the 36-byte records.
        const Bytes saved = Saved(pose, true);
        // Must hold before the loop below, which copies four bytes at each 36-byte step. A record
        // is name 4, translation 12, rotation 4, scale 12 and scale rotation 4.
        ASSERT_EQ(saved.size(), 8 + 36 * c.stored.size());
        std::vector<uint32_t> order;
        for (size_t at = 8; at < saved.size(); at += 36)
        {
            uint32_t value;
            std::memcpy(&value, &saved[at], 4);
            order.push_back(value);
        }
        EXPECT_EQ(order, c.slotOrder);
    }
}

// With all 503 slots taken, no empty slot is left to end a search, so looking for an absent name
// must stop by itself. A failure here may show up as a hang rather than a failed check.
TEST(SkeletalPose, AFullTableStoresNothingMoreAndLookupsStillEnd)
{
    SkeletalPose pose;
    for (uint32_t i = 1; i <= 503; ++i)
    {
        pose.SetBone(Digest(i), SkeletalPose::affineIdentity);
    }
    pose.SetBone(Digest(600), SkeletalPose::affineIdentity);
    EXPECT_FALSE(pose.ContainsBone(Digest(600)));
    EXPECT_TRUE(pose.ContainsBone(Digest(503)));
    Parts moved = SkeletalPose::affineIdentity;
    moved.translation = Vec3(9, 9, 9);
    // Overwriting needs no free slot, so the search for the held name must come before giving up
    // on a full table.
    pose.SetBone(Digest(42), moved);
    EXPECT_EQ(pose.GetBone(Digest(42)).translation, Vec3(9, 9, 9)) << "a held bone is still overwritten";
}

TEST(SkeletalPose, ResetAndAssigningAnEmptyPoseLeaveNoBoneButKeepTheTable)
{
    SkeletalPose pose;
    pose.SetBone(Name::Create("root"), Turned());
    pose.SetBone(Name::Create("spine"), Turned());
    const unsigned table = pose.GetAllocatedSize();
    EXPECT_GT(table, 0u);

    SkeletalPose copy(pose);
    SkeletalPose moved(std::move(copy));
    // Reads the source after std::move on purpose: the pose promises that a move leaves it intact,
    // which the language alone would not guarantee.
    EXPECT_TRUE(copy.ContainsBone(Name::Create("root"))) << "moving copies";
    EXPECT_EQ(moved.GetBone(Name::Create("spine")).scale, Vec3(2, 3, 4));

    pose.Reset();
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_FALSE(pose.ContainsBone(Name::Create("root")));
    EXPECT_EQ(pose.GetAllocatedSize(), table);
    // Storing after Reset shows that the kept table is usable again, not merely still allocated.
    pose.SetBone(Name::Create("tail"), Turned());
    EXPECT_TRUE(pose.ContainsBone(Name::Create("tail")));
    EXPECT_FALSE(pose.IsEmpty());

    // The assigned pose has no table of its own, yet the target keeps the one it already had, as
    // the unchanged allocated size shows.
    moved = SkeletalPose();
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_FALSE(moved.ContainsBone(Name::Create("spine")));
    EXPECT_EQ(moved.GetAllocatedSize(), table);
    moved = pose;
    EXPECT_TRUE(moved.ContainsBone(Name::Create("tail")));
}

// The three factors do not commute here: each turn swaps axes and the scale differs on each, so
// another order would put the lengths 2, 3 and 4 on other axes.
TEST(SkeletalPose, PartsComposeRotationTimesScaleTimesScaleRotation)
{
    // Worked by hand: the scale rotation takes x to x, y to z and z to -y; the scale makes them
    // 2x, 4z, -3y; the rotation turns x to y and y to -x.
    SkeletalPose target;
    target.SetBone(Name::Create("arm"), Turned());
    SkeletalPose pose;
    // The pose is empty, so the bone is blended from the identity. At t = 1 it arrives as the
    // target's bone, and the check then reads the transform that Blend left behind.
    pose.Blend(target, 1.0f);
    ExpectNear(pose.GetBoneCoords(Name::Create("arm")),
               Coords(Vec3(0, 2, 0), Vec3(0, 0, 4), Vec3(3, 0, 0), Vec3(1, 2, 3)));
}

// In the sheared case the axis lengths go and so does the part of y that lies along x: (-2, 1, 0)
// becomes (-1, 0, 0), leaving the plain quarter turn. In the mirrored case the axes are
// left-handed, which no rotation can express, so the sign is kept as a scale of -1 on y.
TEST(SkeletalPose, SetBoneCoordsKeepsRotationAndHandednessButNotScale)
{
    struct Case
    {
        const char* what;
        Coords in;
        Vec3 scale;
        Coords out;
    };
    const Coords quarter(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(4, 5, 6));
    const Case cases[] = {
        {"a rotation", quarter, Vec3(1, 1, 1), quarter},
        {"a mirrored rotation", Coords(Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(4, 5, 6)),
         Vec3(1, -1, 1), Coords(Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(4, 5, 6))},
        {"scaled and sheared", Coords(Vec3(0, 3, 0), Vec3(-2, 1, 0), Vec3(0, 0, 5), Vec3(4, 5, 6)),
         Vec3(1, 1, 1), quarter},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkeletalPose pose;
        pose.SetBoneCoords(Name::Create("hand"), c.in);
        const Parts& parts = pose.GetBone(Name::Create("hand"));
        EXPECT_EQ(parts.scale, c.scale);
        EXPECT_EQ(parts.scaleRotation, Quat(0, 0, 0, 1));
        ExpectNear(pose.GetBoneCoords(Name::Create("hand")), c.out);
    }
}

// Covers the three ways a bone can be held: root only in this pose, arm only in the other, and leg
// in both.
TEST(SkeletalPose, BlendEndsAndAddKeepBonesOnlyThisPoseHas)
{
    const Name root = Name::Create("root"), arm = Name::Create("arm"), leg = Name::Create("leg");
    Parts stepped = SkeletalPose::affineIdentity;
    stepped.translation = Vec3(0, 1, 0);

    SkeletalPose other;
    other.SetBone(arm, Turned());
    other.SetBone(leg, stepped);

    SkeletalPose pose;
    pose.SetBone(root, stepped);
    pose.SetBone(leg, Turned());
    pose.Blend(other, 0.0f);
    EXPECT_EQ(pose.GetBone(root).translation, Vec3(0, 1, 0)) << "only here: unchanged";
    ExpectNear(pose.GetBone(leg).translation, Vec3(1, 2, 3), "t = 0 keeps this pose's bone");
    ExpectNear(pose.GetBone(leg).scale, Vec3(2, 3, 4), "t = 0 keeps this pose's scale");
    ASSERT_TRUE(pose.ContainsBone(arm)) << "only in the other: added";
    // A bone missing here starts from the identity, so at t = 0 it is added to the table but does
    // not yet move anything.
    ExpectNear(pose.GetBoneCoords(arm), Coords::Identity());

    SkeletalPose half;
    half.SetBone(leg, Turned());
    half.Blend(other, 0.5f);
    // Midway between (1, 2, 3) and (0, 1, 0). The scale runs from (2, 3, 4) to the identity's (1,
    // 1, 1).
    ExpectNear(half.GetBone(leg).translation, Vec3(0.5f, 1.5f, 1.5f), "halfway");
    ExpectNear(half.GetBone(leg).scale, Vec3(1.5f, 2, 2.5f), "scales blend linearly");

    SkeletalPose added;
    added.SetBone(root, Turned());
    added.SetBone(leg, Turned());
    added.Add(other);
    // Add replaces rather than sums: a sum of the translations would be (1, 3, 3).
    EXPECT_EQ(added.GetBone(leg).translation, Vec3(0, 1, 0)) << "overwritten";
    EXPECT_EQ(added.GetBone(root).translation, Vec3(1, 2, 3)) << "kept";
    EXPECT_TRUE(added.ContainsBone(arm));

    added.RemoveBoneTranslation(root);
    // Read through the transform, not the parts, so this also shows that the cached transform
    // follows the change.
    EXPECT_EQ(added.GetBoneCoords(root).origin, Vec3(0, 0, 0));
    EXPECT_EQ(added.GetBone(root).scale, Vec3(2, 3, 4));
    added.RemoveBoneTranslation(Name::Create("absent"));
    EXPECT_FALSE(added.ContainsBone(Name::Create("absent")));
}

// A component c becomes (c + 1) * 127.5 with the fraction dropped: 0.5 gives 191.25, so 191, and 0
// gives 127.5, so 127. NaN must end as 127 too. The first component x takes the lowest byte and w
// the highest; 0x7F in the other bytes is a packed zero.
TEST(SkeletalPose, QuaternionComponentsPackIntoBytesClampedToTheUnitRange)
{
    struct Case
    {
        float component;
        uint32_t byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-1.0f, 0},
        {1.0f, 255},
        {0.0f, 127},
        {0.5f, 191},
        {-0.5f, 63},
        // Outside the range a component would wrap into its neighbour's byte.
        {1.5f, 255},
        {-3.0f, 0},
        {1e30f, 255},
        {nan, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(SkeletalPose::PackQuat(Quat(c.component, 0, 0, 0)), c.byte | 0x7F7F7F00u);
        EXPECT_EQ(SkeletalPose::PackQuat(Quat(0, 0, 0, c.component)), (c.byte << 24) | 0x7F7F7Fu);
    }
    const Quat unpacked = SkeletalPose::UnpackQuat(0xFF007F7Fu);
    // Zero does not survive the round trip: 127 / 127.5 - 1 is about -0.0039. The exact comparison
    // pins the float arithmetic of the unpacking, not just the formula.
    EXPECT_EQ(unpacked.x, -0.0039215088f);
    EXPECT_EQ(unpacked.z, -1.0f);
    EXPECT_FLOAT_EQ(unpacked.w, 1.0f);
}

// The "arm" bone of Turned(): name, translation, packed rotation (0, 0, .707, .707) and, long,
// scale and packed scale rotation (.707, 0, 0, .707).
Bytes ArmRecord(bool full)
{
    Bytes b;
    Word(b, Name::Create("arm").GetDigest());
    for (float f : {1.0f, 2.0f, 3.0f})
    {
        Float(b, f);
    }
    // 0.7071 packs as 1.7071 * 127.5 = 217.6, so 217 or 0xD9. From the high byte down the word
    // reads w, z, y, x.
    Word(b, 0xD9D97F7Fu);
    if (full)
    {
        for (float f : {2.0f, 3.0f, 4.0f})
        {
            Float(b, f);
        }
        Word(b, 0xD97F7FD9u);
    }
    return b;
}

// Compares with bytes built independently of the pose's own writer, so a change of layout shows
// even if reading and writing were changed together.
TEST(SkeletalPose, BothByteFormsMatchBytesTypedByHand)
{
    SkeletalPose pose;
    pose.SetBone(Name::Create("arm"), Turned());
    for (const bool full : {true, false})
    {
        Bytes expected;
        Word(expected, 1);
        Word(expected, full ? 1 : 0);
        const Bytes record = ArmRecord(full);
        expected.insert(expected.end(), record.begin(), record.end());
        EXPECT_EQ(Saved(pose, full), expected) << (full ? "long" : "short");
    }
    Bytes replicated = ArmRecord(true);
    // Replication puts the count directly before the long record, with no form word between them.
    replicated.insert(replicated.begin(), {1, 0, 0, 0});
    EXPECT_EQ(Replicated(pose), replicated);
}

TEST(SkeletalPose, ReadsMergeIntoThePoseAndRebuildTheTransforms)
{
    const Name arm = Name::Create("arm"), root = Name::Create("root");
    const Coords expected(Vec3(0, 2, 0), Vec3(0, 0, 4), Vec3(3, 0, 0), Vec3(1, 2, 3));
    Parts kept = SkeletalPose::affineIdentity;
    kept.translation = Vec3(7, 7, 7);

    // Long save form and replication form.
    for (const bool replication : {false, true})
    {
        SCOPED_TRACE(replication ? "replication" : "save");
        Bytes bytes;
        Word(bytes, 1);
        if (!replication)
        {
            Word(bytes, 1);
        }
        const Bytes record = ArmRecord(true);
        bytes.insert(bytes.end(), record.begin(), record.end());
        SkeletalPose pose;
        pose.SetBone(root, kept);
        if (replication)
        {
            ASSERT_TRUE(ReadReplicated(pose, bytes));
        }
        else
        {
            BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
            ASSERT_TRUE(pose.ReadData(reader));
            // Reading must consume the record exactly; leftover bytes would shift whatever follows
            // the pose in a stream.
            EXPECT_EQ(reader.GetRemaining(), 0u);
        }
        EXPECT_EQ(pose.GetBone(root).translation, Vec3(7, 7, 7)) << "bones not in the data stay";
        ExpectNear(pose.GetBone(arm).scale, Vec3(2, 3, 4), "scale");
        // The packed 217 comes back as 217 / 127.5 - 1 = 0.70196 instead of 0.70711. Keeping the
        // raw value is why the transform below needs a wide tolerance.
        EXPECT_NEAR(pose.GetBone(arm).rotation.z, 0.7019608f, 1e-6f) << "unpacked, not renormalised";
        const Coords& coords = pose.GetBoneCoords(arm);
        for (int axis = 0; axis < 3; ++axis)
        {
            for (int i = 0; i < 3; ++i)
            {
                // Eight bits a component, not renormalised: a few hundredths off at scale 4.
                EXPECT_NEAR(coords.GetAxis(axis)[i], expected.GetAxis(axis)[i], 0.1f);
            }
        }
        EXPECT_EQ(coords.origin, Vec3(1, 2, 3));
    }

    // Short form: unit scale, a scale rotation of zeros.
    Bytes bytes;
    Word(bytes, 1);
    Word(bytes, 0);
    const Bytes record = ArmRecord(false);
    bytes.insert(bytes.end(), record.begin(), record.end());
    SkeletalPose pose;
    pose.SetBone(root, kept);
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(pose.ReadData(reader));
    EXPECT_TRUE(pose.ContainsBone(root));
    EXPECT_EQ(pose.GetBone(arm).scale, Vec3(1, 1, 1));
    // A quaternion of zeros is not a unit rotation, but in the transform it acts as no turn: the x
    // axis checked next still shows the quarter turn. Its 0.9856 is about 2 * 0.70196 * 0.70196,
    // short of 1 for lack of renormalising.
    EXPECT_EQ(pose.GetBone(arm).scaleRotation, Quat(0, 0, 0, 0));
    EXPECT_NEAR(pose.GetBoneCoords(arm).xAxis.y, 0.9856f, 1e-3f) << "a quarter turn from packed bytes";
}

// The size check has to come before the first bone is stored, so a refused read leaves no partial
// merge behind.
TEST(SkeletalPose, ReadsRefuseCountsTheBytesCannotHoldAndLeaveThePoseAlone)
{
    struct Case
    {
        const char* what;
        bool replication;
        Bytes bytes;
    };
    // A negative form leaves the form word out, which gives both the replication header and a save
    // cut off after its count.
    auto header = [](uint32_t count, int form)
    {
        Bytes b;
        Word(b, count);
        if (form >= 0)
        {
            Word(b, uint32_t(form));
        }
        return b;
    };
    // Appends whole records and then drops cut bytes from the end. The records need not match the
    // header's count or form; that mismatch is what the cases test.
    auto with = [](Bytes b, bool full, int records, int cut)
    {
        for (int i = 0; i < records; ++i)
        {
            const Bytes record = ArmRecord(full);
            b.insert(b.end(), record.begin(), record.end());
        }
        b.resize(b.size() - size_t(cut));
        return b;
    };
    // The two huge counts are chosen for what a 32-bit product would give: 0x80000000 * 20 wraps
    // to 0 and 0x71C71C72 * 36 wraps to 8. Both would seem to fit the single record present, so
    // the size must be compared without wrapping.
    const Case cases[] = {
        {"no bytes", false, {}},
        {"no form word", false, header(0, -1)},
        {"one long record short by a byte", false, with(header(1, 1), true, 1, 1)},
        {"two short records, one present", false, with(header(2, 0), false, 1, 0)},
        {"a long count read as short records", false, with(header(2, 1), false, 2, 0)},
        {"a count whose size overflows 32 bits", false, with(header(0x80000000u, 0), false, 1, 0)},
        {"no replication count", true, {1, 0}},
        {"a replicated record short by a byte", true, with(header(1, -1), true, 1, 1)},
        {"a replicated count overflowing 32 bits", true, with(header(0x71C71C72u, -1), true, 1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkeletalPose pose;
        pose.SetBone(Name::Create("root"), Turned());
        // The long save serves as a snapshot of bones, parts and slot order, so comparing it
        // afterwards catches a change to any of them.
        const Bytes before = Saved(pose, true);
        if (c.replication)
        {
            EXPECT_FALSE(ReadReplicated(pose, c.bytes));
        }
        else
        {
            BinaryReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
            EXPECT_FALSE(pose.ReadData(reader));
        }
        EXPECT_EQ(Saved(pose, true), before);
    }
}

// Unlike a count the bytes cannot hold, too many bones is not an error: the read succeeds, the
// first 503 are stored and the other 97 are dropped.
TEST(SkeletalPose, MoreBonesThanTheTableHoldsStoreWhatFits)
{
    Bytes bytes;
    Word(bytes, 600);
    for (uint32_t i = 1; i <= 600; ++i)
    {
        Word(bytes, i);
        // Eight zero words complete each 36-byte record after its name: three for translation, one
        // for rotation, three for scale and one for scale rotation.
        for (int f = 0; f < 8; ++f)
        {
            Word(bytes, 0);
        }
    }
    SkeletalPose pose;
    ASSERT_TRUE(ReadReplicated(pose, bytes));
    EXPECT_TRUE(pose.ContainsBone(Digest(503)));
    EXPECT_FALSE(pose.ContainsBone(Digest(504)));
    const Bytes saved = Saved(pose, false);
    // The header plus 503 short records of 20 bytes, 10068 in all, so the count written is that of
    // the stored bones, not the 600 read.
    EXPECT_EQ(saved.size(), 8u + 503u * 20u);
}

} // namespace
