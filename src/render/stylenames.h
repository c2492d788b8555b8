#pragma once
// Shader style names that drawers in several places look up by the same name.
#include "engine/core/name.h"

namespace GAME
{

// The plain style of canvas and debug drawing.
inline constexpr Name kNormalStyle = Name::Create("normal");
// Shader styles of the passes that draw into the reflection and shadow maps.
inline constexpr Name kReflectionStyle = Name::Create("reflectionStyle");
inline constexpr Name kShadowStyle = Name::Create("shadow");
// The geometry pass of the deferred renderer.
inline constexpr Name kDeferredStyle = Name::Create("deferred");
// Terrain layers: blended layers, the first light entry's base layer, and no style at all.
inline constexpr Name kAlphaStyle = Name::Create("alphaStyle");
inline constexpr Name kDLightDiffuseAmbientBaseStyle = Name::Create("dLightDiffuseAmbientBaseStyle");
inline constexpr Name kNoneStyle = Name::Create("None");

} // namespace GAME
