/*
 * Turns in-memory mesh parts into the bytes of a chunked mesh file. Each payload builder fills its
 * own BinaryWriter and returns the contents without id or size; BuildMshFile adds those when it
 * joins the chunks behind the magic and version. Lists are generally preceded by their counts, and
 * the builders do not check that indices, counts and strides agree with each other. The caller
 * therefore has to keep faces, bones, materials and vertices consistent when a valid mesh is
 * wanted.
 */
#include "lib/mshwriter.h"

#include "io/binarywriter.h"
#include "lib/byteappend.h"

#include <cstring>

namespace GAME
{

namespace
{

// The three axes come before the origin; bones and hit boxes share this order.
void WriteCoords(BinaryWriter& out, const Coords& coords)
{
    out.WriteVec3(coords.xAxis);
    out.WriteVec3(coords.yAxis);
    out.WriteVec3(coords.zAxis);
    out.WriteVec3(coords.origin);
}

void WriteTriangles(BinaryWriter& out, const std::vector<MshTriangle>& triangles)
{
    for (const MshTriangle& triangle : triangles)
    {
        for (uint16_t index : triangle)
        {
            // The cast keeps the 16 bits as they are, so an index above 32767, such as 40000, is
            // stored with the same two bytes as its unsigned form.
            out.WriteInt16(int16_t(index));
        }
    }
}

// Writes exactly count floats whatever the list holds: missing ones become zero and surplus ones
// are dropped. A three-float parameter given only {1, 2} is stored as 1, 2, 0.
void WriteFloats(BinaryWriter& out, const std::vector<float>& floats, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        out.WriteFloat(i < floats.size() ? floats[i] : 0.0f);
    }
}

} // namespace

void WriteName32(BinaryWriter& out, const std::string& name)
{
    char field[32] = {};
    // At most 31 bytes are copied into the zeroed field, so the last byte is a terminator even for
    // a longer name, which is cut.
    std::memcpy(field, name.data(), name.size() < 31 ? name.size() : 31);
    out.WriteBytes(field, 32);
}

std::string MshTextPayload(const std::string& text)
{
    BinaryWriter out;
    out.WriteString(text);
    return BytesOf(out);
}

MshVertices MshStaticVertices(const std::vector<Vec3>& positions, const std::vector<Vec3>& normals)
{
    constexpr uint32_t kStride = 32;
    // The normal follows 12 bytes of position and 8 of texture coordinates, which also makes the
    // stride 12 + 8 + 12 = 32. The attribute list below must name the parts in this same order.
    constexpr size_t kNormalAt = 20;
    MshVertices vertices;
    vertices.attributes = {0, 4, 1};
    vertices.stride = kStride;
    vertices.count = uint32_t(positions.size());
    // Zero filling supplies the texture coordinates, and also the normal of any vertex beyond the
    // end of a shorter normals list.
    vertices.data.assign(positions.size() * kStride, '\0');
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // Copying three floats from x relies on Vec3 keeping x, y and z next to each other.
        std::memcpy(&vertices.data[i * kStride], &positions[i].x, sizeof(float) * 3);
        if (i < normals.size())
        {
            std::memcpy(&vertices.data[i * kStride + kNormalAt], &normals[i].x, sizeof(float) * 3);
        }
    }
    return vertices;
}

// The stride and count are written as given and are not compared with the size of the data, so a
// caller can describe a mismatch.
std::string MshVertexPayload(const MshVertices& vertices)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(vertices.attributes.size()));
    out.WriteUInt32(vertices.stride);
    out.WriteUInt32(vertices.count);
    for (int32_t type : vertices.attributes)
    {
        out.WriteInt32(type);
    }
    out.WriteBytes(vertices.data.data(), int(vertices.data.size()));
    return BytesOf(out);
}

// Both counts stand together at the front, ahead of the triangles and the sets. The sets refer to
// triangles by first face and face count, so the order of the triangle list matters.
std::string MshFacePayload(const std::vector<MshTriangle>& triangles, const std::vector<MshFaceSet>& sets)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(triangles.size()));
    out.WriteUInt32(uint32_t(sets.size()));
    WriteTriangles(out, triangles);
    for (const MshFaceSet& set : sets)
    {
        out.WriteInt32(set.material);
        out.WriteInt32(set.firstFace);
        out.WriteInt32(set.faceCount);
        out.WriteInt32(set.section);
        for (float value : set.box)
        {
            out.WriteFloat(value);
        }
        out.WriteUInt32(uint32_t(set.bones.size()));
        for (uint32_t bone : set.bones)
        {
            out.WriteUInt32(bone);
        }
    }
    return BytesOf(out);
}

