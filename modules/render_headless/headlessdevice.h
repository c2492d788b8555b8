#pragma once
// The headless render device: there is no display, so every resource lives in memory, the back
// buffer is a block of pixels that Clear fills, and draws are counted. Untextured triangle lists
// in the standard 24-byte vertex are also filled into the colour target in their solid colour,
// placed by the matrix in the vertex stage's first four constant registers (the object-to-screen
// matrix of the standard vertex program; the identity until set).
#include "render/camera.h"
#include "render/renderdevice.h"
#include "render_headless/headlessconfig.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class HeadlessTexture;
class HeadlessSurface;
class HeadlessDynamicVertexBuffer;
class HeadlessDynamicIndexBuffer;

class HeadlessDevice : public RenderDevice
{
public:
    static constexpr unsigned int kMaxStages = 16;
    static constexpr unsigned int kMaxTargets = 5;
    static constexpr unsigned int kMaxClipPlanes = 6;
    static constexpr unsigned int kMaxTextureSize = 16384;

    explicit HeadlessDevice(const HeadlessDeviceConfig& config = HeadlessDeviceConfig());
    ~HeadlessDevice() override;

    void Configure(const HeadlessDeviceConfig& config) { mConfig = config; }
    const HeadlessDeviceConfig& GetConfig() const { return mConfig; }

