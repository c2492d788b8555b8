#pragma once
// Sort-order bounds, clear flags and surface formats that the renderer's pass files share.
#include "render/renderdevice.h"

namespace GAME
{

// The last sort order of the stencil-writing band, and the end of every band.
inline constexpr int kStencilMaxSort = 9999;
inline constexpr int kMaxSort = 11000;

inline constexpr unsigned kClearColorAndDepth = kRenderClearColor | kRenderClearDepth;

// Formats of the frame's temporary colour surfaces and of the shadow and reflection depth.
inline constexpr RenderTextureFormat kColorFormat = kRenderFormatColor32;
inline constexpr RenderTextureFormat kDepthFormat = kRenderFormatShadowDepth;

static_assert(kClearColorAndDepth == 33 && kColorFormat == 2 && kDepthFormat == 7);

} // namespace GAME
