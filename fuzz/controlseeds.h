#pragma once
// What anyone may send a hosting server's control socket, written by the engine's own packet
// classes for the seed writers: a LAN query, a ping and a connect request whose key offer is the
// built-in group's.
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"

namespace GAME::fuzz
{

inline ClientServerQueryPacket SeedQuery()
{
    ClientServerQueryPacket query;
    query.clientAddress = IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0x3412);
    query.timestamp = 123456;
    return query;
}

inline PingPacket SeedPing()
{
    PingPacket ping;
    ping.timestamp = 99;
    return ping;
}

inline ServerConnectRequestPacket SeedRequest()
{
    ServerConnectRequestPacket request;
    request.clientAddress = SeedQuery().clientAddress;
    request.clientControlPort = 0x3412;
    request.clientTag = 77;
    request.networkVersion = 12;
    if (const auto keys = DiffieHellman::CreateBuiltIn())
    {
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
    }
    return request;
}

} // namespace GAME::fuzz
