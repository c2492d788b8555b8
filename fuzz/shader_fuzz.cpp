// Shader files over any bytes, read for two render generations: a file the reader takes must
// give styles found again by their names, levels that open and close cleanly, and passes that
// draw on the headless device whatever their bindings name.
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render_headless/headlessdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAME::GraphicsEngine graphics;
    static GAME::HeadlessDevice device;
    const int length = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
    for (GAME::RenderGenerationId generation :
         {GAME::kRenderGenerationDirectX11, GAME::kRenderGenerationGeForce6})
    {
        graphics.SetGeneration(generation);
        GAME::GraphicsShader2 shader(nullptr, "fuzz.ssh", &graphics, &device);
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
            // Twice, so that both the first draw and a later one read every binding's value.
            for (int draw = 0; draw < 2; ++draw)
            {
                shader.Render("fuzz", &device, GAME::kRenderTriangleList, 0, 3, 1, 0, 0);
            }
            shader.ApplyPass(style, 0);
            shader.End();
        }
        if (shader.GetBeginLevel() != 0)
        {
            __builtin_trap();
        }
    }
    return 0;
}
