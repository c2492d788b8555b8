// Mesh files over any bytes, through the headless device in-process: every chunk reader, the
// index checks and the palette rewrite. A mesh that loads must hold only what its checks allow,
// and then serves an instance: posed, its posed hit boxes asked for rays and sight lines, and
// assigned onto and from a posed instance of a mesh with another skeleton.
#include "engine/intersection.h"
#include "engine/math/ray.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "render_headless/headlessdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;

namespace
{

Coords Up(float y)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, y, 0));
}

// A loaded mesh of three bones, each with a hit box, for the fuzzed mesh to meet.
GraphicsMesh* OtherMesh(HeadlessDevice& device)
{
    const std::string file = BuildMshFile({
        {kMshChunkBones,
         MshBonePayload({{"Root", 1, 2, Up(1)}, {"Left", 0, 0, Up(1)}, {"Right", 0, 0, Up(2)}})},
        {kMshChunkHitBoxes, MshHitBoxPayload({{"Body", Vec3(1, 1, 1), Up(0), 0},
                                              {"BlockLOS", Vec3(0.5f, 0.5f, 0.5f), Up(1), 2}})},
    });
    auto* mesh = new GraphicsMesh(nullptr, "meshes/other.msh", &device);
    mesh->SetInitResult(mesh->Initialize(mesh->GetFileName(), file.data(), int(file.size())));
    mesh->SetLoadedState(Resource::kLoaded);
    return mesh;
}

// Poses the instance and asks every question its posed hit boxes answer.
void Pose(GraphicsMeshInstance& instance)
{
    instance.UpdatePose(nullptr, true);
    const GraphicsMesh* mesh = instance.GetMesh();
    for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
    {
        const GraphicsMesh::HitBox box = mesh->GetHitBox(i, instance.GetSkeletalPose());
        (void)box;
    }
    const Ray ray(Vec3(0, 1, -10), Vec3(0, 0, 1));
    Intersection hit;
    instance.GetIntersection(ray, hit, PhysicsSurface(1));
    instance.CheckLOS(ray, 20.0f);
    instance.UpdateBoundingBox(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HeadlessDevice device;
    GraphicsMesh mesh(nullptr, "meshes/fuzz.msh", &device);
    const int length = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
    const Resource::InitResult result = mesh.Initialize(mesh.GetFileName(), data, length);
    if (result != Resource::kInitOk && result != Resource::kInitPartial)
    {
        // A refused mesh keeps nothing.
        if (mesh.GetNumBones() != 0 || mesh.GetNumVertices() != 0 || mesh.GetVertexBuffer() != nullptr ||
            mesh.GetFaceSet(0) != nullptr)
        {
            __builtin_trap();
        }
        return 0;
    }
    for (int i = 0; i < mesh.GetNumFaceSets(); ++i)
    {
        const GraphicsMesh::FaceSet* set = mesh.GetFaceSet(unsigned(i));
        if (set->material < 0 || set->material >= mesh.GetNumMaterials() ||
            int64_t(set->firstFace) + set->faceCount > int64_t(mesh.GetMeshRenderInfo().faceCount))
        {
            __builtin_trap();
        }
        for (uint32_t bone : set->bones)
        {
            if (bone >= uint32_t(mesh.GetNumBones()))
            {
                __builtin_trap();
            }
        }
    }
    for (int i = 0; i < mesh.GetNumBones(); ++i)
    {
        const int parent = mesh.GetBone(i)->parent;
        if (parent >= mesh.GetNumBones())
        {
            __builtin_trap();
        }
    }
    if (mesh.GetNumSections() < 1)
    {
        __builtin_trap();
    }

    static GraphicsMesh* other = OtherMesh(device);
    mesh.SetInitResult(result);
    mesh.SetLoadedState(Resource::kLoaded);
    GraphicsMeshInstance fuzzed;
    fuzzed.SetMesh(&mesh);
    Pose(fuzzed);
    {
        GraphicsMeshInstance holder;
        holder.SetMesh(other);
        Pose(holder);
        holder = fuzzed;
        Pose(holder);
    }
    GraphicsMeshInstance holder;
    holder.SetMesh(other);
    Pose(holder);
    fuzzed = holder;
    Pose(fuzzed);
    return 0;
}
