#pragma once
#include "render/renderdevice.h"

namespace GAME
{

// Brackets one canvas operation on the device, so a capture of the device's calls shows where each
// quad and post effect came in the frame.
class DeviceMarker
{
public:
    DeviceMarker(RenderDevice* device, const char* name) : mDevice(device)
    {
        if (mDevice != nullptr)
        {
            mDevice->BeginPerfEvent(name);
        }
    }
    ~DeviceMarker()
    {
        if (mDevice != nullptr)
        {
            mDevice->EndPerfEvent();
        }
    }
    DeviceMarker(const DeviceMarker&) = delete;
    DeviceMarker& operator=(const DeviceMarker&) = delete;

private:
    RenderDevice* mDevice;
};

} // namespace GAME
