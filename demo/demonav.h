#pragma once

// The navigation build's sources on a started engine (gEngine): a world of its own with one
// 48 x 40 sloping yard around an impassable pond, a crate and a raised portal landing, each
// collected into a triangle soup and compiled into pathing data; prints the soups and the blob's
// tile and layer counts, then unloads the world. False when no pathing data was made.
bool RunDemoNav();
