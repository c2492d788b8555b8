#pragma once
#include <string>

// Objects and resources as a game uses them, on a started engine (gEngine): creates objects by
// class name from the records of a small database written to <dataDir>/objects/objects.arz,
// destroys them through the object manager's per-frame destruction, and loads every file of an
// archive written to <dataDir>/resources/talk.arc as conversation resources on the resource
// loader's worker. Prints what it did; returns false when its data cannot be written or read.
bool RunDemoObjects(const std::string& dataDir);
