// A device module whose device never becomes usable, as on a machine without a suitable adapter.
#include "render/renderdevice.h"

namespace GAME
{
namespace
{

class FailingDevice : public RenderDevice
{
public:
    bool Initialize() override { return false; }
    void GetSupportedDisplayModes(mem::vector<RenderDisplayMode>&) override {}
    void BeginPerfEvent(const char*) override {}
    void EndPerfEvent() override {}
    RenderSurface* CreatePrimarySurface(EWindow*, const RenderDeviceSettings&) override { return nullptr; }
    void DestroySurface(RenderSurface** surface) override { *surface = nullptr; }
    void SetGamma(float, float, float) override {}
    const char* GetDescription() const override { return "Failing render device"; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    bool BeginFrame() override { return false; }
    void EndFrame() override {}
    void Present(RenderSurface*) override {}
    void SetScissorRect(const Rect&) override {}
    void SetClearColor(const Color&) override {}
    void Clear(unsigned int, float) override {}
    RenderVertexDeclaration* CreateVertexDeclaration(const RenderVertexElement*, unsigned int) override
    {
        return nullptr;
    }
    void DestroyVertexDeclaration(RenderVertexDeclaration** declaration) override { *declaration = nullptr; }
    RenderTexture* CreateTexture(unsigned int, unsigned int, RenderTextureFormat, const void*,
                                 unsigned int) override
    {
        return nullptr;
    }
    void DestroyTexture(RenderTexture** texture) override { *texture = nullptr; }
    unsigned int GetNumFacesRendered() const override { return 0; }
    unsigned int GetNumDrawCalls() const override { return 0; }
    unsigned int GetFreeVideoMemory() const override { return 0; }
    unsigned int GetVideoMemorySize() const override { return 0; }
    RenderGenerationId GetGeneration() const override { return kRenderGenerationUnknown; }
    unsigned int GetAdapterId() const override { return 0; }
    float GetPixelOffset() const override { return 0.0f; }
};

} // namespace
} // namespace GAME

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice(GAME::Engine*, bool)
{
    return new GAME::FailingDevice;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    delete device;
}
