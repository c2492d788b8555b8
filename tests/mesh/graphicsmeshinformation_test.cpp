// The mesh information text: every block and key, refused texts, and the text read from a mesh
// file's chunk 3 with its attach point following the posed bone.
#include "mesh/graphicsmesh.h"

#include "fixtures/enginefixture.h"
#include "fixtures/mathexpect.h"
#include "lib/mshwriter.h"
#include "mesh/skeletalpose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace GAME;
using GAME::test::ExpectNear;

namespace
{

// Hands the reader the text as a pointer and a byte count, the way a mesh file's chunk is handed
// over, so the end of a text is its length and not a terminating zero. The error string is
// optional; without one a refused text shows only in the returned false.
bool Read(GraphicsMesh::MIFData& data, const std::string& text, std::string* error = nullptr)
{
    return GraphicsMesh::ReadMIF(data, text.data(), uint32_t(text.size()), error);
}

// A raw string, so the backslashes in the record paths and the comment lines inside it reach the
// reader as they stand and are part of the test. Numbers appear both bare inside parentheses and
// quoted elsewhere, and names both with and without quotes, because the reader has to take each
// form.
const char* const kEveryBlock = R"(
// Unknown words and comments between blocks are passed.
version 3
CreateEntity
{
    entity = "Records\Items\Sword.DBR"
    attach = "Grip"
    colour = red
}
CreateEntity { entity = "Records\Fx\Glow.dbr" attach = Head }
SkeletonEmitterBones { "Spine" Head /* no Tail */ }
AttachPoint
{
    name = "Grip"
    parent = "Hand"
    origin = ( 0.5, 0, -1 )
    xAxis = ( 0, 2, 0 )
    yAxis = ( -3, 0, 0 )
    zAxis = ( 0, 0, 0.5 )
}
RigidBodyDescription
{
    parentName = "UpperArm"
    childName = "LowerArm"
    parentOrigin = ( 1, 2, 3 )
    parentXAxis = ( 2, 0, 0 )
    parentYAxis = ( 0, 2, 0 )
    parentZAxis = ( 0, 0, 2 )
    childOrigin = ( 4, 5, 6 )
    childXAxis = ( 0, 3, 0 )
    childYAxis = ( -3, 0, 0 )
    childZAxis = ( 0, 0, 3 )
    shape = "3"
    extents = ( 0.5, 0.25, 0.25 )
    collides = "true"
    mass = "2.5"
    friction = "0.75"
    restitution = "0.1"
    adjustment = "-0.5"
    playFallSound = "true"
    FusedBone
    {
        name = "Hand"
        origin = ( 0, 0, 1 )
        xAxis = ( 0, 0, 2 )
        yAxis = ( 0, 1, 0 )
    }
    FusedBone { name = "Thumb" }
}
JointDescription
{
    rigidBody0 = "1"
    rigidBody1 = "2"
    jointType = "conetwist"
    jointLocation = "5"
    jointBasis = "17"
    jointAxis0 = "-y"
    loStop0 = "-0.5"
    hiStop0 = "0.75"
    jointAxis1 = "z"
    loStop1 = "-1"
    hiStop1 = "1.5"
    breakable = "true"
    breakChance = "30"
}
JointDescription {}
)";

} // namespace

