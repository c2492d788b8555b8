// Rigid body and joint descriptions: their defaults outside the text reader, a body placed on a
// posed mesh, and the angles of a frame seen from another.
#include "physics/rigidbodydescription.h"

#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/skeletalpose.h"
#include "physics/jointdescription.h"

#include "fixtures/mathexpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace GAME;
using GAME::test::ExpectNear;
using GAME::test::Translation;

namespace
{

} // namespace

TEST(RigidBodyDescription, DescriptionsMadeInCodeStartFromTheirDefaults)
{
    const RigidBodyDescription body;
    EXPECT_EQ(body.parentName, Name::noName);
    EXPECT_EQ(body.childName, Name::noName);
    EXPECT_EQ(body.parentCoords, Coords::Identity());
    EXPECT_EQ(body.childCoords, Coords::Identity());
    EXPECT_EQ(body.shape, kPhysicsShapeBox);
    EXPECT_EQ(body.extents, Vec3(0, 0, 0));
    EXPECT_FALSE(body.collides);
    EXPECT_EQ(body.mass, 1.0f);
    EXPECT_EQ(body.friction, 1.0f);
    EXPECT_EQ(body.restitution, 0.0f);
    EXPECT_EQ(body.adjustment, 0.0f);
    EXPECT_TRUE(body.fusedBones.empty());
    EXPECT_FALSE(body.playFallSound);

    const JointDescription joint;
    EXPECT_EQ(joint.jointLocation, 3);
    EXPECT_EQ(joint.breakChance, 50);
    EXPECT_EQ(joint.rigidBody0 | joint.rigidBody1 | joint.jointType | joint.jointBasis | joint.jointAxis0 |
                  joint.jointAxis1,
              0);
    EXPECT_EQ(joint.loStop0 + joint.hiStop0 + joint.loStop1 + joint.hiStop1, 0.0f);
    EXPECT_FALSE(joint.breakable);
}

// Root at (0, 1, 0) with the child Hand 2 further along Root's y axis. The pose turns Root a
// quarter about z, so Hand ends at (-2, 1, 0); the object stands at (10, 0, 0).
class RigidBodyInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string file = BuildMshFile(
            {{kMshChunkBones,
              MshBonePayload({{"Root", 1, 1, Translation(0, 1, 0)}, {"Hand", 0, 0, Translation(0, 2, 0)}})}});
        ASSERT_EQ(mMesh.Initialize(mMesh.GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
        mPose.SetBoneCoords(Name::Create("Root"),
                            Coords(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3()));
    }

    GraphicsMesh mMesh{nullptr, "meshes/arm.msh", static_cast<GraphicsEngine*>(nullptr)};
    SkeletalPose mPose;
    const Coords mObject = Translation(10, 0, 0);
};

TEST_F(RigidBodyInit, TheBodySpansItsBonesAndHoldsThemInItsOwnFrame)
{
    RigidBodyDescription body;
    body.parentName = Name::Create("Root");
    body.childName = Name::Create("Hand");
    body.mass = 5.0f;
    body.shape = kPhysicsShapeCapsule;
    Coords bodyCoords;
    body.Init(mObject, mMesh, mPose, bodyCoords);

    // From the parent at (10, 1, 0) to the child at (8, 1, 0); y from the child's z x x.
    ExpectNear(bodyCoords, Coords(Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(9, 1, 0)), "body");
    ExpectNear(body.parentCoords.origin, Vec3(-1, 0, 0), "parent in the body");
    ExpectNear(body.childCoords.origin, Vec3(1, 0, 0), "child in the body");
    // Carried back by the body's frame, the bones are where the pose put them.
    const Coords parent = mObject * mMesh.GetAbsCoords(mPose, Name::Create("Root"));
    const Coords child = mObject * mMesh.GetAbsCoords(mPose, Name::Create("Hand"));
    ExpectNear(bodyCoords * body.parentCoords, parent, "parent carried back");
    ExpectNear(bodyCoords * body.childCoords, child, "child carried back");

    ExpectNear(body.extents, Vec3(0.8f, 0.32f, 0.32f), "extents");
    EXPECT_EQ(body.shape, kPhysicsShapeBox);
    EXPECT_TRUE(body.collides);
    EXPECT_EQ(body.mass, 5.0f);
}

TEST_F(RigidBodyInit, ABoneTheMeshLacksStandsAtTheObject)
{
    RigidBodyDescription body;
    body.parentName = Name::Create("Root");
    body.childName = Name::Create("Tail");
    Coords bodyCoords;
    body.Init(mObject, mMesh, mPose, bodyCoords);
    ExpectNear(bodyCoords * body.childCoords, mObject, "missing child");
    ExpectNear(bodyCoords.origin, Vec3(10, 0.5f, 0), "body halfway");
    ExpectNear(body.extents, Vec3(0.4f, 0.16f, 0.16f), "extents of a span of 1");

    // Two bones on one spot make a body of no size.
    body.parentName = Name::Create("Tail");
    body.Init(mObject, mMesh, mPose, bodyCoords);
    ExpectNear(body.extents, Vec3(), "no span");
    ExpectNear(bodyCoords, mObject, "no span, the object's frame");
}

TEST(RigidBodyDescription, RotationAnglesOfAFramesXAxis)
{
    const float half = std::numbers::pi_v<float> / 2.0f;
    const Coords quarter(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(4, 5, 6)); // about y
    struct Case
    {
        const char* what;
        Coords reference;
        Vec3 x;
        Vec3 expected;
    };
    const Case cases[] = {
        {"along x", Coords::Identity(), Vec3(1, 0, 0), Vec3(0, 0, 0)},
        {"along z", Coords::Identity(), Vec3(0, 0, 1), Vec3(0, half, 0)},
        {"along -z", Coords::Identity(), Vec3(0, 0, -1), Vec3(0, -half, 0)},
        {"along y", Coords::Identity(), Vec3(0, 1, 0), Vec3(0, 0, half)},
        {"along -y", Coords::Identity(), Vec3(0, -1, 0), Vec3(0, 0, -half)},
        // Components of 0.1 or less are not measured.
        {"nearly x", Coords::Identity(), Vec3(1, 0.1f, 0.05f), Vec3(0, 0, 0)},
        {"back and up", Coords::Identity(), Vec3(-1, 1, 0), Vec3(0, 0, 3.0f * half / 2.0f)},
        {"turned reference", quarter, Vec3(1, 0, 0), Vec3(0, half, 0)},
    };
    for (const Case& c : cases)
    {
        Coords frame;
        frame.xAxis = c.x;
        Vec3 angles(9, 9, 9);
        RigidBodyDescription::GetRotationAngles(angles, c.reference, frame);
        ExpectNear(angles, c.expected, c.what);
    }
}
