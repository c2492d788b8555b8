// The headless device module's entry points: the two every device module has, and the one
// through which tests choose the hardware the device pretends to be.
#include "render_headless/headlessdevice.h"

#include <algorithm>
#include <vector>

namespace GAME
{
namespace
{

#ifdef HEADLESS_FIXED_SCENE
// Reports one fixed scene every frame, for tests of what reads the statistics.
class ModuleDevice : public HeadlessDevice
{
public:
    using HeadlessDevice::HeadlessDevice;
    unsigned int GetNumFacesRendered() const override { return 12000; }
    unsigned int GetNumDrawCalls() const override { return 340; }
};
#else
using ModuleDevice = HeadlessDevice;
#endif

// Devices are made and configured on the main thread only.
HeadlessDeviceConfig gConfig;
std::vector<HeadlessDevice*> gDevices;

} // namespace
} // namespace GAME

extern "C" __attribute__((visibility("default"))) void
ConfigureHeadlessDevice(const GAME::HeadlessDeviceConfig* config)
{
    GAME::gConfig = config != nullptr ? *config : GAME::HeadlessDeviceConfig();
    for (GAME::HeadlessDevice* device : GAME::gDevices)
    {
        device->Configure(GAME::gConfig);
    }
}

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice(GAME::Engine*, bool)
{
    auto* device = new GAME::ModuleDevice(GAME::gConfig);
    GAME::gDevices.push_back(device);
    return device;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice* device)
{
    auto found = std::find(GAME::gDevices.begin(), GAME::gDevices.end(), device);
    if (found != GAME::gDevices.end())
    {
        GAME::gDevices.erase(found);
        delete device;
    }
}
