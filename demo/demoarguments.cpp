/*
 * Turns the command line into a DemoArguments and supplies the usage and help texts.
 * ParseDemoArguments tries each argument as a plain flag first, then as one that takes a value,
 * and stops at the first mistake with a message. On failure `out` may already hold the arguments
 * read before the mistake, so callers should use it only after a true result.
 */
#include "demoarguments.h"

#include <cstring>

namespace
{

// A whole number written in decimal digits only, from 0 to `max`: no sign, exponent, blank or
// other character, since "-5" or "1e3" are typing mistakes the demo must not guess about.
bool ReadWholeNumber(const char* text, int max, int& out)
{
    if (text[0] == '\0')
    {
        return false;
    }
    // Wider than `max`, and compared after each digit, so it never passes max * 10 + 9 and cannot
    // overflow however long the text is. Leading zeros are accepted: "007" gives 7.
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c < '0' || *c > '9')
        {
            return false;
        }
        value = value * 10 + (*c - '0');
        if (value > max)
        {
            return false;
        }
    }
    // `out` is written only on success, so a rejected text leaves the earlier value in place.
    out = static_cast<int>(value);
    return true;
}

} // namespace

bool ParseDemoArguments(int argc, char** argv, DemoArguments& out, std::string& error)
{
    struct Flag
    {
        const char* name;
        bool DemoArguments::*member;
    };
    // Maps each spelling to the member it sets, so a new plain flag needs a member, a row here and
    // lines in both texts below. Two rows may share a member, as "--help" and "-h" do, and
    // repeating a flag changes nothing.
    static const Flag kFlags[] = {
        {"--diagnostics", &DemoArguments::diagnostics},
        {"--overlays", &DemoArguments::overlays},
        {"--steam", &DemoArguments::steam},
        {"--world-file", &DemoArguments::worldFile},
        {"--server", &DemoArguments::server},
        {"--client", &DemoArguments::client},
        {"--render-debugger", &DemoArguments::renderDebugger},
        {"--help", &DemoArguments::help},
        {"-h", &DemoArguments::help},
    };
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        bool known = false;
        for (const Flag& flag : kFlags)
        {
            if (std::strcmp(argument, flag.name) == 0)
            {
                out.*flag.member = true;
                known = true;
            }
        }
        if (known)
        {
            continue;
        }
        const bool takesValue = std::strcmp(argument, "--out") == 0 ||
                                std::strcmp(argument, "--frames") == 0 ||
                                std::strcmp(argument, "--screenshot") == 0;
        // Tested before the value is looked for, so an unknown last argument is reported as
        // unknown, not as lacking a value.
        if (!takesValue)
        {
            error = std::string("unknown argument '") + argument + "'";
            return false;
        }
        if (i + 1 == argc)
        {
            error = std::string(argument) + " needs a value";
            return false;
        }
        // Takes the next argument whatever it looks like and steps past it, so "--out --server"
        // names a folder "--server" and sets no flag.
        const char* value = argv[++i];
        if (std::strcmp(argument, "--frames") == 0)
        {
            if (!ReadWholeNumber(value, kMaxDemoFrames, out.frames))
            {
                error = "--frames takes a whole number from 0 to " + std::to_string(kMaxDemoFrames) +
                        ", not '" + value + "'";
                return false;
            }
            continue;
        }
        // Only names get here; an empty "--frames" value was already turned down by
        // ReadWholeNumber.
        if (value[0] == '\0')
        {
            error = std::string(argument) + " needs a name, not an empty one";
            return false;
        }
        (std::strcmp(argument, "--out") == 0 ? out.out : out.screenshot) = value;
    }
    // Checked after the loop because the two flags can come in either order.
    if (out.server && out.client)
    {
        error = "--server and --client exclude each other: run one demo of each";
        return false;
    }
    return true;
}

const char* GetDemoUsage()
{
    return "usage: demo [--out DIR] [--frames N] [--diagnostics] [--overlays] [--steam] [--world-file]\n"
           "            [--server | --client] [--render-debugger] [--screenshot FILE] [--help]\n";
}

const char* GetDemoHelp()
{
    // The defaults and the frame limit are written out by hand here and must be kept equal to
    // DemoArguments and kMaxDemoFrames.
    return "  --out DIR          the folder for the logs, the game data and every output (demo-out)\n"
           "  --frames N         frames the game loop runs, 0 to 1000000 (300)\n"
           "  --diagnostics      profile the run; write Profile.xml and a performance CSV\n"
           "  --overlays         show the sound statistics page and the network traffic overlay\n"
           "  --steam            sign in a scratch user of the platform stand-in\n"
           "  --world-file       save the demo's world as a world file and read it back\n"
           "  --server           host a LAN game on a loopback address and answer its own LAN query\n"
           "  --client           find a --server demo on this machine, join it and leave\n"
           "  --render-debugger  step the render debugger through a frame's draw calls\n"
           "  --screenshot FILE  save the last frame (JPEG for .jpg or .jpeg, else TGA)\n"
           "  --help             print this text\n";
}