    bool Initialize() override;
    void Shutdown() override;
    void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>& modes) override;
    void BeginPerfEvent(const char* name) override;
    void EndPerfEvent() override;
    RenderSurface* CreatePrimarySurface(EWindow* window, const RenderDeviceSettings& settings) override;
    RenderSurface* GetPrimarySurface() const override;
    RenderSurface* CreateSurfaceForTexture(int width, int height, const RenderTexture* color,
                                           RenderTextureFormat depth) override;
    RenderSurface* CreateRenderSurface(int width, int height, RenderTextureFormat color,
                                       RenderTextureFormat depth, bool flag) override;
    void DestroySurface(RenderSurface** surface) override;
    void SetGamma(float brightness, float contrast, float gamma) override;
    void GetGamma(float& brightness, float& contrast, float& gamma) const override;
    bool SupportsDepthRenderTargets() const override;
    bool CanSampleDepthSurface() const override;
    RenderSurface* GetDepthSurface() override;
    bool Supports16bitColorWithDepth() const override;
    bool SupportsMultipleRenderTargets() const override;
    int GetMaxRenderTargets() const override;
    bool SupportsHardwareShadowMaps() const override;
    unsigned int GetMaxAnisotropy() const override;
    unsigned int GetMaxTextureSize() const override;
    void SetRenderTarget(int index, RenderSurface* surface) override;
    void SetDepthTarget(RenderSurface* surface) override;
    const char* GetDescription() const override;
    const RenderDeviceSettings& GetSettings() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    bool BeginFrame() override;
    void EndFrame() override;
    void Present(RenderSurface* surface) override;
    void SetViewport(const Viewport& viewport) override;
    const Viewport& GetViewport() const override;
    void SetScissorRect(const Rect& rect) override;
    void SetClearColor(const Color& color) override;
    const Color& GetClearColor() const override;
    void Clear(unsigned int flags, float depth) override;
    RenderVertexBuffer* CreateVertexBuffer(unsigned int bytes, const void* data, unsigned int flags) override;
    void DestroyVertexBuffer(RenderVertexBuffer** buffer) override;
    RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned int bytes) override;
    void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer** buffer) override;
    RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned int bytes) override;
    void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer** buffer) override;
    RenderVertexDeclaration* CreateVertexDeclaration(const RenderVertexElement* elements,
                                                     unsigned int count) override;
    void DestroyVertexDeclaration(RenderVertexDeclaration** declaration) override;
    RenderIndexBuffer* CreateIndexBuffer(unsigned int indexCount, unsigned int bytesPerIndex,
                                         const void* data, unsigned int flags) override;
    void DestroyIndexBuffer(RenderIndexBuffer** buffer) override;
    RenderPassHandle CreatePass(const std::string& styleName) override;
    void DestroyPass(RenderPassHandle* pass) override;
    RenderVertexShader* CreateVertexShader(const std::string& shaderFileName, const void* code,
                                           unsigned int size) override;
    void DestroyVertexShader(RenderVertexShader* shader) override;
    RenderPixelShader* CreatePixelShader(const std::string& shaderFileName, const void* code,
                                         unsigned int size) override;
    void DestroyPixelShader(RenderPixelShader* shader) override;
    unsigned int GetTextureDataSize(const void* imageHeader, unsigned int availableBytes,
                                    int reduction) override;
    RenderTexture* CreateTextureFromMemory(const void* imageFile, unsigned int size, int reduction) override;
    bool SupportsTextureFormat(RenderTextureFormat format) const override;
    RenderTexture* CreateTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                 const void* pixels, unsigned int flags) override;
    RenderTexture* CreateCompressedTexture(unsigned int kind, unsigned int width, unsigned int height,
                                           const void* data, unsigned int dataSize) override;
    void DestroyTexture(RenderTexture** texture) override;
    bool IsOutOfVideoMemory() const override;
    void SetVertexShader(RenderVertexShader* shader) override;
    void SetVertexShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                  const void* data, unsigned int count) override;
    void SetPixelShader(RenderPixelShader* shader) override;
    void SetPixelShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                 const void* data, unsigned int count) override;
    void SetTexture(const Name* parameterName, unsigned int stage, const RenderTexture* texture) override;
    const RenderTexture* GetTexture(unsigned int stage) const override;
    void SetClipPlane(int index, const Plane& plane) override;
    void ClearClipPlane(int index) override;
    void Draw(RenderPrimitiveType type, int startIndex, int vertexCount, int primitiveCount, int baseVertex,
              int reserved) override;
    void SetWireframe(bool on) override;
    void SetDepthFunction(unsigned int function) override;
    void SetAlphaFunction(unsigned int function) override;
    void SetAlphaReference(float reference) override;
    void SetAlphaToCoverage(bool on) override;
    void SetStencilFunction(unsigned int function) override;
    void SetStencilRef(unsigned int reference) override;
    void SetStencilMask(unsigned int mask) override;
    void SetStencilOp(unsigned int op, unsigned int which) override;
    void SetStencilEnable(unsigned int on) override;
    void SetDepthTest(unsigned int on) override;
    void SetDepthWrite(unsigned int on) override;
    void SetCullMode(unsigned int mode) override;
    void SetDepthBias(float bias) override;
    void SetSlopeScaledDepthBias(float bias) override;
    void SetSrcBlend(RenderBlendFactor factor) override;
    RenderBlendFactor GetSrcBlend() const override;
    void SetDstBlend(RenderBlendFactor factor) override;
    RenderBlendFactor GetDstBlend() const override;
    void SetBlendFactor(float r, float g, float b, float a) override;
    void SetAlphaBlend(unsigned int on) override;
    void SetSamplerState(unsigned int stage, unsigned int state, unsigned int value) override;
    unsigned int GetSamplerState(unsigned int stage, unsigned int state) const override;
    void SetStreamSource(unsigned int stream, RenderVertexBuffer* buffer, unsigned int offset,
                         unsigned int stride) override;
    void SetVertexDeclaration(RenderVertexDeclaration* declaration) override;
    void SetIndices(RenderIndexBuffer* buffer) override;
    void SetPass(RenderPassHandle pass, unsigned int passIndex) override;
    RenderVertexDeclaration* GetVertexDeclaration() const override;
    bool GetWireframe() const override;
    int GetDebugDrawCallLimit() const override;
    unsigned int GetNumFacesRendered() const override;
    unsigned int GetNumDrawCalls() const override;
    void SetDebugDrawCallLimit(int limit) override;
    void SetDebugAlpha(bool on) override;
    void SetDebugPixelShaders(bool on) override;
    void SetDebugTextures(bool on) override;
    void SetDebugCullPixels(bool on) override;
    unsigned int GetTextureMemoryUsage() const override;
    unsigned int GetFreeVideoMemory() const override;
    unsigned int GetVideoMemorySize() const override;
    unsigned int GetSystemMemoryUsage() const override;
    const char* GetDebugShaderName() const override;
    const char* GetDebugStyleName() const override;
    unsigned int GetDebugSortOrder() const override;
    unsigned int GetDebugPassIndex() const override;
    const char* GetDebugObjectName() const override;
    void GetDebugRenderStates(RenderStateSnapshot& snapshot) const override;
    unsigned int GetDebugDrawCallIndex() const override;
    unsigned int GetDebugInfoLineCount() const override;
    const char* GetDebugInfoLine(unsigned int index) const override;
    void SetDebugSortOrder(unsigned int order) override;
    bool SetDebugCullPrimitives(bool on) override;
    RenderGenerationId GetGeneration() const override;
    unsigned int GetAdapterId() const override;
    float GetPixelOffset() const override;
    bool DeviceLost() const override;
    bool ResetDevice(const RenderDeviceSettings& settings) override;
    void Suspend() override;
    void Resume() override;
    bool ReadFrameBuffer(uint32_t* pixels, int width, int height) override;

    // Block-compressed textures are numbered from here on (plus the kind of CreateCompressedTexture).
    static constexpr RenderTextureFormat kBlockFormatBase = 100;
    // A texture over image data already checked by its reader: levelCount detail levels, the
    // first rows pitch bytes apart, bytes in all. Null when video memory runs out.
    RenderTexture* CreateImageTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                      unsigned int pitch, const void* data, unsigned int bytes,
                                      unsigned int levelCount);

    // The sources the next draw reads, for tests that check what reached the device: the bound
    // stream's bytes from its bound start to the end of its buffer, and the whole index source.
    // Null data when nothing is bound.
    struct DrawSources
    {
        const uint8_t* vertices = nullptr;
        unsigned int vertexBytes = 0;
        unsigned int stride = 0;
        const uint8_t* indices = nullptr;
        unsigned int indexCount = 0;
        unsigned int bytesPerIndex = 0;
    };
    DrawSources GetDrawSources() const;

    // Called by the dynamic buffers' Bind.
    void BindDynamicStream(HeadlessDynamicVertexBuffer* buffer, unsigned int stream, unsigned int stride);
    void BindDynamicIndices(HeadlessDynamicIndexBuffer* buffer);

