#pragma once
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Engine;
class EWindow;
class Name;
struct Plane;
struct Viewport;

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

// Pixel formats as the engine uses them. Colour formats: 1 the lockable 32-bit frames of the video
// player, 2 four-byte colour (blue, green, red, alpha in memory), 3 one byte per pixel, 5 and 11
// further colour targets, 15 region map and icon images. Depth formats of surfaces: 0 none, 7
// shadow maps, 9 full-screen targets.
using RenderTextureFormat = uint32_t;
constexpr RenderTextureFormat kRenderFormatNone = 0;
constexpr RenderTextureFormat kRenderFormatVideoFrame = 1;
constexpr RenderTextureFormat kRenderFormatColor32 = 2;
constexpr RenderTextureFormat kRenderFormatAlpha8 = 3;
constexpr RenderTextureFormat kRenderFormatColorTarget = 5;
constexpr RenderTextureFormat kRenderFormatShadowDepth = 7;
constexpr RenderTextureFormat kRenderFormatTargetDepth = 9;
constexpr RenderTextureFormat kRenderFormatColor16WithDepth = 11;
constexpr RenderTextureFormat kRenderFormatRegionImage = 15;

enum RenderPrimitiveType : int32_t
{
    kRenderTriangleList = 0,
    kRenderTriangleStrip = 1,
    kRenderLineList = 2,
};

enum RenderBlendFactor : int32_t
{
    kRenderBlendOne = 0,
    kRenderBlendZero = 1,
    kRenderBlendDstColor = 2,
    kRenderBlendSrcColor = 3,
    kRenderBlendConstantColor = 4,
    kRenderBlendDstAlpha = 5,
    kRenderBlendSrcAlpha = 6,
    kRenderBlendInvDstAlpha = 7,
    kRenderBlendInvSrcAlpha = 8,
    kRenderBlendInvDstColor = 9,
    kRenderBlendInvSrcColor = 10,
    kRenderBlendConstant = 11,
    kRenderBlendInvConstant = 12,
};

// Compare functions of the depth, alpha and stencil tests.
enum RenderCompare : uint32_t
{
    kRenderCompareNever = 0,
    kRenderCompareEqual = 1,
    kRenderCompareLess = 2,
    kRenderCompareLessEqual = 3,
    kRenderCompareGreater = 4,
    kRenderCompareGreaterEqual = 5,
    kRenderCompareNotEqual = 6,
    kRenderCompareAlways = 7,
};

// Address modes and filters share one numbering.
enum RenderSamplerValue : uint32_t
{
    kRenderSamplerWrap = 0,
    kRenderSamplerClamp = 1,
    kRenderSamplerClampToBorder = 2,
    kRenderSamplerNone = 3,
    kRenderSamplerPoint = 4,
    kRenderSamplerLinear = 5,
    kRenderSamplerAnisotropic = 6,
};

// States of SetSamplerState: address in u and v, then minification, magnification and mip
// filter, then whether the stage samples with anisotropy (7 on, 8 off).
enum RenderSamplerStateType : uint32_t
{
    kRenderSamplerAddressU = 0,
    kRenderSamplerAddressV = 1,
    kRenderSamplerMinFilter = 3,
    kRenderSamplerMagFilter = 4,
    kRenderSamplerMipFilter = 5,
    kRenderSamplerAnisotropy = 6,
};

// Flags of Clear.
constexpr unsigned int kRenderClearColor = 1;
constexpr unsigned int kRenderClearDepth = 32;
constexpr unsigned int kRenderClearStencil = 64;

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

    bool operator==(const RenderDisplayMode&) const = default;
};

// One element of a vertex declaration: stream (0), attribute (0 position, 1 normal, 4/7/8 texture
// coordinates, 14 colour) and data type (1 two floats, 2 three floats, 3 four floats, 4 colour).
struct RenderVertexElement
{
    uint32_t stream = 0;
    uint32_t attribute = 0;
    uint32_t type = 0;
};

