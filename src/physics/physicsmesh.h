#pragma once
// A physics mesh kept only as its lists: for rays and for tools that read the geometry.
#include "physics/physicsmeshbase.h"

namespace GAME
{

class PhysicsMesh : public PhysicsMeshLists
{
public:
    PhysicsMesh() = default;

    bool Initialize(const void* data, int size) override;
    // The capacity of the vertex, node and face lists.
    unsigned GetAllocatedSize() const override;
    // Walks the box tree; this build draws nothing.
    void DebugRender(const Coords& coords) override;
};

} // namespace GAME
