#pragma once
// Writes mesh files: "MSH", a version byte, then chunks of (u32 id, i32 payload size, payload).
// Each payload builder below writes one chunk's contents; a file is any list of chunks, in any
// order, so fixtures can also describe damaged or unusual files. Little-endian throughout.
#include "engine/math/coords.h"
#include "engine/math/vec3.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

enum MshChunkId : uint32_t
{
    kMshChunkText = 0,
    kMshChunkPhysics = 2,
    kMshChunkInformation = 3,
    kMshChunkVertices = 4,
    kMshChunkFaces = 5,
    kMshChunkBones = 6,
    kMshChunkMaterials = 7,
    kMshChunkHitBoxes = 8,
    kMshChunkContours = 9,
    kMshChunkBoundingBox = 10,
    kMshChunkBlendedFaces = 11,
    kMshChunkPortals = 12,
    kMshChunkSections = 13,
    kMshChunkPaintableFaces = 14,
};

struct MshChunk
{
    MshChunk(uint32_t chunkId, std::string bytes, std::optional<int32_t> sizeWord = std::nullopt)
        : id(chunkId), payload(std::move(bytes)), size(sizeWord)
    {
    }

    uint32_t id = 0;
    std::string payload;
    // When set, the size word written in place of payload.size() (to describe damaged files).
    std::optional<int32_t> size;
};

// Attribute types: 0-3 three floats, 4 and 7-13 two floats, 5 four floats (skin weights),
// 6 four bone-index bytes, 14 four colour bytes.
struct MshVertices
{
    std::vector<int32_t> attributes;
    uint32_t stride = 0;
    uint32_t count = 0;
    // count x stride bytes.
    std::string data;
};

using MshTriangle = std::array<uint16_t, 3>;

struct MshFaceSet
{
    int32_t material = 0;
    int32_t firstFace = 0;
    int32_t faceCount = 0;
    int32_t section = 0;
    std::array<float, 6> box{};
    std::vector<uint32_t> bones;
};

struct MshBone
{
    // Up to 31 characters are written, then a zero byte.
    std::string name;
    int32_t firstChild = 0;
    int32_t childCount = 0;
    Coords local = Coords::Identity();
};

struct MshParameter
{
    std::string name;
    uint32_t type = 10;
    // Types 0 and 1.
    int32_t integer = 0;
    // Types 3, 4 and 8-13: the floats as given (the reader takes 12, 16, 2, 3, 1 or 4).
    std::vector<float> floats;
    // Types 2 and 7.
    std::string text;
};

struct MshMaterial
{
    std::string shader;
    std::vector<MshParameter> parameters;
};

struct MshHitBox
{
    std::string name;
    Vec3 extents;
    Coords frame = Coords::Identity();
    int32_t bone = -1;
};

struct MshContourPoint
{
    Vec3 position;
    Vec3 normal;
};

using MshPortalTriangle = std::array<Vec3, 3>;

// Position (0), texture coordinates (4) and normal (1): the 32-byte layout a static mesh keeps
// in system memory, texture coordinates zero.
MshVertices MshStaticVertices(const std::vector<Vec3>& positions, const std::vector<Vec3>& normals);

std::string MshTextPayload(const std::string& text);
std::string MshVertexPayload(const MshVertices& vertices);
std::string MshFacePayload(const std::vector<MshTriangle>& triangles, const std::vector<MshFaceSet>& sets);
std::string MshBonePayload(const std::vector<MshBone>& bones);
std::string MshMaterialPayload(const std::vector<MshMaterial>& materials);
std::string MshHitBoxPayload(const std::vector<MshHitBox>& boxes);
std::string MshContourPayload(const std::vector<std::vector<MshContourPoint>>& contours);
std::string MshBoundingBoxPayload(const Vec3& minimum, const Vec3& maximum);
// Chunks 11 and 14.
std::string MshTrianglePayload(const std::vector<MshTriangle>& triangles);
std::string MshPortalPayload(const std::vector<std::vector<MshPortalTriangle>>& portals);
std::string MshSectionPayload(const std::vector<std::string>& names);

// The whole file: magic, version, then the chunks in order. The physics chunk (2) and the
// information text (3) carry their payload as given.
std::string BuildMshFile(const std::vector<MshChunk>& chunks, uint8_t version = 2);

} // namespace GAME
