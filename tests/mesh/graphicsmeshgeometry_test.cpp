// Geometry queries of static meshes: the triangles in a box, the kept copies and the normal
// under a ray, worked by hand on a floor square and a wall triangle.
#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "fixtures/mathexpect.h"
#include "lib/mshwriter.h"
#include "mesh/graphicsmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace GAME;
using test::ExpectNear;

namespace
{

const Vec3 kUp(0, 1, 0);
const Vec3 kWest(-1, 0, 0);

// A floor square at y 0 (two up-facing triangles sharing the diagonal 0-2) and a wall triangle
// in the plane x 0 whose front faces -x.
std::unique_ptr<GraphicsMesh> FloorAndWall(bool withBones = false)
{
    std::vector<MshChunk> chunks = {
        {kMshChunkVertices,
         MshVertexPayload(MshStaticVertices({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1),
                                             Vec3(0, 5, 0), Vec3(0, 6, 0), Vec3(0, 5, 1)},
                                            {kUp, kUp, kUp, kUp, kWest, kWest, kWest}))},
        {kMshChunkFaces, MshFacePayload({{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}, {})},
    };
    if (withBones)
    {
        chunks.insert(chunks.begin(), {kMshChunkBones, MshBonePayload({{"Root", 0, 0, Coords::Identity()}})});
    }
    auto mesh =
        std::make_unique<GraphicsMesh>(nullptr, "meshes/floor.msh", static_cast<GraphicsEngine*>(nullptr));
    const std::string file = BuildMshFile(chunks);
    EXPECT_EQ(mesh->Initialize(mesh->GetFileName(), file.data(), int(file.size())), Resource::kInitOk);
    mesh->SetInitResult(Resource::kInitOk);
    mesh->SetLoadedState(Resource::kLoaded);
    return mesh;
}

// Turned a quarter about y (mesh x to region -z, z to x), moved by (10, 0, 0), doubled along x.
WorldCoords Placement()
{
    WorldCoords w;
    w.xAxis = Vec3(0, 0, -1);
    w.zAxis = Vec3(1, 0, 0);
    w.origin.position = Vec3(10, 0, 0);
    return w;
}

const Vec3 kScale(2, 1, 1);

TEST(GraphicsMeshGeometry, SimpleFacesArePlacedScaledAndWoundTheOtherWay)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    // Mesh (x, y, z) lands at (10 + z, y, -2x).
    struct Case
    {
        const char* what;
        ABBox box;
        size_t faces;
    };
    const Case cases[] = {
        {"everything", ABBox(Vec3(10, 3, 1), Vec3(5, 5, 5)), 3},
        {"floor only", ABBox(Vec3(10.5f, 0, -1), Vec3(0.5f, 0.1f, 1)), 2},
        {"touching the floor's corner only", ABBox(Vec3(9, -1, 1), Vec3(1, 1, 1)), 2},
        {"beside everything", ABBox(Vec3(30, 0, 0), Vec3(1, 1, 1)), 0},
    };
    for (const Case& c : cases)
    {
        mem::vector<GeometryBus::SimpleFace> faces(1); // appended to
        mesh->GeometryBusStop(Placement(), kScale, c.box, faces);
        EXPECT_EQ(faces.size(), c.faces + 1) << c.what;
    }
    mem::vector<GeometryBus::SimpleFace> faces;
    mesh->GeometryBusStop(Placement(), kScale, ABBox(Vec3(10, 3, 1), Vec3(5, 5, 5)), faces);
    ASSERT_EQ(faces.size(), 3u);
    // Triangle (0, 1, 2) comes out as 0, 2, 1.
    ExpectNear(faces[0].corners[0], Vec3(10, 0, 0), "a");
    ExpectNear(faces[0].corners[1], Vec3(11, 0, -2), "c");
    ExpectNear(faces[0].corners[2], Vec3(10, 0, -2), "b");

    const std::unique_ptr<GraphicsMesh> skinned = FloorAndWall(true);
    faces.clear();
    skinned->GeometryBusStop(Placement(), kScale, ABBox(Vec3(10, 3, 1), Vec3(50, 50, 50)), faces);
    EXPECT_TRUE(faces.empty()) << "a mesh with bones keeps no triangles";
}

