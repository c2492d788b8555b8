// Texture files over any bytes, loaded by a running engine on the headless device at no reduction
// and from a reduced directory, as the loader reads them: the length the texture asks for from the
// file's head, then Initialize over that many bytes. The length never exceeds the file; a texture
// that loads has every frame it counts, each a device texture of some size; and destroying it
// gives every device texture back.
#include "headlessengine.h"
#include "io/filesource.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

struct Setup : fuzz::HeadlessEngine
{
    Setup() : HeadlessEngine("texture-fuzz")
    {
        graphics->SetDirectoryTextureReduction("reduced/", 2);
        std::filesystem::create_directories(folder / "reduced");
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = fuzz::Started<Setup>();
    if (size > (1u << 22))
    {
        return 0;
    }
    RenderDevice* device = setup.graphics->GetRenderDevice();
    const unsigned before = device->GetTextureMemoryUsage();
    // Only a file longer than the head the texture looks at can be read short.
    const bool fromDisk = size > 256;
    if (fromDisk)
    {
        std::ofstream(setup.folder / "reduced/small.tex", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* name : {"plain.tex", "reduced/small.tex"})
    {
        GraphicsTexture texture(nullptr, name);
        // Takes the path's reduction; the reduced file is read from disk as the loader reads it.
        File* file = fromDisk && std::strcmp(name, "plain.tex") != 0
                         ? setup.files.OpenFile(name, kFileModeRead)
                         : nullptr;
        unsigned length = static_cast<unsigned>(size);
        if (file != nullptr)
        {
            length = texture.GetDataLength(file);
            setup.files.CloseFile(file);
        }
        else
        {
            texture.GetDataLength(nullptr);
        }
        if (length > size)
        {
            __builtin_trap();
        }
        const Resource::InitResult result =
            texture.Initialize(name, length == 0 ? nullptr : data, static_cast<int>(length));
        if (result != Resource::kInitOk && result != Resource::kInitOutOfMemory &&
            result != Resource::kInitNotInitialized)
        {
            __builtin_trap();
        }
        const int frames = texture.GetNumFrames();
        // Every frame needs at least its size word, and a DDS file is one frame.
        if (frames < 0 || static_cast<size_t>(frames) * 4 > size)
        {
            __builtin_trap();
        }
        for (int i = 0; i < frames; ++i)
        {
            const RenderTexture* frame = texture.GetTexture(i);
            if (frame == nullptr || frame->GetWidth() <= 0 || frame->GetHeight() <= 0)
            {
                __builtin_trap();
            }
        }
        if (texture.GetTexture(frames) != nullptr || (frames > 0) != (texture.GetTexture() != nullptr))
        {
            __builtin_trap();
        }
        texture.Destroy();
        if (texture.GetNumFrames() != 0 || device->GetTextureMemoryUsage() != before)
        {
            __builtin_trap();
        }
    }
    return 0;
}
