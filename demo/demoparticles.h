#pragma once

// A particle emitter run from its stored definition, on a started engine (gEngine): a spark
// fountain definition is written as an emitter block and read back, then a live emitter circles
// a region's origin for a fixed number of frames of game time; prints the block size, the array
// the emitter sized and the live particle count every twenty frames. False when the block does
// not read back.
bool RunDemoParticles();
