#pragma once

namespace GAME
{
class ArchiveWriter;
}

// A looping walk as a game's data carries it: AddDemoAnimations writes it, made with the
// animation writer, into the demo's archive when it is built. The walk moves the golem's root
// bone ("Pelvis") forward and swings its legs.
void AddDemoAnimations(GAME::ArchiveWriter& writer);

// On a started engine (gEngine): three actors wearing the golem play the walk at three speeds
// for three seconds of game time; prints the root motion each accumulated. False when the walk
// or the golem does not load.
bool RunDemoAnimations();
