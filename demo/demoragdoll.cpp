/*
 * Puts a mesh made of bones, a bounding box and a text block of ragdoll data into an archive, then
 * loads it through the engine and works out the ragdoll's starting frames without simulating them.
 * AddDemoRagdoll supplies the file that RunDemoRagdoll later asks for by its engine path. The run
 * goes from bodies to joints, because each joint frame is calculated from two bodies already set
 * up.
 */
#include "demoragdoll.h"

#include "demowaits.h"

#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/skeletalpose.h"
#include "physics/physicsutil.h"
#include "physics/rigidbodydescription.h"
#include "render/graphicsengine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

// The path inside the archive; kDemoKnight is the path the engine loads the same file by, so the
// two have to change together.
constexpr const char* kArchiveKnight = "meshes/knight.msh";
constexpr const char* kDemoKnight = "demo/meshes/knight.msh";

Coords OffsetCoords(float x, float y, float z)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, y, z));
}

// What an exporter writes beside the geometry: where the torch goes, and how the knight falls.
const char* const kKnightInformation = R"(
CreateEntity { entity = "Records\Items\Torch.dbr" attach = "Grip" }
AttachPoint
{
    name = "Grip"
    parent = "Hand"
    origin = ( 0.1, 0, 0 )
    xAxis = ( 0, 2, 0 )
    yAxis = ( -2, 0, 0 )
}
RigidBodyDescription { parentName = "Pelvis" childName = "Spine" mass = "4" }
RigidBodyDescription
{
    parentName = "Spine"
    childName = "Head"
    mass = "2"
    // The shoulder, in the frame of the body that runs up the spine.
    FusedBone { name = "Arm" origin = ( 0.05, -0.3, 0 ) xAxis = ( 0, -1, 0 ) yAxis = ( 1, 0, 0 ) zAxis = ( 0, 0, 1 ) }
}
RigidBodyDescription { parentName = "Arm" childName = "Hand" mass = "1" }
JointDescription
{
    rigidBody0 = "0"
    rigidBody1 = "1"
    jointType = "conetwist"
    jointLocation = "3"
    jointBasis = "0"
    jointAxis0 = "y"
    loStop0 = "-0.5"
    hiStop0 = "0.5"
}
JointDescription { rigidBody0 = "1" rigidBody1 = "2" jointType = "hinge" jointLocation = "6" jointBasis = "6" }
)";

// The two numbers after a bone's name give the index of its first child and how many children
// follow from there: Spine's 2, 2 covers Head and Arm, and Arm's 4, 1 covers Hand. Siblings
// therefore stay next to each other, and inserting a bone shifts the indices. Offsets are from the
// parent, so they add up to (0.8, 1.8, 0) for the Hand, inside the bounding box.
std::string Knight()
{
    // Pelvis, Spine above it, Head above that; the arm leaves the spine sideways.
    return BuildMshFile(
        {{kMshChunkBones, MshBonePayload({{"Pelvis", 1, 1, OffsetCoords(0, 1, 0)},
                                          {"Spine", 2, 2, OffsetCoords(0, 0.5f, 0)},
                                          {"Head", 0, 0, OffsetCoords(0, 0.5f, 0)},
                                          {"Arm", 4, 1, OffsetCoords(0.3f, 0.3f, 0)},
                                          {"Hand", 0, 0, OffsetCoords(0.5f, 0, 0)}})},
         {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -0.5f), Vec3(1, 2.2f, 0.5f))},
         {kMshChunkInformation, kKnightInformation}});
}

void Print(const char* what, const Coords& frame)
{
    std::printf("demo:   %s at (%.2f, %.2f, %.2f), x axis (%.2f, %.2f, %.2f)\n", what, frame.origin.x,
                frame.origin.y, frame.origin.z, frame.xAxis.x, frame.xAxis.y, frame.xAxis.z);
}

} // namespace

void AddDemoRagdoll(ArchiveWriter& writer)
{
    writer.AddFile(kArchiveKnight, Knight());
}

