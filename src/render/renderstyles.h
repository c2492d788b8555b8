#pragma once
// The render styles a renderable is asked for. Which passes the renderer collects with each, and
// in which sort-order band, is decided in graphicsmtrendererpasses.cpp.
#include "engine/core/name.h"

namespace GAME::RenderStyles
{

// Unlit ambient term, when no light entry carries it.
inline constexpr Name ambientLight = Name::Create("ambientLightStyle");
// The first light entry with the ambient term.
inline constexpr Name dLightDiffuseAmbient = Name::Create("dLightDiffuseAmbientStyle");
inline constexpr Name pLightSimpleAmbient = Name::Create("pLightSimpleAmbientStyle");
inline constexpr Name pLightDiffuseAmbient = Name::Create("pLightDiffuseAmbientStyle");
// Every other light entry; "simple" point lights cast neither shadows nor specular.
inline constexpr Name dLightDiffuse = Name::Create("dLightDiffuseStyle");
inline constexpr Name pLightSimple = Name::Create("pLightSimpleStyle");
inline constexpr Name pLightDiffuse = Name::Create("pLightDiffuseStyle");
inline constexpr Name emissive = Name::Create("emissiveStyle");
inline constexpr Name depthMap = Name::Create("depthMapStyle");
// The depth pre-pass on devices that keep depth in floating point for soft particles and
// ambient occlusion.
inline constexpr Name depthMapF = Name::Create("depthMapFStyle");
inline constexpr Name fog = Name::Create("fogStyle");
// Drawn after the opaque passes over a copy of the frame, then over a fresh copy.
inline constexpr Name postObjectRender = Name::Create("postObjectRenderStyle");
inline constexpr Name postRender = Name::Create("postRenderStyle");
// Never changes the stencil reference when drawn.
inline constexpr Name stencil = Name::Create("stencilStyle");
inline constexpr Name outline = Name::Create("outlineStyle");
// First of the transparent collection.
inline constexpr Name depth = Name::Create("depthStyle");

} // namespace GAME::RenderStyles
