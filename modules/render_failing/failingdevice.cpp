// A device module whose device never becomes usable, as on a machine without a suitable adapter.
#include "render_headless/headlessdevice.h"

namespace GAME
{
namespace
{

class FailingDevice : public HeadlessDevice
{
public:
    bool Initialize() override { return false; }
    RenderSurface* CreatePrimarySurface(EWindow*, const RenderDeviceSettings&) override { return nullptr; }
    bool BeginFrame() override { return false; }
    const char* GetDescription() const override { return "Failing render device"; }
    RenderGenerationId GetGeneration() const override { return kRenderGenerationUnknown; }
    unsigned int GetVideoMemorySize() const override { return 0; }
    unsigned int GetFreeVideoMemory() const override { return 0; }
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
