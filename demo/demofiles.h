#pragma once
// Folders and files the demo writes its data and outputs into. Whatever cannot be made says so
// on one line; nothing here throws.
#include <filesystem>

// Makes the folder and its parents; false, with a line naming it and the reason, when it cannot.
bool MakeDemoFolder(const std::filesystem::path& folder);
// Whether the file is there. A path that cannot be looked at counts as missing, so that the
// writer that then fails on it says so.
bool DemoFileExists(const std::filesystem::path& path);
