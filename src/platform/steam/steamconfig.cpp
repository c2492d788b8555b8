#include "platform/steam/steamconfig.h"

#include "engine/core/log.h"
#include "platform/steam/steamid.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <string_view>
#include <vector>

namespace GAME
{

namespace
{

bool FailAtLine(std::string* error, size_t line, const char* reason)
{
    if (error)
    {
        *error = line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
    }
    return false;
}

// Decimal digits only, all of them, within the type's range.
template <class T> bool ParseConfigNumber(std::string_view text, T& value)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        return false;
    }
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && end == text.data() + text.size();
}

bool Port(std::string_view text, uint16_t& port)
{
    return ParseConfigNumber(text, port) && port != 0;
}

bool UserId(std::string_view text, uint64_t& id)
{
    return ParseConfigNumber(text, id) && CSteamID(id).IsValid() &&
           CSteamID(id).GetEAccountType() == CSteamID::kTypeIndividual;
}

// The line split at single blanks into at most `count` words, the last keeping whatever follows.
std::vector<std::string_view> Words(std::string_view line, size_t count)
{
    std::vector<std::string_view> words;
    while (words.size() + 1 < count)
    {
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
        {
            break;
        }
        words.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    words.push_back(line);
    return words;
}

} // namespace

std::string SteamConfigurationFile::Write(const SteamConfiguration& configuration)
{
    std::string out;
    out += "app " + std::to_string(configuration.appId) + "\n";
    out += "user " + std::to_string(configuration.steamId) + "\n";
    if (!configuration.loggedOn)
    {
        out += "offline\n";
    }
    if (!configuration.statsPath.empty())
    {
        out += "stats " + configuration.statsPath + "\n";
    }
    if (configuration.busPort != 0)
    {
        out += "port " + std::to_string(configuration.busPort) + "\n";
    }
    if (!configuration.serversPath.empty())
    {
        out += "servers " + configuration.serversPath + "\n";
    }
    for (const SteamConfiguration::Peer& peer : configuration.peers)
    {
        out += "peer " + std::to_string(peer.steamId) + " " + std::to_string(peer.busPort) + "\n";
    }
    return out;
}

bool SteamConfigurationFile::Read(const void* data, size_t size, SteamConfiguration& configuration,
                                  std::string* error)
{
    if (size > kMaxFileSize)
    {
        return FailAtLine(error, 0, "larger than any configuration");
    }
    std::string_view text(static_cast<const char*>(data), size);
    SteamConfiguration read;
    read.appId = 0;
    read.steamId = 0;
    bool seenApp = false, seenUser = false, seenOffline = false, seenStats = false, seenPort = false,
         seenServers = false;
    size_t number = 0;
    while (!text.empty())
    {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        if (line.size() > kMaxLineLength)
        {
            return FailAtLine(error, number, "longer than any setting");
        }
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
        {
            return FailAtLine(error, number, "holds a control character");
        }
        if (line.empty() || line.front() == '#')
        {
            continue;
        }
        const std::vector<std::string_view> words = Words(line, 2);
        const std::string_view key = words[0];
        const std::string_view value = words.size() > 1 ? words[1] : std::string_view();
        auto once = [&](bool& seen) -> bool
        {
            const bool first = !seen;
            seen = true;
            return first;
        };
        if (key == "app")
        {
            if (!once(seenApp))
            {
                return FailAtLine(error, number, "app given twice");
            }
            if (!ParseConfigNumber(value, read.appId) || read.appId == 0)
            {
                return FailAtLine(error, number, "app is not an application id");
            }
        }
        else if (key == "user")
        {
            if (!once(seenUser))
            {
                return FailAtLine(error, number, "user given twice");
            }
            if (!UserId(value, read.steamId))
            {
                return FailAtLine(error, number, "user is not a person's id");
            }
        }
        else if (key == "offline" && words.size() == 1)
        {
            if (!once(seenOffline))
            {
                return FailAtLine(error, number, "offline given twice");
            }
            read.loggedOn = false;
        }
        else if (key == "stats")
        {
            if (!once(seenStats))
            {
                return FailAtLine(error, number, "stats given twice");
            }
            if (value.empty())
            {
                return FailAtLine(error, number, "stats names no file");
            }
            read.statsPath = std::string(value);
        }
        else if (key == "servers")
        {
            if (!once(seenServers))
            {
                return FailAtLine(error, number, "servers given twice");
            }
            if (value.empty())
            {
                return FailAtLine(error, number, "servers names no folder");
            }
            read.serversPath = std::string(value);
        }
        else if (key == "port")
        {
            if (!once(seenPort))
            {
                return FailAtLine(error, number, "port given twice");
            }
            if (!Port(value, read.busPort))
            {
                return FailAtLine(error, number, "port is not a port");
            }
        }
        else if (key == "peer")
        {
            const std::vector<std::string_view> peerWords = Words(value, 2);
            SteamConfiguration::Peer peer;
            if (peerWords.size() != 2 || !UserId(peerWords[0], peer.steamId) ||
                !Port(peerWords[1], peer.busPort))
            {
                return FailAtLine(error, number, "peer is not a person's id and a port");
            }
            if (read.peers.size() >= kMaxPeers)
            {
                return FailAtLine(error, number, "more peers than the bus serves");
            }
            if (std::any_of(read.peers.begin(), read.peers.end(),
                            [&](const SteamConfiguration::Peer& known)
                            { return known.steamId == peer.steamId; }))
            {
                return FailAtLine(error, number, "peer given twice");
            }
            read.peers.push_back(peer);
        }
        else
        {
            return FailAtLine(error, number, "unknown setting");
        }
    }
    if (!seenApp || !seenUser)
    {
        return FailAtLine(error, 0, "app and user are required");
    }
    configuration = std::move(read);
    return true;
}

bool SteamConfigurationFile::Load(const std::string& path, SteamConfiguration& configuration)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        LogRelease(kLogError, "Steam configuration '%s' cannot be read.", path.c_str());
        return false;
    }
    // One byte more than allowed tells a file that is too large from one that fits exactly.
    std::string bytes(kMaxFileSize + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    std::string error;
    if (!Read(bytes.data(), bytes.size(), configuration, &error))
    {
        LogRelease(kLogError, "Steam configuration '%s' refused: %s.", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace GAME