// Reads the one text that uses every block and compares field by field. The values are chosen to
// differ from one another and from the defaults where possible, so that a key stored in the wrong
// field shows up.
TEST(MeshInformation, EveryBlockAndKeyFillsTheMeshInformation)
{
    GraphicsMesh::MIFData data;
    std::string error;
    ASSERT_TRUE(Read(data, kEveryBlock, &error)) << error;

    // Entities as normalised file names, their attach points as written, paired by order.
    EXPECT_EQ(data.creationEntities,
              (mem::vector<std::string>{"records/items/sword.dbr", "records/fx/glow.dbr"}));
    // The second block writes Head without quotes and on one line with its entity; it must still
    // land at index 1, beside glow.dbr, because the two lists are matched by position alone.
    EXPECT_EQ(data.creationAttachPoints, (mem::vector<std::string>{"Grip", "Head"}));
    // The remark inside the braces is skipped as a comment, so Tail does not become a third bone.
    EXPECT_EQ(data.skeletonEmitterBones, (mem::vector<std::string>{"Spine", "Head"}));

    // Attach point axes are made unit length.
    const AttachPoint* grip = data.attachPoints.Find(Name::Create("Grip"));
    // Stops the test here when the point is missing, since the lines below read through the
    // pointer.
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->name, Name::Create("Grip"));
    EXPECT_EQ(grip->nameText, "Grip");
    EXPECT_EQ(grip->parent, Name::Create("Hand"));
    EXPECT_EQ(grip->parentText, "Hand");
    ExpectNear(grip->coords.origin, Vec3(0.5f, 0, -1), "grip origin");
    // Written as (0, 2, 0) in the text: divided by its length 2 it gives (0, 1, 0). The z axis
    // goes the other way, from length 0.5 up to 1.
    ExpectNear(grip->coords.xAxis, Vec3(0, 1, 0), "grip x");
    ExpectNear(grip->coords.yAxis, Vec3(-1, 0, 0), "grip y");
    ExpectNear(grip->coords.zAxis, Vec3(0, 0, 1), "grip z");

    // Rigid body axes are kept as written.
    ASSERT_EQ(data.rigidBodies.size(), 1u);
    const RigidBodyDescription& body = data.rigidBodies[0];
    EXPECT_EQ(body.parentName, Name::Create("UpperArm"));
    EXPECT_EQ(body.parentNameText, "UpperArm");
    EXPECT_EQ(body.childName, Name::Create("LowerArm"));
    EXPECT_EQ(body.childNameText, "LowerArm");
    // Coords takes the three axes first and the origin last, while the text gives the origin
    // first. The axes still have length 2, unlike those of an attach point, and are compared
    // exactly because nothing is computed from them.
    EXPECT_EQ(body.parentCoords, Coords(Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2), Vec3(1, 2, 3)));
    EXPECT_EQ(body.childCoords, Coords(Vec3(0, 3, 0), Vec3(-3, 0, 0), Vec3(0, 0, 3), Vec3(4, 5, 6)));
    // The shape is written as a number in quotes, and 3 selects the capsule.
    EXPECT_EQ(body.shape, kPhysicsShapeCapsule);
    EXPECT_EQ(body.extents, Vec3(0.5f, 0.25f, 0.25f));
    EXPECT_TRUE(body.collides);
    EXPECT_FLOAT_EQ(body.mass, 2.5f);
    EXPECT_FLOAT_EQ(body.friction, 0.75f);
    EXPECT_FLOAT_EQ(body.restitution, 0.1f);
    EXPECT_FLOAT_EQ(body.adjustment, -0.5f);
    EXPECT_TRUE(body.playFallSound);
    // A fused bone starts from a zero frame and keeps its axes as written.
    ASSERT_EQ(body.fusedBones.size(), 2u);
    EXPECT_EQ(body.fusedBones[0].name, Name::Create("Hand"));
    EXPECT_EQ(body.fusedBones[0].nameText, "Hand");
    // The text gives this bone no zAxis, so the third axis stays the zero vector it started as
    // instead of becoming (0, 0, 1).
    EXPECT_EQ(body.fusedBones[0].coords, Coords(Vec3(0, 0, 2), Vec3(0, 1, 0), Vec3(), Vec3(0, 0, 1)));
    EXPECT_EQ(body.fusedBones[1].nameText, "Thumb");
    EXPECT_EQ(body.fusedBones[1].coords, Coords(Vec3(), Vec3(), Vec3(), Vec3()));

    ASSERT_EQ(data.joints.size(), 2u);
    const JointDescription& joint = data.joints[0];
    EXPECT_EQ(joint.rigidBody0, 1);
    EXPECT_EQ(joint.rigidBody1, 2);
    EXPECT_EQ(joint.jointType, kJointTypeConetwist);
    EXPECT_EQ(joint.jointLocation, 5);
    EXPECT_EQ(joint.jointBasis, 17);
    // The sign is part of the axis word: "-y" and "y" are different values, and the second axis
    // below has no sign.
    EXPECT_EQ(joint.jointAxis0, kJointAxisNegY);
    EXPECT_FLOAT_EQ(joint.loStop0, -0.5f);
    EXPECT_FLOAT_EQ(joint.hiStop0, 0.75f);
    EXPECT_EQ(joint.jointAxis1, kJointAxisZ);
    EXPECT_FLOAT_EQ(joint.loStop1, -1.0f);
    EXPECT_FLOAT_EQ(joint.hiStop1, 1.5f);
    EXPECT_TRUE(joint.breakable);
    EXPECT_EQ(joint.breakChance, 30);
    // An empty joint block is all zeros, location and break chance included.
    const JointDescription& empty = data.joints[1];
    // Joining the integers with a bitwise or gives 0 only when each of them is 0, so one
    // comparison covers the whole group.
    EXPECT_EQ(empty.rigidBody0 | empty.rigidBody1 | empty.jointType | empty.jointLocation | empty.jointBasis |
                  empty.jointAxis0 | empty.jointAxis1 | empty.breakChance,
              0);
    EXPECT_EQ(empty.loStop0 + empty.hiStop0 + empty.loStop1 + empty.hiStop1, 0.0f);
    EXPECT_FALSE(empty.breakable);
}

