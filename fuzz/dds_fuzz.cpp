// DDS images over any bytes: the size the loader asks for from the header, and the levels the
// headless device keeps at several reductions.
#include "render_headless/ddsfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned length = static_cast<unsigned>(std::min<size_t>(size, 0xFFFFFFFFu));
    for (int reduction : {0, 1, 3, 16})
    {
        const unsigned needed = GAME::GetDdsDataSize(data, std::min(length, 244u), reduction);
        GAME::DdsImage image;
        if (!GAME::ReadDds(data, length, reduction, image))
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
            for (uint32_t at = 0; at < level.mSize; ++at)
            {
                sum += data[level.mOffset + at];
            }
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
