/*
 * Writes debug text to stderr and traps into a tracer when one is present. Each break asks
 * /proc/self/status afresh, so a debugger attached or detached midway is noticed.
 */
#include "platform/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GAME::Platform
{

void OutputDebugText(const char* text)
{
    if (text == nullptr)
    {
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
    {
        return false;
    }
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            // strtol skips the blanks after the ten-character label; a tracer id of 0 means none.
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void BreakIntoDebugger()
{
    if (IsDebuggerAttached())
    {
        std::raise(SIGTRAP);
    }
}

} // namespace GAME::Platform