bool RunDemoRagdoll()
{
    Engine* engine = gEngine;
    GraphicsEngine* graphics = engine != nullptr ? engine->GetGraphicsEngine() : nullptr;
    BaseResourceManager* manager = graphics != nullptr ? graphics->GetMeshManager() : nullptr;
    ResourceLoader* loader = engine != nullptr ? engine->GetResourceLoader() : nullptr;
    if (manager == nullptr || loader == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no mesh manager\n");
        return false;
    }
    // From here on, each way out gives a mesh that was returned back through UnloadResource.
    const auto* knight = static_cast<const GraphicsMesh*>(manager->LoadResource(kDemoKnight));
    loader->EnqueueResource(knight, kResourcePriorityHigh, true, false);
    // The wait stands first so that the tests after it look at a mesh the loader has finished
    // with. A mesh that loads without rigid bodies counts as a failure too.
    if (!WaitForDemoLoads(*loader, kDemoKnight) || knight == nullptr || !knight->GetIsLoaded(true) ||
        !knight->IsAvailable() || !knight->HasRigidBodyData())
    {
        std::printf("demo: mesh %s did not load with its ragdoll\n", kDemoKnight);
        if (knight != nullptr)
        {
            manager->UnloadResource(knight);
        }
        return false;
    }

    const SkeletalPose bind;
    std::printf("demo: mesh %s: %d rigid bodies, %d joints\n", kDemoKnight,
                knight->GetNumRigidBodyDescriptions(), knight->GetNumJointDescriptions());
    Coords grip;
    knight->GetAttachedCoords(bind, Name::Create("Grip"), grip);
    Print("attach point Grip", grip);
    std::string entity, attach;
    for (int i = 0; knight->GetCreationData(i, entity, attach); ++i)
    {
        std::printf("demo:   creates %s at %s\n", entity.c_str(), attach.c_str());
    }

    // The ragdoll as it would start falling from the bind pose, the knight standing at 5 along x.
    const Coords object = OffsetCoords(5, 0, 0);
    std::vector<RigidBodyDescription> bodies;
    std::vector<Coords> bodyCoords;
    for (int i = 0; i < knight->GetNumRigidBodyDescriptions(); ++i)
    {
        // Init works on a copy, as the mesh is const here. bodies and bodyCoords grow together in
        // the mesh's order, which the joints' body numbers rely on.
        bodies.push_back(*knight->GetRigidBodyDescription(i));
        bodyCoords.emplace_back();
        bodies.back().Init(object, *knight, bind, bodyCoords.back());
        // Refers into the vector, so it holds only until the next push_back.
        const Vec3& size = bodies.back().extents;
        std::printf("demo:   body %s-%s, mass %.1f, extents (%.2f, %.2f, %.2f)\n",
                    bodies.back().parentNameText.c_str(), bodies.back().childNameText.c_str(),
                    bodies.back().mass, size.x, size.y, size.z);
        Print("  its frame", bodyCoords.back());
    }
    for (int i = 0; i < knight->GetNumJointDescriptions(); ++i)
    {
        const JointDescription& joint = *knight->GetJointDescription(i);
        // Body numbers follow the order of the RigidBodyDescription blocks: 0 is Pelvis-Spine, 1
        // Spine-Head and 2 Arm-Hand. The first joint links 0 and 1, the second 1 and 2.
        const size_t a = size_t(joint.rigidBody0);
        const size_t b = size_t(joint.rigidBody1);
        // A number outside the list skips the joint without printing anything; a and b serve as
        // indices only after this test.
        if (joint.rigidBody0 < 0 || joint.rigidBody1 < 0 || a >= bodies.size() || b >= bodies.size())
        {
            continue;
        }
        Coords frame;
        PhysicsUtil::CalculateJointCoords(joint, bodies[a], bodyCoords[a], bodies[b], bodyCoords[b], frame);
        // A conetwist joint has its frame changed once more by its own axis setting, y in this
        // text, while the hinge keeps the frame as calculated. The change works on that result, so
        // it has to come after CalculateJointCoords.
        if (joint.jointType == kJointTypeConetwist)
        {
            PhysicsUtil::ChangeConetwistBasis(joint.jointAxis0, bodyCoords[a], frame);
        }
        const std::string what = std::string(PhysicsUtil::ToText(joint.jointType)) + " joint";
        Print(what.c_str(), frame);
    }
    manager->UnloadResource(knight);
    return true;
}
