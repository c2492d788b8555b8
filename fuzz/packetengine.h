#pragma once
// The engine that packet targets run under: made once for the whole run and published in
// gEngine with the target's packet creator, through which the transports make received packets.
#include "engine/engine.h"
#include "net/networkpacketcreatorbase.h"

inline GAME::Engine* PacketEngine(GAME::NetworkPacketCreatorBase& creator)
{
    static GAME::Engine* engine = [&creator]
    {
        GAME::Engine* made = new GAME::Engine();
        GAME::gEngine = made;
        made->SetNetPacketCreator(&creator);
        return made;
    }();
    return engine;
}
