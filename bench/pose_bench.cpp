// Skeletons and physics meshes: a mesh's bone frames under a pose, bone by bone and all at once,
// beside a plain parent-index loop over flat frames; and a ray against a physics mesh's box tree
// beside the collision library's own ray over the same triangles.
#include "engine/math/coords.h"
#include "engine/math/ray.h"
#include "lib/mshwriter.h"
#include "lib/physicsmeshwriter.h"
#include "mesh/graphicsmesh.h"
#include "mesh/skeletalpose.h"
#include "physics/physicsmesh_bullet.h"

#include "beside.h"
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// ---- Skeleton ----------------------------------------------------------------------------------

constexpr int kBones = 64;

// A balanced skeleton written as a mesh file: bone i hangs from bone (i - 1) / 2, each a small
// turn and step from its parent, and a pose turning every bone a little further.
struct Skeleton
{
    GraphicsMesh mesh{nullptr, "meshes/skeleton.msh", static_cast<GraphicsEngine*>(nullptr)};
    SkeletalPose pose;
    // The same skeleton as flat arrays: parent index and the bone's frame under the pose.
    std::vector<int> parents;
    std::vector<Coords> local;

    Skeleton()
    {
        std::vector<MshBone> bones(kBones);
        for (int i = 0; i < kBones; ++i)
        {
            MshBone& bone = bones[size_t(i)];
            bone.name = "bone" + std::to_string(i);
            bone.firstChild = 2 * i + 1;
            bone.childCount = std::max(0, std::min(kBones, 2 * i + 3) - (2 * i + 1));
            const float angle = 0.1f * float(i);
            bone.local =
                Quat::ToCoords(Vec3(0, 0.5f, 0.1f * float(i)), Quat(0, std::sin(angle), 0, std::cos(angle)));
            pose.SetBoneCoords(Name::Create(bone.name.c_str()),
                               Quat::ToCoords(Vec3(), Quat(std::sin(0.05f), 0, 0, std::cos(0.05f))));
        }
        const std::string file = BuildMshFile({{kMshChunkBones, MshBonePayload(bones)}});
        mesh.Initialize(mesh.GetFileName(), file.data(), int(file.size()));
        for (int i = 0; i < kBones; ++i)
        {
            parents.push_back(i == 0 ? -1 : (i - 1) / 2);
            local.push_back(bones[size_t(i)].local *
                            pose.GetBoneCoords(Name::Create(bones[size_t(i)].name.c_str())));
        }
    }
};

void SkeletonAbsCoordsPerBone(benchmark::State& state)
{
    Beside(state, "SkeletonParentIndexLoop", 2);
    const Skeleton skeleton;
    std::vector<Coords> absolute(kBones);
    for (auto _ : state)
    {
        for (int i = 0; i < kBones; ++i)
        {
            absolute[size_t(i)] = skeleton.mesh.GetAbsCoords(skeleton.pose, i);
        }
        benchmark::DoNotOptimize(absolute.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(SkeletonAbsCoordsPerBone);

void SkeletonAbsCoordsAtOnce(benchmark::State& state)
{
    Beside(state, "SkeletonParentIndexLoop", 2);
    const Skeleton skeleton;
    std::vector<Coords> absolute(kBones);
    for (auto _ : state)
    {
        skeleton.mesh.GetAbsCoords(skeleton.pose, absolute.data());
        benchmark::DoNotOptimize(absolute.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(SkeletonAbsCoordsAtOnce);

void SkeletonParentIndexLoop(benchmark::State& state)
{
    const Skeleton skeleton;
    std::vector<Coords> absolute(kBones);
    for (auto _ : state)
    {
        for (int i = 0; i < kBones; ++i)
        {
            const Coords& frame = skeleton.local[size_t(i)];
            const int parent = skeleton.parents[size_t(i)];
            absolute[size_t(i)] = parent < 0 ? frame : absolute[size_t(parent)] * frame;
        }
        benchmark::DoNotOptimize(absolute.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}
BENCHMARK(SkeletonParentIndexLoop);

// ---- Mesh rays ---------------------------------------------------------------------------------

constexpr int kGrid = 64;

// A rolling floor of kGrid x kGrid squares, two triangles each, in a box tree.
const PhysicsMesh_Bullet& Floor()
{
    static PhysicsMesh_Bullet* mesh = []
    {
        PhysicsMeshSource source;
        for (int z = 0; z <= kGrid; ++z)
        {
            for (int x = 0; x <= kGrid; ++x)
            {
                source.vertices.emplace_back(float(x), std::sin(0.3f * float(x)) + std::cos(0.2f * float(z)),
                                             float(z));
            }
        }
        for (int z = 0; z < kGrid; ++z)
        {
            for (int x = 0; x < kGrid; ++x)
            {
                const int32_t a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
                source.faces.push_back({{a, c, d}, static_cast<PhysicsSurface>(5)});
                source.faces.push_back({{a, d, b}, static_cast<PhysicsSurface>(5)});
            }
        }
        BuildPhysicsMeshTree(source, 4);
        const std::string payload = WritePhysicsMesh(source, 2);
        auto* made = new PhysicsMesh_Bullet();
        made->Initialize(payload.data(), int(payload.size()));
        return made;
    }();
    return *mesh;
}

// Rays straight down at points spread over the floor.
Vec3 RayStart(int i)
{
    return Vec3(0.5f + float((i * 37) % kGrid), 10.0f, 0.5f + float((i * 91) % kGrid));
}

void MeshRay(benchmark::State& state)
{
    Beside(state, "MeshRayBullet");
    const PhysicsMesh_Bullet& mesh = Floor();
    const float inf = std::numeric_limits<float>::infinity();
    int i = 0;
    for (auto _ : state)
    {
        Intersection hit;
        mesh.GetIntersection(Ray(RayStart(i++), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, Vec3(1, 1, 1), inf);
        benchmark::DoNotOptimize(hit.distance);
    }
}
BENCHMARK(MeshRay);

struct Nearest : btTriangleRaycastCallback
{
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        best = std::min(best, fraction);
        return fraction;
    }
    btScalar best = 1;
};

void MeshRayBullet(benchmark::State& state)
{
    btBvhTriangleMeshShape* shape = Floor().GetShape();
    int i = 0;
    for (auto _ : state)
    {
        const Vec3 start = RayStart(i++);
        const btVector3 from(start.x, start.y, start.z), to(start.x, start.y - 20, start.z);
        Nearest callback(from, to);
        shape->performRaycast(&callback, from, to);
        benchmark::DoNotOptimize(callback.best);
    }
}
BENCHMARK(MeshRayBullet);

} // namespace
