#pragma once
// The demo's command line, read whole before anything is made: an argument the demo does not
// know, or a value it cannot take, stops it with the usage text.
#include <string>

struct DemoArguments
{
    // Where the logs, the data folder and every output go.
    std::string out = "demo-out";
    int frames = 300;
    bool diagnostics = false;
    bool overlays = false;
    bool steam = false;
    bool worldFile = false;
    bool server = false;
    bool client = false;
    bool renderDebugger = false;
    // Where the last frame is saved; empty for no screenshot.
    std::string screenshot;
    bool help = false;
};

// The frames "--frames" takes at most.
inline constexpr int kMaxDemoFrames = 1000000;

// Reads the arguments into `out`; a later "--out", "--frames" or "--screenshot" replaces an
// earlier one. False, with what was wrong in `error`, for an unknown argument, a missing value,
// an empty folder or file name, frames that are not a whole number from 0 to kMaxDemoFrames, or
// "--server" and "--client" together.
bool ParseDemoArguments(int argc, char** argv, DemoArguments& out, std::string& error);

// The usage lines, and the help text beneath them: one line per argument.
const char* GetDemoUsage();
const char* GetDemoHelp();