std::string MshBonePayload(const std::vector<MshBone>& bones)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(bones.size()));
    for (const MshBone& bone : bones)
    {
        // The name takes a fixed 32 bytes, unlike the shader and parameter names, which go through
        // WriteString. Child links are written as a first index and a count, so a bone's children
        // need to be adjacent in the list.
        WriteName32(out, bone.name);
        out.WriteInt32(bone.firstChild);
        out.WriteInt32(bone.childCount);
        WriteCoords(out, bone.local);
    }
    return BytesOf(out);
}

std::string MshMaterialPayload(const std::vector<MshMaterial>& materials)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(materials.size()));
    for (const MshMaterial& material : materials)
    {
        out.WriteString(material.shader);
        out.WriteUInt32(uint32_t(material.parameters.size()));
        for (const MshParameter& parameter : material.parameters)
        {
            out.WriteString(parameter.name);
            out.WriteUInt32(parameter.type);
            // The type alone decides which member is written and how many floats follow; the
            // payload holds no size for the value. A new type therefore needs its own case here,
            // since the default writes the name and type and nothing more.
            switch (parameter.type)
            {
            case 0:
            case 1:
                out.WriteInt32(parameter.integer);
                break;
            case 2:
            case 7:
                out.WriteString(parameter.text);
                break;
            case 3:
                WriteFloats(out, parameter.floats, 12);
                break;
            case 4:
                WriteFloats(out, parameter.floats, 16);
                break;
            case 8:
                WriteFloats(out, parameter.floats, 2);
                break;
            case 9:
                WriteFloats(out, parameter.floats, 3);
                break;
            case 10:
                WriteFloats(out, parameter.floats, 1);
                break;
            case 11:
                WriteFloats(out, parameter.floats, 4);
                break;
            default:
                break; // no value bytes
            }
        }
    }
    return BytesOf(out);
}

std::string MshHitBoxPayload(const std::vector<MshHitBox>& boxes)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(boxes.size()));
    for (const MshHitBox& box : boxes)
    {
        WriteName32(out, box.name);
        out.WriteVec3(box.extents);
        WriteCoords(out, box.frame);
        out.WriteInt32(box.bone);
    }
    return BytesOf(out);
}

std::string MshContourPayload(const std::vector<std::vector<MshContourPoint>>& contours)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(contours.size()));
    for (const auto& contour : contours)
    {
        out.WriteUInt32(uint32_t(contour.size()));
        for (const MshContourPoint& point : contour)
        {
            out.WriteVec3(point.position);
            out.WriteVec3(point.normal);
        }
    }
    return BytesOf(out);
}

// There is no count in front: the payload is just the two corners, minimum first.
std::string MshBoundingBoxPayload(const Vec3& minimum, const Vec3& maximum)
{
    BinaryWriter out;
    out.WriteVec3(minimum);
    out.WriteVec3(maximum);
    return BytesOf(out);
}

std::string MshTrianglePayload(const std::vector<MshTriangle>& triangles)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(triangles.size()));
    WriteTriangles(out, triangles);
    return BytesOf(out);
}

std::string MshPortalPayload(const std::vector<std::vector<MshPortalTriangle>>& portals)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(portals.size()));
    for (const auto& portal : portals)
    {
        out.WriteUInt32(uint32_t(portal.size()));
        for (const MshPortalTriangle& triangle : portal)
        {
            // A triangle has a fixed three corners, so only the portals and their triangles are
            // counted.
            for (const Vec3& corner : triangle)
            {
                out.WriteVec3(corner);
            }
        }
    }
    return BytesOf(out);
}

std::string MshSectionPayload(const std::vector<std::string>& names)
{
    BinaryWriter out;
    out.WriteUInt32(uint32_t(names.size()));
    for (const std::string& name : names)
    {
        out.WriteString(name);
    }
    return BytesOf(out);
}

std::string BuildMshFile(const std::vector<MshChunk>& chunks, uint8_t version)
{
    BinaryWriter out;
    out.WriteBytes("MSH", 3);
    out.WriteInt8(int8_t(version));
    for (const MshChunk& chunk : chunks)
    {
        out.WriteUInt32(chunk.id);
        // An explicit size replaces only this word. The payload is still written in full, so with
        // 10 bytes and a size of 4, a reader that trusts the word looks for the next chunk 6 bytes
        // too early.
        out.WriteInt32(chunk.size.value_or(int32_t(chunk.payload.size())));
        out.WriteBytes(chunk.payload.data(), int(chunk.payload.size()));
    }
    return BytesOf(out);
}

} // namespace GAME
