#pragma once

// Things falling onto the ground, on a started engine (gEngine) through its physics engine: a
// static height field, a few crates and three actor-sized capsules (a troll, a crow and a
// barrel, as the demo's actor records size them) join the simulation, frames step the world on
// the physics thread until everything has landed and come to rest, and each landing is printed
// with where and on what. False when the engine has no physics.
bool RunDemoPhysics();
