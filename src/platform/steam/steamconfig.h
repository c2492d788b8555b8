#pragma once
// The platform stand-in's configuration file, so that a game program run from a shell (or a
// test's child process) plays as a configured user without code of its own. The variable
// ENGINE_STEAM_CONFIG names the file; without it the stand-in stays off.
//
// A small text file, one setting a line; blank lines and lines starting with '#' are ignored,
// a line may end in CR LF:
//   app <id>              this application's id (required, not 0)
//   user <id>             the signed-in user's 64-bit id (required)
//   offline               the user is known but not logged on
//   stats <path>          the statistics file (the rest of the line, as it stands)
//   servers <path>        the folder the machine's game servers list themselves in
//   port <port>           the user's port on the loopback bus (1-65535)
//   peer <id> <port>      another user and its bus port (at most kMaxPeers, each id once)
// Numbers are decimal digits only. Every setting but `peer` appears at most once.
#include "platform/steam/steamapi.h"

#include <cstddef>
#include <string>

namespace GAME
{

constexpr const char* kSteamConfigurationVariable = "ENGINE_STEAM_CONFIG";

struct SteamConfigurationFile
{
    static constexpr size_t kMaxFileSize = 16384;
    static constexpr size_t kMaxLineLength = 1024;
    static constexpr size_t kMaxPeers = 64;

    // The file's text for the configuration (settings at their defaults are left out).
    static std::string Write(const SteamConfiguration& configuration);
    // False, with the line number and the reason in `error`, for anything the layout refuses;
    // `configuration` is only changed on success.
    static bool Read(const void* data, size_t size, SteamConfiguration& configuration, std::string* error);
    // Reads the file, logging the reason when it is refused or cannot be read.
    static bool Load(const std::string& path, SteamConfiguration& configuration);
};

} // namespace GAME
