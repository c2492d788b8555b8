#pragma once

// The path finder on a started engine (gEngine): a world of its own with two neighbouring 32 x 32
// fields whose levels carry pathing data, handed to the navigation manager as the regions load;
// once the worker has built them, prints a path from one field into the other and its length,
// then unloads the world. False when no path crosses between the fields.
bool RunDemoPath();
