#pragma once
// What both font targets check after Initialize: styles and glyphs answer without reading outside
// what was loaded, texture coordinates of placed glyphs stay within the texture, and Destroy gives
// every device texture back.
#include "render/graphicsfont2.h"
#include "render/renderdevice.h"

#include <cstdint>

namespace GAME::fuzz
{

inline void CheckFont(GraphicsFont2& font, RenderDevice* device, unsigned textureMemoryBefore)
{
    for (const uint32_t size : {1u, 12u, 40u})
    {
        for (const uint32_t flags : {0u, 1u, 2u})
        {
            GraphicsFont2::Style* style = font.GetStyle(size, flags);
            font.GetLineHeight(size, flags);
            if (style == nullptr)
            {
                continue;
            }
            for (const uint16_t c :
                 {uint16_t(' '), uint16_t('A'), uint16_t('g'), style->defaultCharacter, uint16_t(0xFFFF)})
            {
                const GraphicsFont2::FNTMetric* metric = font.GetMetric(style, c);
                if (metric != nullptr && font.IsTrueType() &&
                    (metric->leftU < 0.0f || metric->rightU > 1.0f || metric->topV < 0.0f ||
                     metric->bottomV > 1.0f))
                {
                    __builtin_trap();
                }
                font.GetKerningAmount(style, c, 'A');
            }
        }
    }
    font.Destroy();
    if (font.GetTexture() != nullptr || !font.GetStyles().empty() ||
        device->GetTextureMemoryUsage() != textureMemoryBefore)
    {
        __builtin_trap();
    }
}

} // namespace GAME::fuzz
