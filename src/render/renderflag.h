#pragma once
#include <cstdint>

namespace GAME
{

// The kinds of content a scene admits. Whoever adds or draws a kind of content does so only while
// its bit is set in the scene's mask, so a mask picks what a view shows.
enum RenderFlag : uint32_t
{
    kRenderTerrain = 0x1,
    kRenderGrass = 0x2,
    kRenderGridTiles = 0x4,
    kRenderActors = 0x8,
    kRenderEmitters = 0x10,
    kRenderDecals = 0x20,
    kRenderWater = 0x40,
    // The renderer's own scene light and the gathering of water reflection planes.
    kRenderLighting = 0x80,
    kRenderWeather = 0x100,
    // Set in shadow scenes beside actors and mesh instances; nothing tests it.
    kRenderShadowScene = 0x200,
    kRenderMeshInstances = 0x400,
    // Every content bit: what a scene admits after construction and after Release.
    kRenderAll = 0x7FF,
    // Debug spheres of lights and effect entities; never part of kRenderAll.
    kRenderDebug = 0x80000000u,
};

} // namespace GAME
