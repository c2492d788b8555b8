#pragma once
// Writes the collision payload of a mesh file: i32 version (1 or 2), i32 face count, i32 vertex
// count, in version 2 an i32 node count; then the faces (three i32 indices, i32 surface kind),
// the vertices (three f32) and, in version 2, the nodes (box centre and half extents as six f32,
// i32 first face, i32 face count, i32 first child, i32 second child).
#include "physics/physicsmeshbase.h"

#include <string>
#include <vector>

namespace GAME
{

struct PhysicsMeshSource
{
    std::vector<PhysicsMeshBase::Face> faces;
    std::vector<Vec3> vertices;
    // Written by version 2 only; node 0 is the root.
    std::vector<PhysicsMeshBase::Node> nodes;
};

// The payload of the given version, written as the source holds it (checked by nothing, so
// tests can write broken payloads).
std::string WritePhysicsMesh(const PhysicsMeshSource& mesh, int32_t version);

// Replaces the nodes by a box tree over the faces, reordering the faces: leaves of at most
// leafSize faces, split at the median of the triangle centres along the box's longest axis,
// every child after its parent.
void BuildPhysicsMeshTree(PhysicsMeshSource& mesh, int leafSize = 4);

} // namespace GAME