// Covers what the reader does with input it can read but not fully use: such values never fail the
// text, they fall back to a default or to the part that could be read. The data is filled
// beforehand to show which lists a new reading empties.
TEST(MeshInformation, ValuesThatDoNotParseAndBlocksThatRepeat)
{
    GraphicsMesh::MIFData data;
    // Left by an earlier text: bodies, joints and creation lists go, attach points stay.
    data.rigidBodies.emplace_back();
    data.joints.emplace_back();
    data.creationEntities.push_back("old.dbr");
    data.creationAttachPoints.push_back("Old");
    // No block in the text below names Belt, so finding it afterwards shows that reading does not
    // empty the attach point table.
    data.AddAttachPoint(Name::Create("Belt"), AttachPoint(Name::Create("Hip"), Coords::Identity()));
    // Must succeed despite the bad values, as only broken block structure fails a text. The
    // lower-case attachPoint is no block keyword; at the outer level it is passed like an unknown
    // word, and so is what stands between its braces.
    ASSERT_TRUE(Read(data, R"(
        AttachPoint { name = "Grip" parent = "Hand" origin = ( 1, 1, 1 ) }
        AttachPoint { name = "Grip" parent = "Head" }
        AttachPoint { parent = "Foot" origin = ( 5, 5, 5 ) }
        AttachPoint { name = "Ear" origin = ( 0, 1, 0 ) size = "big" parent = "Head" }
        SkeletonEmitterBones { Spine }
        SkeletonEmitterBones { Tail Head }
        attachPoint { name = "lower case" }
        RigidBodyDescription { mass = "heavy" shape = "many" collides = "True" extents = ( 1, two, 3 )
                               friction = "0.5kg" }
        JointDescription { rigidBody0 = "12abc" breakChance = "99999999999" jointType = "Hinge" }
    )"));
    EXPECT_TRUE(data.creationEntities.empty());
    EXPECT_TRUE(data.creationAttachPoints.empty());
    EXPECT_NE(data.attachPoints.Find(Name::Create("Belt")), nullptr);
    // The second point of a name replaces the first, starting afresh.
    const AttachPoint* grip = data.attachPoints.Find(Name::Create("Grip"));
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->parentText, "Head");
    // The second Grip gives no origin. Had it been merged into the first, the origin would still
    // be (1, 1, 1); identity shows that the new point started from its defaults.
    EXPECT_EQ(grip->coords, Coords::Identity());
    // A point without a name is dropped; an unknown key reads nothing more, so its value is
    // taken as the next key and the entry after it is passed.
    mem::vector<Name> names;
    // Walks the slot table directly because the number of points matters here, not just whether a
    // name is found. A slot whose key is noName is unused and is skipped. Three remain: Belt from
    // before, then Grip once, and Ear.
    for (int slot = data.attachPoints.GetFirstUsedSlot(); slot < NameSlotTable<AttachPoint>::kSlots; ++slot)
    {
        if (data.attachPoints.GetSlot(slot).key != Name::noName)
        {
            names.push_back(data.attachPoints.GetSlot(slot).key);
        }
    }
    EXPECT_EQ(names.size(), 3u);
    const AttachPoint* ear = data.attachPoints.Find(Name::Create("Ear"));
    ASSERT_NE(ear, nullptr);
    ExpectNear(ear->coords.origin, Vec3(0, 1, 0), "ear");
    // Ear's parent is written after the unknown key size, so it is lost, while the origin before
    // that key was already stored.
    EXPECT_EQ(ear->parent, Name::noName);
    EXPECT_EQ(data.attachPoints.Find(Name::Create("lower case")), nullptr);
    // Each emitter block replaces the list.
    EXPECT_EQ(data.skeletonEmitterBones, (mem::vector<std::string>{"Tail", "Head"}));

    // Numbers that do not parse: floats and vector parts keep their value, integers read their
    // leading digits (0 without any) within 32 bits, flags are only "true".
    ASSERT_EQ(data.rigidBodies.size(), 1u);
    const RigidBodyDescription& body = data.rigidBodies[0];
    EXPECT_EQ(body.mass, 1.0f);
    EXPECT_EQ(body.shape, kPhysicsShapeBox);
    EXPECT_FALSE(body.collides);
    // The 1 before the unreadable word is stored; the 3 after it is not, so the last two parts
    // keep their starting 0.
    EXPECT_EQ(body.extents, Vec3(1, 0, 0));
    // "0.5kg" counts as a number with something after it: the leading 0.5 is used, where "heavy"
    // above has no digits and leaves the mass at 1.
    EXPECT_EQ(body.friction, 0.5f);
    EXPECT_EQ(body.parentCoords, Coords::Identity());
    ASSERT_EQ(data.joints.size(), 1u);
    EXPECT_EQ(data.joints[0].rigidBody0, 12);
    // The text asks for 99999999999, which does not fit in 32 bits; the value stops at the largest
    // int instead of wrapping round.
    EXPECT_EQ(data.joints[0].breakChance, INT32_MAX);
    EXPECT_EQ(data.joints[0].jointType, kJointTypeNone);
}