TEST(GraphicsMeshGeometry, SharedVerticesAreListedOnceLiftedAndFilteredByTheirSlope)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    const ABBox all(Vec3(10, 3, 1), Vec3(5, 5, 5));
    struct Case
    {
        const char* what;
        float minNormalY;
        size_t vertices;
        size_t faces;
    };
    const Case cases[] = {
        {"the wall is too steep", 0.5f, 4, 2},
        {"every slope", -1.0f, 7, 3},
        {"nothing faces down that far up", 1.5f, 0, 0},
    };
    for (const Case& c : cases)
    {
        mem::vector<GeometryBusAdvanced::Vertex> vertices;
        mem::vector<GeometryBusAdvanced::Face> faces;
        mesh->GeometryBusStop(Placement(), kScale, all, vertices, faces, c.minNormalY);
        EXPECT_EQ(vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(faces.size(), c.faces) << c.what;
    }

    // A second gathering continues after what the lists already hold.
    mem::vector<GeometryBusAdvanced::Vertex> vertices(5);
    mem::vector<GeometryBusAdvanced::Face> faces(1);
    mesh->GeometryBusStop(Placement(), kScale, all, vertices, faces, 0.5f);
    ASSERT_EQ(vertices.size(), 9u);
    ASSERT_EQ(faces.size(), 3u);
    const uint16_t expected[2][3] = {{5, 6, 7}, {5, 7, 8}};
    for (int f = 0; f < 2; ++f)
    {
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(faces[size_t(f) + 1].indices[k], expected[f][k]) << "face " << f << " corner " << k;
        }
    }
    // Mesh vertex 2 (1, 0, 1) lands at (11, 0, -2), lifted 0.001 along its turned normal.
    ExpectNear(vertices[7].position, Vec3(11, 0.001f, -2), "lifted position");
    ExpectNear(vertices[7].normal, kUp, "normal turned, not scaled");
    EXPECT_EQ(vertices[7].flag, 1);
}

// A mirroring placement (an odd number of negative scale components, or a left-handed frame)
// turns each triangle round: the floor is still gathered as facing up, both forms wound as they
// are for the mesh as made.
TEST(GraphicsMeshGeometry, AMirroredFloorStillFacesUp)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    WorldCoords leftHanded = Placement();
    leftHanded.zAxis = -leftHanded.zAxis;
    const struct
    {
        const char* what;
        WorldCoords placement;
        Vec3 scale;
    } cases[] = {
        {"as made", Placement(), kScale},
        {"mirrored along x", Placement(), Vec3(-2, 1, 1)},
        {"mirrored along z", Placement(), Vec3(2, 1, -1)},
        {"two components negative", Placement(), Vec3(-2, 1, -1)},
        {"a left-handed frame", leftHanded, kScale},
    };
    const ABBox all(Vec3(10, 0, 0), Vec3(50, 50, 50));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<GeometryBusAdvanced::Vertex> vertices;
        mem::vector<GeometryBusAdvanced::Face> faces;
        mesh->GeometryBusStop(c.placement, c.scale, all, vertices, faces, 0.5f);
        ASSERT_EQ(faces.size(), 2u) << "the floor, not the wall";
        for (const GeometryBusAdvanced::Face& face : faces)
        {
            const Vec3& a = vertices[face.indices[0]].position;
            const Vec3& b = vertices[face.indices[1]].position;
            const Vec3& f = vertices[face.indices[2]].position;
            EXPECT_GT(Cross(f - a, b - a).y, 0.0f) << "wound as the mesh's own floor";
        }
        // The simple form gives each triangle the other way round.
        mem::vector<GeometryBus::SimpleFace> simple;
        mesh->GeometryBusStop(c.placement, c.scale, all, simple);
        ASSERT_EQ(simple.size(), 3u);
        for (size_t t = 0; t < 2; ++t)
        {
            const Vec3* p = simple[t].corners;
            EXPECT_LT(Cross(p[2] - p[0], p[1] - p[0]).y, 0.0f) << "triangle " << t;
        }
    }
}

TEST(GraphicsMeshGeometry, TrianglesPlacedOutsideTheFloatsAreLeftOut)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    const ABBox all(Vec3(10, 3, 1), Vec3(1e6f, 1e6f, 1e6f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vec3& scale : {Vec3(nan, 1, 1), Vec3(1, inf, 1), Vec3(1, 1, -inf)})
    {
        mem::vector<GeometryBus::SimpleFace> simple;
        mesh->GeometryBusStop(Placement(), scale, all, simple);
        EXPECT_TRUE(simple.empty());
        mem::vector<GeometryBusAdvanced::Vertex> vertices;
        mem::vector<GeometryBusAdvanced::Face> faces;
        mesh->GeometryBusStop(Placement(), scale, all, vertices, faces, -1.0f);
        EXPECT_TRUE(vertices.empty());
        EXPECT_TRUE(faces.empty());
    }
    // Far, but finite: kept.
    mem::vector<GeometryBus::SimpleFace> far;
    mesh->GeometryBusStop(Placement(), Vec3(1e37f, 1, 1), ABBox(Vec3(), Vec3(3e38f, 3e38f, 3e38f)), far);
    EXPECT_EQ(far.size(), 3u);
}

