// Image decoding over any bytes: FreeImage identifies and decodes them, and what comes back must
// be a buffer exactly as large as its sides and format say, safe to flip, convert and write.
#include "io/binarywriter.h"
#include "render/image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned length = static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu));
    for (GAME::Image::Format format : {GAME::Image::kFormatNone, GAME::Image::kFormatRGBA})
    {
        GAME::Image image;
        if (image.Load(data, length, format) != GAME::Image::kErrorNone)
        {
            if (image.GetDataSize() != 0 || image.GetWidth() != 0)
            {
                __builtin_trap();
            }
            continue;
        }
        if (image.GetDataSize() != static_cast<size_t>(image.GetPitch()) * image.GetHeight())
        {
            __builtin_trap();
        }
        // A few header bytes decode to as many as 64M pixels, and under the fuzz build's
        // sanitizers every whole-image pass over those takes seconds, past the run's per-input
        // time. Past kDrivenPixels an image is decoded once and its size checked: the passes below
        // walk the same rows at any size, and smaller images of every shape reach them.
        constexpr uint64_t kDrivenPixels = uint64_t(1) << 22;
        if (uint64_t(image.GetWidth()) * image.GetHeight() > kDrivenPixels)
        {
            break;
        }
        image.FlipDiagonally();
        image.FlipHorizontally();
        image.ChangeFormat(GAME::Image::kFormatRGB);
        GAME::BinaryWriter writer;
        if (image.WriteTGA(writer) && !writer.HasFailed() &&
            writer.GetLength() != 18 + static_cast<size_t>(image.GetPitch()) * image.GetHeight())
        {
            __builtin_trap();
        }
    }
    return 0;
}
