#pragma once
// The internet server browser against a fake matchmaking service on 127.0.0.1, started here and
// stopped before it returns: how many servers per second a listing fills at one reply per frame.
bool RunDemoMatchmaking();
