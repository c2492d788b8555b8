#pragma once
// What a level's load left out of the file it read by name, and that file.
#include "engine/core/containers.h"

#include <string>

namespace GAME
{

struct LevelLeftOut
{
    // One entry a block or part left out, as the log named it.
    mem::vector<std::string> what;
    // The name the file was read under, and the system path a save would replace.
    std::string name;
    std::string path;
};

// The entries in one text for a refusal's line, "; " between them.
inline std::string JoinLeftOut(const mem::vector<std::string>& what)
{
    std::string joined;
    for (const std::string& entry : what)
    {
        joined += (joined.empty() ? "" : "; ") + entry;
    }
    return joined;
}

} // namespace GAME
