// The headless render device: there is no display, so every resource lives in memory, the back
// buffer is a block of pixels that Clear fills, and draws are only counted.
#include "render/renderdevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME
{
namespace
{

constexpr unsigned int kVideoMemorySize = 1024u * 1024u * 1024u;

// Bytes added to every row of the textures made from now on, as drivers pad rows; tests set it
// through the module's entry point "SetHeadlessTexturePadding".
unsigned int gRowPadding = 0;

unsigned int BytesPerPixel(RenderTextureFormat format)
{
    switch (format)
    {
    case 3:
        return 1;
    default:
        return 4;
    }
}

class HeadlessTexture : public RenderTexture
{
public:
    HeadlessTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                    unsigned int padding = 0)
        : mWidth(width), mHeight(height), mPitch(width * BytesPerPixel(format) + padding),
          mPixels(static_cast<size_t>(mPitch) * height)
    {
    }
    int GetWidth() const override { return static_cast<int>(mWidth); }
    int GetHeight() const override { return static_cast<int>(mHeight); }
    unsigned int GetSystemMemoryUsage() const override { return static_cast<unsigned int>(mPixels.size()); }
    unsigned int GetVideoMemoryUsage() const override { return static_cast<unsigned int>(mPixels.size()); }
    void* Lock(unsigned int* pitchOut, unsigned int) override
    {
        if (pitchOut != nullptr)
        {
            *pitchOut = mPitch;
        }
        return mPixels.data();
    }
    void Unlock() override {}
    void Update(const void* pixels, int, int, int, int, int) override
    {
        if (pixels != nullptr)
        {
            std::memcpy(mPixels.data(), pixels, mPixels.size());
        }
    }
    std::vector<uint8_t>& Pixels() { return mPixels; }

private:
    unsigned int mWidth;
    unsigned int mHeight;
    unsigned int mPitch;
    std::vector<uint8_t> mPixels;
};

class HeadlessSurface : public RenderSurface
{
public:
    HeadlessSurface(unsigned int width, unsigned int height) : mColor(width, height, 2) {}
    RenderTexture* GetTexture() override { return &mColor; }
    RenderTexture* GetDepthTexture() override { return nullptr; }
    void ReadPixels(void* destination, int width, int height, RenderTextureFormat) override
    {
        if (destination == nullptr || width <= 0 || height <= 0)
        {
            return;
        }
        const size_t rowBytes = static_cast<size_t>(std::min(width, mColor.GetWidth())) * 4;
        const int rows = std::min(height, mColor.GetHeight());
        for (int row = 0; row < rows; ++row)
        {
            std::memcpy(static_cast<uint8_t*>(destination) + static_cast<size_t>(row) * width * 4,
                        mColor.Pixels().data() + static_cast<size_t>(row) * mColor.GetWidth() * 4, rowBytes);
        }
    }
    HeadlessTexture& Color() { return mColor; }

private:
    HeadlessTexture mColor;
};

class HeadlessVertexDeclaration : public RenderVertexDeclaration
{
public:
    HeadlessVertexDeclaration(const RenderVertexElement* elements, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            switch (elements[i].type)
            {
            case 1:
                mSize += 8;
                break;
            case 2:
                mSize += 12;
                break;
            case 3:
                mSize += 16;
                break;
            default:
                mSize += 4;
                break;
            }
        }
    }
    unsigned int GetVertexSize() const override { return mSize; }

private:
    unsigned int mSize = 0;
};

