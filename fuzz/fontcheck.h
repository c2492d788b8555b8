#pragma once
// What both font targets check after Initialize: styles and glyphs answer without reading outside
// what was loaded, texture coordinates of placed glyphs stay within the texture, text with line
// breaks measures and draws in every layout, and Destroy gives every device texture back.
#include "engine/math/color.h"
#include "render/graphicsfont2.h"
#include "render/renderdevice.h"

#include <cstdint>
#include <string_view>

namespace GAME::fuzz
{

// Measured and drawn through the font's own text path: line heights, ascents, offsets and kerning
// from the file all reach its pen arithmetic.
inline void MeasureAndDraw(GraphicsFont2& font, uint32_t size, uint32_t flags)
{
    constexpr std::string_view kText = "AV g\n\nWa?\n^Rg&b A";
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const FontLayout layout : {kFontLayoutDefault, kFontLayoutInk, kFontLayoutBaseline})
    {
        uint32_t width = 0;
        uint32_t height = 0;
        font.MeasureText(kText, size, FontStyleFlag(flags), width, height, layout);
        if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
        {
            __builtin_trap();
        }
        font.RenderText(kText, 10, 20, size, white, white, FontStyleFlag(flags), layout);
    }
}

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
            MeasureAndDraw(font, size, flags);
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
