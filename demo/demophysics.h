#pragma once
#include <string>

// Things falling onto the ground, on a started engine (gEngine) through its physics engine: a
// static height field with a few crates over it, and the demo's actors (the troll, the crow and
// the barrel, made from their records in <dataDir>/actors/actors.arz) placed above a second
// ground in a region of their own and switched to dynamic simulation. Frames step the world on
// the physics thread until everything has landed and come to rest; each landing is printed with
// where, on what and (for the actors) after how many frames, then the actors leave the world and
// are destroyed. False when the engine has no physics or world, or the actor records cannot be
// read.
bool RunDemoPhysics(const std::string& dataDir);
