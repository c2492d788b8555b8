#pragma once
#include "engine/math/color.h"

#include <cstdint>
#include <string>

namespace GAME
{

// The kind of a cinematic text. Its values belong to the game program's interface; the engine
// only passes them through.
enum CinematicTextType : int32_t
{
};

// One text the engine asks the game program's interface to show, such as an area's title.
struct CinematicText
{
    std::wstring title;
    std::wstring text;
    CinematicTextType type = CinematicTextType(0);
    Color color;
};

} // namespace GAME
