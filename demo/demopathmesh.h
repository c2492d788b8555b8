#pragma once

// A path mesh built the way the editor builds one, on a started engine (gEngine): a world of its
// own with one 32 x 32 field cut across by an impassable wall with a two-cell gap, rasterised
// into the level's navigation blob; prints the blob's size and what its cells hold, then unloads
// the world. False when no blob was made.
bool RunDemoPathMesh();
