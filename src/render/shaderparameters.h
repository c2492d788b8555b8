#pragma once
// The shader parameter names more than one renderer sets, named once so that every caller binds
// the same parameter; a name only one renderer uses stays beside it.
#include "engine/core/name.h"

namespace GAME::ShaderParameters
{

// Transforms.
inline constexpr Name objectToWorldMatrix = Name::Create("objectToWorldMatrix");
inline constexpr Name invObjectToWorldMatrix = Name::Create("invObjectToWorldMatrix");
inline constexpr Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
inline constexpr Name normalMatrix = Name::Create("normalMatrix");
inline constexpr Name screenToCameraMatrix = Name::Create("screenToCameraMatrix");
inline constexpr Name cameraOrigin = Name::Create("cameraOrigin");
inline constexpr Name zNear = Name::Create("zNear");
inline constexpr Name zFar = Name::Create("zFar");
// Particles turn to face the camera unless told to stay upright.
inline constexpr Name orientVertically = Name::Create("orientVertically");

// Textures.
inline constexpr Name baseTexture = Name::Create("baseTexture");
inline constexpr Name bumpTexture = Name::Create("bumpTexture");
inline constexpr Name opacityTexture = Name::Create("opacityTexture");
inline constexpr Name depthTexture = Name::Create("depthTexture");
inline constexpr Name shadowTexture = Name::Create("shadowTexture");
inline constexpr Name textureScale = Name::Create("textureScale");
inline constexpr Name textureOffset = Name::Create("textureOffset");
inline constexpr Name terrainOffset = Name::Create("terrainOffset");

// Lighting, shadows and fog.
inline constexpr Name lightColor = Name::Create("lightColor");
inline constexpr Name lightDirection = Name::Create("lightDirection");
inline constexpr Name lightPosition = Name::Create("lightPosition");
inline constexpr Name lightMaxDistance = Name::Create("lightMaxDistance");
inline constexpr Name skyAmbientColor = Name::Create("skyAmbientColor");
inline constexpr Name groundAmbientColor = Name::Create("groundAmbientColor");
inline constexpr Name shadowBias = Name::Create("shadowBias");
inline constexpr Name shadowBluriness = Name::Create("shadowBluriness");
inline constexpr Name fogColor = Name::Create("fogColor");
inline constexpr Name depthFogParams = Name::Create("depthFogParams");
inline constexpr Name heightFogParams = Name::Create("heightFogParams");

// Material.
inline constexpr Name opacity = Name::Create("opacity");
// Game time in seconds, for animated shaders.
inline constexpr Name time = Name::Create("time");

} // namespace GAME::ShaderParameters
