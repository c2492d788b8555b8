#pragma once
// The demo's game data: an archive built on first run and the loose files beside it, built
// again whenever the writers change.
#include <string>

namespace GAME
{
class FileSystem;
}

// Names the demo reads once the data is mounted: one from the archive, one loose file.
inline constexpr const char* kDemoArchiveFile = "demo/text/greeting.txt";
inline constexpr const char* kDemoLooseFile = "readme.txt";

// Makes the data folder ready for the writers. A missing or empty folder is made the demo's; a
// folder stamped by the demo for other writers (an older demo's data, or a build that did not
// finish) is emptied and made again. Anything else at that path is the user's and is left as it
// is: false, with a line naming it, as when the folder cannot be made or emptied.
bool PrepareDemoDataFolder(const std::string& dataFolder);
// Records that the folder's data is the one these writers build, complete.
bool StampDemoData(const std::string& dataFolder);

// Builds "demo.arc" and "readme.txt" in the folder when they are missing, then mounts the
// folder's archives and the folder itself in the main partition. False when the folder
// cannot be made or mounted.
bool MountDemoData(GAME::FileSystem& fileSystem, const std::string& dataFolder);

// Reads a file through the file system, prints what it read and returns it ("" when the
// file is missing or unreadable).
std::string ReadDemoFile(GAME::FileSystem& fileSystem, const char* name);
