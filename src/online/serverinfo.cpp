/*
 * Builds a server browser entry, either blank or for a known address.
 */
#include "online/serverinfo.h"

namespace GAME
{

ServerInfo::ServerInfo() = default;

ServerInfo::ServerInfo(const IPVNetworkAddress& address) : IPVNetworkAddress(address) {}

} // namespace GAME
