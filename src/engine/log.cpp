/*
 * Formats release log lines and passes them to the engine, dropping them while there is no engine
 * or release category.
 */
#include "engine/log.h"

#include "engine/engine.h"

#include <cstdarg>
#include <cstdio>

namespace GAME
{

void LogRelease(LogPriority priority, const char* format, ...)
{
    Engine* engine = gEngine;
    if (engine == nullptr || gLogRelease == 0)
    {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Passing the text through "%s" keeps percent signs in it from being read as a format again.
    engine->Log(priority, gLogRelease, "%s", message);
}

} // namespace GAME
