#pragma once
// The engine that packet targets run under: made once for the whole run and published in
// gEngine with the target's packet creator, through which the transports make received packets.
// UPnP is off, as in the tests: a connection bound for internet play would otherwise look for a
// router beyond this machine.
#include "engine/engine.h"
#include "io/options.h"
#include "net/networkpacketcreatorbase.h"

inline GAME::Engine* PacketEngine(GAME::NetworkPacketCreatorBase& creator)
{
    static GAME::Engine* engine = [&creator]
    {
        GAME::Engine* made = new GAME::Engine();
        GAME::gEngine = made;
        made->SetNetPacketCreator(&creator);
        made->GetOptions()->SetBool(GAME::Options::kUPnPEnable, false);
        return made;
    }();
    return engine;
}
