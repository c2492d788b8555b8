/*
 * Builds three small box-shaped meshes in memory, stores them in the demo archive, and later loads
 * them back by their mounted names and prints what arrived. The builders assemble lists of chunks
 * into whole mesh files, which AddDemoMeshes hands to the archive writer. RunDemoMeshes needs that
 * archive mounted before it runs; it queues the meshes, waits for the loader, reports on each and
 * returns them to their manager. The two name tables join these halves, so a mesh added to one has
 * to be added to the other.
 */
#include "demomeshes.h"

#include "demowaits.h"

#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/skeletalpose.h"
#include "render/graphicsengine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

// Names inside the archive, and as the mounted archive shows them (under the archive's name).
constexpr const char* kArchiveMeshes[] = {"meshes/crate.msh", "meshes/golem.msh", "meshes/banner.msh"};
constexpr const char* kDemoMeshes[] = {"demo/meshes/crate.msh", "demo/meshes/golem.msh",
                                       "demo/meshes/banner.msh"};

Coords Offset(float x, float y, float z)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, y, z));
}

// Positions (type 0), texture coordinates (4) and normals (1): the corners of a box.
MshVertices BoxCorners(float half)
{
    MshVertices vertices;
    vertices.attributes = {0, 4, 1};
    // The stride is 12 bytes of position, 8 of texture coordinates and 12 of normal. Changing the
    // attribute list means changing this sum and the buffer size below.
    vertices.stride = 32;
    vertices.count = 8;
    // Zero filling matters because the loop writes positions alone; texture coordinates and
    // normals stay zero.
    vertices.data.assign(8 * 32, '\0');
    for (uint32_t i = 0; i < 8; ++i)
    {
        // The bits of the index choose the corner: bit 0 picks the x side, bit 1 the top, bit 2
        // the z side. With half = 0.5, corner 6 (binary 110) is (-0.5, 1, 0.5). The box stands on
        // y = 0 and is not centred on it.
        const float corner[3] = {i & 1 ? half : -half, i & 2 ? 2 * half : 0.0f, i & 4 ? half : -half};
        std::memcpy(&vertices.data[i * 32], corner, sizeof corner);
    }
    return vertices;
}

// Two triangles to a side, indexing the corners by the bit pattern of BoxCorners: the first pair
// uses corners 0 to 3, the side at negative z. Face sets take ranges of this list, so its order
// decides which sides land in which set.
const std::vector<MshTriangle> kBoxFaces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                            {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};

// The bounding box is written by hand and has to agree with BoxCorners(0.5f), which spans -0.5 to
// 0.5 across and 0 to 1 in height.
std::string CrateMesh()
{
    return BuildMshFile(
        {{kMshChunkText, MshTextPayload("a wooden crate")},
         {kMshChunkVertices, MshVertexPayload(BoxCorners(0.5f))},
         {kMshChunkFaces, MshFacePayload(kBoxFaces, {{0, 0, 12, 0, {}, {}}})},
         {kMshChunkMaterials, MshMaterialPayload({{"shaders/standardstatic.ssh", {}}})},
         {kMshChunkSections, MshSectionPayload({"planks"})},
         {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 1, 0.5f))}});
}

std::string Golem()
{
    // The two numbers are the index of a bone's first child and its child count, so siblings must
    // sit next to each other. Pelvis has children 1 to 3, Spine has the single child 4, and the
    // leaves have none.
    const std::vector<MshBone> bones = {
        {"Pelvis", 1, 3, Offset(0, 1, 0)},      {"Spine", 4, 1, Offset(0, 0.5f, 0)},
        {"LeftLeg", 0, 0, Offset(-0.3f, 0, 0)}, {"RightLeg", 0, 0, Offset(0.3f, 0, 0)},
        {"Head", 0, 0, Offset(0, 0.8f, 0)},
    };
    return BuildMshFile(
        {{kMshChunkBones, MshBonePayload(bones)},
         {kMshChunkVertices, MshVertexPayload(BoxCorners(0.8f))},
         {kMshChunkFaces, MshFacePayload(kBoxFaces, {{0, 0, 12, 0, {}, {0, 1, 4}}})},
         {kMshChunkMaterials, MshMaterialPayload({{"shaders/standardstatic.ssh", {}}})},
         {kMshChunkHitBoxes, MshHitBoxPayload({{"Torso", Vec3(0.5f, 0.6f, 0.3f), Coords::Identity(), 1},
                                               {"Head", Vec3(0.3f, 0.3f, 0.3f), Coords::Identity(), -1}})},
         {kMshChunkSections, MshSectionPayload({"stone", "moss"})},
         {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-0.8f, 0, -0.8f), Vec3(0.8f, 2.6f, 0.8f))}});
}

