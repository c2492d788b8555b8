#pragma once
#include <cstdint>

namespace GAME
{

// Horizontal and vertical anchors of the alignment helpers and of text drawn in a rectangle.
enum GraphicsXAlign : int32_t
{
    kGraphicsXAlignLeft = 0,
    kGraphicsXAlignRight = 1,
    kGraphicsXAlignCenter = 2,
};
enum GraphicsYAlign : int32_t
{
    kGraphicsYAlignTop = 0,
    kGraphicsYAlignBottom = 1,
    kGraphicsYAlignCenter = 2,
};

} // namespace GAME
