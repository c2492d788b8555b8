// Physics meshes read from mesh file payloads, the collision library's shape over them, and the
// cache that shares them between mesh resources.
#include "physics/physicsmesh.h"
#include "physics/physicsmesh_bullet.h"
#include "physics/physicsmeshmanager.h"

#include "engine/math/coords.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "lib/physicsmeshwriter.h"
#include "physics/physicsengine2.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Feeds mesh payloads to PhysicsMesh and PhysicsMesh_Bullet, casts rays at the result, and follows
// cached meshes until they are deleted. Floor supplies the geometry for most tests; it is given a
// tree where needed, written as version 1 or 2 and loaded back, so the expected distances follow
// from its coordinates. The typed tests run for both kinds of mesh, and later ones look at what
// sets the kinds apart. The cache tests hand over meshes by plain pointer, and the purge test
// counts deletions through WatchedMesh.
const PhysicsSurface kStone = static_cast<PhysicsSurface>(5);
const PhysicsSurface kWater = static_cast<PhysicsSurface>(7);

// A stone floor square (x 0..2, z 0..1) at y = 0 whose right half is water, and a stone roof
// over the left half at y = 2: six triangles.
PhysicsMeshSource Floor()
{
    PhysicsMeshSource mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0},
                     {2, 0, 1}, {0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}};
    // The triangles are wound to face up (0, 3, 2 gives the normal +y). No tree nodes are made
    // here, so a test that needs them must add them before writing.
    mesh.faces = {{{0, 3, 2}, kStone}, {{0, 2, 1}, kStone}, {{1, 2, 5}, kWater},
                  {{1, 5, 4}, kWater}, {{6, 9, 8}, kStone}, {{6, 8, 7}, kStone}};
    return mesh;
}

template <class Mesh> std::unique_ptr<Mesh> Load(const std::string& payload)
{
    auto mesh = std::make_unique<Mesh>();
    // Set before Initialize, because a refusal is logged with the file name.
    mesh->SetFileName("meshes/floor.msh");
    EXPECT_TRUE(mesh->Initialize(payload.data(), int(payload.size())));
    return mesh;
}

template <class Mesh> class PhysicsMeshKinds : public ::testing::Test
{
};
using Kinds = ::testing::Types<PhysicsMesh, PhysicsMesh_Bullet>;
TYPED_TEST_SUITE(PhysicsMeshKinds, Kinds);

TYPED_TEST(PhysicsMeshKinds, AVersionOnePayloadTypedByHandGetsOneRootOverItsFaces)
{
    // One triangle of grass over three vertices.
    const uint8_t bytes[] = {
        1, 0, 0,    0,    1, 0, 0,    0,    3, 0, 0, 0,                // version 1, F 1, V 3
        0, 0, 0,    0,    2, 0, 0,    0,    1, 0, 0, 0,    1, 0, 0, 0, // face 0 2 1, grass
        0, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0, 0,                // (0, 0, 0)
        0, 0, 0x80, 0x40, 0, 0, 0,    0,    0, 0, 0, 0,                // (4, 0, 0)
        0, 0, 0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0, 0x40,             // (0, 1, 2)
    };
    TypeParam mesh;
    ASSERT_TRUE(mesh.Initialize(bytes, int(sizeof bytes)));
    ASSERT_EQ(mesh.GetNumFaces(), 1);
    ASSERT_EQ(mesh.GetNumVertices(), 3);
    EXPECT_EQ(mesh.GetFace(0).indices[1], 2);
    EXPECT_EQ(int(mesh.GetFace(0).surface), 1);
    EXPECT_FLOAT_EQ(mesh.GetVertex(2).z, 2.0f);
    // Version 1 stores no nodes, so the bounds come from the vertices: x 0..4 gives centre 2, y
    // 0..1 half extent 0.5, z 0..2 half extent 1.
    EXPECT_FLOAT_EQ(mesh.GetBoundingBox().center.x, 2.0f);
    EXPECT_FLOAT_EQ(mesh.GetBoundingBox().halfExtents.y, 0.5f);
    EXPECT_FLOAT_EQ(mesh.GetBoundingBox().halfExtents.z, 1.0f);
}

