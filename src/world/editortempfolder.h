#pragma once
#include <string>

namespace GAME
{

// The editor's temporary level files live in a folder of this process alone: made on first
// use under the system's temporary directory, readable by this user only, removed with what it
// holds when the engine shuts down.
class EditorTempFolder
{
public:
    // The folder's path with its trailing '/'; empty when it cannot be made.
    static std::string Get();
    // Removes the folder, if one was made; the next Get makes a new one.
    static void Remove();
};

} // namespace GAME