TEST(GraphicsMeshGeometry, OnlyALoadedMeshIsRead)
{
    // Its copies are there, but the mesh is not (or no longer) loaded: neither form reads them.
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    mesh->SetLoadedState(Resource::kNotLoaded);
    const ABBox all(Vec3(10, 3, 1), Vec3(5, 5, 5));
    mem::vector<GeometryBus::SimpleFace> simple;
    mesh->GeometryBusStop(Placement(), kScale, all, simple);
    EXPECT_TRUE(simple.empty());
    mem::vector<GeometryBusAdvanced::Vertex> vertices;
    mem::vector<GeometryBusAdvanced::Face> faces;
    mesh->GeometryBusStop(Placement(), kScale, all, vertices, faces, -1.0f);
    EXPECT_TRUE(faces.empty());
    // The wall's front answers the west when the mesh is loaded; here the answer is up.
    Vec3 normal;
    mesh->GetNormal(Ray(Vec3(-5, 5.2f, 0.2f), Vec3(1, 0, 0)), Vec3(1, 1, 1), normal);
    EXPECT_EQ(normal, kUp);
}

TEST(GraphicsMeshGeometry, GatheringStopsBeforeAnIndexWouldPassSixteenBits)
{
    test::CapturingEngine log;
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    // Room for the first floor triangle's three vertices; the second needs one more.
    mem::vector<GeometryBusAdvanced::Vertex> vertices(65533);
    mem::vector<GeometryBusAdvanced::Face> faces;
    mesh->GeometryBusStop(Placement(), kScale, ABBox(Vec3(10, 3, 1), Vec3(5, 5, 5)), vertices, faces, 0.5f);
    EXPECT_EQ(vertices.size(), 65536u);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].indices[2], 65535);
    EXPECT_TRUE(log.Logged("meshes/floor.msh"));
}

TEST(GraphicsMeshGeometry, TheNormalIsThatOfTheNearestFrontFaceUnderTheRay)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    const std::unique_ptr<GraphicsMesh> skinned = FloorAndWall(true);
    struct Case
    {
        const char* what;
        const GraphicsMesh* mesh;
        Ray ray;
        Vec3 scale;
        Vec3 normal;
    };
    // The normal is normalise(c - a) x normalise(b - a), not normalised again: on the floor
    // triangle (0, 1, 2) the angle at a is 45 degrees.
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"down onto the floor", mesh.get(), Ray(Vec3(0.75f, 3, 0.25f), Vec3(0, -1, 0)), Vec3(1, 1, 1),
         Vec3(0, s, 0)},
        {"up at the floor's back", mesh.get(), Ray(Vec3(0.75f, -3, 0.25f), Vec3(0, 1, 0)), Vec3(1, 1, 1),
         kUp},
        {"at the wall's front", mesh.get(), Ray(Vec3(-5, 5.2f, 0.2f), Vec3(1, 0, 0)), Vec3(1, 1, 1), kWest},
        {"at the wall's back", mesh.get(), Ray(Vec3(5, 5.2f, 0.2f), Vec3(-1, 0, 0)), Vec3(1, 1, 1), kUp},
        {"the scaled wall is higher", mesh.get(), Ray(Vec3(-5, 5.2f, 0.2f), Vec3(1, 0, 0)), Vec3(1, 2, 1),
         kUp},
        {"a mesh with bones", skinned.get(), Ray(Vec3(0.75f, 3, 0.25f), Vec3(0, -1, 0)), Vec3(1, 1, 1), kUp},
    };
    for (const Case& c : cases)
    {
        Vec3 normal(9, 9, 9);
        c.mesh->GetNormal(c.ray, c.scale, normal);
        ExpectNear(normal, c.normal, c.what);
    }
}

TEST(GraphicsMeshGeometry, TheCopiesAreHandedOutWholeAndOnlyByStaticMeshes)
{
    const std::unique_ptr<GraphicsMesh> mesh = FloorAndWall();
    mem::vector<GraphicsMesh::LocalFace> faces(9);
    mem::vector<GraphicsMesh::LocalVertex> vertices;
    mesh->GetFaces(faces);
    mesh->GetVerts(vertices);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[2].indices[1], 5);
    ASSERT_EQ(vertices.size(), 7u);
    float y = 0;
    std::memcpy(&y, vertices[5].bytes + 4, sizeof y);
    EXPECT_EQ(y, 6.0f);

    const std::unique_ptr<GraphicsMesh> skinned = FloorAndWall(true);
    skinned->GetFaces(faces);
    skinned->GetVerts(vertices);
    EXPECT_EQ(faces.size(), 3u) << "untouched";
    EXPECT_EQ(vertices.size(), 7u) << "untouched";
}

} // namespace