// A text without blocks is valid, even a null pointer with length 0, and it still empties the
// joint list left from before.
TEST(MeshInformation, EmptyTextsSucceedAtOnce)
{
    GraphicsMesh::MIFData data;
    data.joints.emplace_back();
    EXPECT_TRUE(GraphicsMesh::ReadMIF(data, nullptr, 0));
    EXPECT_TRUE(data.joints.empty());
    EXPECT_TRUE(Read(data, ""));
    EXPECT_TRUE(Read(data, "  \n// nothing but a comment\n"));
    // Stray braces, signs and an unclosed quote outside a block are passed over, and attach is a
    // plain word here because no CreateEntity block is open.
    EXPECT_TRUE(Read(data, "}} = { ( attach \"entity\""));
    // The attach point table takes its memory when a point is added, so texts without one leave it
    // unallocated.
    EXPECT_FALSE(data.attachPoints.IsAllocated());
}

// Pairs each broken text with a part of the message it must give. The texts are single lines, so
// the reported line is 1 for each of them, whatever the cause.
TEST(MeshInformation, MissingBracesSeparatorsAndEndsFailTheText)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    // Some cases lose their closing brace indirectly: an unclosed quote takes the brace into the
    // name, and a vector without ")" does not give the brace back to the block. In the FusedBone
    // cases the message tells which level was left open: one brace closes the inner block, so the
    // outer one is named.
    const Case cases[] = {
        // Each block opens with "{".
        {"CreateEntity entity = \"a.dbr\" }", "\"{\" must follow CreateEntity"},
        {"SkeletonEmitterBones Spine }", "\"{\" must follow SkeletonEmitterBones"},
        {"AttachPoint name = \"Grip\" }", "\"{\" must follow AttachPoint"},
        {"RigidBodyDescription ( }", "\"{\" must follow RigidBodyDescription"},
        {"JointDescription", "\"{\" must follow JointDescription"},
        // The two creation keys take "=".
        {"CreateEntity { entity : \"a.dbr\" }", "\"=\" must follow entity"},
        {"CreateEntity { attach \"Grip\" }", "\"=\" must follow attach"},
        // A block cut short by the end of the text.
        {"CreateEntity { entity = \"a.dbr\"", "ends before the CreateEntity block"},
        {"SkeletonEmitterBones { Spine Head", "ends before the SkeletonEmitterBones block"},
        {"AttachPoint { name = \"Grip\" parent =", "ends before the AttachPoint block"},
        {"AttachPoint { name = \"Grip }", "ends before the AttachPoint block"},
        {"RigidBodyDescription { extents = ( 1, 2, 3 }", "ends before the RigidBodyDescription block"},
        {"RigidBodyDescription { FusedBone { name = \"Hand\" }",
         "ends before the RigidBodyDescription block"},
        {"RigidBodyDescription { FusedBone { name = \"Hand\"", "ends before the FusedBone block"},
        {"JointDescription {", "ends before the JointDescription block"},
        {"JointDescription { jointType = \"ball\" } JointDescription { jointType",
         "ends before the JointDescription"},
    };
    for (const Case& c : cases)
    {
        GraphicsMesh::MIFData data;
        std::string error;
        EXPECT_FALSE(Read(data, c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the line number.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }

    // The record being read is dropped; what came before stays, and the line is the failing one.
    GraphicsMesh::MIFData data;
    std::string error;
    EXPECT_FALSE(Read(data, "JointDescription { }\nJointDescription {\nrigidBody0 = \"1\"\n", &error));
    EXPECT_EQ(data.joints.size(), 1u);
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;

    // The reader stops at the given length, even inside a longer buffer.
    const std::string longer = "JointDescription { } trailing";
    // The closing brace is the 20th character. With length 19 the block is cut before it and fails
    // even though the brace follows in memory; with 20 the block is whole and the word after it is
    // not looked at.
    EXPECT_FALSE(GraphicsMesh::ReadMIF(data, longer.data(), 19));
    EXPECT_TRUE(GraphicsMesh::ReadMIF(data, longer.data(), 20));
}

// Takes the text through a whole mesh file: first one that loads, checked through the mesh's own
// accessors and a posed skeleton, then one whose text is cut short.
TEST(MeshInformation, AMeshFileCarriesItsTextAndALoadFailsWithIt)
{
    test::CapturingEngine log;
    const auto translation = [](float x, float y, float z)
    { return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, y, z)); };
    const std::vector<MshBone> bones = {{"Root", 1, 1, translation(0, 1, 0)},
                                        {"Hand", 0, 0, translation(0, 2, 0)}};
    const std::string text = R"(
        AttachPoint { name = "Grip" parent = "Hand" origin = ( 0, 0, 1 ) }
        CreateEntity { entity = "Records\Sword.dbr" attach = "Grip" }
        RigidBodyDescription { parentName = "Root" childName = "Hand" }
        JointDescription { jointType = "ball" }
    )";

    GraphicsMesh mesh(nullptr, "meshes/arm.msh", static_cast<GraphicsEngine*>(nullptr));
    const std::string file =
        BuildMshFile({{kMshChunkInformation, text}, {kMshChunkBones, MshBonePayload(bones)}});
    ASSERT_EQ(mesh.Initialize(mesh.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
    EXPECT_EQ(mesh.GetNumRigidBodyDescriptions(), 1);
    EXPECT_TRUE(mesh.HasRigidBodyData());
    ASSERT_EQ(mesh.GetNumJointDescriptions(), 1);
    EXPECT_EQ(mesh.GetJointDescription(0)->jointType, kJointTypeBall);
    std::string entity, attach;
    ASSERT_TRUE(mesh.GetCreationData(0, entity, attach));
    EXPECT_EQ(entity, "records/sword.dbr");
    EXPECT_EQ(attach, "Grip");

    // The point rides on its bone: Root turned a quarter about z carries Hand to (-2, 1, 0).
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Root"), Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3()));
    Coords grip;
    // In Hand's bind frame the point lies at (0, 0, 1). Root's turned y axis is (-1, 0, 0), so
    // Hand's offset (0, 2, 0) becomes (-2, 0, 0); Root's own offset adds (0, 1, 0) and the point
    // adds 1 along z, which the turn leaves alone: (-2, 1, 1).
    mesh.GetAttachedCoords(pose, Name::Create("Grip"), grip);
    ExpectNear(grip.origin, Vec3(-2, 1, 1), "grip");
    ExpectNear(grip.xAxis, Vec3(0, 1, 0), "grip turned");

    // A text the reader refuses fails the load with one line naming the file, nothing kept.
    GraphicsMesh broken(nullptr, "meshes/broken.msh", static_cast<GraphicsEngine*>(nullptr));
    // Here the bones stand before the text in the file, so the bone count of 0 checked below shows
    // that a good chunk is not kept when a later one is refused.
    const std::string bad = BuildMshFile(
        {{kMshChunkBones, MshBonePayload(bones)}, {kMshChunkInformation, "AttachPoint { name = \"Grip\" "}});
    // Drops what the first mesh may have logged, so that the count below covers this load alone.
    log.Clear();
    EXPECT_EQ(broken.Initialize(broken.GetFileName(), bad.data(), int(bad.size())),
              Resource::kInitNotInitialized);
    int lines = 0;
    for (const auto& record : log.Records())
    {
        // Counts the records that name the file in quotes; more than one would mean that the same
        // failure is reported at several levels.
        lines += record.mText.find("'meshes/broken.msh'") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.Logged("ends before the AttachPoint block"));
    EXPECT_EQ(broken.GetNumBones(), 0);
    EXPECT_EQ(broken.GetAttachPoint(Name::Create("Grip")), nullptr);
}
