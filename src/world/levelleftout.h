#pragma once
// What a level's load left out of the file it read by name, and that file; the chunks a load
// carries through unread; and the comparison of files the world's and the level's refusals to
// save over them share.
#include "engine/core/containers.h"
#include "io/filestamp.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace GAME
{

struct LevelLeftOut
{
    // One entry a block or part left out, as the log named it.
    mem::vector<std::string> what;
    // The name the file was read under, and the system path a save would replace.
    std::string name;
    std::string path;
    // That path when the load read the file there; empty when it read another copy (an
    // archive's), so that a save weighs the file it would replace.
    std::string read;
    // That file as the load found it: written since, it is weighed as a file not read.
    FileStamp readStamp;
};

// A chunk of a level or world file the reader does not take, kept as the file held it so that
// a save writes it back unchanged.
struct CarriedChunk
{
    uint32_t id;
    std::vector<uint8_t> bytes;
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

// Whether two system paths name one file: the same text, or the same path once the links and
// "." and ".." components of both are followed (a file that does not exist yet compares by
// the folders it would be in). Empty paths name no file.
inline bool IsSameFilePath(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
    {
        return false;
    }
    if (a == b)
    {
        return true;
    }
    std::error_code error;
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
    if (error)
    {
        return false;
    }
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

} // namespace GAME
