#pragma once
// The game servers of every process on this machine that shares the stand-in's server folder
// (the configuration's `serversPath`): a listed server keeps one file there, named after its
// process, holding its registration; the server lists and rules queries read them all. Without
// a folder only the servers of this process are known.
//
// A file: "GSRV" and a format byte 1, then little-endian fields: the server's id (u64), the
// application id (u32), ip (u32), game port and query port (u16 each), players and maximum
// players (i32 each), the password flag (u8), six texts (mod directory, description, name, map,
// tags, game data) and the rule count (u32) with each rule's key and value; a text is its byte
// count (u32) and its bytes. The file ends with the last rule.
#include "platform/steam/steamgameserver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

struct ServerRecord
{
    uint64_t serverId = 0;
    uint32_t appId = 0;
    uint32_t ip = 0; // host order
    int32_t players = 0;
    SteamGameServerRegistration registration;
};

class ServerRegistry
{
public:
    static constexpr size_t kMaxFileSize = 256 * 1024;
    static constexpr uint32_t kMaxRules = 4096;

    static std::string Encode(const ServerRecord& record);
    // False, with the reason logged in the "Release" category, for anything the layout refuses:
    // short or long fields, counts past the limits, bytes after the last rule.
    static bool Decode(const void* data, size_t size, ServerRecord& record);

    // The listed servers: every readable file of the folder, or this process's own server
    // without one.
    static std::vector<ServerRecord> Listed();
    // Keeps this process's file in step with its server: written when the server is listed
    // and changed, removed when it is not.
    static void Publish();
};

} // namespace GAME
