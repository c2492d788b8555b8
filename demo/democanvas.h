#pragma once
// The demo's canvas: a frame of rectangles drawn through the canvas's shared dynamic buffers on
// the headless device, with the temporary targets it pools between frames.

namespace GAME
{
class Engine;
}

// Draws a grid of rectangles and a shaded band and prints what reached the device; false without
// a canvas.
bool RunDemoCanvas(GAME::Engine& engine);