private:
    // The states a draw reads, as the snapshot reports them.
    struct States
    {
        RenderStateSnapshot snapshot;
        uint32_t samplers[kMaxStages][7] = {};
    };
    struct DebugDraw
    {
        bool valid = false;
        std::string shader;
        std::string style;
        std::string object;
        unsigned int sortOrder = 0;
        unsigned int passIndex = 0;
        unsigned int index = 0;
        RenderStateSnapshot states;
        std::vector<std::string> lines;
        // The names and states above were copied when the device's draw sources stood at this
        // count, and the lines for this many primitives.
        uint64_t sources = 0;
        int primitives = -1;
    };

    // Fills a triangle list into render target 0 when it is one the rasteriser draws.
    void Rasterize(RenderPrimitiveType type, int startIndex, int primitiveCount);
    // The one gate on video memory of texture and render surface creation: false (and the
    // out-of-memory flag) when the bytes do not fit.
    bool ReserveVideoMemory(unsigned int bytes);
    void ReleaseVideoMemory(unsigned int bytes);
    RenderTexture* AddTexture(HeadlessTexture* texture);
    // A render surface of the size: over the texture, or with a colour texture of its own in the
    // colour format (none: depth only); with a depth texture of its own unless depth is none.
    // Null when video memory runs out.
    RenderSurface* AddSurface(unsigned int width, unsigned int height, HeadlessTexture* texture,
                              bool ownColor, RenderTextureFormat color, RenderTextureFormat depth);
    void ResetStates();
    void FillSnapshot(RenderStateSnapshot& snapshot) const;
    // Sets something a draw's record reads (a state, a shader, the pass, a texture); a change
    // makes the next draw copy its names and states again.
    template <class T, class V> void ChangeDrawSource(T& field, V value)
    {
        if (field != value)
        {
            field = value;
            DrawSourcesChanged();
        }
    }
    // Resources are made and destroyed on the loader's threads too.
    void DrawSourcesChanged() { mDrawSources.fetch_add(1, std::memory_order_relaxed); }
    // Indices the bound index source holds; 0 without one.
    unsigned int GetIndexSourceCount() const;
    void Forget(const void* resource);

    HeadlessDeviceConfig mConfig;
    RenderDeviceSettings mSettings;
    HeadlessSurface* mPrimary = nullptr;
    RenderSurface* mTargets[kMaxTargets] = {};
    RenderSurface* mDepthTarget = nullptr;
    Viewport mViewport{0, 0, 0, 0};
    Color mClearColor;
    float mGamma[3] = {0.5f, 0.5f, 1.0f};
    States mStates;
    const RenderTexture* mTextures[kMaxStages] = {};
    bool mClipPlanes[kMaxClipPlanes] = {};
    RenderVertexBuffer* mStream = nullptr;
    HeadlessDynamicVertexBuffer* mDynamicStream = nullptr;
    unsigned int mStreamStride = 0;
    // Where the part of the dynamic stream written by its last lock starts.
    unsigned int mDynamicStreamStart = 0;
    RenderVertexDeclaration* mDeclaration = nullptr;
    RenderIndexBuffer* mIndices = nullptr;
    HeadlessDynamicIndexBuffer* mDynamicIndices = nullptr;
    RenderPassHandle mPass = nullptr;
    unsigned int mPassIndex = 0;
    RenderVertexShader* mVertexShader = nullptr;
    // Vertex constant registers 0 to 3, four floats each.
    float mVertexConstants[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RenderPixelShader* mPixelShader = nullptr;
    unsigned int mSortOrder = 0;
    std::vector<std::string> mPerfEvents;
    bool mInitialized = false;
    bool mInFrame = false;
    bool mWireframe = false;
    bool mDebugAlpha = true;
    bool mDebugPixelShaders = false;
    bool mDebugTextures = false;
    bool mDebugCullPixels = false;
    bool mDebugCullPrimitives = false;
    bool mSuspended = false;
    int mDrawCallLimit = -1;
    unsigned int mFaces = 0;
    unsigned int mDrawCalls = 0;
    DebugDraw mLastAllowedDraw;
    // Counts changes to what a draw's record reads, from 1 so that no record matches at first.
    std::atomic<uint64_t> mDrawSources{1};
    // Video memory held by textures and render surfaces, the back buffer's surface aside. Textures
    // are made on the loader's threads too.
    std::atomic<unsigned int> mTextureMemory{0};
    unsigned int mSystemMemory = 0;
    std::atomic<bool> mOutOfVideoMemory{false};
};

} // namespace GAME
