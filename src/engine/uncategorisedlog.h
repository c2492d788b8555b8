#pragma once
// The engine's uncategorised log, reached from code that may run without an engine (tests,
// tools, shutdown): nothing happens when there is none.
#include "engine/engine.h"

namespace GAME
{

template <class... Args> void LogUncategorised(LogPriority priority, const char* format, Args... args)
{
    if (Engine* engine = gEngine)
    {
        engine->Log(priority, format, args...);
    }
}

} // namespace GAME
