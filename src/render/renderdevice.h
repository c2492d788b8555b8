#pragma once
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"

#include <cstdint>

namespace GAME
{

class Engine;
class EWindow;

// The hardware class a device belongs to; shaders and data are prepared per generation.
enum RenderGenerationId : int32_t
{
    kRenderGenerationUnknown = 0,
    kRenderGenerationGeForce3 = 1,
    kRenderGenerationGeForce4 = 2,
    kRenderGenerationGeForce5 = 3,
    kRenderGenerationGeForce6 = 4,
    kRenderGenerationRadeon9000 = 5,
    kRenderGenerationR200 = 6,
    kRenderGenerationDirectX11 = 7,
    kRenderGenerationXBoxOne = 8,
};

// Pixel formats as the engine uses them (2: 32-bit colour, 3: one byte per pixel; depth formats
// 0 none, 7 shadow maps, 9 full-screen targets).
using RenderTextureFormat = uint32_t;

// The device's creation and reset parameters, all 32-bit.
struct RenderDeviceSettings
{
    uint32_t device = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t constant2 = 2;
    uint32_t constant9 = 9;
    uint32_t flags = 0; // bit 0 fullscreen, 1 vertical sync, 2 triple buffering, 4 detail objects, 5 effects
    uint32_t multisample = 0;
    uint32_t anisotropy = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;

    bool operator==(const RenderDeviceSettings&) const = default;
};

// A display mode the device can show.
struct RenderDisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
};

// One element of a vertex declaration: stream (0), attribute (0 position, 4/7/8 texture
// coordinates, 14 colour) and data type (1 two floats, 2 three floats, 3 four floats, 4 colour).
struct RenderVertexElement
{
    uint32_t stream = 0;
    uint32_t attribute = 0;
    uint32_t type = 0;
};

// A texture the device made; its pixels live with the device.
class RenderTexture
{
public:
    RenderTexture() = default;
    RenderTexture(const RenderTexture&) = default;
    RenderTexture& operator=(const RenderTexture&) = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual unsigned int GetSystemMemoryUsage() const = 0;
    virtual unsigned int GetVideoMemoryUsage() const = 0;
    // The pixels for writing; pitchOut receives the bytes per row.
    virtual void* Lock(unsigned int* pitchOut, unsigned int flags) = 0;
    virtual void Unlock() = 0;
    // Replaces the whole contents.
    virtual void Update(const void* pixels, int, int, int, int, int) = 0;
    virtual ~RenderTexture();
};

// A target the device draws into.
class RenderSurface
{
public:
    RenderSurface() = default;
    RenderSurface(const RenderSurface&) = default;
    RenderSurface& operator=(const RenderSurface&) = default;
    virtual ~RenderSurface();
    virtual RenderTexture* GetTexture() = 0;
    virtual RenderTexture* GetDepthTexture() = 0;
    // Copies the pixels (32-bit, top row first, red, green, blue, alpha).
    virtual void ReadPixels(void* destination, int width, int height, RenderTextureFormat format) = 0;
};

class RenderVertexDeclaration
{
public:
    RenderVertexDeclaration() = default;
    RenderVertexDeclaration(const RenderVertexDeclaration&) = default;
    RenderVertexDeclaration& operator=(const RenderVertexDeclaration&) = default;
    virtual ~RenderVertexDeclaration();
    virtual unsigned int GetVertexSize() const = 0;
};

// The drawing interface a device module implements. The engine never draws any other way.
// Destroy operations take the address of the engine's pointer and leave it null.
class RenderDevice
{
public:
    RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // True when the device is usable; may be called again between primary-surface attempts.
    virtual bool Initialize() = 0;
    virtual void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes) = 0;
    virtual void BeginPerfEvent(const char* name) = 0;
    virtual void EndPerfEvent() = 0;
    // The back buffer of the window; null on failure (the caller retries).
    virtual RenderSurface* CreatePrimarySurface(EWindow* window, const RenderDeviceSettings& settings) = 0;
    virtual void DestroySurface(RenderSurface** surface) = 0;
    virtual void SetGamma(float brightness, float contrast, float gamma) = 0;
    // Text describing the adapter.
    virtual const char* GetDescription() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // False: nothing is drawn this frame.
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void Present(RenderSurface* surface) = 0;
    // Pixels outside the rectangle (x, y, width, height) are not drawn.
    virtual void SetScissorRect(const Rect& rect) = 0;
    virtual void SetClearColor(const Color& color) = 0;
    // Flags 1 colour, 32 depth, 64 stencil.
    virtual void Clear(unsigned int flags, float depth) = 0;
    virtual RenderVertexDeclaration* CreateVertexDeclaration(const RenderVertexElement* elements,
                                                             unsigned int count) = 0;
    virtual void DestroyVertexDeclaration(RenderVertexDeclaration** declaration) = 0;
    // Pixels may be null.
    virtual RenderTexture* CreateTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                         const void* pixels, unsigned int flags) = 0;
    virtual void DestroyTexture(RenderTexture** texture) = 0;
    virtual unsigned int GetNumFacesRendered() const = 0;
    virtual unsigned int GetNumDrawCalls() const = 0;
    virtual unsigned int GetFreeVideoMemory() const = 0;
    virtual unsigned int GetVideoMemorySize() const = 0;
    virtual RenderGenerationId GetGeneration() const = 0;
    virtual unsigned int GetAdapterId() const = 0;
    // Offset subtracted from screen positions before they become device coordinates.
    virtual float GetPixelOffset() const = 0;
    virtual bool DeviceLost() const { return false; }
    virtual bool ResetDevice(const RenderDeviceSettings&) { return false; }
    virtual void Suspend() {}
    virtual void Resume() {}
    // Copies the back buffer as 32-bit pixels, top row first, red, green, blue, alpha.
    virtual bool ReadFrameBuffer(uint32_t*, int, int) { return false; }
    virtual ~RenderDevice();

    // Loads the device module of that plain name from the module folder and creates its device
    // (null on failure, for a name that is not plain, or when the module table is full). The
    // module receives the engine and the negation of flag.
    static RenderDevice* Create(const char* name, bool flag);
    // The module table index holding the device, or -1.
    static int FindDeviceLibrary(RenderDevice* device);
    // Frees the device through its module; always nulls the caller's pointer.
    static void Destroy(RenderDevice*& device);
    // Unloads every module in the table.
    static void UnloadLibraries();
    static const char* GetNameForGeneration(RenderGenerationId id);
    // The generation of that name (any letter case); Unknown when none matches.
    static RenderGenerationId GetGenerationForName(const char* name);

    static constexpr int kMaxDeviceLibraries = 32;
};

// Entry points of a device module.
extern "C"
{
    using CreateRenderDeviceFunction = RenderDevice* (*)(Engine* engine, bool flag);
    using DestroyRenderDeviceFunction = void (*)(RenderDevice* device);
}

} // namespace GAME
