#include "render/renderdevice.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "platform/module.h"

#include <cstring>
#include <strings.h>

namespace GAME
{

namespace
{

struct DeviceLibrary
{
    RenderDevice* device = nullptr;
    ModuleHandle module = nullptr;
};

// Used only at start-up and shutdown, on the main thread.
DeviceLibrary gDeviceLibraries[RenderDevice::kMaxDeviceLibraries];
int gDeviceLibraryCount = 0;

struct GenerationName
{
    char name[20];
    RenderGenerationId id;
};

constexpr GenerationName kGenerationNames[] = {
    {"Unknown", kRenderGenerationUnknown},   {"GeForce3", kRenderGenerationGeForce3},
    {"GeForce4", kRenderGenerationGeForce4}, {"GeForce5", kRenderGenerationGeForce5},
    {"GeForce6", kRenderGenerationGeForce6}, {"Radeon9000", kRenderGenerationRadeon9000},
    {"R200", kRenderGenerationR200},         {"DirectX11", kRenderGenerationDirectX11},
    {"XBoxOne", kRenderGenerationXBoxOne},
};

} // namespace

RenderTexture::~RenderTexture() = default;
RenderSurface::~RenderSurface() = default;
RenderVertexBuffer::~RenderVertexBuffer() = default;
RenderIndexBuffer::~RenderIndexBuffer() = default;
RenderDynamicVertexBuffer::~RenderDynamicVertexBuffer() = default;
RenderDynamicIndexBuffer::~RenderDynamicIndexBuffer() = default;
RenderVertexDeclaration::~RenderVertexDeclaration() = default;
RenderShaderObject::~RenderShaderObject() = default;

RenderDevice::RenderDevice() = default;
RenderDevice::~RenderDevice() = default;

namespace
{

// An entry whose device was destroyed; -1 when every entry holds a live device.
int FindFreeDeviceLibrary()
{
    for (int i = 0; i < gDeviceLibraryCount; ++i)
    {
        if (gDeviceLibraries[i].device == nullptr)
        {
            return i;
        }
    }
    return -1;
}

} // namespace

RenderDevice* RenderDevice::Create(const char* name, bool flag)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // Entries of destroyed devices are reused, so a program that creates and destroys devices
    // over a long run never fills the table; only 32 live devices do.
    if (gDeviceLibraryCount >= kMaxDeviceLibraries && FindFreeDeviceLibrary() < 0)
    {
        return nullptr;
    }
    // The name comes from settings: it may only pick a module in the engine's module folder.
    ModuleHandle module = LoadFolderModule(name);
    if (module == nullptr)
    {
        return nullptr;
    }
    auto create = reinterpret_cast<CreateRenderDeviceFunction>(GetModuleEntry(module, "CreateRenderDevice"));
    if (create == nullptr)
    {
        // A module without the entry point is a failed creation.
        LogRelease(kLogError, "Render module '%s' has no CreateRenderDevice", name);
        FreeModule(module);
        return nullptr;
    }
    RenderDevice* device = create(gEngine, !flag);
    int index = FindDeviceLibrary(device);
    if (index < 0)
    {
        index = gDeviceLibraryCount < kMaxDeviceLibraries ? gDeviceLibraryCount++ : FindFreeDeviceLibrary();
    }
    if (gDeviceLibraries[index].module == module)
    {
        // The entry already holds a reference to this module.
        FreeModule(module);
    }
    // A different module left in a reused entry stays loaded, as destroyed devices' modules do.
    gDeviceLibraries[index].device = device;
    gDeviceLibraries[index].module = module;
    return device;
}

int RenderDevice::FindDeviceLibrary(RenderDevice* device)
{
    if (device == nullptr)
    {
        return -1;
    }
    for (int i = 0; i < gDeviceLibraryCount; ++i)
    {
        if (gDeviceLibraries[i].device == device)
        {
            return i;
        }
    }
    return -1;
}

void RenderDevice::Destroy(RenderDevice*& device)
{
    const int index = FindDeviceLibrary(device);
    if (index >= 0)
    {
        auto destroy = reinterpret_cast<DestroyRenderDeviceFunction>(
            GetModuleEntry(gDeviceLibraries[index].module, "DestroyRenderDevice"));
        if (destroy != nullptr)
        {
            destroy(device);
            gDeviceLibraries[index].device = nullptr;
        }
    }
    device = nullptr;
}

void RenderDevice::UnloadLibraries()
{
    for (int i = 0; i < gDeviceLibraryCount; ++i)
    {
        // A module whose device is still alive keeps its code loaded.
        if (gDeviceLibraries[i].device == nullptr && gDeviceLibraries[i].module != nullptr)
        {
            FreeModule(gDeviceLibraries[i].module);
            gDeviceLibraries[i].module = nullptr;
        }
    }
}

const char* RenderDevice::GetNameForGeneration(RenderGenerationId id)
{
    if (id < kRenderGenerationUnknown || id > kRenderGenerationXBoxOne)
    {
        return kGenerationNames[0].name;
    }
    return kGenerationNames[id].name;
}

RenderGenerationId RenderDevice::GetGenerationForName(const char* name)
{
    if (name == nullptr)
    {
        return kRenderGenerationUnknown;
    }
    for (const GenerationName& entry : kGenerationNames)
    {
        if (strcasecmp(entry.name, name) == 0)
        {
            return entry.id;
        }
    }
    return kRenderGenerationUnknown;
}

void DestroyBufferPair(RenderDevice* device, RenderVertexBuffer*& vertices, RenderIndexBuffer*& indices)
{
    if (device != nullptr && vertices != nullptr)
    {
        device->DestroyVertexBuffer(&vertices);
    }
    if (device != nullptr && indices != nullptr)
    {
        device->DestroyIndexBuffer(&indices);
    }
    vertices = nullptr;
    indices = nullptr;
}

} // namespace GAME
