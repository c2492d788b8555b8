#pragma once
// The collision geometry both terrain kinds hand to the navigation build: their height field's
// cell triangles inside a box, lifted a little so that what is built on them lies on the ground.
#include "terrain/terrainbase.h"

namespace GAME
{

// Triangles (P0, P1, P2) and (P0, P2, P3) of every cell the box's extent covers that meet the box,
// moved by the offset.
void TerrainGeometryFaces(const TerrainBase& terrain, const ABBox& box,
                          mem::vector<GeometryBus::SimpleFace>& faces, const IntVec3& offset);
// The cells' triangles whose bounds overlap the box, as shared vertices (interpolated normals)
// and faces of 16-bit indices. Stops, with a log line, before an index would wrap.
void TerrainGeometryMesh(const TerrainBase& terrain, const ABBox& box,
                         mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset);

} // namespace GAME
