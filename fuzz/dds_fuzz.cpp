// DDS images over any bytes, through the headless device in-process: the size the texture loader
// asks for from the header, and the texture made at several reductions, checked against the levels
// the reader places.
#include "render_headless/ddsfile.h"
#include "render_headless/headlessdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{

unsigned Sum(const uint8_t* bytes, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
    {
        sum += bytes[i];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAME::HeadlessDevice device;
    const unsigned length = static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu));
    for (int reduction : {0, 1, 3, 16})
    {
        const unsigned needed = device.GetTextureDataSize(data, std::min(length, 244u), reduction);
        GAME::DdsImage image;
        const bool read = GAME::ReadDds(data, length, reduction, image);
        GAME::RenderTexture* texture = device.CreateTextureFromMemory(data, length, reduction);
        if ((texture != nullptr) != read || (texture == nullptr && device.IsOutOfVideoMemory()))
        {
            __builtin_trap();
        }
        if (!read)
        {
            continue;
        }
        // A file the reader takes is one whose size the header told, and every kept level lies
        // inside it.
        if (needed == 0 || needed > length || image.mLevelCount == 0 ||
            image.mLevelCount > GAME::kDdsMaxLevels)
        {
            __builtin_trap();
        }
        unsigned sum = 0;
        for (uint32_t i = 0; i < image.mLevelCount; ++i)
        {
            const GAME::DdsLevel& level = image.mLevels[i];
            if (uint64_t(level.mOffset) + level.mSize > length)
            {
                __builtin_trap();
            }
            sum += Sum(data + level.mOffset, level.mSize);
        }
        if (texture->GetWidth() != int(image.mWidth) || texture->GetHeight() != int(image.mHeight))
        {
            __builtin_trap();
        }
        sum += Sum(static_cast<const uint8_t*>(texture->Lock(nullptr, 0)), texture->GetVideoMemoryUsage());
        texture->Unlock();
        device.DestroyTexture(&texture);
        if (texture != nullptr || device.GetTextureMemoryUsage() != 0)
        {
            __builtin_trap();
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
