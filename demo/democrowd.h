#pragma once

// Crowds on a started engine (gEngine): a world of its own with one 32 x 32 yard split by a wall
// with a gap at its east end, its pathing data handed to the navigation manager; walkers (actors
// that tell the crowd their size and speed) cross through the gap as crowd agents, some planned
// on the crowd's worker, one sent onto a spot another stands on and one placed far off the mesh.
// Prints each arrival and failure. False when the walkers did not arrive or fail as expected.
bool RunDemoCrowd();