TYPED_TEST(PhysicsMeshKinds, RaysMeetTheSameTrianglesThroughEitherVersion)
{
    PhysicsMeshSource tree = Floor();
    BuildPhysicsMeshTree(tree, 1);
    const std::string payloads[] = {WritePhysicsMesh(Floor(), 1), WritePhysicsMesh(tree, 2)};
    struct Case
    {
        const char* what;
        Vec3 origin, direction, scale;
        PhysicsSurface ignored;
        float distance;
        int surface;
    };
    const Vec3 one(1, 1, 1);
    // The rays at x = 0.5 and 1.5 meet the diagonal shared by two triangles and must not slip
    // between them. The second ray hits the upward-facing roof from below, so back faces count.
    // Scaling x by 2 moves the water from 1..2 to 2..4, which covers 3.5; scaling y by 2 lifts the
    // roof to 4, one unit below the start. A miss gives infinite distance and surface 100.
    const Case cases[] = {
        {"down onto the roof", {0.5f, 5, 0.5f}, {0, -1, 0}, one, kNoPhysicsSurface, 3.0f, 5},
        {"from inside the box, up to the roof", {0.5f, 1, 0.5f}, {0, 1, 0}, one, kNoPhysicsSurface, 1.0f, 5},
        {"down onto the water", {1.5f, 5, 0.5f}, {0, -1, 0}, one, kNoPhysicsSurface, 5.0f, 7},
        {"the water ignored", {1.5f, 5, 0.5f}, {0, -1, 0}, one, kWater, kInfinity, 100},
        {"the stone ignored", {0.5f, 5, 0.5f}, {0, -1, 0}, one, kStone, kInfinity, 100},
        {"past the mesh", {3.5f, 5, 0.5f}, {0, -1, 0}, one, kNoPhysicsSurface, kInfinity, 100},
        {"scaled along x, the water reaches further",
         {3.5f, 5, 0.5f},
         {0, -1, 0},
         {2, 1, 1},
         kNoPhysicsSurface,
         5.0f,
         7},
        {"scaled along y, the roof rises",
         {0.5f, 5, 0.5f},
         {0, -1, 0},
         {1, 2, 1},
         kNoPhysicsSurface,
         1.0f,
         5},
    };
    for (const std::string& payload : payloads)
    {
        const auto mesh = Load<TypeParam>(payload);
        EXPECT_EQ(mesh->GetNumFaces(), 6);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Intersection hit;
            mesh->GetIntersection(Ray(c.origin, c.direction), hit, c.ignored, c.scale, kInfinity);
            EXPECT_FLOAT_EQ(hit.distance, c.distance);
            EXPECT_EQ(int(hit.surface), c.surface);
        }
    }
}

