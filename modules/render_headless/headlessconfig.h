#pragma once
// What tests set on the headless device through the module's "ConfigureHeadlessDevice" entry: the
// hardware it pretends to be and the failures it shows.
#include "render/renderdevice.h"

namespace GAME
{

constexpr unsigned int kMaxHeadlessDisplayModes = 16;

struct HeadlessDeviceConfig
{
    RenderGenerationId generation = kRenderGenerationDirectX11;
    unsigned int adapterId = 0;
    unsigned int videoMemorySize = 1024u * 1024u * 1024u;
    unsigned int displayModeCount = 4;
    RenderDisplayMode displayModes[kMaxHeadlessDisplayModes] = {
        {800, 600, 0, 60, 1},
        {1024, 768, 0, 60, 1},
        {1280, 720, 0, 60, 1},
        {1920, 1080, 0, 60, 1},
    };
    bool supportsDepthRenderTargets = true;
    bool canSampleDepthSurface = false;
    bool supports16bitColorWithDepth = true;
    // While set, frames do not begin, resets fail and DeviceLost answers true.
    bool deviceLost = false;
    // While set, every texture and render surface creation fails as if video memory had run out.
    bool outOfVideoMemory = false;
    // While set, vertex buffers, index buffers and vertex declarations are not made.
    bool failBufferCreation = false;
    // While set, static vertex and index buffers refuse to be locked.
    bool failBufferLocks = false;
    // Bytes added to every row of textures made from now on, as drivers pad rows.
    unsigned int textureRowPadding = 0;
    float pixelOffset = 0.0f;
    // Called with the context as each draw begins, so a test can read what the draw reads (the
    // bound textures, the viewport, the parameters its shader holds at that moment).
    void (*drawObserver)(void* context) = nullptr;
    void* drawContext = nullptr;
    char description[128] = "Headless render device";
};

} // namespace GAME

// The module's extra entry point: applies the configuration to its live devices and to those it
// creates later; null restores the defaults.
extern "C"
{
    using ConfigureHeadlessDeviceFunction = void (*)(const GAME::HeadlessDeviceConfig* config);
}
constexpr const char* kConfigureHeadlessDeviceEntry = "ConfigureHeadlessDevice";
