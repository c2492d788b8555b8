#pragma once

namespace GAME
{

// Sign patterns of a box's eight corners, in the order ABBox::GetCorners and OBBox::GetCorners
// return them.
inline constexpr float kBoxCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                                {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};

} // namespace GAME