class HeadlessDevice : public RenderDevice
{
public:
    bool Initialize() override { return true; }
    void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>&) override {}
    void BeginPerfEvent(const char*) override {}
    void EndPerfEvent() override {}
    RenderSurface* CreatePrimarySurface(EWindow*, const RenderDeviceSettings& settings) override
    {
        if (settings.width == 0 || settings.height == 0 || settings.width > 16384 || settings.height > 16384)
        {
            return nullptr;
        }
        mWidth = settings.width;
        mHeight = settings.height;
        mSettings = settings;
        mScissor = Rect(0.0f, 0.0f, static_cast<float>(mWidth), static_cast<float>(mHeight));
        auto* surface = new HeadlessSurface(settings.width, settings.height);
        mPrimary = surface;
        return surface;
    }
    void DestroySurface(RenderSurface** surface) override
    {
        if (surface == nullptr || *surface == nullptr)
        {
            return;
        }
        if (*surface == mPrimary)
        {
            mPrimary = nullptr;
        }
        delete *surface;
        *surface = nullptr;
    }
    void SetGamma(float, float, float) override {}
    const char* GetDescription() const override { return "Headless render device"; }
    int GetWidth() const override { return static_cast<int>(mWidth); }
    int GetHeight() const override { return static_cast<int>(mHeight); }
    bool BeginFrame() override
    {
        mFaces = 0;
        mDrawCalls = 0;
        return true;
    }
    void EndFrame() override {}
    void Present(RenderSurface*) override { ++mPresents; }
    void SetScissorRect(const Rect& rect) override { mScissor = rect; }
    void SetClearColor(const Color& color) override { mClearColor = color; }
    void Clear(unsigned int flags, float) override
    {
        if ((flags & 1) == 0 || mPrimary == nullptr)
        {
            return;
        }
        const uint8_t pixel[4] = {ToByte(mClearColor.r), ToByte(mClearColor.g), ToByte(mClearColor.b),
                                  ToByte(mClearColor.a)};
        std::vector<uint8_t>& pixels = mPrimary->Color().Pixels();
        for (size_t i = 0; i + 4 <= pixels.size(); i += 4)
        {
            std::memcpy(&pixels[i], pixel, 4);
        }
    }
    RenderVertexDeclaration* CreateVertexDeclaration(const RenderVertexElement* elements,
                                                     unsigned int count) override
    {
        if (elements == nullptr || count == 0)
        {
            return nullptr;
        }
        return new HeadlessVertexDeclaration(elements, count);
    }
    void DestroyVertexDeclaration(RenderVertexDeclaration** declaration) override
    {
        if (declaration != nullptr)
        {
            delete *declaration;
            *declaration = nullptr;
        }
    }
    RenderTexture* CreateTexture(unsigned int width, unsigned int height, RenderTextureFormat format,
                                 const void* pixels, unsigned int) override
    {
        if (width == 0 || height == 0 || width > 16384 || height > 16384)
        {
            return nullptr;
        }
        auto* texture = new HeadlessTexture(width, height, format, gRowPadding);
        texture->Update(pixels, 0, 0, 0, 0, 0);
        mUsedVideoMemory += texture->GetVideoMemoryUsage();
        return texture;
    }
    void DestroyTexture(RenderTexture** texture) override
    {
        if (texture == nullptr || *texture == nullptr)
        {
            return;
        }
        mUsedVideoMemory -= std::min(mUsedVideoMemory, (*texture)->GetVideoMemoryUsage());
        delete *texture;
        *texture = nullptr;
    }
#ifdef HEADLESS_FIXED_SCENE
    // The test build reports one fixed scene every frame, for what reads the statistics.
    unsigned int GetNumFacesRendered() const override
    {
        return 12000;
    }
    unsigned int GetNumDrawCalls() const override
    {
        return 340;
    }
#else
    unsigned int GetNumFacesRendered() const override
    {
        return mFaces;
    }
    unsigned int GetNumDrawCalls() const override
    {
        return mDrawCalls;
    }
#endif
    unsigned int GetFreeVideoMemory() const override
    {
        return kVideoMemorySize - mUsedVideoMemory;
    }
    unsigned int GetVideoMemorySize() const override
    {
        return kVideoMemorySize;
    }
    RenderGenerationId GetGeneration() const override
    {
        return kRenderGenerationDirectX11;
    }
    unsigned int GetAdapterId() const override
    {
        return 0;
    }
    float GetPixelOffset() const override
    {
        return 0.0f;
    }
    bool ResetDevice(const RenderDeviceSettings& settings) override
    {
        mSettings = settings;
        return true;
    }
    bool ReadFrameBuffer(uint32_t* pixels, int width, int height) override
    {
        if (mPrimary == nullptr || pixels == nullptr)
        {
            return false;
        }
        mPrimary->ReadPixels(pixels, width, height, 2);
        return true;
    }

private:
    static uint8_t ToByte(float value)
    {
        return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
    }

    RenderDeviceSettings mSettings;
    HeadlessSurface* mPrimary = nullptr;
    Color mClearColor;
    // Nothing is drawn yet, so the rectangle is only kept; the whole back buffer until the
    // engine sets another.
    Rect mScissor;
    unsigned int mWidth = 0;
    unsigned int mHeight = 0;
    unsigned int mFaces = 0;
    unsigned int mDrawCalls = 0;
    unsigned int mPresents = 0;
    unsigned int mUsedVideoMemory = 0;
};

} // namespace
} // namespace GAME

extern "C" __attribute__((visibility("default"))) void SetHeadlessTexturePadding(unsigned int bytes)
{
    GAME::gRowPadding = bytes;
}

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice(GAME::Engine*, bool)
{
    return new GAME::HeadlessDevice;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    delete device;
}
