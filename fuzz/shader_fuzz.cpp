// Shader files over any bytes, read for two render generations: a file the reader takes must
// give styles found again by their names, and levels that open and close cleanly.
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAME::GraphicsEngine graphics;
    const int length = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
    for (GAME::RenderGenerationId generation :
         {GAME::kRenderGenerationDirectX11, GAME::kRenderGenerationGeForce6})
    {
        graphics.SetGeneration(generation);
        GAME::GraphicsShader2 shader(nullptr, "fuzz.ssh", &graphics);
        if (shader.Initialize("fuzz.ssh", size == 0 ? nullptr : data, length) != GAME::Resource::kInitOk)
        {
            if (shader.GetParameterCount() + shader.GetValueCount() + shader.GetStyleCount() != 0)
            {
                __builtin_trap();
            }
            continue;
        }
        if (shader.GetParameterCount() > 1000 * 64 || shader.GetValueCount() > 1000 * 64)
        {
            __builtin_trap();
        }
        for (unsigned style = 0; style < shader.GetStyleCount(); ++style)
        {
            const unsigned found = shader.FindStyleByName(shader.GetStyleName(style));
            if (found >= shader.GetStyleCount() || shader.GetStyleName(found) != shader.GetStyleName(style))
            {
                __builtin_trap();
            }
            if (!shader.Begin(style))
            {
                __builtin_trap();
            }
            shader.End();
        }
        if (shader.GetBeginLevel() != 0)
        {
            __builtin_trap();
        }
    }
    return 0;
}