// What one texture stage samples with.
struct RenderSamplerSnapshot
{
    uint32_t minFilter = kRenderSamplerLinear;
    uint32_t magFilter = kRenderSamplerLinear;
    uint32_t mipFilter = kRenderSamplerLinear;
    uint32_t maxAnisotropy = 1;
};

// The states in force at the last draw the debug limit let through, for the render debugger.
struct RenderStateSnapshot
{
    bool valid = false; // nothing below is meaningful when clear
    bool alphaBlend = false;
    uint32_t srcBlend = kRenderBlendOne;
    uint32_t dstBlend = kRenderBlendZero;
    uint32_t blendFactor = 0xffffffffu;
    uint32_t depthFunction = kRenderCompareLessEqual;
    bool depthTest = true;
    bool depthWrite = true;
    uint32_t alphaFunction = kRenderCompareAlways;
    uint32_t alphaReference = 0;
    bool alphaTest = false;
    uint32_t cullMode = 0; // 0 none, 1 clockwise, 2 counter-clockwise
    float depthBias = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool stencil = false;
    uint32_t stencilFunction = kRenderCompareAlways;
    uint32_t stencilRef = 0;
    uint32_t stencilMask = 0xffffffffu;
    uint32_t stencilPass = 0;
    uint32_t stencilFail = 0;
    bool alphaToCoverage = false;
    float scissorX = 0.0f;
    float scissorY = 0.0f;
    float scissorWidth = 0.0f;
    float scissorHeight = 0.0f;
    bool scissor = false;
    mem::vector<RenderSamplerSnapshot> samplers;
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
    virtual RenderTextureFormat GetFormat() const = 0;
    // Copies the whole source into this texture with its top-left corner at (x, y); false when it
    // does not fit or the formats differ.
    virtual bool CopyFrom(const RenderTexture& source, int x, int y) = 0;
    virtual unsigned int GetSystemMemoryUsage() const = 0;
    virtual unsigned int GetVideoMemoryUsage() const = 0;
    // The pixels for writing; pitchOut receives the bytes per row (the caller derives the bytes
    // per pixel from it). Null when the texture cannot be locked.
    virtual void* Lock(unsigned int* pitchOut, unsigned int flags) = 0;
    virtual void Unlock() = 0;
    // Detail levels kept (1 for a texture without mip levels).
    virtual unsigned int GetLevelCount() const = 0;
    // Writes a rectangle of pixels rows of pitch bytes apart; a zero width, height and pitch
    // replace the whole contents.
    virtual void Update(const void* pixels, int x, int y, int width, int height, int pitch) = 0;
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
    // Its colour texture; null for a depth-only surface.
    virtual RenderTexture* GetTexture() = 0;
    virtual RenderTexture* GetDepthTexture() = 0;
    // Copies the pixels as 32-bit red, green, blue, alpha, top row first.
    virtual void ReadPixels(void* destination, int width, int height, RenderTextureFormat format) = 0;
    // Copies the rectangle (all of this surface when null) to the same place in the destination;
    // false when the copy could not be made. resolve asks for a multisampled source to be
    // resolved on the way.
    virtual bool CopyTo(RenderSurface* destination, const Rect* rectangle, bool resolve) = 0;
    // Draws with that surface's depth from now on (null: its own again).
    virtual void SetDepthSurface(RenderSurface* depth) = 0;
};

// Static vertex data.
class RenderVertexBuffer
{
public:
    RenderVertexBuffer() = default;
    RenderVertexBuffer(const RenderVertexBuffer&) = default;
    RenderVertexBuffer& operator=(const RenderVertexBuffer&) = default;
    virtual ~RenderVertexBuffer();
    // The bytes [offset, offset + bytes) for writing (bytes 0: to the end); null on failure.
    virtual void* Lock(unsigned int offset, unsigned int bytes, unsigned int flags) = 0;
    virtual unsigned int GetSize() const = 0;
    virtual void Unlock() = 0;
    virtual bool IsLocked() const = 0;
};

