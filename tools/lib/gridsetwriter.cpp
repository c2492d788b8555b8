#include "lib/gridsetwriter.h"

#include "lib/mshwriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace GAME
{

namespace
{

const char* const kPieceKeys[] = {"wallPieceBaseA", "wallPieceBaseB", "wallPieceBaseC", "wallPieceBaseD",
                                  "wallPieceBaseE", "wallPieceBaseF", "wallPieceBaseG", "wallPieceBaseH",
                                  "wallPieceBaseI", "wallPieceBaseJ", "wallPieceBaseK", "wallPieceBaseL",
                                  "wallPieceBaseM", "wallPieceBaseN", "wallPieceBaseO"};
// The piece without posts or walls around it: only a floor.
constexpr const char* kOpenPiece = "wallPieceBaseI";

std::string BoxMesh(const Vec3& minimum, const Vec3& maximum, const std::string& information = std::string(),
                    const std::vector<std::vector<MshPortalTriangle>>& portals = {})
{
    // One section over one (empty) face set of one material: what wall fading works on.
    MshFaceSet faces;
    faces.section = 0;
    std::vector<MshChunk> chunks = {{kMshChunkBoundingBox, MshBoundingBoxPayload(minimum, maximum)},
                                    {kMshChunkMaterials, MshMaterialPayload({MshMaterial{}})},
                                    {kMshChunkFaces, MshFacePayload({}, {faces})},
                                    {kMshChunkSections, MshSectionPayload({"wall"})}};
    if (!information.empty())
    {
        chunks.push_back({kMshChunkInformation, information});
    }
    if (!portals.empty())
    {
        chunks.push_back({kMshChunkPortals, MshPortalPayload(portals)});
    }
    return BuildMshFile(chunks);
}

std::string MeshName(const GridTileSet& set, const char* file)
{
    return set.meshFolder + "/" + file;
}

} // namespace

std::string GridTileSetRecord(const GridTileSet& set)
{
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  "cellSpacingX,%.3f,\ncellSpacingY,%.3f,\ncellSpacingZ,%.3f,\nminWallOpacity,%.3f,\n",
                  set.cellSize, set.cellSize, set.cellSize, set.minWallOpacity);
    std::string text = "Class,GridSystem,\n";
    text += numbers;
    for (const char* key : kPieceKeys)
    {
        text += std::string(key) + "," +
                MeshName(set, std::string(key) == kOpenPiece ? "floor.msh" : "wall.msh") + ",\n";
    }
    text += "feature," + MeshName(set, "doorway.msh") + ",\n";
    return text;
}

std::vector<std::pair<std::string, std::string>> GridTileSetMeshes(const GridTileSet& set)
{
    const float h = set.cellSize * 0.5f;
    const float s = set.cellSize;
    // The doorway opens across the cell along x, its foot at the cell centre.
    const float top = s * 0.75f;
    const std::vector<MshPortalTriangle> opening = {
        {Vec3(-h, 0.0f, 0.0f), Vec3(h, 0.0f, 0.0f), Vec3(h, top, 0.0f)},
        {Vec3(-h, 0.0f, 0.0f), Vec3(h, top, 0.0f), Vec3(-h, top, 0.0f)},
    };
    return {
        {MeshName(set, "floor.msh"), BoxMesh(Vec3(-h, 0.0f, -h), Vec3(h, s * 0.0625f, h))},
        {MeshName(set, "wall.msh"), BoxMesh(Vec3(-h, 0.0f, -h), Vec3(h, s, h))},
        {MeshName(set, "doorway.msh"),
         BoxMesh(Vec3(-h, 0.0f, -h), Vec3(h, s, h),
                 "AttachPoint { name = \"ChokePoint\" origin = ( 0, 0, 0 ) }", {opening})},
    };
}

bool WriteGridTileSetMeshes(const std::string& dataFolder, const GridTileSet& set)
{
    for (const auto& [name, bytes] : GridTileSetMeshes(set))
    {
        const std::filesystem::path path = std::filesystem::path(dataFolder) / name;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
        {
            return false;
        }
    }
    return true;
}

} // namespace GAME
