#pragma once
// The demo's canvas: a frame of rectangles drawn through the canvas's shared dynamic buffers on
// the headless device, a frame of debug shapes flushed from the debug queue, and the temporary
// targets the canvas pools between frames.

namespace GAME
{
class Engine;
}

// Draws a grid of rectangles and a shaded band, then debug shapes, and prints what reached the
// device; false without a canvas.
bool RunDemoCanvas(GAME::Engine& engine);
