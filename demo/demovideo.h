#pragma once
// The demo's video and music: a short Theora video with a tone and subtitles, built into the data
// folder on first run and played for a second through the video player, its sound going through
// the mixer module; then a music playlist from the demo's records handed to the jukebox.
#include <string>

namespace GAME
{
class Engine;
}

// Plays the video and switches the playlist; prints frames copied, lines shown and the playlist.
// False when the video could not be built or opened.
bool RunDemoVideo(GAME::Engine& engine, const std::string& dataFolder);
// Lets the playlist's records go, before the engine shuts down.
void FinishDemoVideo();