// Static 16-bit indices.
class RenderIndexBuffer
{
public:
    RenderIndexBuffer() = default;
    RenderIndexBuffer(const RenderIndexBuffer&) = default;
    RenderIndexBuffer& operator=(const RenderIndexBuffer&) = default;
    virtual uint16_t* Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~RenderIndexBuffer();
    // Bytes held.
    virtual unsigned int GetSize() const = 0;
};

// Vertices refilled every frame: each lock hands out the next free part of a ring.
class RenderDynamicVertexBuffer
{
public:
    RenderDynamicVertexBuffer() = default;
    RenderDynamicVertexBuffer(const RenderDynamicVertexBuffer&) = default;
    RenderDynamicVertexBuffer& operator=(const RenderDynamicVertexBuffer&) = default;
    virtual ~RenderDynamicVertexBuffer();
    // Capacity in bytes.
    virtual unsigned int GetSize() const = 0;
    // The next free bytes; null when the request cannot be given.
    virtual void* Lock(unsigned int bytes) = 0;
    virtual void Unlock() = 0;
    // Makes the part written by the last lock that stream, vertices stride bytes apart.
    virtual void Bind(unsigned int stream, unsigned int stride) = 0;
};

// 32-bit indices refilled every frame, as a ring.
class RenderDynamicIndexBuffer
{
public:
    RenderDynamicIndexBuffer() = default;
    RenderDynamicIndexBuffer(const RenderDynamicIndexBuffer&) = default;
    RenderDynamicIndexBuffer& operator=(const RenderDynamicIndexBuffer&) = default;
    virtual ~RenderDynamicIndexBuffer();
    // Capacity in bytes.
    virtual unsigned int GetSize() const = 0;
    // Room for that many indices; null when it cannot be given.
    virtual uint32_t* Lock(unsigned int indexCount) = 0;
    virtual void Unlock() = 0;
    // Makes it the index source.
    virtual void Bind() = 0;
    // First index of the part written by the last lock, for Draw.
    virtual unsigned int GetStartIndex() const = 0;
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

// Compiled shader code on the device, known by the name of the file it came from.
class RenderShaderObject
{
public:
    explicit RenderShaderObject(const std::string& name) : mName(name) {}
    RenderShaderObject(const RenderShaderObject&) = default;
    RenderShaderObject& operator=(const RenderShaderObject&) = default;
    virtual ~RenderShaderObject();
    virtual unsigned int GetSystemMemoryUsage() const = 0;
    virtual unsigned int GetVideoMemoryUsage() const = 0;
    const std::string& GetName() const { return mName; }

private:
    std::string mName;
};

class RenderVertexShader : public RenderShaderObject
{
public:
    using RenderShaderObject::RenderShaderObject;
};

class RenderPixelShader : public RenderShaderObject
{
public:
    using RenderShaderObject::RenderShaderObject;
};

// One pass of a shader style as the device keeps it; opaque to the engine.
struct RenderDevicePass;
using RenderPassHandle = RenderDevicePass*;

// The drawing interface a device module implements. The engine never draws any other way.
// Destroy operations take the address of the engine's pointer and leave it null. The numbers are
// the operations' places in the table a module implements; their order is fixed.
class RenderDevice
{
public:
    RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // 0: true when the device is usable; may be called again between primary-surface attempts.
    virtual bool Initialize() = 0;
    // 1: releases what Initialize made; the device may be initialised again.
    virtual void Shutdown() = 0;
    // 2
    virtual void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes) = 0;
    // 3, 4: a named profiling range; may do nothing.
    virtual void BeginPerfEvent(const char* name) = 0;
    virtual void EndPerfEvent() = 0;
    // 5: the back buffer of the window; null on failure (the caller retries).
    virtual RenderSurface* CreatePrimarySurface(EWindow* window, const RenderDeviceSettings& settings) = 0;
    // 6: the surface the last CreatePrimarySurface made, or null.
    virtual RenderSurface* GetPrimarySurface() const = 0;
    // 7: a target drawing into an existing texture, with a depth surface of that format.
    virtual RenderSurface* CreateSurfaceForTexture(int width, int height, const RenderTexture* color,
                                                   RenderTextureFormat depth) = 0;
    // 8: an off-screen target with its own colour texture (depth 0: none).
    virtual RenderSurface* CreateRenderSurface(int width, int height, RenderTextureFormat color,
                                               RenderTextureFormat depth, bool flag) = 0;
    // 9
    virtual void DestroySurface(RenderSurface** surface) = 0;
    // 10, 11
    virtual void SetGamma(float brightness, float contrast, float gamma) = 0;
    virtual void GetGamma(float& brightness, float& contrast, float& gamma) const = 0;
    // 12-15: capabilities.
    virtual bool SupportsDepthRenderTargets() const = 0;
    // True: the renderer samples GetDepthSurface's depth instead of drawing its own depth pass.
    virtual bool CanSampleDepthSurface() const = 0;
    virtual RenderSurface* GetDepthSurface() = 0;
    virtual bool Supports16bitColorWithDepth() const = 0;
    // 16-20: further capabilities.
    virtual bool SupportsMultipleRenderTargets() const = 0;
    virtual int GetMaxRenderTargets() const = 0;
    virtual bool SupportsHardwareShadowMaps() const = 0;
    virtual unsigned int GetMaxAnisotropy() const = 0;
    virtual unsigned int GetMaxTextureSize() const = 0;
    // 21: binds colour target 0-4; null unbinds.
    virtual void SetRenderTarget(int index, RenderSurface* surface) = 0;
    // 22: binds the depth of that surface; null unbinds.
    virtual void SetDepthTarget(RenderSurface* surface) = 0;
    // 23: text describing the adapter.
    virtual const char* GetDescription() const = 0;
    // 24: the settings of the last primary surface or reset.
    virtual const RenderDeviceSettings& GetSettings() const = 0;
    // 25, 26: the back buffer's size in pixels.
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // 27: false: nothing is drawn this frame.
    virtual bool BeginFrame() = 0;
    // 28
    virtual void EndFrame() = 0;
    // 29
    virtual void Present(RenderSurface* surface) = 0;
    // 30, 31
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual const Viewport& GetViewport() const = 0;
    // 32: pixels outside the rectangle (x, y, width, height) are not drawn.
    virtual void SetScissorRect(const Rect& rect) = 0;
    // 33, 34
    virtual void SetClearColor(const Color& color) = 0;
    virtual const Color& GetClearColor() const = 0;
    // 35: flags kRenderClearColor, kRenderClearDepth, kRenderClearStencil.
    virtual void Clear(unsigned int flags, float depth) = 0;
    // 36, 37: data may be null (filled later through the lock).
    virtual RenderVertexBuffer* CreateVertexBuffer(unsigned int bytes, const void* data,
                                                   unsigned int flags) = 0;
    virtual void DestroyVertexBuffer(RenderVertexBuffer** buffer) = 0;
    // 38-41
    virtual RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned int bytes) = 0;
    virtual void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer** buffer) = 0;
    virtual RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned int bytes) = 0;
    virtual void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer** buffer) = 0;
    // 42, 43
    virtual RenderVertexDeclaration* CreateVertexDeclaration(const RenderVertexElement* elements,
                                                             unsigned int count) = 0;
    virtual void DestroyVertexDeclaration(RenderVertexDeclaration** declaration) = 0;
    // 44, 45: data may be null.
    virtual RenderIndexBuffer* CreateIndexBuffer(unsigned int indexCount, unsigned int bytesPerIndex,
                                                 const void* data, unsigned int flags) = 0;
    virtual void DestroyIndexBuffer(RenderIndexBuffer** buffer) = 0;
    // 46, 47: one handle per pass of a shader style.
    virtual RenderPassHandle CreatePass(const std::string& styleName) = 0;
    virtual void DestroyPass(RenderPassHandle* pass) = 0;
    // 48-51: compiled code from a shader file.
    virtual RenderVertexShader* CreateVertexShader(const std::string& shaderFileName, const void* code,
                                                   unsigned int size) = 0;
    virtual void DestroyVertexShader(RenderVertexShader* shader) = 0;
    virtual RenderPixelShader* CreatePixelShader(const std::string& shaderFileName, const void* code,
                                                 unsigned int size) = 0;
    virtual void DestroyPixelShader(RenderPixelShader* shader) = 0;
    // 52: bytes of an image file needed at that reduction; 0 when the header cannot tell.
    virtual unsigned int GetTextureDataSize(const void* imageHeader, unsigned int availableBytes,
                                            int reduction) = 0;
    // 53: a texture from the bytes of an image file, leaving out as many detail levels as the
    // reduction asks; null on failure.
    virtual RenderTexture* CreateTextureFromMemory(const void* imageFile, unsigned int size,
                                                   int reduction) = 0;
    // 54
    virtual bool SupportsTextureFormat(RenderTextureFormat format) const = 0;
    // 55: pixels may be null.
    virtual RenderTexture* CreateTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                         const void* pixels, unsigned int flags) = 0;
    // 56: block-compressed pixel data (kind 0, 1 or 2).
    virtual RenderTexture* CreateCompressedTexture(unsigned int kind, unsigned int width, unsigned int height,
                                                   const void* data, unsigned int dataSize) = 0;
    // 57
    virtual void DestroyTexture(RenderTexture** texture) = 0;
    // 58: true when the last failed texture creation ran out of video memory.
    virtual bool IsOutOfVideoMemory() const = 0;
    // 59-62: null shaders unbind. parameter is the shader's parameter record.
    virtual void SetVertexShader(RenderVertexShader* shader) = 0;
    virtual void SetVertexShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                          const void* data, unsigned int count) = 0;
    virtual void SetPixelShader(RenderPixelShader* shader) = 0;
    virtual void SetPixelShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                         const void* data, unsigned int count) = 0;
    // 63, 64: a null texture unbinds the stage.
    virtual void SetTexture(const Name* parameterName, unsigned int stage, const RenderTexture* texture) = 0;
    virtual const RenderTexture* GetTexture(unsigned int stage) const = 0;
    // 65, 66: user clip planes.
    virtual void SetClipPlane(int index, const Plane& plane) = 0;
    virtual void ClearClipPlane(int index) = 0;
    // 67: draws from the bound stream, declaration and index source.
    virtual void Draw(RenderPrimitiveType type, int startIndex, int vertexCount, int primitiveCount,
                      int baseVertex, int reserved) = 0;
    // 68
    virtual void SetWireframe(bool on) = 0;
    // 69-82: states the shader bindings set; each has the default the engine restores.
    virtual void SetDepthFunction(unsigned int function) = 0;           // 69, LessEqual
    virtual void SetAlphaFunction(unsigned int function) = 0;           // 70, Always
    virtual void SetAlphaReference(float reference) = 0;                // 71, 0
    virtual void SetAlphaToCoverage(bool on) = 0;                       // 72, off
    virtual void SetStencilFunction(unsigned int function) = 0;         // 73, Always
    virtual void SetStencilRef(unsigned int reference) = 0;             // 74, 0
    virtual void SetStencilMask(unsigned int mask) = 0;                 // 75, all bits
    virtual void SetStencilOp(unsigned int op, unsigned int which) = 0; // 76: which 1 pass, 0 fail
    virtual void SetStencilEnable(unsigned int on) = 0;                 // 77, 0
    virtual void SetDepthTest(unsigned int on) = 0;                     // 78, 1
    virtual void SetDepthWrite(unsigned int on) = 0;                    // 79, 1
    virtual void SetCullMode(unsigned int mode) = 0;                    // 80, 1
    virtual void SetDepthBias(float bias) = 0;                          // 81, 0
    virtual void SetSlopeScaledDepthBias(float bias) = 0;               // 82, 0
    // 83-88: blending.
    virtual void SetSrcBlend(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetSrcBlend() const = 0;
    virtual void SetDstBlend(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetDstBlend() const = 0;
    virtual void SetBlendFactor(float r, float g, float b, float a) = 0;
    virtual void SetAlphaBlend(unsigned int on) = 0; // 88, 0
    // 89, 90
    virtual void SetSamplerState(unsigned int stage, unsigned int state, unsigned int value) = 0;
    virtual unsigned int GetSamplerState(unsigned int stage, unsigned int state) const = 0;
    // 91-94: the draw's sources and pass.
    virtual void SetStreamSource(unsigned int stream, RenderVertexBuffer* buffer, unsigned int offset,
                                 unsigned int stride) = 0;
    virtual void SetVertexDeclaration(RenderVertexDeclaration* declaration) = 0;
    virtual void SetIndices(RenderIndexBuffer* buffer) = 0;
    virtual void SetPass(RenderPassHandle pass, unsigned int passIndex) = 0;
    // 95-97
    virtual RenderVertexDeclaration* GetVertexDeclaration() const = 0;
    virtual bool GetWireframe() const = 0;
    virtual int GetDebugDrawCallLimit() const = 0;
    // 98, 99: counts of the current frame.
    virtual unsigned int GetNumFacesRendered() const = 0;
    virtual unsigned int GetNumDrawCalls() const = 0;
    // 100: -1 draws everything; otherwise only that many draw calls a frame.
    virtual void SetDebugDrawCallLimit(int limit) = 0;
    // 101-104: the render debugger's toggles.
    virtual void SetDebugAlpha(bool on) = 0;
    virtual void SetDebugPixelShaders(bool on) = 0;
    virtual void SetDebugTextures(bool on) = 0;
    virtual void SetDebugCullPixels(bool on) = 0;
    // 105: bytes of video memory the device's textures take.
    virtual unsigned int GetTextureMemoryUsage() const = 0;
    // 106, 107
    virtual unsigned int GetFreeVideoMemory() const = 0;
    virtual unsigned int GetVideoMemorySize() const = 0;
    // 108: bytes of system memory the device's resources take.
    virtual unsigned int GetSystemMemoryUsage() const = 0;
    // 109-114: the last draw call the limit let through.
    virtual const char* GetDebugShaderName() const = 0;
    virtual const char* GetDebugStyleName() const = 0;
    virtual unsigned int GetDebugSortOrder() const = 0;
    virtual unsigned int GetDebugPassIndex() const = 0;
    virtual const char* GetDebugObjectName() const = 0;
    virtual void GetDebugRenderStates(RenderStateSnapshot& snapshot) const = 0;
    // 115: its index in the frame, from 0.
    virtual unsigned int GetDebugDrawCallIndex() const = 0;
    // 116, 117: further lines about it.
    virtual unsigned int GetDebugInfoLineCount() const = 0;
    virtual const char* GetDebugInfoLine(unsigned int index) const = 0;
    // 118: the sort order of the shader style about to draw.
    virtual void SetDebugSortOrder(unsigned int order) = 0;
    // 119: returns the previous setting.
    virtual bool SetDebugCullPrimitives(bool on) = 0;
    // 120-122
    virtual RenderGenerationId GetGeneration() const = 0;
    virtual unsigned int GetAdapterId() const = 0;
    // Offset subtracted from screen positions before they become device coordinates.
    virtual float GetPixelOffset() const = 0;
    // 123-127
    virtual bool DeviceLost() const { return false; }
    virtual bool ResetDevice(const RenderDeviceSettings&) { return false; }
    virtual void Suspend() {}
    virtual void Resume() {}
    // Copies the back buffer as 32-bit pixels, top row first, red, green, blue, alpha.
    virtual bool ReadFrameBuffer(uint32_t*, int, int) { return false; }
    // 128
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

// Destroys a static vertex and index buffer pair on the device, each only when made, and leaves
// both null; without a device the pair is only forgotten.
void DestroyBufferPair(RenderDevice* device, RenderVertexBuffer*& vertices, RenderIndexBuffer*& indices);

} // namespace GAME
