#pragma once
// Small path and text helpers shared by several subsystems.
#include <cstdint>
#include <string>

struct stat;

namespace GAME
{

// The system's temporary directory with its trailing '/'.
std::string GetTempDirectory();
// Adler-32 of the whole file; 0 when it cannot be opened.
uint32_t GetFileChecksum(const std::string& path);
// A network share ("\\server\share...") in its long form; any other path unchanged.
std::string ToLongPath(const char* path);
// Creates every directory along the path (the last component only when the path ends in '/');
// true when the path, without a trailing '/', names an existing directory afterwards.
bool CreateDirectories(const char* path);
// A descriptor of the regular file, opened for reading without blocking so that a named pipe
// among the data cannot stall the open; `info` describes it. -1 for anything else.
int OpenRegularFileForRead(const std::string& path, struct stat& info);
// Lower case with the system's separator ('/').
std::string NormalizeSystemFileName(const std::string& name);
// The file's name without folders (of either separator) and without its last extension:
// "maps/sub\level.v2.map" gives "level.v2".
std::string GetFileBaseName(const std::string& path);
// "1023b", "1.5kb", "1.0mb".
std::string FormatByteSize(unsigned int bytes);

} // namespace GAME
