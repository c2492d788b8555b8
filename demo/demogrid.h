#pragma once
#include <string>

// An underground level beside an outdoor one, on a started engine (gEngine): on the first run
// writes the tools' grid tile set (its meshes and record) and <dataDir>/maps/crypt.map with two
// regions, an outdoor courtyard and a crypt standing on a grid region whose doorway piece is a
// portal; then loads the map, opens the courtyard's side of the doorway and walks a player from
// the courtyard through the portal and along the crypt's rooms with a camera behind, printing the
// regions the player passes and the walls that fade between the camera and the player. False
// when its data cannot be written or read.
bool RunDemoGrid(const std::string& dataDir);
