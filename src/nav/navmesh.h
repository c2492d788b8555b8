#pragma once
// A triangle soup handed to the navigation build: world positions, three indices a triangle
// and one kind byte a triangle, each array owned or borrowed as its flag says.
#include "engine/math/abbox.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class NavMesh
{
public:
    // The kind of a triangle.
    enum Face : uint8_t
    {
        kBlocked = 0,
        kWalkable = 1,
    };

    NavMesh() = default;
    // Frees the arrays it owns.
    ~NavMesh();
    // A copy owns copies of the arrays the source owns, and borrows what the source borrows.
    NavMesh(const NavMesh& other);
    NavMesh& operator=(const NavMesh& other);

    void SetVertexData(const Vec3* data, unsigned count, bool owns);
    void SetIndexData(const int* data, unsigned count, bool owns);
    void SetFaceData(const uint8_t* data, unsigned count, bool owns);

    const Vec3* vertices = nullptr;
    uint32_t vertexCount = 0;
    bool ownsVertices = false;
    const int32_t* indices = nullptr;
    uint32_t indexCount = 0;
    bool ownsIndices = false;
    const uint8_t* faceKinds = nullptr;
    uint32_t faceKindCount = 0;
    bool ownsFaceKinds = false;
    ABBox bounds;
};

} // namespace GAME