// Splits the box into two face sets of six triangles, one for each named section. Unlike the other
// two meshes it has contours but no bones, hit boxes or bounding box chunk.
std::string Banner()
{
    return BuildMshFile(
        {{kMshChunkVertices, MshVertexPayload(BoxCorners(1.0f))},
         {kMshChunkFaces, MshFacePayload(kBoxFaces, {{0, 0, 6, 0, {}, {}}, {0, 6, 6, 1, {}, {}}})},
         {kMshChunkMaterials, MshMaterialPayload({{"shaders/standardstatic.ssh", {}}})},
         {kMshChunkSections, MshSectionPayload({"cloth", "pole"})},
         {kMshChunkContours, MshContourPayload({{{Vec3(-1, 0, 0), Vec3(0, 1, 0)},
                                                 {Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                                 {Vec3(0, 0, 1), Vec3(0, 1, 0)}}})}});
}

} // namespace

void AddDemoMeshes(GAME::ArchiveWriter& writer)
{
    writer.AddFile(kArchiveMeshes[0], CrateMesh());
    writer.AddFile(kArchiveMeshes[1], Golem());
    writer.AddFile(kArchiveMeshes[2], Banner());
}

bool RunDemoMeshes()
{
    Engine* engine = gEngine;
    GraphicsEngine* graphics = engine != nullptr ? engine->GetGraphicsEngine() : nullptr;
    BaseResourceManager* manager = graphics != nullptr ? graphics->GetMeshManager() : nullptr;
    // A missing engine or graphics engine leaves the manager null, so this one test covers the
    // whole chain, and the engine is not touched when it is null.
    if (manager == nullptr || engine->GetResourceLoader() == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no mesh manager\n");
        return false;
    }
    // Every mesh is queued before the wait below, so the loader has the whole batch to work on
    // while this thread is idle.
    std::vector<const GraphicsMesh*> meshes;
    for (const char* name : kDemoMeshes)
    {
        const auto* mesh = static_cast<const GraphicsMesh*>(manager->LoadResource(name));
        // Queued for the loader's thread, as a game asks for what it will draw soon.
        engine->GetResourceLoader()->EnqueueResource(mesh, kResourcePriorityHigh, true, false);
        meshes.push_back(mesh);
    }
    bool loaded = WaitForDemoLoads(*engine->GetResourceLoader(), "the demo's meshes");
    // One pose serves both the bones and the hit boxes, so the printed positions belong to the
    // same posture.
    const SkeletalPose pose;
    for (const GraphicsMesh* mesh : meshes)
    {
        // Waits for a load still in progress; loads nothing itself.
        if (mesh == nullptr || !mesh->GetIsLoaded(true) || !mesh->IsAvailable())
        {
            std::printf("demo: mesh %s did not load (state %d, result %d)\n",
                        mesh != nullptr ? mesh->GetFileName().c_str() : "?",
                        mesh != nullptr ? int(mesh->GetLoadedState()) : -1,
                        mesh != nullptr ? int(mesh->GetInitResult()) : -1);
            // A failed mesh spoils the result but does not end the loop, so the remaining meshes
            // are still reported.
            loaded = false;
            continue;
        }
        std::printf("demo: mesh %s: %d vertices, %d face sets, %d bones, %d sections, %d hit boxes\n",
                    mesh->GetFileName().c_str(), mesh->GetNumVertices(), mesh->GetNumFaceSets(),
                    mesh->GetNumBones(), mesh->GetNumSections(), mesh->GetNumHitBoxes());
        for (int i = 0; i < mesh->GetNumBones(); ++i)
        {
            const GraphicsMesh::Bone* bone = mesh->GetBone(i);
            const Vec3 at = mesh->GetAbsCoords(pose, i).origin;
            std::printf("demo:   bone %s (parent %d) at (%.2f, %.2f, %.2f)\n", bone->nameText.c_str(),
                        bone->parent, at.x, at.y, at.z);
        }
        for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
        {
            const GraphicsMesh::HitBox box = mesh->GetHitBox(i, pose);
            std::printf("demo:   hit box on bone %d at (%.2f, %.2f, %.2f), extents (%.2f, %.2f, %.2f)\n",
                        box.bone, box.frame.origin.x, box.frame.origin.y, box.frame.origin.z, box.extents.x,
                        box.extents.y, box.extents.z);
        }
    }
    // The meshes belong to the manager: they are handed back here, not deleted, and after the last
    // use of their data above.
    for (const GraphicsMesh* mesh : meshes)
    {
        manager->UnloadResource(mesh);
    }
    return loaded;
}