TYPED_TEST(PhysicsMeshKinds, BrokenPayloadsAreRefusedWithOneLineNamingTheFile)
{
    struct Case
    {
        const char* what;
        std::string payload;
        const char* fault;
    };
    // The change is made after the tree is built, so the damaged value is written as it is and
    // does not shape the tree.
    auto edit = [](int version, auto change)
    {
        PhysicsMeshSource mesh = Floor();
        BuildPhysicsMeshTree(mesh, 2);
        change(mesh);
        return WritePhysicsMesh(mesh, version);
    };
    // Overwrites four bytes in a copy. The header holds the version at 0, faces at 4, vertices at
    // 8 and, in version 2, nodes at 12. Nothing checks the range, so at + 4 must not exceed the
    // length.
    auto word = [](std::string bytes, size_t at, int32_t value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const std::string good1 = WritePhysicsMesh(Floor(), 1);
    const std::string good2 = edit(2, [](PhysicsMeshSource&) {});
    // Each row ends with a piece of the message it must cause. Fourteen bytes end inside the node
    // count of the 16-byte version 2 header. A face count of 0x7FFFFFFF at 16 bytes a face wraps
    // in 32 bits, which would fool a size check done in that width. With ten vertices, face
    // indices must lie in 0..9. Links to the node itself or to an earlier one are refused, because
    // following them could loop forever.
    const Case cases[] = {
        {"empty", "", "header"},
        {"cut inside the header", good2.substr(0, 14), "header"},
        {"version 3", word(good1, 0, 3), "version"},
        {"version 0", word(good1, 0, 0), "version"},
        {"negative face count", word(good1, 4, -1), "negative"},
        {"negative vertex count", word(good1, 8, -6), "negative"},
        {"negative node count", word(good2, 12, -1), "negative"},
        {"a face count past the end", word(good1, 4, 0x7FFFFFFF), "past the end"},
        {"the last vertex cut", good1.substr(0, good1.size() - 1), "past the end"},
        {"the last node cut", good2.substr(0, good2.size() - 1), "nodes run past"},
        {"a node count past the end", word(good2, 12, 0x7FFFFFF), "nodes run past"},
        {"a face index equal to V", edit(1, [](PhysicsMeshSource& m) { m.faces[2].indices[1] = 10; }),
         "face index"},
        {"a negative face index", edit(2, [](PhysicsMeshSource& m) { m.faces[5].indices[2] = -1; }),
         "face index"},
        {"a child pointing at its parent", edit(2, [](PhysicsMeshSource& m) { m.nodes[1].secondChild = 1; }),
         "node link"},
        {"a child pointing back to the root",
         edit(2, [](PhysicsMeshSource& m) { m.nodes[2].firstChild = 0; }), "node link"},
        {"a child past the nodes",
         edit(2, [](PhysicsMeshSource& m) { m.nodes[0].firstChild = int32_t(m.nodes.size()); }), "node link"},
        {"a leaf past the faces", edit(2, [](PhysicsMeshSource& m) { m.nodes.back().faceCount = 9; }),
         "node faces"},
        {"a leaf before the faces", edit(2, [](PhysicsMeshSource& m) { m.nodes.back().firstFace = -1; }),
         "node faces"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine engine;
        TypeParam mesh;
        mesh.SetFileName("meshes/broken.msh");
        EXPECT_FALSE(mesh.Initialize(c.payload.data(), int(c.payload.size())));
        // A refused payload leaves no partial lists behind, and the mesh can still be asked for an
        // intersection, which finds nothing.
        EXPECT_EQ(mesh.GetNumFaces(), 0);
        EXPECT_EQ(mesh.GetNumVertices(), 0);
        const auto records = engine.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].mText.find("meshes/broken.msh"), std::string::npos) << records[0].mText;
        EXPECT_NE(records[0].mText.find(c.fault), std::string::npos) << records[0].mText;
        EXPECT_EQ(records[0].mPriority, kLogError);
        Intersection hit;
        mesh.GetIntersection(Ray(Vec3(0.5f, 5, 0.5f), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, Vec3(1, 1, 1),
                             kInfinity);
        EXPECT_EQ(hit.distance, kInfinity);
    }
}

TYPED_TEST(PhysicsMeshKinds, ATreeAsDeepAsItHasNodesIsWalkedWithoutExhaustingTheStack)
{
    // Each node's first child is the next one; the last is a leaf over all faces.
    PhysicsMeshSource chain = Floor();
    // Recursing from each node to its first child would nest 200000 calls, so reading and walking
    // the tree must not recurse along this chain.
    constexpr int kNodes = 200000;
    // Centre and half extents cover x 0..2, y 0..2, z 0..1, the whole floor, so no box along the
    // chain turns the ray away before the leaf.
    const ABBox all(Vec3(1, 1, 0.5f), Vec3(1, 1, 0.5f));
    chain.nodes.resize(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        chain.nodes[size_t(i)].box = all;
        chain.nodes[size_t(i)].firstChild = i + 1 < kNodes ? i + 1 : -1;
    }
    chain.nodes.back().faceCount = 6;
    const auto mesh = Load<TypeParam>(WritePhysicsMesh(chain, 2));
    Intersection hit;
    mesh->GetIntersection(Ray(Vec3(1.5f, 5, 0.5f), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, Vec3(1, 1, 1),
                          kInfinity);
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    mesh->DebugRender(Coords::Identity());
}

TEST(PhysicsMesh_Bullet, TheCollisionShapeSeesTheSameTriangles)
{
    PhysicsMeshSource source = Floor();
    BuildPhysicsMeshTree(source, 2);
    const auto mesh = Load<PhysicsMesh_Bullet>(WritePhysicsMesh(source, 2));
    ASSERT_NE(mesh->GetShape(), nullptr);

    struct Closest : btTriangleRaycastCallback
    {
        using btTriangleRaycastCallback::btTriangleRaycastCallback;
        btScalar reportHit(const btVector3&, btScalar fraction, int, int triangleIndex) override
        {
            if (fraction < best)
            {
                best = fraction;
                triangle = triangleIndex;
            }
            // Bullet takes the returned value as its new limit and drops triangles farther away
            // than this hit.
            return fraction;
        }
        btScalar best = 2;
        int triangle = -1;
    };
    // The segment is 10 long and crosses y = 0 halfway, so the fraction is 0.5. The point lies on
    // the diagonal between the two water faces, either of which may be reported, so the test
    // compares the surface and not the index.
    const btVector3 from(1.5f, 5, 0.5f), to(1.5f, -5, 0.5f);
    Closest callback(from, to);
    mesh->GetShape()->performRaycast(&callback, from, to);
    ASSERT_GE(callback.triangle, 0);
    EXPECT_FLOAT_EQ(callback.best, 0.5f);
    EXPECT_EQ(mesh->GetFace(callback.triangle).surface, kWater) << "strides and order match the lists";

    // Zero counts make a valid file, so a mesh that loaded may still have no shape and a caller
    // must test for null.
    const auto empty = Load<PhysicsMesh_Bullet>(WritePhysicsMesh(PhysicsMeshSource(), 2));
    EXPECT_EQ(empty->GetShape(), nullptr) << "no tree over no triangles";
}

TEST(PhysicsMesh, AllocatedSizesCountTheListsEachKindKeeps)
{
    PhysicsMeshSource source = Floor();
    BuildPhysicsMeshTree(source, 1);
    const std::string payload = WritePhysicsMesh(source, 2);
    const auto plain = Load<PhysicsMesh>(payload);
    const auto bullet = Load<PhysicsMesh_Bullet>(payload);
    // Six faces and ten vertices. PhysicsMesh_Bullet reports just these, so the library's own tree
    // is not in its figure, while PhysicsMesh adds its nodes.
    const unsigned lists = unsigned(6 * sizeof(PhysicsMeshBase::Face) + 10 * sizeof(Vec3));
    EXPECT_EQ(bullet->GetAllocatedSize(), lists);
    EXPECT_EQ(plain->GetAllocatedSize(),
              lists + unsigned(source.nodes.size() * sizeof(PhysicsMeshBase::Node)));
}

TEST(PhysicsEngine2, CreatesBulletMeshesOnlyWithAnImplementation)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
    // The caller owns the created mesh. Neither engine here is initialised, so creation needs an
    // implementation but no running world.
    std::unique_ptr<PhysicsMeshBase> mesh(physics.CreatePhysicsMesh());
    EXPECT_NE(dynamic_cast<PhysicsMesh_Bullet*>(mesh.get()), nullptr);
    PhysicsEngine2 none(static_cast<PhysicsEngine2Impl::Type>(5), false);
    EXPECT_EQ(none.CreatePhysicsMesh(), nullptr);
}

// ---- The cache --------------------------------------------------------------------------------

// A mesh that reports its deletion.
class WatchedMesh : public PhysicsMesh
{
public:
    WatchedMesh(std::vector<std::string>& deleted, std::string name)
        : mDeleted(deleted), mName(std::move(name))
    {
    }
    ~WatchedMesh() override { mDeleted.push_back(mName); }

private:
    std::vector<std::string>& mDeleted;
    std::string mName;
};

std::string MeshName(int i)
{
    char name[32];
    // Two digits make text order equal number order up to 99: m02 sorts before m10.
    std::snprintf(name, sizeof name, "meshes/m%02d.msh", i);
    return name;
}

TEST(PhysicsMeshManager, APurgeDeletesTenReleasedUnreferencedMeshesOnlyWhileMoreThanFiftyAreCached)
{
    std::vector<std::string> deleted;
    auto cache = std::make_unique<PhysicsMeshManager>();
    std::vector<WatchedMesh*> meshes;
    for (int i = 0; i < 51; ++i)
    {
        meshes.push_back(new WatchedMesh(deleted, MeshName(i)));
        EXPECT_EQ(cache->GetPhysicsMesh(MeshName(i)), nullptr);
        // From here the cache owns the mesh, so pointers in meshes dangle once a purge has deleted
        // theirs.
        EXPECT_TRUE(cache->RegisterPhysicsMesh(MeshName(i), meshes.back()));
    }
    // Released: 0..13. Mesh 0 is still in a simulation, mesh 1 was loaded again.
    for (int i = 0; i < 14; ++i)
    {
        cache->ReleasePhysicsMesh(MeshName(i));
    }
    meshes[0]->IncRefCount();
    // Getting a released mesh takes it back into use. With mesh 0 referenced, that leaves 12
    // candidates, 2 to 13.
    EXPECT_EQ(cache->GetPhysicsMesh(MeshName(1)), meshes[1]);

    cache->Update(PhysicsMeshManager::kPurgePeriod - 1);
    EXPECT_TRUE(deleted.empty()) << "the timer has not run out";
    // The two calls add up to one period. The limit of fifty is not applied again after each
    // deletion: 51 meshes start the pass and ten go, down to 41, instead of stopping at 50.
    cache->Update(1);
    const std::vector<std::string> firstPass = {MeshName(2),  MeshName(3), MeshName(4), MeshName(5),
                                                MeshName(6),  MeshName(7), MeshName(8), MeshName(9),
                                                MeshName(10), MeshName(11)};
    EXPECT_EQ(deleted, firstPass);
    EXPECT_EQ(cache->GetNumMeshes(), 41);
    EXPECT_EQ(cache->GetPhysicsMesh(MeshName(2)), nullptr);

    cache->Update(PhysicsMeshManager::kPurgePeriod);
    EXPECT_EQ(deleted.size(), 10u) << "41 cached: the other two stay";

    // Ten more bring the count from 41 to 51, so the next pass takes 12 and 13 and leaves 49.
    // Meshes 0 and 1 stay again.
    for (int i = 51; i < 61; ++i)
    {
        EXPECT_TRUE(cache->RegisterPhysicsMesh(MeshName(i), new WatchedMesh(deleted, MeshName(i))));
    }
    cache->Update(PhysicsMeshManager::kPurgePeriod);
    EXPECT_EQ(deleted.size(), 12u);
    EXPECT_EQ(deleted.back(), MeshName(13));
    EXPECT_EQ(cache->GetNumMeshes(), 49);

    // Giving up the reference must not delete the mesh: the 61 below is 12 purged plus the 49 that
    // the cache still holds, each deleted once.
    meshes[0]->DecRefCount();
    cache.reset();
    EXPECT_EQ(deleted.size(), 61u) << "the cache deletes what it still holds";
}

TEST(PhysicsMeshManager, ANameAlreadyCachedKeepsItsMesh)
{
    test::CapturingEngine engine;
    PhysicsMeshManager cache;
    auto* first = new PhysicsMesh();
    // This one can live on the stack, because a refused mesh stays with the caller. The first is
    // allocated, since the cache deletes what it accepts.
    PhysicsMesh second;
    EXPECT_TRUE(cache.RegisterPhysicsMesh("meshes/a.msh", first));
    EXPECT_FALSE(cache.RegisterPhysicsMesh("meshes/a.msh", &second));
    EXPECT_EQ(cache.GetPhysicsMesh("meshes/a.msh"), first);
    EXPECT_TRUE(engine.LoggedAnywhere("meshes/a.msh"));
}

} // namespace
