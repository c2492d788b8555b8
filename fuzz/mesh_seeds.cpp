// Seeds for the mesh reader, written by our mesh writer: the smallest file, a static mesh with
// system copies, a skinned mesh with every chunk, and one whose palette is reduced.
#include "lib/mshwriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using namespace GAME;

// Only the origin moves and the axes stay unit, so Up(0) is the identity.
Coords Up(float y)
{
    return Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, y, 0));
}

// The attribute list and the stride belong together: a changed list needs its own byte size here,
// and the loop below spells out the skinned stride of 40 again.
MshVertices Vertices(uint32_t count, bool skinned)
{
    MshVertices vertices;
    vertices.attributes = skinned ? std::vector<int32_t>{0, 5, 6, 4} : std::vector<int32_t>{0, 4, 1, 14};
    vertices.stride = skinned ? 40 : 36;
    vertices.count = count;
    vertices.data.assign(size_t(count) * vertices.stride, '\0');
    for (uint32_t i = 0; skinned && i < count; ++i)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            // Bytes 28 to 31 of a skinned vertex hold four successive numbers wrapped at 30, the
            // count of bones and palette entries in main: vertex 28 gets 28, 29, 0, 1.
            vertices.data[size_t(i) * 40 + 28 + k] = char((i + k) % 30);
        }
    }
    return vertices;
}

std::vector<MshTriangle> Strip(uint16_t count)
{
    std::vector<MshTriangle> triangles;
    // Neighbours share two vertices, so Strip(4) gives (0, 1, 2) and (1, 2, 3), and a count below
    // 3 gives none. The sum is taken as int and cannot wrap.
    for (uint16_t v = 0; v + 2 < count; ++v)
    {
        triangles.push_back({v, uint16_t(v + 1), uint16_t(v + 2)});
    }
    return triangles;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const char* name, const std::string& bytes) { fuzz::SaveSeed(dir / name, bytes); };

    write("empty.msh", BuildMshFile({}));
    // The face set's 2 is the number of triangles Strip(4) makes from the four vertices.
    write("static.msh",
          BuildMshFile({{kMshChunkText, MshTextPayload("a rock")},
                        {kMshChunkVertices, MshVertexPayload(Vertices(4, false))},
                        {kMshChunkFaces, MshFacePayload(Strip(4), {{0, 0, 2, 0, {}, {}}})},
                        {kMshChunkMaterials, MshMaterialPayload({{"shaders/standardstatic.ssh",
                                                                  {{"diffuseTexture", 7, 0, {}, "rock.tex"},
                                                                   {"shine", 10, 0, {2}, ""}}}})},
                        {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 1, 1))},
                        {kMshChunkPhysics, std::string(16, '\0')}}));

    std::vector<MshBone> bones;
    for (int i = 0; i < 30; ++i)
    {
        // Each bone names the next as its one child, and bone 29 ends the chain with 0 and 0.
        bones.push_back({"bone" + std::to_string(i), i + 1 < 30 ? i + 1 : 0, i + 1 < 30 ? 1 : 0, Up(0.5f)});
    }
    std::vector<uint32_t> palette;
    for (uint32_t b = 0; b < 30; ++b)
    {
        // Entry b is bone b, which keeps the palette below the bone count, as mesh_fuzz.cpp
        // demands of a loaded face set.
        palette.push_back(b);
    }
    // Strip(32) makes the 30 triangles the face set counts, and the blended and paintable strips
    // index the same 32 vertices.
    write("skinned.msh",
          BuildMshFile(
              {{kMshChunkBones, MshBonePayload(bones)},
               {kMshChunkVertices, MshVertexPayload(Vertices(32, true))},
               {kMshChunkFaces, MshFacePayload(Strip(32), {{0, 0, 30, 1, {}, palette}})},
               {kMshChunkMaterials, MshMaterialPayload({{"shaders/standardskinned.ssh", {}}})},
               {kMshChunkHitBoxes,
                MshHitBoxPayload({{"bone3", Vec3(1, 1, 1), Up(0), -1}, {"chest", Vec3(1, 2, 1), Up(1), 4}})},
               {kMshChunkContours, MshContourPayload({{{Vec3(0, 0, 0), Vec3(0, 1, 0)},
                                                       {Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                                       {Vec3(0, 0, 1), Vec3(0, 1, 0)}}})},
               {kMshChunkBoundingBox, MshBoundingBoxPayload(Vec3(-1, 0, -1), Vec3(1, 15, 1))},
               {kMshChunkBlendedFaces, MshTrianglePayload(Strip(5))},
               {kMshChunkPortals, MshPortalPayload({{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}}})},
               {kMshChunkSections, MshSectionPayload({"body", "cape"})},
               {kMshChunkPaintableFaces, MshTrianglePayload(Strip(6))},
               {kMshChunkInformation, "attach points"}}));
    return 0;
}
