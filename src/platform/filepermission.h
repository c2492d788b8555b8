#pragma once
#include <string>

namespace GAME
{

// Gives the owner read and write permission on an existing file, keeping the rest of its mode,
// so that a read-only leftover does not block replacing it. False when the file does not exist
// or the change is refused.
bool MakeFileOwnerWritable(const std::string& path);

} // namespace GAME
