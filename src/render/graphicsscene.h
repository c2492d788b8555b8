#pragma once
// What one view draws this frame: the renderables the visible entities add, each with the region
// it is placed in. First version: the list and the scene's flag word and kind that entities read
// to decide whether they belong; sorting and drawing come with the renderer.
#include "engine/core/containers.h"

#include <cstdint>

namespace GAME
{

class GraphicsRenderable;
class Region;

class GraphicsScene
{
public:
    // Flag bits of the scenes that want those entities.
    static constexpr uint32_t kWantsActors = 8;
    // The scene kinds; a shadow scene takes only what casts shadows.
    enum Kind : int32_t
    {
        kKindMain = 0,
        kKindShadow = 1,
    };
    struct Entry
    {
        GraphicsRenderable* renderable;
        Region* region;
    };

    GraphicsScene(uint32_t flags, Kind kind) : mFlags(flags), mKind(kind) {}

    void AddRenderable(GraphicsRenderable* renderable, Region* region);
    // Empties the list for the next frame.
    void Clear() { mEntries.clear(); }

    uint32_t GetFlags() const { return mFlags; }
    Kind GetKind() const { return mKind; }
    const mem::vector<Entry>& GetEntries() const { return mEntries; }

private:
    uint32_t mFlags;
    Kind mKind;
    mem::vector<Entry> mEntries;
};

// Anything a scene can draw.
class GraphicsRenderable
{
public:
    virtual ~GraphicsRenderable() = default;
};

} // namespace GAME
